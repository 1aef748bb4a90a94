/*
 * Test fixtures held in shared data objects, served to the program through thin views that
 * implement the outlook interfaces. The builder calls at the end fill the tree of folders and
 * items; a view holds a shared pointer to its object and reads it at the time of the call, so
 * later changes to the fixture show through views already handed out. Calls that can be made to
 * fail consult the failure table of the object they belong to before they touch its data. Those
 * tables and the fetch counters are shared by every view of the same object. The stores are the
 * subfolders of a nameless root folder, so the application needs no collection code of its own.
 */
#include "support/MemorySource.h"

#include <QStringList>
#include <stdexcept>

namespace tw::memory {

using outlook::Error;

namespace {

// Failure keys: operations and property reads share one table per object.
int Key(Op op) { return static_cast<int>(op); }
// The offset keeps the two kinds of key apart in one table: the last Op, SaveAsFile, is 18, while
// property keys start at 1000. An Op added to the enum must stay below that.
int Key(Prop prop) { return 1000 + static_cast<int>(prop); }

using outlook::PropType;
using outlook::TypeOf;

bool In(Prop prop, std::initializer_list<Prop> props)
{
    for (Prop p : props)
        if (p == prop)
            return true;
    return false;
}

// The properties an item of a class has, as the object model gives them.
bool KindHas(const QString& className, Prop prop)
{
    // These belong to an item of whatever class, even a class name not listed below.
    if (In(prop, {Prop::Subject, Prop::Body, Prop::Categories, Prop::EntryID, Prop::CreationTime,
                  Prop::LastModificationTime}))
        return true;
    if (className == u"MailItem" || className == u"MeetingItem")
        return In(prop, {Prop::SenderName, Prop::To, Prop::CC, Prop::ReceivedTime});
    if (className == u"PostItem")
        return In(prop, {Prop::SenderName, Prop::ReceivedTime});
    if (className == u"AppointmentItem")
        return In(prop, {Prop::Start, Prop::End, Prop::Duration, Prop::AllDayEvent, Prop::Location,
                         Prop::RequiredAttendees, Prop::OptionalAttendees, Prop::BusyStatus});
    // The range test leans on the order of the Prop enumerators: one placed between FileAs and
    // BusinessHomePage becomes a contact property without any change here.
    if (className == u"ContactItem")
        return prop == Prop::Birthday || (prop >= Prop::FileAs && prop <= Prop::BusinessHomePage);
    if (className == u"TaskItem")
        return In(prop, {Prop::DueDate, Prop::StartDate, Prop::Status, Prop::Complete,
                         Prop::DateCompleted, Prop::TotalWork, Prop::PercentComplete});
    if (className == u"JournalItem")
        return In(prop, {Prop::Type, Prop::Start, Prop::End, Prop::Duration, Prop::Companies});
    // An unknown class name is no error; such an item has just the common properties and those a
    // test sets on it.
    return false;
}

// The alternative chosen here must fit the property's type, since the typed accessors of ItemImpl
// unpack the result with std::get, which throws on another alternative.
MemoryItem::Value DefaultOf(Prop prop)
{
    switch (TypeOf(prop)) {
    case PropType::Text:
        return QString();
    case PropType::Date:
        return outlook::NoDate();
    case PropType::Number:
        return int32_t(0);
    case PropType::Flag:
        return false;
    }
    return QString();
}

// The variant's index is taken as the type, so PropType must number Text, Date, Number and Flag 0
// to 3, in the order of the alternatives in MemoryItem::Value. Reordering either one breaks the
// check in Store.
PropType TypeOf(const MemoryItem::Value& value)
{
    return static_cast<PropType>(value.index());
}

// Serves the test's own lookups, so a bad index throws std::out_of_range and cannot pass for an
// outlook::Error that the program might handle. The reference is to the shared object, not to the
// list's slot, and so stays good when the list grows.
template <typename T>
T& At(std::vector<std::shared_ptr<T>>& list, int index)
{
    if (index < 1 || index > static_cast<int>(list.size()))
        throw std::out_of_range("memory source: no member at that index");
    return *list[static_cast<size_t>(index - 1)];
}

// A 1-based index into a collection, as the object model checks it.
size_t CheckedIndex(int32_t index, size_t size)
{
    // With three members, 1 gives 0 and 3 gives 2, while 0 and 4 throw; an empty collection
    // accepts no index. The test against 1 is what stops 0, which would otherwise wrap round to a
    // huge offset.
    if (index < 1 || static_cast<size_t>(index) > size)
        throw Error(QStringLiteral("Array index out of bounds."));
    return static_cast<size_t>(index - 1);
}

// --- the objects handed out through the interface ---

class AttachmentImpl final : public outlook::Attachment {
public:
    explicit AttachmentImpl(std::shared_ptr<MemoryAttachment> a) : a_(std::move(a)) {}
    QString FileName() override
    {
        a_->failures.Check(Key(Op::FileName));
        return a_->fileName;
    }
    void SaveAsFile(QIODevice& target) override
    {
        a_->failures.Check(Key(Op::SaveAsFile));
        // A short write counts as a failure just as -1 does. Empty content writes 0 bytes of 0 and
        // succeeds.
        if (target.write(a_->content) != a_->content.size())
            throw Error(QStringLiteral("Cannot save the attachment: ") + target.errorString());
    }
    // Read without a look at the failure table, so no Fail call affects it.
    std::optional<qint64> Size() override { return a_->size; }

private:
    std::shared_ptr<MemoryAttachment> a_;
};

// Holds the item rather than its list, because the failures of these calls are set on the item. An
// item without attachments still gets a collection, with a count of 0.
class AttachmentsImpl final : public outlook::Attachments {
public:
    explicit AttachmentsImpl(std::shared_ptr<MemoryItem> item) : item_(std::move(item)) {}
    int32_t Count() override
    {
        item_->failures.Check(Key(Op::AttachmentsCount));
        return static_cast<int32_t>(item_->attachments.size());
    }
    std::unique_ptr<outlook::Attachment> Item(int32_t index) override
    {
        // The set failure comes before the index check, so it is thrown, and counted down, even
        // for an index out of range.
        item_->failures.Check(Key(Op::AttachmentAt));
        return std::make_unique<AttachmentImpl>(
            item_->attachments[CheckedIndex(index, item_->attachments.size())]);
    }

private:
    std::shared_ptr<MemoryItem> item_;
};

class LinkImpl final : public outlook::Link {
public:
    explicit LinkImpl(std::shared_ptr<MemoryLink> link) : link_(std::move(link)) {}
    QString Name() override
    {
        link_->failures.Check(Key(Op::Name));
        return link_->name;
    }

private:
    std::shared_ptr<MemoryLink> link_;
};

class LinksImpl final : public outlook::Links {
public:
    explicit LinksImpl(std::shared_ptr<MemoryItem> item) : item_(std::move(item)) {}
    int32_t Count() override
    {
        item_->failures.Check(Key(Op::LinksCount));
        return static_cast<int32_t>(item_->links.size());
    }
    std::unique_ptr<outlook::Link> Item(int32_t index) override
    {
        item_->failures.Check(Key(Op::LinkAt));
        return std::make_unique<LinkImpl>(item_->links[CheckedIndex(index, item_->links.size())]);
    }

private:
    std::shared_ptr<MemoryItem> item_;
};

class ItemImpl final : public outlook::Item {
public:
    explicit ItemImpl(std::shared_ptr<MemoryItem> item) : item_(std::move(item)) {}
    QString ClassName() override
    {
        item_->failures.Check(Key(Op::ClassName));
        return item_->className;
    }
    QString Text(Prop prop) override { return std::get<QString>(Read(prop, PropType::Text)); }
    QDateTime Date(Prop prop) override { return std::get<QDateTime>(Read(prop, PropType::Date)); }
    int32_t Number(Prop prop) override { return std::get<int32_t>(Read(prop, PropType::Number)); }
    bool Flag(Prop prop) override { return std::get<bool>(Read(prop, PropType::Flag)); }
    std::unique_ptr<outlook::Attachments> GetAttachments() override
    {
        item_->failures.Check(Key(Op::Attachments));
        return std::make_unique<AttachmentsImpl>(item_);
    }
    QStringList ReadNotes() const override { return item_->readNotes; }
    std::unique_ptr<outlook::Links> GetLinks() override
    {
        item_->failures.Check(Key(Op::Links));
        return std::make_unique<LinksImpl>(item_);
    }

private:
    // The order decides which error is seen: a set failure, then a property the class lacks, then
    // a wrong accessor. On a MailItem, Number(Prop::Duration) throws as unsupported; after
    // Set(Prop::Duration, 90) it gives 90, and Text(Prop::Duration) throws the type mismatch.
    MemoryItem::Value Read(Prop prop, PropType type)
    {
        item_->failures.Check(Key(prop));
        // A lookup that adds nothing: an entry created by reading would make the property look set
        // and bypass the class check next time.
        auto it = item_->values.find(prop);
        if (it == item_->values.end() && !KindHas(item_->className, prop))
            throw Error(QStringLiteral("Object doesn't support this property or method: ")
                        + outlook::PropName(prop));
        if (TypeOf(prop) != type)
            throw Error(QStringLiteral("Type mismatch: ") + outlook::PropName(prop));
        return it == item_->values.end() ? DefaultOf(prop) : it->second;
    }

