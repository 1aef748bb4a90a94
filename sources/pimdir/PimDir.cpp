#include "sources/pimdir/PimDir.h"

#include "common/FileNames.h"
#include "sources/pimdir/CalendarReader.h"
#include "sources/pimdir/ContactReader.h"
#include "sources/pimdir/EntryScan.h"
#include "sources/pimdir/FolderLayout.h"
#include "sources/pimdir/Guards.h"
#include "sources/pimdir/MailReader.h"
#include "sources/pimdir/NoteReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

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
// How much of an mbox mail's separator line is read to check it.
constexpr qint64 kSeparatorLineBytes = 64 * 1024 - 1;

qint64 SizeLimit(Format format)
{
    switch (format) {
    case Format::Maildir:
    case Format::Eml:
    case Format::Mbox:
        return kMaxMailBytes;
    case Format::VCard:
        return kMaxCardBytes;
    case Format::ICalendar:
        return kMaxCalendarBytes;
    default:
        return kMaxNoteBytes;
    }
}

using Zone = std::shared_ptr<const ZoneOffsets>;

ItemSource SourceOf(const FolderPlace& folder, const QString& path, const QString& uniqueName, const Zone& zone)
{
    ItemSource source;
    source.path = path;
    source.folderPath = folder.folderPath;
    source.uniqueName = uniqueName;
    source.entryId = EntryId(folder.folderPath, uniqueName);
    source.zone = zone->Zone();
    source.offsets = zone;
    return source;
}

[[noreturn]] void NoSuchItem(const FolderPlace& folder, int32_t index)
{
    throw Error(QStringLiteral("The folder %1 has no item %2.").arg(folder.folderPath).arg(index));
}

int32_t CountOf(size_t n)
{
    return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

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

FileStamp StampOf(const struct stat& facts)
{
    return {true, facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim};
}

FileStamp StampOf(const QString& path)
{
    struct stat facts {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return {};
    return StampOf(facts);
}

// Changed so lately that a second change within the same tick of the file system's clock would
// not show in the stamp: what was seen of it is not kept.
bool ChangedLately(const FileStamp& stamp)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return stamp.mtime.tv_sec >= now.tv_sec - 2;
}

// What a folder's items were counted from: its directories (a Maildir's cur/ and new/, else the
// folder's directory or mbox file) and, for files of many entries, a digest of every file's
// stamp, since a file changed in place leaves its directory as it was.
struct FolderStamp {
    std::array<FileStamp, 2> places;
    uint64_t files = 0;
    bool keepable = false;  // every part could be seen, and none changed lately

    bool operator==(const FolderStamp& other) const { return places == other.places && files == other.files; }
};

FolderStamp StampFolder(const FolderPlace& folder, Format format)
{
    FolderStamp stamp;
    if (format == Format::Mbox) {
        stamp.places[0] = StampOf(folder.mbox);
    } else if (format == Format::Maildir) {
        stamp.places[0] = StampOf(folder.dir + QLatin1String("/cur"));
        stamp.places[1] = StampOf(folder.dir + QLatin1String("/new"));
        // A Maildir without new/ is one still; its absence is part of the stamp.
        stamp.keepable = stamp.places[0].ok && !ChangedLately(stamp.places[0])
            && !(stamp.places[1].ok && ChangedLately(stamp.places[1]));
        return stamp;
    } else {
        stamp.places[0] = StampOf(folder.dir);
    }
    stamp.keepable = stamp.places[0].ok && !ChangedLately(stamp.places[0]);
    return stamp;
}

void AddToDigest(uint64_t& digest, const void* data, size_t size)
{
    // FNV-1a: a digest of the file stamps, not a guard against anyone.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        digest ^= bytes[i];
        digest *= 1099511628211ULL;
    }
}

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
};

