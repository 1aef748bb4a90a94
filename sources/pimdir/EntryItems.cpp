#include "sources/pimdir/Collections.h"

#include "sources/formats/EntryScan.h"
#include "sources/formats/Readers.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

namespace tw::pimdir {

using outlook::Error;

namespace {

// A context larger than this (a calendar with hundreds of time zones or other components) is
// cut: every entry is parsed with it.
constexpr qint64 kMaxContextBytes = 1024 * 1024;
// A file of many entries up to this size is read whole once, and its entries taken from memory;
// a larger one is read in pieces.
constexpr qint64 kWholeFileBytes = 4 * 1024 * 1024;
// Up to this many files of many entries, each file's stamp is part of its folder's.
constexpr size_t kStampedFiles = 256;

void AddToDigest(uint64_t& digest, const void* data, size_t size)
{
    // FNV-1a: a digest of the file stamps, not a guard against anyone.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        digest ^= bytes[i];
        digest *= 1099511628211ULL;
    }
}

// Each card or calendar component of the folder's files is an item, in file order. The files are
// scanned for where their entries lie (16 bytes an entry) as the items are asked for, a file
// when its first entry is: a file small enough is read once for both, its entries then taken
// from memory. A file with no entry it can find (unreadable, or holding none) is one item all
// the same, whose reading fails with its path: the run reports it instead of passing over it
// without a word. The count is taken from the folder's memo while neither the directory nor any
// of its files changed; else every file is scanned for it.
//
// A calendar's collection holds the entries of the folder's kind alone; its other kinds are
// the items of its kind folders (see KindFolders). An entry keeps its place among all of its
// file's components, so its EntryID is the same in whichever folder it shows.
class EntryItems final : public ReadThenParseItems {
public:
    EntryItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), format_(format), memo_(std::move(memo)), zone_(std::move(zone))
    {
    }

    void LoadReaders() override { LoadReadersOf(format_); }

    int32_t Count() override
    {
        if (!count_) {
            List();
            count_ = memo_->Recall(Stamp(), [this](FileTally&) {
                IndexUpTo(SIZE_MAX);
                return CountOf(entries_.size());
            }).count;
        }
        return *count_;
    }


    // Cards and calendar components parse with no lock held.
    bool CanParseSideBySide() const override { return true; }

    // An entry by its file, that file as it stands (inode, size, time of change) and its place
    // among the file's entries: a file changed gives its entries new keys, since a card removed
    // moves every one after it.
    QByteArray ItemKey(int32_t index) override
    {
        List();
        if (index >= 1)
            IndexUpTo(static_cast<size_t>(index));
        if (index < 1 || static_cast<size_t>(index) > entries_.size())
            NoSuchItem(folder_, index);
        const auto entry = static_cast<uint32_t>(index - 1);
        const uint32_t f = FileOf(entry);
        if (keyedFile_ != f) {
            struct stat facts {};
            keyedFile_ = f;
            fileKey_.clear();
            fileStamp_.clear();
            // A file changed so lately that a second change would not show in its stamp has none.
            if (dir_.IsOpen() && ::fstatat(dir_.Fd(), files_->RawName(f), &facts, 0) == 0
                && !ChangedLately(StampOf(facts))) {
                const FileStamp stamp = StampOf(facts);
                fileKey_ = QByteArray(files_->RawName(f)) + '/' + QByteArray::number(static_cast<qulonglong>(stamp.ino))
                           + '/' + QByteArray::number(static_cast<qlonglong>(stamp.size)) + '/'
                           + QByteArray::number(static_cast<qlonglong>(stamp.mtime.tv_sec)) + '.'
                           + QByteArray::number(static_cast<qlonglong>(stamp.mtime.tv_nsec));
                fileStamp_ = FileCacheStamp(facts);
            }
        }
        if (fileKey_.isEmpty())
            return {};
        return fileKey_ + '#' + QByteArray::number(entry - firstOfFile_[f]);
    }