    std::shared_ptr<MemoryItem> item_;
};

class ItemsImpl final : public outlook::Items {
public:
    explicit ItemsImpl(std::shared_ptr<MemoryFolder> folder) : folder_(std::move(folder)) {}
    int32_t Count() override
    {
        folder_->failures.Check(Key(Op::ItemsCount));
        return static_cast<int32_t>(folder_->items.size());
    }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        folder_->failures.Check(Key(Op::ItemAt));
        const std::shared_ptr<MemoryItem>& item = folder_->items[CheckedIndex(index, folder_->items.size())];
        // Counted only once the failure and index checks have passed, so a failed fetch leaves the
        // counter alone.
        ++item->wholeFetches;
        return std::make_unique<ItemImpl>(item);
    }
    // The same item, noted as fetched for its dates.
    std::unique_ptr<outlook::Item> ItemDates(int32_t index) override
    {
        // Shares its key with Item, so a failure set for one call hits whichever of the two
        // fetches comes first.
        folder_->failures.Check(Key(Op::ItemAt));
        const std::shared_ptr<MemoryItem>& item = folder_->items[CheckedIndex(index, folder_->items.size())];
        ++item->datesFetches;
        return std::make_unique<ItemImpl>(item);
    }
    // The number the folder gave the item when it was added: never another item's.
    QByteArray ItemKey(int32_t index) override
    {
        // Neither the key nor the stamp consults the failure table, though a bad index still
        // throws. The key is given as decimal digits: 12 becomes "12".
        return QByteArray::number(
            static_cast<qlonglong>(folder_->items[CheckedIndex(index, folder_->items.size())]->key));
    }
    QByteArray ItemStamp(int32_t index) override
    {
        return folder_->items[CheckedIndex(index, folder_->items.size())]->stamp;
    }
    // An item is a view of its own data; the tests read ahead as the program does.
    bool CanReadAhead() const override { return true; }
    std::unique_ptr<outlook::Items> ShareItems() override
    {
        // The new collection looks at the same folder, so its failures and its items' fetch
        // counters are common to all the collections shared out. Null tells the caller that the
        // folder does not allow this.
        return folder_->shared ? std::make_unique<ItemsImpl>(folder_) : nullptr;
    }

private:
    std::shared_ptr<MemoryFolder> folder_;
};

// The members that create folders are defined after FolderImpl, since each of the two classes
// creates the other and FolderImpl must be complete by then.
class FoldersImpl final : public outlook::Folders {
public:
    explicit FoldersImpl(std::shared_ptr<MemoryFolder> owner) : owner_(std::move(owner)) {}
    int32_t Count() override;
    std::unique_ptr<outlook::Folder> Item(int32_t index) override;
    std::unique_ptr<outlook::Folder> Item(const QString& name) override;

private:
    std::shared_ptr<MemoryFolder> owner_;
};

class FolderImpl final : public outlook::Folder {
public:
    explicit FolderImpl(std::shared_ptr<MemoryFolder> folder) : folder_(std::move(folder)) {}
    QString Name() override
    {
        folder_->failures.Check(Key(Op::Name));
        return folder_->name;
    }
    ItemKind DefaultItemType() override
    {
        folder_->failures.Check(Key(Op::DefaultItemType));
        return folder_->defaultItemType;
    }
    std::unique_ptr<outlook::Folders> GetFolders() override
    {
        folder_->failures.Check(Key(Op::Folders));
        return std::make_unique<FoldersImpl>(folder_);
    }
    std::unique_ptr<outlook::Items> GetItems() override
    {
        folder_->failures.Check(Key(Op::Items));
        return std::make_unique<ItemsImpl>(folder_);
    }

private:
    std::shared_ptr<MemoryFolder> folder_;
};

int32_t FoldersImpl::Count()
{
    owner_->failures.Check(Key(Op::FoldersCount));
    return static_cast<int32_t>(owner_->folders.size());
}

std::unique_ptr<outlook::Folder> FoldersImpl::Item(int32_t index)
{
    owner_->failures.Check(Key(Op::FolderAt));
    return std::make_unique<FolderImpl>(owner_->folders[CheckedIndex(index, owner_->folders.size())]);
}

std::unique_ptr<outlook::Folder> FoldersImpl::Item(const QString& name)
{
    // A lookup by name has its own key, so it can fail while access by index still works.
    owner_->failures.Check(Key(Op::FolderNamed));
    // Names match without regard to letter case, as the object model looks folders up; an exact
    // match comes first, so that folders differing only in case are each found.
    std::shared_ptr<MemoryFolder> found;
    // With "inbox" added before "Inbox", asking for "Inbox" gives the second and "INBOX" the
    // first. The loop must run on after a loose match, as an exact one may follow.
    for (const auto& folder : owner_->folders) {
        if (folder->name == name)
            return std::make_unique<FolderImpl>(folder);
        if (!found && folder->name.compare(name, Qt::CaseInsensitive) == 0)
            found = folder;
    }
    return found ? std::make_unique<FolderImpl>(found) : nullptr;
}

}  // namespace

