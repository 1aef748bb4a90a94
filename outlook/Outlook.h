#pragma once

// The object model the program reads its folders and items through. A data source (the
// in-memory one of the tests, the PIM-directory one over the user's files) implements it; the
// logic never knows which one it has.
//
// Every operation may fail by throwing outlook::Error, whose description the callers show.
// Collections are 1-based, as the program addresses them. Dates are local date-times; a date
// field that holds no date reads as a day in the year 4501 (NoDate()).

#include "common/Error.h"
#include "common/ItemKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tw::outlook {

// What an operation of the data source throws.
class Error : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// No store to link at all; the description says where the program looked and how to add one.
class NoStoreError final : public Error {
public:
    using Error::Error;
};

// The value of a date field without a date.
inline QDateTime NoDate()
{
    return QDateTime(QDate(4501, 1, 1), QTime(0, 0));
}

// Item properties, read by name. Which ones an item has depends on its kind; reading one the
// item lacks throws an Error.
enum class Prop {
    // text
    SenderName, To, CC, Subject, Body, EntryID, Categories,
    Location, RequiredAttendees, OptionalAttendees,
    Type, Companies,
    FileAs, HomeTelephoneNumber, MobileTelephoneNumber, BusinessTelephoneNumber,
    LastName, MiddleName, FirstName, Initials, HomeFaxNumber,
    HomeAddressStreet, HomeAddressPostalCode, HomeAddressCity, HomeAddressState, HomeAddressCountry,
    PersonalHomePage, Email1Address, Email2Address, CompanyName, Department, BusinessFaxNumber,
    BusinessAddressStreet, BusinessAddressCity, BusinessAddressState, BusinessAddressCountry,
    BusinessAddressPostalCode, BusinessAddressPostOfficeBox, BusinessHomePage,
    // dates
    CreationTime, ReceivedTime, LastModificationTime, Start, End, Birthday,
    DueDate, StartDate, DateCompleted,
    PatternEndDate,  // of a recurring appointment: the end of its last occurrence; NoDate() when it never ends
    // numbers
    Duration, BusyStatus, Status, TotalWork, PercentComplete,
    // flags
    AllDayEvent, Complete,
    IsRecurring,  // an appointment that is a recurring series
};

// The property's name as the object model spells it ("SenderName"), for messages.
QString PropName(Prop prop);

// Which accessor of an item reads a property: Prop lists its members grouped by it.
enum class PropType { Text, Date, Number, Flag };
PropType TypeOf(Prop prop);

class Attachment {
public:
    virtual ~Attachment() = default;
    virtual QString FileName() = 0;
    // Writes the attachment's content into a file the caller has created (so that the caller
    // alone decides how files beside the export file are created).
    virtual void SaveAsFile(QIODevice& target) = 0;
    // The number of bytes SaveAsFile writes, where the source knows it without writing them;
    // none where it does not. Fails where SaveAsFile would fail for want of the content.
    virtual std::optional<qint64> Size() { return std::nullopt; }
};

class Attachments {
public:
    virtual ~Attachments() = default;
    virtual int32_t Count() = 0;
    virtual std::unique_ptr<outlook::Attachment> Item(int32_t index) = 0;
};

class Link {
public:
    virtual ~Link() = default;
    virtual QString Name() = 0;
};

class Links {
public:
    virtual ~Links() = default;
    virtual int32_t Count() = 0;
    virtual std::unique_ptr<outlook::Link> Item(int32_t index) = 0;
};

class Item {
public:
    virtual ~Item() = default;
    // The class name the way the object model names classes: "MailItem", "MeetingItem",
    // "ReportItem", "AppointmentItem", "ContactItem", "DistListItem", "TaskItem", "JournalItem",
    // "NoteItem".
    virtual QString ClassName() = 0;
    virtual QString Text(Prop prop) = 0;
    virtual QDateTime Date(Prop prop) = 0;
    virtual int32_t Number(Prop prop) = 0;
    virtual bool Flag(Prop prop) = 0;
    virtual std::unique_ptr<Attachments> GetAttachments() = 0;  // mail
    virtual std::unique_ptr<Links> GetLinks() = 0;              // appointment, journal
    // What of the item the source left unread, one sentence each ("Only the header was read: the
    // mail is larger than 100 MB."); the export tells them as warnings. Empty when read whole.
    virtual QStringList ReadNotes() const { return {}; }
    // What the property's accessor (TypeOf) throws where the item is known not to have it, or
    // empty where the accessor is to be asked. One that asks an item for every property can then
    // pass over those it lacks without an exception each.
    virtual QString Absence(Prop prop) const
    {
        (void)prop;
        return {};
    }
};

