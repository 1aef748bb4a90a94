#pragma once

// What every item of this source shares: where it came from, its property values, and the
// error an absent property gives.

#include "outlook/Outlook.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <array>

namespace tw::pimdir {

// The facts about an item's file that the readers need besides its content.
struct ItemSource {
    QString path;          // the file, for error descriptions
    QString entryId;       // EntryId() of the folder path and the unique name (and the entry's place)
    QDateTime created;     // the file's birth time (its modification time where none), UTC
    QDateTime modified;    // the file's modification time, UTC
    QTimeZone zone;        // the system's zone, looked up once per folder; invalid: ask each time
    // Of a file that holds several items: which one (from 1); 0 for a file that is one item.
    int32_t entry = 0;
    QString folderPath;    // with the file's unique name, what an entry's EntryID is made of
    QString uniqueName;

    // "PATH", or "PATH (entry N)" for one of several items in a file.
    QString Place() const;
    // The EntryID of an entry known by `key` (a UID, a Message-ID): stable while the entry
    // keeps it, wherever it moves in the file. Without a key, its place in the file.
    QString EntryIdFor(const QString& key) const;
};

// A stable upper-case hex digest of the folder path and the item's unique name.
QString EntryId(const QString& folderPath, const QString& uniqueName);

// An item file's bytes and times, from one open and one status call.
struct InputFile {
    QByteArray data;
    bool whole = true;  // false: only the first `partBytes` of a file above the limit
    QDateTime created;
    QDateTime modified;
};

// Throws an Error with the path when the file cannot be read, is no regular file, or is larger
// than `limit` bytes and `partBytes` is 0.
InputFile ReadInputFile(const QString& path, qint64 limit, qint64 partBytes = 0);

// The file's times alone (`data` stays empty), for a file whose items are read in parts.
InputFile ReadFileTimes(const QString& path);

// UTF-8 text (a byte-order mark dropped); bytes that are not valid UTF-8 are read as
// Windows-1252, the code page of text that names none.
QString DecodeUtf8OrAnsi(const QByteArray& data);

// Opens `file` for reading on the regular file at the path, without ever waiting on it:
// anything else there (a FIFO, which would wait for a writer for ever; a device) is refused
// before it is opened, and checked again on the open descriptor. False with `why` set.
bool OpenRegular(QFile& file, const QString& path, QString& why, QIODevice::OpenMode extra = {});

// "a; b; c" of the non-empty names.
QString JoinNames(const QStringList& names);

// The date, or NoDate() for none.
QDateTime DateOrNoDate(const QDateTime& value);

// An item whose properties were read from its file when it was fetched. Reading a property the
// item does not have throws an Error naming the property, the class and the file. Dates are
// kept as the file gives them and turned into the system's zone when read, through the zone
// looked up once per folder: the C library's local-time conversion checks the zone file on
// every call, which costs more than parsing an event.
class FileItem : public outlook::Item {
public:
    FileItem(QString className, ItemSource source);

    QString ClassName() override { return className_; }
    QString Text(outlook::Prop prop) override;
    QDateTime Date(outlook::Prop prop) override;
    int32_t Number(outlook::Prop prop) override;
    bool Flag(outlook::Prop prop) override;
    // Items without attachments or links give empty collections, as the object model does.
    std::unique_ptr<outlook::Attachments> GetAttachments() override;
    std::unique_ptr<outlook::Links> GetLinks() override;

    void Set(outlook::Prop prop, QVariant value) { values_[Index(prop)] = std::move(value); }
    void SetLinks(QStringList names) { links_ = std::move(names); }
    const ItemSource& Source() const { return source_; }

protected:
    [[noreturn]] void Absent(outlook::Prop prop) const;
    const QVariant& Value(outlook::Prop prop, int type) const;

private:
    static constexpr size_t kPropCount = static_cast<size_t>(outlook::Prop::IsRecurring) + 1;
    static size_t Index(outlook::Prop prop) { return static_cast<size_t>(prop); }

    QString className_;
    ItemSource source_;
    std::array<QVariant, kPropCount> values_;
    QStringList links_;
};

}  // namespace tw::pimdir