// --- failures ---

void Failures::Set(int key, const QString& description, int times)
{
    // Setting the same key again replaces both the description and the count left.
    failures_[key] = {description, times};
}

void Failures::Check(int key)
{
    auto it = failures_.find(key);
    if (it == failures_.end())
        return;
    // Copied first, because the erase below may destroy the entry that holds it.
    const QString description = it->second.description;
    // With times 2, the first call leaves 1 and throws, the second reaches 0, drops the entry and
    // still throws, and the third passes. kAlways is tested first so that it is not counted down.
    if (it->second.remaining != kAlways && --it->second.remaining <= 0)
        failures_.erase(it);
    throw Error(description);
}

// --- the fixture builders ---

MemoryAttachment::MemoryAttachment(QString fileName_, QByteArray content_)
    : fileName(std::move(fileName_)), content(std::move(content_))
{
}

// Any Op is accepted, but it takes effect only if this kind of object checks it: Op::Items set on
// an attachment is never thrown.
MemoryAttachment& MemoryAttachment::Fail(Op op, TextArg description, int times)
{
    failures.Set(Key(op), description.value, times);
    return *this;
}

MemoryLink::MemoryLink(QString name_) : name(std::move(name_)) {}

MemoryLink& MemoryLink::Fail(Op op, TextArg description, int times)
{
    failures.Set(Key(op), description.value, times);
    return *this;
}