// An item read from where it is kept and made ready for its parser. Reading touches the
// collection (its listing, index, open file); parsing touches only this, so a run of items read
// on one thread may be parsed on another.
struct ReadItem {
    enum class Kind { Mail, Note, Card, Calendar, VCalendar };
    Kind kind = Kind::Mail;
    ItemSource source;
    PreparedMail mail;  // of a mail
    QByteArray data;    // of the others
};

std::unique_ptr<outlook::Item> ParseReadItem(const ReadItem& read)
{
    if (read.kind == ReadItem::Kind::Mail)
        return ParseMail(read.mail, read.source);
    if (read.kind == ReadItem::Kind::Note)
        return ReadNote(read.data, read.source);
    if (read.kind == ReadItem::Kind::Card)
        return ReadContact(read.data, read.source);
    return ReadCalendar(read.data, read.source, read.kind == ReadItem::Kind::VCalendar);
}

// Items first to last, each read by `readOne` (index, dates only) or what that threw; parsed
// in Parse(), a run of mails with the mail parser held once for all of them: a second thread
// reading mail then waits for the parser once a run, and reads its own files meanwhile.
class ReadItemsRun final : public outlook::Items::ReadRun {
public:
    template <typename ReadOne>
    ReadItemsRun(int32_t first, int32_t last, outlook::Items::Fetch what, ReadOne readOne)
    {
        read_.reserve(static_cast<size_t>(std::max(last - first + 1, 0)));
        for (int32_t index = first; index <= last; ++index) {
            try {
                read_.emplace_back(readOne(index, what == outlook::Items::Fetch::Dates));
            } catch (...) {
                read_.emplace_back(std::current_exception());
            }
        }
    }

