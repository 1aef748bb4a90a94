#pragma once

// A data source built in code, for tests: stores, folders, items, attachments and links, each
// of whose operations can be made to fail with a given description.
//
//   auto app = std::make_shared<memory::MemoryApplication>();
//   auto& store = app->AddStore("Personal Folders");             // a store is a top-level folder
//   auto& inbox = store.AddFolder("Inbox", ItemKind::Mail);
//   inbox.AddItem("MailItem")
//       .Set(Prop::Subject, "Hi")
//       .Set(Prop::ReceivedTime, QDateTime(QDate(2024, 5, 1), QTime(9, 30)))
//       .AddAttachment("a.txt", "content")
//       .AddAttachment("b.doc", QByteArray(2048, 'x'));
//   store.AddFolder("Calendar", ItemKind::Appointment)
//       .AddItem("AppointmentItem").Set(Prop::Duration, 90).Set(Prop::AllDayEvent, true)
//       .AddLink("Ann").AddLink("Bob");
//   inbox.Fail(memory::Op::Items, "The folder is offline.");            // every call fails
//   inbox.Item(1).Fail(Prop::Subject, "Busy", 1);                       // only the first call
//   inbox.Item(1).Attachment(2).Fail(memory::Op::FileName, "Bad name");
//   app->Fail(memory::Op::FolderNamed, "Lookup failed");               // Folders.Item(name) of the stores
//   state.OutlookApp = app;
//
// Items, folders, attachments and links keep the order they were added in. A property that was
// not set reads as the empty text, NoDate(), 0 or false when the item's kind has it (by class
// name: "MailItem" has the mail properties, "ContactItem" the contact ones...); reading one that
// the kind lacks and that was not set throws outlook::Error. A property that was set is always
// readable, so a test can give any class any property. Folders.Item(name) compares names
// without regard to letter case, as the object model does, and gives none for a missing name.
// Objects handed out through the interface keep their part of the fixture alive.
//
// Failures live on the object that owns the operation: a folder owns its subfolder collection
// (Op::FoldersCount, FolderAt, FolderNamed) and its item collection (ItemsCount, ItemAt); the
// application owns the stores' collection the same way, plus Op::SessionFolders. An item owns
// ClassName, Attachments, Links, AttachmentsCount, AttachmentAt, LinksCount, LinkAt and its
// property reads (Fail(Prop, ...)); an attachment FileName and SaveAsFile; a link Name.

#include "outlook/Outlook.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tw::memory {

using outlook::Prop;

enum class Op {
    // application
    SessionFolders,
    // folder (Name also of a link)
    Name, DefaultItemType, Folders, Items,
    // a folder's subfolder collection (the application's: the stores)
    FoldersCount, FolderAt, FolderNamed,
    // a folder's item collection
    ItemsCount, ItemAt,
    // item
    ClassName, Attachments, Links, AttachmentsCount, AttachmentAt, LinksCount, LinkAt,
    // attachment
    FileName, SaveAsFile,
};

// A text parameter of the builders: a QString, or a UTF-8 literal.
struct TextArg {
    TextArg(const QString& s) : value(s) {}
    TextArg(const char* s) : value(QString::fromUtf8(s)) {}
    QString value;
};

// How many calls fail: kAlways, or that many calls and then the operation works again.
inline constexpr int kAlways = -1;

// The failures set on one object.
class Failures {
public:
    void Set(int key, const QString& description, int times);
    // Throws outlook::Error when the operation is set to fail (and counts the call down).
    void Check(int key);

private:
    struct Failure {
        QString description;
        int remaining;
    };
    std::map<int, Failure> failures_;
};

class MemoryAttachment {
public:
    MemoryAttachment(QString fileName, QByteArray content);
    MemoryAttachment& Fail(Op op, TextArg description, int times = kAlways);

    QString fileName;
    QByteArray content;
    std::optional<qint64> size;  // what Size() tells; none: the attachment does not know it
    Failures failures;
};

class MemoryLink {
public:
    explicit MemoryLink(QString name);
    MemoryLink& Fail(Op op, TextArg description, int times = kAlways);

    QString name;
    Failures failures;
};

class MemoryItem {
public:
    using Value = std::variant<QString, QDateTime, int32_t, bool>;

    explicit MemoryItem(QString className);

    // The value must be of the property's type (text, date, number or flag).
    MemoryItem& Set(Prop prop, const QString& value);
    MemoryItem& Set(Prop prop, const char* value);  // UTF-8
    MemoryItem& Set(Prop prop, const QDateTime& value);
    MemoryItem& Set(Prop prop, int32_t value);
    MemoryItem& Set(Prop prop, bool value);
    MemoryItem& AddAttachment(TextArg fileName, const QByteArray& content = {});
    MemoryItem& AddLink(TextArg name);
    MemoryItem& Fail(Op op, TextArg description, int times = kAlways);
    MemoryItem& Fail(Prop prop, TextArg description, int times = kAlways);

    // 1-based, in the order added.
    MemoryAttachment& Attachment(int index);
    MemoryLink& Link(int index);

    QString className;
    std::map<Prop, Value> values;
    std::vector<std::shared_ptr<MemoryAttachment>> attachments;
    std::vector<std::shared_ptr<MemoryLink>> links;
    QStringList readNotes;  // what the item tells was left unread (Item::ReadNotes)
    int64_t key = 0;        // what Items::ItemKey tells of it: its folder numbers its items as added
    QByteArray stamp;  // what Items::ItemStamp tells of it; empty: nothing the item cache may keep
    Failures failures;
    // How often it was fetched whole (Items::Item) and as far as its dates go (ItemDates), on
    // whichever thread read it.
    std::atomic<int> wholeFetches{0};
    std::atomic<int> datesFetches{0};

private:
    MemoryItem& Store(Prop prop, Value value);
};

class MemoryFolder {
public:
    MemoryFolder(QString name, ItemKind defaultItemType);

    MemoryFolder& AddFolder(TextArg name, ItemKind defaultItemType = ItemKind::Mail);
    MemoryItem& AddItem(TextArg className);
    MemoryFolder& Fail(Op op, TextArg description, int times = kAlways);

    // 1-based, in the order added.
    MemoryFolder& Folder(int index);
    MemoryItem& Item(int index);
    // The first subfolder of that exact name; throws std::out_of_range when there is none.
    MemoryFolder& Folder(TextArg name);
    // Removes the subfolder (with everything below it) or the item at a 1-based index.
    void RemoveFolder(int index);
    void RemoveItem(int index);

    QString name;
    ItemKind defaultItemType;
    // Whether its items may be fetched through several collections at once (Items::ShareItems),
    // as a folder of one file per item may.
    bool shared = false;
    std::vector<std::shared_ptr<MemoryFolder>> folders;
    std::vector<std::shared_ptr<MemoryItem>> items;
    Failures failures;

private:
    int64_t lastKey_ = 0;
};

// The application: its stores are top-level folders.
class MemoryApplication final : public outlook::Application {
public:
    MemoryApplication();

    MemoryFolder& AddStore(TextArg name, ItemKind defaultItemType = ItemKind::Mail);
    // Op::SessionFolders, or an operation of the stores' collection.
    MemoryApplication& Fail(Op op, TextArg description, int times = kAlways);
    MemoryFolder& Store(int index);                // 1-based
    MemoryFolder& Store(TextArg name);             // exact name
    void RemoveStore(int index);

    std::unique_ptr<outlook::Folders> SessionFolders() override;

private:
    Failures failures_;
    std::shared_ptr<MemoryFolder> root_;  // its subfolders are the stores
};

}  // namespace tw::memory