MemoryItem::MemoryItem(QString className_) : className(std::move(className_)) {}

// Every Set overload ends here, so a value of the wrong type stops the test while it builds the
// fixture, not at a later read. The class is not consulted, and a second value for a property
// replaces the first.
MemoryItem& MemoryItem::Store(Prop prop, Value value)
{
    if (TypeOf(prop) != TypeOf(value))
        throw std::invalid_argument("memory source: value of the wrong type for "
                                    + outlook::PropName(prop).toStdString());
    values[prop] = std::move(value);
    return *this;
}

MemoryItem& MemoryItem::Set(Prop prop, const QString& value) { return Store(prop, value); }
// Needed for literals: without this overload a string literal would convert to bool in preference
// to QString, and Store would refuse it for a text property.
MemoryItem& MemoryItem::Set(Prop prop, const char* value) { return Store(prop, QString::fromUtf8(value)); }
MemoryItem& MemoryItem::Set(Prop prop, const QDateTime& value) { return Store(prop, value); }
MemoryItem& MemoryItem::Set(Prop prop, int32_t value) { return Store(prop, value); }
MemoryItem& MemoryItem::Set(Prop prop, bool value) { return Store(prop, value); }

MemoryItem& MemoryItem::AddAttachment(TextArg fileName, const QByteArray& content)
{
    // Returns the item, so that calls can be chained; the new attachment itself is reached through
    // Attachment(index).
    attachments.push_back(std::make_shared<MemoryAttachment>(fileName.value, content));
    return *this;
}