    // The entry's key with its file's stamp: every entry of a file reads from the whole file (its
    // time zones, its times).
    QByteArray ItemStamp(int32_t index) override
    {
        const QByteArray key = ItemKey(index);
        if (key.isEmpty() || fileStamp_.isEmpty())
            return {};
        return key + '/' + fileStamp_;
    }

private:
    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        List();
        if (index >= 1)
            IndexUpTo(static_cast<size_t>(index));
        if (index < 1 || static_cast<size_t>(index) > entries_.size())
            NoSuchItem(folder_, index);
        const Entry& entry = entries_[static_cast<size_t>(index - 1)];
        const uint32_t f = FileOf(static_cast<uint32_t>(index - 1));
        const ItemFile file = files_->At(f);
        ReadItem read;
        ItemSource& source = read.source;
        source = SourceOf(folder_, folder_.dir + QLatin1Char('/') + file.relativePath, file.uniqueName, zone_);
        const uint32_t first = firstOfFile_[f];
        const uint32_t inFile = EntriesOfFile(f);
        if (const auto placed = PlaceAmongOthers(static_cast<uint32_t>(index - 1))) {
            source.entry = static_cast<int32_t>(*placed);
            source.entryId = source.EntryIdFor(QString());
        } else if (inFile > 1) {
            source.entry = static_cast<int32_t>(static_cast<uint32_t>(index - 1) - first + 1);
            source.entryId = source.EntryIdFor(QString());
        }
        if (entry.length < 0)
            HoldsNoEntry(f, source.path);
        const OpenFile& open = Open(f, source.path);
        source.created = open.created;
        source.modified = open.modified;
        if (entry.length > SizeLimit(format_))
            throw Error(QStringLiteral("The file %1 is larger than the %2 MB this kind of item may have.")
                            .arg(source.Place())
                            .arg(SizeLimit(format_) / (1024 * 1024)));
        const QByteArray data = ReadRange(entry.offset, entry.length, source.path);
        if (format_ == Format::VCard) {
            read.kind = ReadItem::Kind::Card;
            read.data = datesOnly ? ContactModule().cardDateLines(data) : data;
            return read;
        }
        // A vCalendar entry is read whole: its quoted-printable values may run over any line.
        const CalendarBlock& block = blocks_.blocks[entry.block];
        const QByteArray& lines = datesOnly && !block.vcalendar ? CalendarModule().calendarDateLines(data) : data;
        read.kind = block.vcalendar ? ReadItem::Kind::VCalendar : ReadItem::Kind::Calendar;
        read.data = CalendarEntryText(block, Context(entry.block, source.path), lines);
        return read;
    }

    // 16 bytes an entry; its file is found through firstOfFile_.
    struct Entry {
        qint64 offset;
        int32_t length;  // -1: the file had none that could be found
        uint32_t block;
    };

    // The file whose entries are being read: in memory when it was small enough, else open.
    struct OpenFile {
        uint32_t index = UINT32_MAX;
        QByteArray data;
        bool inMemory = false;
        QFile file;
        QDateTime created;
        QDateTime modified;
    };

    void List()
    {
        if (files_)
            return;
        files_.emplace(ListItemFiles(folder_, format_));
        dir_ = DirHandle(folder_.dir);
    }

    // The directory's stamp and a digest of every file's: a card or event added to a file in
    // place shows only there. A folder of many files (one entry each, as sync tools write them,
    // replacing a file rather than writing into it) is known by its directory alone: looking at
    // every file each time would cost a good part of reading them.
    FolderStamp Stamp() const
    {
        FolderStamp stamp = StampFolder(folder_, format_);
        if (files_->Size() > kStampedFiles)
            return stamp;
        for (size_t f = 0; f < files_->Size() && stamp.keepable; ++f) {
            struct stat facts {};
            if (!dir_.IsOpen() || ::fstatat(dir_.Fd(), files_->RawName(f), &facts, 0) != 0) {
                stamp.keepable = false;
                break;
            }
            const FileStamp file = StampOf(facts);
            if (ChangedLately(file))
                stamp.keepable = false;
            AddToDigest(stamp.files, &file.ino, sizeof file.ino);
            AddToDigest(stamp.files, &file.size, sizeof file.size);
            AddToDigest(stamp.files, &file.mtime.tv_sec, sizeof file.mtime.tv_sec);
            AddToDigest(stamp.files, &file.mtime.tv_nsec, sizeof file.mtime.tv_nsec);
        }
        return stamp;
    }

    // The file of an indexed entry: the last whose first entry is at or before it (files
    // before it that hold none have the same first entry).
    uint32_t FileOf(uint32_t entry) const
    {
        const auto after = std::upper_bound(firstOfFile_.begin(), firstOfFile_.end(), entry);
        return static_cast<uint32_t>(after - firstOfFile_.begin() - 1);
    }

    // Of an entry from a file that also holds entries of other kinds: its place among all of
    // the file's components (1 the first).
    std::optional<uint32_t> PlaceAmongOthers(uint32_t entry) const
    {
        const auto at = std::lower_bound(places_.begin(), places_.end(), std::make_pair(entry, uint32_t{0}));
        if (at == places_.end() || at->first != entry)
            return std::nullopt;
        return at->second;
    }

    uint32_t EntriesOfFile(uint32_t f) const
    {
        const uint32_t end = f + 1 < firstOfFile_.size() ? firstOfFile_[f + 1] : static_cast<uint32_t>(entries_.size());
        return end - firstOfFile_[f];
    }

    // Scans files until the entries reach `wanted`, or all are scanned.
    void IndexUpTo(size_t wanted)
    {
        if (firstOfFile_.capacity() == 0)
            ReserveIndex();
        while (entries_.size() < wanted && firstOfFile_.size() < files_->Size())
            IndexFile(static_cast<uint32_t>(firstOfFile_.size()));
        if (firstOfFile_.size() == files_->Size())
            entries_.shrink_to_fit();
    }

    // The index sized once for the usual folder, of a file per entry; a file of many grows it.
    void ReserveIndex()
    {
        const size_t files = files_->Size();
        firstOfFile_.reserve(files);
        entries_.reserve(std::max(files, static_cast<size_t>(count_.value_or(0))));
        if (format_ != Format::VCard) {
            blocks_.blocks.reserve(files);
            blocks_.contexts.reserve(files);
        }
    }

    void IndexFile(uint32_t f)
    {
        firstOfFile_.push_back(static_cast<uint32_t>(entries_.size()));
        uint32_t found = 0;  // components of any kind
        const ItemFile name = files_->At(f);
        const QString path = folder_.dir + QLatin1Char('/') + name.relativePath;
        try {
            OpenFile& open = Load(f, path);
            const qint64 size = open.inMemory ? open.data.size() : open.file.size();
            if (size == 0)
                return;  // an empty file holds nothing, and nothing is wrong with it
            QBuffer memory(&open.data);
            QIODevice& device = open.inMemory ? static_cast<QIODevice&>(memory) : open.file;
            if (!device.isOpen())
                device.open(QIODevice::ReadOnly);
            device.seek(0);
            const auto length = [](qint64 n) { return static_cast<int32_t>(std::min<qint64>(n, INT32_MAX)); };
            if (format_ == Format::VCard) {
                ScanVCards(device, [&](const ByteRange& card) { entries_.push_back({card.offset, length(card.length), 0}); });
            } else {
                std::vector<std::pair<uint32_t, uint32_t>> placed;  // this file's entries: index, place
                ScanCalendar(device, blocks_, [&](const CalendarEntry& component) {
                    ++found;
                    if (folder_.kind && component.kind != *folder_.kind)
                        return;
                    placed.emplace_back(static_cast<uint32_t>(entries_.size()), found);
                    entries_.push_back({component.range.offset, length(component.range.length), component.block});
                });
                if (placed.size() < found)
                    places_.insert(places_.end(), placed.begin(), placed.end());
            }
        } catch (const Error&) {
            // Read again when its item is asked for, to say why.
        }
        if (entries_.size() == firstOfFile_.back() && found == 0)
            entries_.push_back({0, -1, 0});
    }

    // Reads a file's bytes (a small one) or opens it (a large one), with its times.
    OpenFile& Load(uint32_t f, const QString& path)
    {
        open_.file.close();
        open_.data.clear();
        open_.index = UINT32_MAX;
        contextBlock_ = UINT32_MAX;
        // Read whole in one go unless larger than kWholeFileBytes, which the read tells by reading
        // just a byte: the size is not looked up apart for every small file.
        InputFile input = dir_.IsOpen() ? ReadInputFileAt(dir_.Fd(), files_->RawName(f), path, kWholeFileBytes, 1)
                                        : ReadInputFile(path, INT32_MAX);
        if (!input.whole) {
            QString why;
            if (!OpenRegular(open_.file, path, why))
                CannotRead(path, why);
            const InputFile times = ReadFileTimes(path);
            open_.created = times.created;
            open_.modified = times.modified;
            open_.inMemory = false;
        } else {
            open_.data = std::move(input.data);
            open_.created = input.created;
            open_.modified = input.modified;
            open_.inMemory = true;
        }
        open_.index = f;
        return open_;
    }

    const OpenFile& Open(uint32_t f, const QString& path)
    {
        if (open_.index != f)
            Load(f, path);
        return open_;
    }

    [[noreturn]] void HoldsNoEntry(uint32_t f, const QString& path)
    {
        Load(f, path);  // throws with the reason when the file cannot be read
        if (format_ == Format::VCard)
            throw Error(QStringLiteral("The file %1 holds no readable vCard.").arg(path));
        throw Error(QStringLiteral("The file %1 holds no event, task or journal entry.").arg(path));
    }

    QByteArray ReadRange(qint64 offset, qint64 length, const QString& path)
    {
        if (open_.inMemory) {
            if (offset + length > open_.data.size())
                throw Error(QStringLiteral("Cannot read the file %1: it changed while it was read.").arg(path));
            return open_.data.mid(static_cast<int>(offset), static_cast<int>(length));
        }
        if (!open_.file.seek(offset))
            CannotRead(path, open_.file.errorString());
        QByteArray data = open_.file.read(length);
        if (data.size() != length)
            throw Error(QStringLiteral("Cannot read the file %1: it changed while it was read.").arg(path));
        return data;
    }

    const QByteArray& Context(uint32_t block, const QString& path)
    {
        if (contextBlock_ == block)
            return context_;
        context_.clear();
        const CalendarBlock& facts = blocks_.blocks[block];
        for (uint32_t r = facts.firstContext; r < facts.firstContext + facts.contexts; ++r) {
            const ByteRange& range = blocks_.contexts[r];
            const qint64 room = kMaxContextBytes - context_.size();
            if (room <= 0)
                break;
            context_ += ReadRange(range.offset, std::min(range.length, room), path);
        }
        contextBlock_ = block;
        return context_;
    }

    FolderPlace folder_;
    Format format_;
    std::shared_ptr<CountMemo> memo_;
    Zone zone_;
    std::optional<int32_t> count_;
    std::optional<ItemFiles> files_;
    DirHandle dir_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> firstOfFile_;  // per file scanned so far, its first entry
    // Of the entries of files that also hold other kinds (a calendar program's one file): index
    // and place among the file's components, by index; 8 bytes an entry, none for other files.
    std::vector<std::pair<uint32_t, uint32_t>> places_;
    CalendarBlocks blocks_;
    OpenFile open_;
    uint32_t keyedFile_ = UINT32_MAX;  // the file whose key ItemKey gave last, and that key
    QByteArray fileKey_;
    QByteArray fileStamp_;  // of the same file, for ItemStamp
    QByteArray context_;
    uint32_t contextBlock_ = UINT32_MAX;
};

}  // namespace

std::unique_ptr<outlook::Items> MakeEntryItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
{
    return std::make_unique<EntryItems>(std::move(folder), format, std::move(memo), std::move(zone));
}

}  // namespace tw::pimdir