    void Parse(const outlook::Items::ItemTaker& take) override
    {
        std::optional<MailParserHold> parser;
        for (auto& one : read_) {
            std::unique_ptr<outlook::Item> item;
            std::exception_ptr error;
            if (const auto* failed = std::get_if<std::exception_ptr>(&one)) {
                error = *failed;
            } else {
                const ReadItem& read = std::get<ReadItem>(one);
                if (read.kind == ReadItem::Kind::Mail && !parser)
                    parser.emplace();
                try {
                    item = ParseReadItem(read);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            one = std::exception_ptr();  // what was read goes as soon as it is parsed
            take(std::move(item), error);
        }
    }

private:
    std::vector<std::variant<ReadItem, std::exception_ptr>> read_;
};

// A collection of the directory source: each item is read (ReadOne) apart from being parsed,
// whether it is fetched alone or in a run.
class ReadThenParseItems : public outlook::Items {
public:
    std::unique_ptr<outlook::Item> Item(int32_t index) final { return ParseReadItem(ReadOne(index, false)); }
    std::unique_ptr<outlook::Item> ItemDates(int32_t index) final { return ParseReadItem(ReadOne(index, true)); }
    std::unique_ptr<ReadRun> ReadItems(int32_t first, int32_t last, Fetch what) final
    {
        return std::make_unique<ReadItemsRun>(first, last, what, [this](int32_t index, bool datesOnly) { return ReadOne(index, datesOnly); });
    }
    bool CanReadAhead() const final { return true; }

protected:
    // The item at a 1-based index, read and made ready for its parser; whole, or as far as
    // its class and dates go.
    virtual ReadItem ReadOne(int32_t index, bool datesOnly) = 0;
};

// --- one item per file: Maildir, .eml, notes ---

// The file names are listed once, compactly, in a list sized by the folder's count, when the
// first item is asked for; each item is parsed when it is asked for and kept by no one but the
// caller. Items hold all they read (a mail's parsed message behind a lock of the mail reader),
// so they may be read ahead on another thread.
class FileItems final : public ReadThenParseItems {
public:
    FileItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), format_(format), memo_(std::move(memo)), zone_(std::move(zone))
    {
    }

    int32_t Count() override
    {
        if (!counted_) {
            const FolderStamp now = StampFolder(folder_, format_);
            if (memo_->Matches(now)) {
                tally_ = memo_->tally;
            } else {
                tally_ = TallyItemFiles(folder_, format_);
                memo_->Remember(now, CountOf(tally_.files), tally_);
            }
            counted_ = true;
        }
        return CountOf(tally_.files);
    }

    // Lists the folder now, if it is not yet listed, and gives a collection that reads the same
    // list of files. Each reads only the files asked for; what the folder keeps (the count's
    // memo) is touched by Count() alone.
    std::unique_ptr<outlook::Items> ShareItems() override
    {
        Listed();
        auto other = std::make_unique<FileItems>(folder_, format_, memo_, zone_);
        other->counted_ = counted_;
        other->tally_ = tally_;
        other->files_.emplace(files_->Share());
        other->OpenDirectories();
        return other;
    }

private:
    bool IsMail() const { return format_ == Format::Maildir || format_ == Format::Eml; }

    void Listed()
    {
        if (files_)
            return;
        if (!counted_)
            tally_ = TallyItemFiles(folder_, format_);  // the folder's memo belongs to Count()
        files_.emplace(ListItemFiles(folder_, format_, tally_));
        OpenDirectories();
    }

    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        Listed();
        if (index < 1 || static_cast<size_t>(index) > files_->Size())
            NoSuchItem(folder_, index);
        const auto i = static_cast<size_t>(index - 1);
        const ItemFile file = files_->At(i);
        ReadItem read;
        read.source = SourceOf(folder_, folder_.dir + QLatin1Char('/') + file.relativePath, file.uniqueName, zone_);
        // A mail too large to parse whole still gives sender, subject and dates from its header.
        const qint64 part = IsMail() ? kMaxMailHeaderBytes : 0;
        const DirHandle& dir = dirs_[files_->InNew(i) ? 1 : 0];
        InputFile input = dir.IsOpen() ? ReadInputFileAt(dir.Fd(), files_->RawName(i), read.source.path, SizeLimit(format_), part)
                                       : ReadInputFile(read.source.path, SizeLimit(format_), part);
        read.source.created = input.created;
        read.source.modified = input.modified;
        if (IsMail()) {
            const QByteArray text = input.whole ? input.data : MailHeaderBlock(NormaliseLineEnds(input.data));
            read.mail = datesOnly ? PrepareMailDates(text) : PrepareMail(text);
        } else if (format_ == Format::Text) {
            read.kind = ReadItem::Kind::Note;
            read.data = std::move(input.data);
        } else {
            throw Error(QStringLiteral("The file %1 is of no known kind.").arg(read.source.path));
        }
        return read;
    }

    void OpenDirectories()
    {
        if (format_ == Format::Maildir) {
            dirs_[0] = DirHandle(folder_.dir + QLatin1String("/cur"));
            dirs_[1] = DirHandle(folder_.dir + QLatin1String("/new"));
        } else {
            dirs_[0] = DirHandle(folder_.dir);
        }
    }

    FolderPlace folder_;
    Format format_;
    std::shared_ptr<CountMemo> memo_;
    Zone zone_;
    bool counted_ = false;
    FileTally tally_;
    std::optional<ItemFiles> files_;
    std::array<DirHandle, 2> dirs_;  // cur/ and new/ of a Maildir, else the folder's directory
};

// --- many items per file: .vcf, .ics, .vcs ---