MemoryItem& MemoryItem::AddLink(TextArg name)
{
    links.push_back(std::make_shared<MemoryLink>(name.value));
    return *this;
}

MemoryItem& MemoryItem::Fail(Op op, TextArg description, int times)
{
    failures.Set(Key(op), description.value, times);
    return *this;
}

MemoryItem& MemoryItem::Fail(Prop prop, TextArg description, int times)
{
    failures.Set(Key(prop), description.value, times);
    return *this;
}

MemoryAttachment& MemoryItem::Attachment(int index) { return At(attachments, index); }
MemoryLink& MemoryItem::Link(int index) { return At(links, index); }

MemoryFolder::MemoryFolder(QString name_, ItemKind defaultItemType_)
    : name(std::move(name_)), defaultItemType(defaultItemType_)
{
}

MemoryFolder& MemoryFolder::AddFolder(TextArg name_, ItemKind defaultItemType_)
{
    // Returns the new folder, not this one, so a chained call works on the child. Names are not
    // checked for duplicates.
    folders.push_back(std::make_shared<MemoryFolder>(name_.value, defaultItemType_));
    return *folders.back();
}

MemoryItem& MemoryFolder::AddItem(TextArg className)
{
    items.push_back(std::make_shared<MemoryItem>(className.value));
    // The counter only goes up, so a removed item's key is not given out again: add three, remove
    // the third, and the next gets 4. Keys are unique within one folder only; the first item of
    // each folder has 1.
    items.back()->key = ++lastKey_;
    return *items.back();
}

MemoryFolder& MemoryFolder::Fail(Op op, TextArg description, int times)
{
    failures.Set(Key(op), description.value, times);
    return *this;
}

MemoryFolder& MemoryFolder::Folder(int index) { return At(folders, index); }
MemoryItem& MemoryFolder::Item(int index) { return At(items, index); }

// Stricter than the lookup through the interface: letter case counts, and set failures play no
// part.
MemoryFolder& MemoryFolder::Folder(TextArg name_)
{
    for (const auto& folder : folders)
        if (folder->name == name_.value)
            return *folder;
    throw std::out_of_range("memory source: no folder named " + name_.value.toStdString());
}

void MemoryFolder::RemoveFolder(int index)
{
    // Called for its bounds check alone; erasing at a bad index would be undefined behaviour.
    At(folders, index);
    folders.erase(folders.begin() + (index - 1));
}

void MemoryFolder::RemoveItem(int index)
{
    At(items, index);
    // Later items move down by one index but keep their keys. A view already handed out still
    // holds the removed item and goes on reading it.
    items.erase(items.begin() + (index - 1));
}

MemoryApplication::MemoryApplication()
    : root_(std::make_shared<MemoryFolder>(QString(), ItemKind::Mail))
{
}

MemoryFolder& MemoryApplication::AddStore(TextArg name, ItemKind defaultItemType)
{
    return root_->AddFolder(std::move(name), defaultItemType);
}

MemoryApplication& MemoryApplication::Fail(Op op, TextArg description, int times)
{
    // Opening the session is the application's own operation; the rest go to the root folder,
    // whose views check them. FolderNamed set here thus fails a lookup among the stores, not one
    // among a store's subfolders.
    if (op == Op::SessionFolders)
        failures_.Set(Key(op), description.value, times);
    else
        root_->Fail(op, description, times);
    return *this;
}

MemoryFolder& MemoryApplication::Store(int index) { return root_->Folder(index); }
MemoryFolder& MemoryApplication::Store(TextArg name) { return root_->Folder(std::move(name)); }
void MemoryApplication::RemoveStore(int index) { root_->RemoveFolder(index); }

std::unique_ptr<outlook::Folders> MemoryApplication::SessionFolders()
{
    failures_.Check(Key(Op::SessionFolders));
    return std::make_unique<FoldersImpl>(root_);
}

}  // namespace tw::memory
