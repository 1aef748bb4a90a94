#pragma once

// What the directory source's collections of items share: the stamps by which a change to a
// folder shows, the memo of its item count, and the base that reads an item apart from parsing
// it. The collections themselves, one file each: FileItems (one item per file: Maildir, .eml,
// notes), EntryItems (many per file: .vcf, .ics, .vcs) and MboxItems (an mbox file).

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"
#include "sources/pimdir/FolderLayout.h"
#include "sources/pimdir/ItemFiles.h"
#include "sources/formats/Readers.h"
#include "sources/shared/FileStamp.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <sys/stat.h>

namespace tw::pimdir {

using Zone = std::shared_ptr<const ZoneOffsets>;

// The largest file an item of this format may be read from.
qint64 SizeLimit(Format format);

// Where an item is read from, and its EntryID unless it is not `identified` (it is then empty).
ItemSource SourceOf(const FolderPlace& folder, const QString& path, const QString& uniqueName, const Zone& zone,
                    bool identified = true);

[[noreturn]] void NoSuchItem(const FolderPlace& folder, int32_t index);

// A count of items as the object model gives it.
int32_t CountOf(size_t n);

// --- what a folder looked like when it was counted ---

// The facts by which a change to a file or directory shows: which one it is, its size and when
// it last changed. A directory changes whenever a file is added to it, removed or renamed.
struct FileStamp {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};

    bool operator==(const FileStamp& other) const
    {
        return ok == other.ok && dev == other.dev && ino == other.ino && size == other.size
            && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

FileStamp StampOf(const struct stat& facts);
FileStamp StampOf(const QString& path);

// Changed so lately that a second change within the same tick of the file system's clock would
// not show in the stamp: what was seen of it is not kept.
bool ChangedLately(const FileStamp& stamp);

// What a folder's items were counted from: its directories (a Maildir's cur/ and new/, else the
// folder's directory or mbox file) and, for files of many entries, a digest of every file's
// stamp, since a file changed in place leaves its directory as it was.
struct FolderStamp {
    std::array<FileStamp, 2> places;
    uint64_t files = 0;
    bool keepable = false;  // every part could be seen, and none changed lately

    bool operator==(const FolderStamp& other) const { return places == other.places && files == other.files; }
};

FolderStamp StampFolder(const FolderPlace& folder, Format format);

// The item count of a folder as it was last counted, kept by the folder while the source is
// linked and shared with its item collections. Only the thread that took a collection counts it.
struct CountMemo {
    bool known = false;
    FolderStamp stamp;
    int32_t count = 0;
    FileTally tally;  // of a folder of one item per file: how its list is sized

    bool Matches(const FolderStamp& now) const { return known && now.keepable && stamp == now; }
    void Remember(const FolderStamp& now, int32_t items, const FileTally& files = {})
    {
        known = now.keepable;
        stamp = now;
        count = items;
        tally = files;
    }
    // The memo as it stands while the folder is unchanged; else counted anew by
    // `recount(FileTally&)`, which gives the count, and remembered.
    template <class Recount>
    const CountMemo& Recall(const FolderStamp& now, Recount recount)
    {
        if (!Matches(now)) {
            FileTally files;
            const int32_t items = recount(files);
            Remember(now, items, files);
        }
        return *this;
    }
};

// --- an item read, then parsed ---

// An item read from where it is kept and made ready for its parser. Reading touches the
// collection (its listing, index, open file); parsing touches only this, so a run of items read
// on one thread may be parsed on another.
struct ReadItem {
    enum class Kind { Mail, Note, MessageNote, Card, Calendar, VCalendar };
    Kind kind = Kind::Mail;
    ItemSource source;
    PreparedMail mail;  // of a mail, or a note kept as one
    QByteArray data;    // of the others
    QStringList notes;  // what of it was left unread (Item::ReadNotes), besides a mail's own
};

std::unique_ptr<outlook::Item> ParseReadItem(const ReadItem& read);

// A collection of the directory source: each item is read (ReadOne) apart from being parsed,
// whether it is fetched alone or in a run.
class ReadThenParseItems : public outlook::Items {
public:
    std::unique_ptr<outlook::Item> Item(int32_t index) final;
    std::unique_ptr<outlook::Item> ItemDates(int32_t index) final;
    std::unique_ptr<ReadRun> ReadItems(std::vector<int32_t> indexes, Fetch what) final;
    bool CanReadAhead() const final { return true; }

protected:
    // The item at a 1-based index, read and made ready for its parser; whole, or as far as
    // its class and dates go.
    virtual ReadItem ReadOne(int32_t index, bool datesOnly) = 0;
};

// --- the collections, as a folder's content chooses them ---

std::unique_ptr<outlook::Items> MakeFileItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone);
std::unique_ptr<outlook::Items> MakeEntryItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone);
std::unique_ptr<outlook::Items> MakeMboxItems(FolderPlace folder, std::shared_ptr<CountMemo> memo, Zone zone);
std::unique_ptr<outlook::Items> MakeTableItems(FolderPlace folder, Zone zone);
std::unique_ptr<outlook::Items> MakeMailTableItems(FolderPlace folder, Zone zone);

// Loads the reader module that items of the format are read with (see Items::LoadReaders).
void LoadReadersOf(Format format);

// A mail file read for its parser: whole up to the mail limit, else its header alone with a note
// that says so; as far as its dates go when `datesOnly`.
void PrepareMailItem(ReadItem& read, InputFile input, bool datesOnly);

}  // namespace tw::pimdir