class Items {
public:
    virtual ~Items() = default;
    virtual int32_t Count() = 0;
    // The item at a 1-based index, fetched afresh on every call.
    virtual std::unique_ptr<outlook::Item> Item(int32_t index) = 0;
    // The same item as far as its class and the dates that place it in time go: ClassName(),
    // Date() and Flag(IsRecurring) answer as Item(index) would, from as little of the item as a
    // source needs to read for them; any other property may be absent. Unless a source reads
    // less, the whole item.
    virtual std::unique_ptr<outlook::Item> ItemDates(int32_t index) { return Item(index); }
    // What the item at an index is, told without parsing it: the same bytes for the same item in
    // any collection of the folder taken while the source is linked, and other bytes for any other
    // item (its file, its entry in a file as it stands, its node), wherever it moved in the list.
    // Empty where the collection cannot tell; it may also throw.
    virtual QByteArray ItemKey(int32_t index)
    {
        (void)index;
        return {};
    }
    // What the item at an index reads as, told without parsing it: its key (ItemKey) and every
    // fact by which a change to it shows (a file's inode, size, times of modification and of
    // change; a database's state). Equal bytes promise an item that reads the same to the byte,
    // so that what was made of it once may be used again. Empty where the collection cannot
    // promise that, or the item changed so lately that a second change would not show.
    virtual QByteArray ItemStamp(int32_t index)
    {
        (void)index;
        return {};
    }
    // What a run of items is fetched as: as Item or as ItemDates gives them.
    enum class Fetch { Whole, Dates };
    // Item or ItemDates, as `what` asks.
    std::unique_ptr<outlook::Item> FetchItem(int32_t index, Fetch what) { return what == Fetch::Dates ? ItemDates(index) : Item(index); }
    using ItemTaker = std::function<void(std::unique_ptr<outlook::Item> item, std::exception_ptr error)>;
    // A run of items read from where they are kept but not yet parsed. Parse() may be called on
    // another thread than the one that goes on reading from the collection: it hands the items
    // to `take` in index order, each with what its reading or parsing threw instead where that
    // failed, and touches nothing the collection reads with.
    class ReadRun {
    public:
        virtual ~ReadRun() = default;
        virtual void Parse(const ItemTaker& take) = 0;
        // What the run read and holds until its items are parsed, in bytes; 0: not told.
        virtual qint64 Bytes() const { return 0; }
    };
    // The items at these indexes, in this order, read. A source that reads one file per item
    // opens and reads the files here and parses them in Parse(); one that cannot part the two
    // does both in Parse(), through Item or ItemDates, and then the thread that parses is the one
    // using the collection.
    virtual std::unique_ptr<ReadRun> ReadItems(std::vector<int32_t> indexes, Fetch what);
    // True when items may be fetched on one thread while another uses the items fetched before
    // (each item holds what it needs, or guards what it shares), the collection itself being
    // used by one thread at a time. The export then reads ahead while it writes.
    virtual bool CanReadAhead() const { return false; }
    // True when runs read from the collection (ReadItems) may be parsed at the same time on two
    // threads: their parsing touches nothing the collection or another run holds, and takes no
    // lock that every run needs (as for cards and calendars). The export then parses on two.
    virtual bool CanParseSideBySide() const { return false; }
    // A second collection of the same items, to be fetched from on another thread at the same
    // time as this one: the same list of them, whatever changes in the folder meanwhile, where
    // fetching an item reads nothing of the items before it (as for one file per item). A large
    // folder's items can then be shared between two threads. Null where they cannot be.
    virtual std::unique_ptr<Items> ShareItems() { return nullptr; }
    // Loads, on the calling thread, what reading the items takes: a reader module and the
    // libraries it starts, which set themselves up on the thread that loads them and must do so
    // on the program's main one. Called by the run before other threads read the items; what
    // cannot be loaded is told by each item that needs it.
    virtual void LoadReaders() {}
    // Entries of the folder that its source knows of and gives no item for (mail it never
    // downloaded), so many for each reason. They are not in Count(); whoever reads the folder
    // tells them once.
    struct LeftOut {
        int32_t count = 0;
        QString why;  // "not downloaded for offline use"
    };
    virtual std::vector<LeftOut> LeftOutEntries() { return {}; }
};

class Folders;

class Folder {
public:
    virtual ~Folder() = default;
    virtual QString Name() = 0;
    virtual ItemKind DefaultItemType() = 0;
    virtual std::unique_ptr<Folders> GetFolders() = 0;  // the subfolders
    virtual std::unique_ptr<Items> GetItems() = 0;
};

class Folders {
public:
    virtual ~Folders() = default;
    virtual int32_t Count() = 0;
    virtual std::unique_ptr<outlook::Folder> Item(int32_t index) = 0;
    // The folder of that name; none (or an Error) when there is no such folder.
    virtual std::unique_ptr<outlook::Folder> Item(const QString& name) = 0;
    // Every folder's name, in index order, as Item(index)->Name() gives it (empty for an index
    // that gives no folder). A source that keeps its listing gives it without making a folder
    // object for each, and the same list again while the listing stays as it was.
    virtual QStringList Names();
};

// The application object; its session's top-level folders are the stores.
class Application {
public:
    virtual ~Application() = default;
    virtual std::unique_ptr<Folders> SessionFolders() = 0;
    // The store paths it was opened from, for another process to open the same stores; empty
    // where it cannot be opened again so (the stores of the tests, held in memory).
    virtual QStringList StorePaths() const { return {}; }
    // What the link could not bring up to date and shows as it was (an account whose server
    // could not be reached): each a warning of every export from it.
    virtual QStringList LinkWarnings() const { return {}; }
    // What of those stores cannot be read and is not among them, one description each naming
    // the file and why; the link warns of them.
    virtual QStringList LeftOut() const { return {}; }
    // Folders the stores show that hold nothing here although their program knows more of them
    // (mail it keeps on the server only), one sentence each, for the folder list to tell.
    virtual QStringList LinkNotes() const { return {}; }
};

}  // namespace tw::outlook
