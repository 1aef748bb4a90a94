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
#include <memory>
#include <vector>
#include <utility>

namespace tw::pimdir {

// The system's time zone as the items' dates are shown in it: its offsets from UTC between its
// transitions, looked up once when the source is linked. Turning a date into local time is then
// a search in a short table, where the zone's own conversion works through its rules for every
// date (a few per record). Shared by the items of all folders; it never changes.
class ZoneOffsets {
public:
    explicit ZoneOffsets(QTimeZone zone);
    const QTimeZone& Zone() const { return zone_; }
    // The same instant as the zone's local time; the zone's own conversion outside the table.
    QDateTime ToLocal(const QDateTime& value) const;

private:
    QTimeZone zone_;
    qint64 from_ = 0;             // the table's range, milliseconds since the epoch
    qint64 to_ = 0;
    int before_ = 0;              // the offset before the first transition in it, seconds
    std::vector<qint64> at_;      // the transitions, ascending
    std::vector<int> offsets_;    // the offset from each transition on
};

// The facts about an item's file that the readers need besides its content.
struct ItemSource {
    QString path;          // the file, for error descriptions
    QString entryId;       // EntryId() of the folder path and the unique name (and the entry's place)
    QDateTime created;     // the file's birth time (its modification time where none), UTC
    QDateTime modified;    // the file's modification time, UTC
    QTimeZone zone;        // the system's zone, looked up once per folder; invalid: ask each time
    std::shared_ptr<const ZoneOffsets> offsets;  // of that zone; none: convert each date by the zone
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
    bool headOnly = false;  // only the first bytes were read, as HeadFirst allowed
    QDateTime created;
    QDateTime modified;
};

// Of a file that may be read whole and is larger than `bytes`: its first `bytes` alone where
// `enough` finds that they tell all that is wanted of the file, else the rest too.
struct HeadFirst {
    qint64 bytes = 0;
    bool (*enough)(const QByteArray& head) = nullptr;
};

// Throws an Error with the path when the file cannot be read, is no regular file, or is larger
// than `limit` bytes and `partBytes` is 0.
InputFile ReadInputFile(const QString& path, qint64 limit, qint64 partBytes = 0, HeadFirst head = {});

// The same for the file `name` of the directory open at `dirFd`: one open, one status call, one
// read and one close, the name resolved from the directory, not from the root. `path` names the
// file in a failure's description. A name that is no regular file by the time it is opened (a
// FIFO put in its place) is refused without waiting on it.
InputFile ReadInputFileAt(int dirFd, const char* name, const QString& path, qint64 limit, qint64 partBytes = 0,
                          HeadFirst head = {});

// Fails with "Cannot read the file PATH: WHY", the path as it can be shown.
[[noreturn]] void CannotRead(const QString& path, const QString& why);

// The file's times alone (`data` stays empty), for a file whose items are read in parts.
InputFile ReadFileTimes(const QString& path);

// Reads up to `size` bytes at `offset` (at the file's position when it is negative), again after
// an interrupted or short read, until all are read or the file ends: the count read, or -1 with
// errno set.
qint64 ReadFully(int fd, char* data, qint64 size, qint64 offset = -1);

// A directory open for reading the files in it by name; closed with the object. Invalid (-1)
// when it cannot be opened.
class DirHandle {
public:
    DirHandle() = default;
    explicit DirHandle(const QString& dir);
    ~DirHandle();
    DirHandle(DirHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DirHandle& operator=(DirHandle&& other) noexcept;
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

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
    QStringList ReadNotes() const override { return notes_; }
    QString Absence(outlook::Prop prop) const override;
    void AddNote(const QString& note) { notes_ << note; }
    const ItemSource& Source() const { return source_; }

protected:
    QString AbsentDescription(outlook::Prop prop) const;
    const QVariant& Value(outlook::Prop prop, int type) const;

private:
    static constexpr size_t kPropCount = static_cast<size_t>(outlook::Prop::IsRecurring) + 1;
    static size_t Index(outlook::Prop prop) { return static_cast<size_t>(prop); }

    QString className_;
    ItemSource source_;
    std::array<QVariant, kPropCount> values_;
    QStringList links_;
    QStringList notes_;
};

}  // namespace tw::pimdir
