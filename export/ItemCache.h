#pragma once

// The item cache of repeat exports: per item, what the run's selection reads (its class and
// dates) and the record it was written as, with the attachment files beside the export file that
// the record names. An item is found by its stamp (Items::ItemStamp) within its folder; an item
// whose stamp is unchanged reads the same to the byte, so its record is written from here
// without the item being opened. Whatever cannot be promised so (an item without a stamp, a
// record with warnings, an attachment not placed) is not kept, and such items are read as
// without a cache.
//
// Two files per store, in the cache folder, 0600: a data file of entries that only ever grows,
// and an index of the live entries (per folder: each item's digest and where its entry lies)
// that names the data file and how far it is valid. A run appends the entries it makes past
// that length (over what an interrupted run left there) and writes a new index beside the old
// one, which takes its place once the run is through (as the export file does): the folders
// the run went through hold only their items of this run, the others are kept while the folder
// tree still has them. Entries no longer named are dead bytes; once they pass a twentieth of
// the live ones, the run writes the live entries into a new data file instead, which the new
// index names, and the old data file is removed once the index is in place. A file that is damaged, of another version or of other options
// (the program, the time zone, the attachment choice) is not used and is made anew: the old one
// gives a note, never an error.

#include "outlook/Outlook.h"

#include "export/ShortDigest.h"

#include <QByteArray>
#include <QHash>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tw {

class WholeFile;

// An item's stamp as the cache keys it: 16 bytes of SHA-256 over its folder and its stamp.
using StampDigest = std::array<uint64_t, 2>;

// The digest of an item's stamp in a folder; none for an empty stamp.
std::optional<StampDigest> DigestOfStamp(const QString& folderKey, const QByteArray& stamp);

// The same for the stamps of one folder's items, one after another: the folder's key is made
// ready once, not for every item.
class StampDigester {
public:
    explicit StampDigester(const QString& folderKey);
    std::optional<StampDigest> Of(const QByteArray& stamp);

private:
    QByteArray folder_;  // the key in UTF-8, and the NUL that ends it
    ShortDigest hash_;
};

// What the run's selection reads of an item, as it read it: a value, or the failure to read it.
struct ItemFacts {
    std::optional<QString> className;  // none: reading it failed
    // kSelectionDates (ReceivedTime, LastModificationTime, Start, End, PatternEndDate), in that
    // order; none: reading it failed
    std::array<std::optional<QDateTime>, 5> dates{};
    std::optional<bool> recurring;  // IsRecurring

    // Reads them from the item; a failure is kept as one.
    static ItemFacts Of(outlook::Item& item);
    // An item that answers as the one they were read from did, for ClassName, those Dates and
    // Flag(IsRecurring), and fails for every other property.
    std::unique_ptr<outlook::Item> AsItem() const;
};

// An attachment file that a record names, as the run placed it: its path and its size as the
// attachment told it (-1: not told).
struct PlacedFile {
    QString path;
    qint64 size = -1;
};

// True when something stands at the path that the mail writer would leave as it is: not a file
// of another size than the one told.
bool StandsInPlace(const PlacedFile& file);

struct CacheEntry {
    ItemFacts facts;
    std::optional<QByteArray> record;  // to keep; none: not written (passed over), or not to be kept
    std::vector<PlacedFile> files;  // of the record
    // Of an entry found: whether it has a record (read by Record) and where it lies.
    bool recordKept = false;
    qint64 offset = -1;
    qint64 entryBytes = 0;
    std::optional<QByteArray> bytes;  // the whole entry as it stands, where it was read whole (a view of
                                     // the old file where it is mapped, valid while its cache lives)
    qint64 recordAt = -1;
    qint64 recordBytes = 0;
};

// A cache folder's file for a store: the store's name as a digest, so that no name can lead out
// of the folder.
QString ItemCachePath(const QString& folder, const QString& storeName);

class ItemCache {
public:
    // Reads the index at `path` and maps its data file, when they are of this version and
    // fingerprint. `exportPath` is the run's export file: entries whose
    // attachment files lie beside another are not used.
    ItemCache(QString path, QByteArray fingerprint, QString exportPath);
    ~ItemCache();
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;

    // Why the old file was not used, or why the new one could not be written; empty when
    // nothing needs telling.
    const QStringList& Notes() const { return notes_; }