// Each card or calendar component of the folder's files is an item, in file order. The files are
// scanned for where their entries lie (16 bytes an entry) as the items are asked for, a file
// when its first entry is: a file small enough is read once for both, its entries then taken
// from memory. A file with no entry it can find (unreadable, or holding none) is one item all
// the same, whose reading fails with its path: the run reports it instead of passing over it
// without a word. The count is taken from the folder's memo while neither the directory nor any
// of its files changed; else every file is scanned for it.
class EntryItems final : public ReadThenParseItems {
public:
    EntryItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), format_(format), memo_(std::move(memo)), zone_(std::move(zone))
    {
    }

    int32_t Count() override
    {
        if (!count_) {
            List();
            const FolderStamp now = Stamp();
            if (memo_->Matches(now)) {
                count_ = memo_->count;
            } else {
                IndexUpTo(SIZE_MAX);
                count_ = CountOf(entries_.size());
                memo_->Remember(now, *count_);
            }
        }
        return *count_;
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
        if (inFile > 1) {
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
            read.data = datesOnly ? CardDateLines(data) : data;
            return read;
        }
        // A vCalendar entry is read whole: its quoted-printable values may run over any line.
        const CalendarBlock& block = blocks_.blocks[entry.block];
        const QByteArray& lines = datesOnly && !block.vcalendar ? CalendarDateLines(data) : data;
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
                ScanCalendar(device, blocks_, [&](const CalendarEntry& component) {
                    entries_.push_back({component.range.offset, length(component.range.length), component.block});
                });
            }
        } catch (const Error&) {
            // Read again when its item is asked for, to say why.
        }
        if (entries_.size() == firstOfFile_.back())
            entries_.push_back({0, -1, 0});
    }

    // Reads a file's bytes (a small one) or opens it (a large one), with its times.
    OpenFile& Load(uint32_t f, const QString& path)
    {
        open_.file.close();
        open_.data.clear();
        open_.index = UINT32_MAX;
        contextBlock_ = UINT32_MAX;
        struct stat facts {};
        const bool large = dir_.IsOpen() && ::fstatat(dir_.Fd(), files_->RawName(f), &facts, 0) == 0
            && facts.st_size > kWholeFileBytes;
        if (large) {
            QString why;
            if (!OpenRegular(open_.file, path, why))
                CannotRead(path, why);
            const InputFile times = ReadFileTimes(path);
            open_.created = times.created;
            open_.modified = times.modified;
            open_.inMemory = false;
        } else {
            InputFile input = dir_.IsOpen() ? ReadInputFileAt(dir_.Fd(), files_->RawName(f), path, INT32_MAX)
                                            : ReadInputFile(path, INT32_MAX);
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
    CalendarBlocks blocks_;
    OpenFile open_;
    QByteArray context_;
    uint32_t contextBlock_ = UINT32_MAX;
};

// --- an mbox file ---

// The mails of an mbox file, located from their separator lines (an offset each) as they are
// asked for, and read one at a time. The count is the folder's memo while the file shows no
// change; else the file is scanned for it. A file that cannot be read is one item whose reading
// fails with its path.
//
// Written here rather than with KMbox: its loading of a 559 MB file of 100,000 mails took 14 s
// and 846 MB of memory, and its reading of a mail leaves a NUL and stale bytes at the end for
// every body line it unquotes (">From ").
class MboxItems final : public ReadThenParseItems {
public:
    MboxItems(FolderPlace folder, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), memo_(std::move(memo)), zone_(std::move(zone))
    {
        QFile file;
        QString why;
        loaded_ = OpenRegular(file, folder_.mbox, why);
    }

    ~MboxItems() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MboxItems(const MboxItems&) = delete;
    MboxItems& operator=(const MboxItems&) = delete;


    int32_t Count() override
    {
        if (!loaded_)
            return 1;
        if (!count_) {
            const FolderStamp now = StampFolder(folder_, Format::Mbox);
            if (memo_->Matches(now)) {
                count_ = memo_->count;
            } else {
                LocateUpTo(SIZE_MAX);
                count_ = CountOf(offsets_.size() - 1);
                memo_->Remember(now, *count_);
            }
        }
        return *count_;
    }

private:
    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        if (index < 1 || (!loaded_ && index > 1))
            NoSuchItem(folder_, index);
        ReadItem read;
        ItemSource& source = read.source;
        source = SourceOf(folder_, folder_.mbox, QFileInfo(folder_.mbox).fileName(), zone_);
        const InputFile facts = Times();  // fails with the reason when unreadable
        if (!loaded_)
            throw Error(QStringLiteral("The file %1 is not a readable mbox file.").arg(folder_.mbox));
        LocateUpTo(static_cast<size_t>(index));
        if (static_cast<size_t>(index) + 1 > offsets_.size())
            NoSuchItem(folder_, index);
        source.created = facts.created;
        source.modified = facts.modified;
        source.entry = index;
        source.entryId = source.EntryIdFor(QString());
        const QByteArray mail = MailAt(static_cast<size_t>(index - 1), source);
        read.mail = datesOnly ? PrepareMailDates(mail) : PrepareMail(mail);
        return read;
    }

    // Finds separator lines until `mails` mails are located (the next one's start, or the file's
    // end, closing the last of them), or all are.
    void LocateUpTo(size_t mails)
    {
        if (located_)
            return;
        if (!scanFile_) {
            scanFile_ = std::make_unique<QFile>();
            QString why;
            if (!OpenRegular(*scanFile_, folder_.mbox, why)) {
                located_ = true;
                offsets_.push_back(0);
                return;
            }
            scanner_ = std::make_unique<MboxScanner>(*scanFile_);
        }
        while (offsets_.size() <= mails) {
            qint64 offset = 0;
            if (!scanner_->Next(offset)) {
                offsets_.push_back(scanFile_->size());
                located_ = true;
                scanner_.reset();
                scanFile_.reset();
                return;
            }
            offsets_.push_back(offset);
        }
    }

    // The file's times, from the open file.
    InputFile Times()
    {
        if (fd_ < 0) {
            fd_ = ::open(QFile::encodeName(folder_.mbox).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                CannotRead(folder_.mbox, qt_error_string(errno));
        }
        InputFile times;
        struct statx facts {};
        if (statx(fd_, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MTIME | STATX_BTIME, &facts) != 0)
            CannotRead(folder_.mbox, qt_error_string(errno));
        if (!S_ISREG(facts.stx_mode))
            CannotRead(folder_.mbox, QStringLiteral("it is not a regular file"));
        const auto utc = [](const struct statx_timestamp& t) {
            return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
        };
        times.modified = utc(facts.stx_mtime);
        times.created = (facts.stx_mask & STATX_BTIME) ? utc(facts.stx_btime) : times.modified;
        return times;
    }

    QByteArray Read(qint64 offset, qint64 size, const ItemSource& source)
    {
        QByteArray data(static_cast<int>(std::max<qint64>(size, 0)), Qt::Uninitialized);
        const qint64 got = ReadFully(fd_, data.data(), size, offset);
        if (got < 0)
            throw Error(QStringLiteral("Cannot read the mail %1: %2").arg(source.Place(), qt_error_string(errno)));
        data.truncate(static_cast<int>(got));
        return data;
    }

    // The mail without its separator line; a mail too large to parse whole gives its header.
    QByteArray MailAt(size_t i, const ItemSource& source)
    {
        const qint64 start = offsets_[i];
        const qint64 end = std::max(offsets_[i + 1], start);
        const QByteArray head = Read(start, std::min<qint64>(end - start, kSeparatorLineBytes), source);
        const qsizetype newline = head.indexOf('\n');
        const QByteArray separator = newline < 0 ? head : head.left(newline + 1);
        if (!IsMboxSeparator(separator))
            throw Error(QStringLiteral("Cannot read the mail %1: the file changed since it was listed.").arg(source.Place()));
        const qint64 mailStart = start + separator.size();
        const qint64 size = end - mailStart;
        if (size > kMaxMailBytes)
            return MailHeaderBlock(NormaliseLineEnds(Read(mailStart, kMaxMailHeaderBytes, source)));
        QByteArray mail = Read(mailStart, size, source);
        // The empty line before the next separator belongs to the file, not to the mail.
        if (mail.endsWith("\r\n\r\n"))
            mail.chop(2);
        else if (mail.endsWith("\n\n"))
            mail.chop(1);
        return UnquoteFromLines(mail);
    }

    FolderPlace folder_;
    std::shared_ptr<CountMemo> memo_;
    Zone zone_;
    bool loaded_ = false;
    std::optional<int32_t> count_;
    std::vector<qint64> offsets_;  // of each mail's separator line located so far; the file's size last
    bool located_ = false;         // all of them
    std::unique_ptr<QFile> scanFile_;
    std::unique_ptr<MboxScanner> scanner_;
    int fd_ = -1;
};

// --- folders ---

// A folder as the source keeps it while it is linked: its subfolders once they are listed, its
// kind while its directory shows no change, and the memo of its item count. Only the thread that
// uses the folders (the window's) touches it.
// What all folders of one link share: the zone's offsets (read by the items' threads, never
// changed) and the Maildir++ listings (the window's thread only).
struct LinkState {
    Zone zone = std::make_shared<const ZoneOffsets>(QTimeZone::systemTimeZone());
    MaildirPlusIndex maildirPlus;
};

struct FolderNode {
    FolderNode(FolderPlace where, std::shared_ptr<LinkState> state) : place(std::move(where)), link(std::move(state)) {}

    FolderPlace place;
    std::shared_ptr<LinkState> link;
    bool listed = false;
    std::vector<std::shared_ptr<FolderNode>> children;
    QStringList names;                    // the children's, the same list while the listing is
    QHash<QString, size_t> byName;        // the first child of each exact name
    std::array<FileStamp, 3> listedFrom;  // the directories the listing came from
    std::optional<FolderContent> content;
    FileStamp contentStamp;
    std::shared_ptr<CountMemo> count = std::make_shared<CountMemo>();
};

std::array<FileStamp, 3> ListingStamps(const FolderPlace& place)
{
    return {StampOf(place.dir), StampOf(place.subDir), StampOf(place.plusRoot.isEmpty() ? QString() : place.plusRoot)};
}

void List(FolderNode& node)
{
    node.listedFrom = ListingStamps(node.place);
    node.children.clear();
    node.byName.clear();
    QStringList names;
    for (FolderPlace& place : ChildFolders(node.place, &node.link->maildirPlus)) {
        if (!node.byName.contains(place.name))  // a later twin does not replace the first
            node.byName.insert(place.name, node.children.size());
        names << place.name;
        node.children.push_back(std::make_shared<FolderNode>(std::move(place), node.link));
    }
    node.names = names;
    node.listed = true;
}

const std::vector<std::shared_ptr<FolderNode>>& Children(FolderNode& node)
{
    if (!node.listed)
        List(node);
    return node.children;
}

// A folder found in a listing that may have gone since: its directory, mbox file or the
// directory of its subfolders is still there (a Maildir++ level without a directory of its own
// lives as long as its Maildir).
bool StillThere(const FolderPlace& place)
{
    struct stat facts {};
    const auto is = [&facts](const QString& path, mode_t type) {
        return ::stat(QFile::encodeName(path).constData(), &facts) == 0 && (facts.st_mode & S_IFMT) == type;
    };
    if (!place.mbox.isEmpty())
        return is(place.mbox, S_IFREG);
    if (!place.dir.isEmpty())
        return is(place.dir, S_IFDIR);
    if (!place.subDir.isEmpty())
        return is(place.subDir, S_IFDIR);
    return place.plusRoot.isEmpty() || is(place.plusRoot, S_IFDIR);
}

std::shared_ptr<FolderNode> FindChild(FolderNode& node, const QString& name)
{
    const auto& children = Children(node);
    if (const auto exact = node.byName.constFind(name); exact != node.byName.constEnd())
        return children[*exact];
    for (const auto& child : children) {
        if (child->place.name.compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

const FolderContent& ContentOf(FolderNode& node)
{
    const FileStamp now = node.place.dir.isEmpty() ? FileStamp{} : StampOf(node.place.dir);
    if (!node.content || now != node.contentStamp || (now.ok && ChangedLately(now))) {
        node.content = DetectContent(node.place);
        node.contentStamp = now;
    }
    return *node.content;
}

std::unique_ptr<outlook::Items> ItemsOf(FolderNode& node)
{
    const FolderContent& content = ContentOf(node);
    switch (content.format) {
    case Format::Mbox:
        return std::make_unique<MboxItems>(node.place, node.count, node.link->zone);
    case Format::VCard:
    case Format::ICalendar:
        return std::make_unique<EntryItems>(node.place, content.format, node.count, node.link->zone);
    default:
        return std::make_unique<FileItems>(node.place, content.format, node.count, node.link->zone);
    }
}

class DirFolder final : public outlook::Folder {
public:
    explicit DirFolder(std::shared_ptr<FolderNode> node) : node_(std::move(node)) {}
    QString Name() override { return node_->place.name; }
    // Read once for this object, as the run asks it for every item.
    int32_t DefaultItemType() override
    {
        if (!kind_)
            kind_ = ContentOf(*node_).kind;
        return *kind_;
    }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return ItemsOf(*node_); }

private:
    std::shared_ptr<FolderNode> node_;
    std::optional<int32_t> kind_;
};

// The subfolders of a folder (or the stores), from its listing. A name is looked up in it
// without regard to letter case, as the object model looks folders up, an exact match first; a
// folder that has gone since the listing is not found, and a name the listing lacks is looked
// for again when the directories it came from changed since.
class DirFolders final : public outlook::Folders {
public:
    DirFolders(std::shared_ptr<FolderNode> parent, bool stores) : parent_(std::move(parent)), stores_(stores) {}
    int32_t Count() override { return static_cast<int32_t>(Children(*parent_).size()); }
    QStringList Names() override
    {
        Children(*parent_);
        return parent_->names;
    }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        const auto& children = Children(*parent_);
        if (index < 1 || static_cast<size_t>(index) > children.size())
            throw Error(QStringLiteral("There is no folder %1 here.").arg(index));
        return std::make_unique<DirFolder>(children[static_cast<size_t>(index - 1)]);
    }
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        std::shared_ptr<FolderNode> found = FindChild(*parent_, name);
        if (!found && !stores_ && ListingStamps(parent_->place) != parent_->listedFrom) {
            List(*parent_);
            found = FindChild(*parent_, name);
        }
        if (!found || (!stores_ && !StillThere(found->place)))
            return nullptr;
        return std::make_unique<DirFolder>(found);
    }

private:
    std::shared_ptr<FolderNode> parent_;
    bool stores_;  // the stores are the ones named when linking
};

std::unique_ptr<outlook::Folders> DirFolder::GetFolders()
{
    return std::make_unique<DirFolders>(node_, false);
}

class DirApplication final : public outlook::Application {
public:
    explicit DirApplication(std::vector<FolderPlace> stores)
        : root_(std::make_shared<FolderNode>(FolderPlace{}, std::make_shared<LinkState>()))
    {
        for (FolderPlace& store : stores) {
            if (!root_->byName.contains(store.name))
                root_->byName.insert(store.name, root_->children.size());
            root_->names << store.name;
            root_->children.push_back(std::make_shared<FolderNode>(std::move(store), root_->link));
        }
        root_->listed = true;
    }
    std::unique_ptr<outlook::Folders> SessionFolders() override { return std::make_unique<DirFolders>(root_, true); }

private:
    std::shared_ptr<FolderNode> root_;  // its children are the stores
};

}  // namespace

std::shared_ptr<outlook::Application> OpenPimDirStores(const QStringList& dirs)
{
    KeepFileNamesWhole();  // so that names that are not UTF-8 still open
    std::vector<FolderPlace> stores;
    for (const QString& dir : dirs)
        stores.push_back(StorePlace(dir));
    return std::make_shared<DirApplication>(std::move(stores));
}

}  // namespace tw::pimdir