    // The entry of the old file with this digest in the folder, without its record: where there
    // are two, the one with a record or the one without, as preferred; none when there is none
    // or it cannot be read.
    enum class Prefer { Record, Facts };
    std::optional<CacheEntry> Find(const QString& folderKey, const StampDigest& digest, Prefer prefer = Prefer::Record);
    // Whether the old file has entries of the folder.
    bool Knows(const QString& folderKey) const { return sectionsOf_.contains(folderKey); }
    // The entry found before at that offset, of that many bytes (entryBytes), read whole.
    std::optional<CacheEntry> EntryAt(qint64 offset, qint64 size) const;
    // The record of an entry found (a view of the old file where it is mapped, valid while the
    // cache lives); none when it has none or it cannot be read.
    std::optional<QByteArray> Record(const CacheEntry& entry) const;
    // Whether the entry found has a record that may be written as it stands.
    bool RecordUsable(const CacheEntry& entry) const;

    // The new file's section of a folder: its items' entries, in their order, each at most once.
    void BeginFolder(const QString& folderKey);
    // A new entry, or an old one found (Find) kept as it stands.
    void Put(const StampDigest& digest, const CacheEntry& entry);
    void Keep(const StampDigest& digest, const CacheEntry& found);
    void EndFolder();

    // Keeps the old sections of the folders the run did not go through that `keep` names and
    // writes the new index out (and a new data file, where the dead entries pass their bound),
    // unless it would name what the old one does; nothing more is read of the old files after.
    // False (and a note) when it could not be written.
    bool Finish(const std::function<bool(const QString& folderKey)>& keep);
    // Then puts the new index in place of the old, once the run is through, and removes the data
    // files it no longer names; a cache not committed leaves the old index naming what it named.
    // False (and a note) when it could not be placed.
    bool Commit();

private:
    // An entry as an index names it: its digest and where its bytes lie in the data file.
    struct Placed {
        StampDigest digest{};
        qint64 offset = 0;
        uint32_t size = 0;
        bool fresh = false;  // put by this run (in the file it writes), not found in the old one
    };
    struct Section {
        QString key;
        std::vector<Placed> index;  // of the old file: sorted by digest; of the new: in order
    };

    void MapOld();
    std::optional<QByteArray> OldBytes(qint64 offset, qint64 size) const;
    bool ReadIndex();
    bool OpenData(const QString& name, qint64 length);
    void ReleaseOld(bool replaced);
    std::optional<CacheEntry> ReadEntry(qint64 offset, qint64 size, qint64 end) const;
    // Stops using the old file, with a note of why.
    void Ignore(const QString& why);
    QString Beside(const QString& name) const;
    bool StartAppending();
    bool ClaimOld();
    bool StartFresh();
    std::optional<QByteArray> BytesOf(const Placed& entry);
    bool MoveInto();
    bool DeadPastBound() const;
    QByteArray IndexBytes() const;
    void Append(const QByteArray& bytes);
    bool Flush();
    void Fail(const QString& why);

    QString path_;  // the index
    QByteArray fingerprint_;
    QString exportPath_;
    QString oldExportPath_;
    QString dataName_;  // the data file the old index names, beside it
    int fd_ = -1;  // ... open
    qint64 fileSize_ = 0;  // ... its valid length, as the old index tells it
    const char* map_ = nullptr;  // ... mapped that far, where it could be
    qint64 mapSize_ = 0;
    std::vector<Section> old_;
    QHash<QString, std::vector<size_t>> sectionsOf_;  // by folder key: its sections in old_
    std::vector<QString> visited_;
    QStringList notes_;
    std::thread release_;  // giving back the memory of the old file
    bool failed_ = false;
    bool distrusted_ = false;  // the old file was found damaged: what the run kept of it is moved
    size_t fresh_ = 0;  // entries put new
    size_t kept_ = 0;  // old entries kept
    std::vector<Section> new_;  // the new index
    bool sectionOpen_ = false;  // the last of new_ is being filled
    // Where this run's entries go: past the old data file's valid length (the bytes there
    // are an interrupted run's and are written over), or into a new data file.
    enum class Target { None, Old, Fresh };
    Target target_ = Target::None;
    int appendFd_ = -1;  // the old data file, open for writing and locked
    std::unique_ptr<WholeFile> freshFile_;
    QString freshName_;
    qint64 pendingAt_ = 0;  // where pending_ goes in the target
    QByteArray pending_;  // written out in pieces
    std::unique_ptr<WholeFile> index_;  // the new index, once Finish wrote it
};

// What a run needs to use the cache: where its files go and the fingerprint of what shapes a
// record besides the item (the program, the time zone, the attachment choice). Off by default.
struct ItemCacheSetup {
    bool enabled = false;
    QString folder;
    QByteArray fingerprint;
};

// The fingerprint of the run's options: the program's own file and version, the versions of the
// parsers it was built with, the time zone and whether attachments are listed.
QByteArray ItemCacheFingerprint(bool attachments);

// $XDG_CACHE_HOME/tidewell.
QString DefaultItemCacheFolder();

// Removes the cache files of the folder; false when one could not be removed.
bool ClearItemCache(const QString& folder);

}  // namespace tw
