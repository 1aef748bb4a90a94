#include "sources/pimdir/ItemFiles.h"

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace tw::pimdir {

using outlook::Error;

namespace {

// The name block's offsets keep a flag in their lowest bit.
constexpr size_t kMaxNameBytes = size_t{1} << 31;
// A spilled list is read back this many names at a time: a read per block when the items are
// read in turn, and little to decode when one is asked for out of turn.
constexpr size_t kBlockFiles = 64;
// How much of the scratch file a run is read or written at a time.
constexpr size_t kScratchBuffer = 16 * 1024;
// In the scratch file each name is a record: 'c' or 'n' (in cur/ or new/), the name, a NUL.
constexpr char kInCur = 'c';
constexpr char kInNew = 'n';

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How two names compare as their decoded text would, where the bytes can tell: UTF-8 decodes an
// ASCII byte as itself, so when the names first differ (or one ends) at ASCII bytes after an
// ASCII byte, the text differs there in the same way. Nothing where only the text can tell.
std::optional<int> CompareAscii(std::string_view a, std::string_view b, bool foldCase)
{
    const auto unit = [foldCase](char c) { return static_cast<unsigned char>(foldCase ? FoldAscii(c) : c); };
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common && unit(a[i]) == unit(b[i]))
        ++i;
    if ((i > 0 && !IsAsciiByte(a[i - 1])) || (i < a.size() && !IsAsciiByte(a[i])) || (i < b.size() && !IsAsciiByte(b[i])))
        return std::nullopt;
    if (i < common)
        return unit(a[i]) < unit(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AllDigits(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names of digits alone (an MH folder's messages) go by their number: "2" before "10". A list
// holds only such names (an MH folder's) or none of them (they are of no other format).
std::optional<bool> NumberLess(std::string_view a, std::string_view b)
{
    if (!AllDigits(a) || !AllDigits(b))
        return std::nullopt;
    const std::string_view x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size())
        return x.size() < y.size();
    if (x != y)
        return x < y;
    return a < b;
}

std::string_view UniquePart(std::string_view maildirName)
{
    return maildirName.substr(0, maildirName.find(':'));
}

[[noreturn]] void ScratchFailed(const char* what)
{
    const int error = errno;
    throw Error(QStringLiteral("The file names of a large folder could not be %1 in %2: %3.")
                    .arg(QLatin1String(what), QDir::toNativeSeparators(QDir::tempPath()), QString::fromLocal8Bit(std::strerror(error))));
}

// An unnamed file, gone with its descriptor, so that nothing is left behind by a run that is
// killed; a named one removed at once where the file system has no unnamed files.
int OpenScratch()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath());
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EACCES && errno != ENOENT && errno != ENOSPC) {
        QByteArray name = dir + "/tidewell-names-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        ScratchFailed("kept");
    return fd;
}

void WriteAt(int fd, const char* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ScratchFailed("written");
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void ReadAt(int fd, char* data, size_t size, uint64_t offset)
{
    const qint64 got = ReadFully(fd, data, static_cast<qint64>(size), static_cast<qint64>(offset));
    if (got != static_cast<qint64>(size)) {
        if (got >= 0)
            errno = EIO;  // shorter than written: someone else's doing
        ScratchFailed("read back");
    }
}

// One sorted run of the scratch file, read a buffer at a time, a name at a time.
class RunReader {
public:
    RunReader(int fd, uint64_t begin, uint64_t end) : fd_(fd), next_(begin), end_(end) {}

    // The next record; its name stays valid until the next call.
    bool Next()
    {
        for (;;) {
            if (at_ + 1 < buffer_.size()) {
                const char* start = buffer_.data() + at_;
                if (const void* nul = std::memchr(start + 1, '\0', buffer_.size() - at_ - 1)) {
                    inNew_ = *start == kInNew;
                    name_ = std::string_view(start + 1, static_cast<size_t>(static_cast<const char*>(nul) - start - 1));
                    at_ += name_.size() + 2;
                    return true;
                }
            }
            if (next_ == end_)
                return false;
            buffer_.erase(0, at_);
            at_ = 0;
            const size_t more = static_cast<size_t>(std::min<uint64_t>(kScratchBuffer, end_ - next_));
            const size_t had = buffer_.size();
            buffer_.resize(had + more);
            ReadAt(fd_, buffer_.data() + had, more, next_);
            next_ += more;
        }
    }

    std::string_view Name() const { return name_; }
    bool InNew() const { return inNew_; }

private:
    int fd_;
    uint64_t next_;
    uint64_t end_;
    std::string buffer_;
    size_t at_ = 0;
    std::string_view name_;
    bool inNew_ = false;
};

}  // namespace

QString DecodeFileName(std::string_view name)
{
    return QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<int>(name.size())));
}

bool IsAsciiByte(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

bool FileNameLess(const QString& a, const QString& b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

ItemFiles::ItemFiles(bool maildir, size_t memoryBytes)
    : maildir_(maildir), memoryBytes_(std::clamp<size_t>(memoryBytes, 1, kMaxNameBytes / 2))
{
}

ItemFiles::Scratch::~Scratch()
{
    if (fd >= 0)
        ::close(fd);
}

ItemFiles ItemFiles::Share() const
{
    ItemFiles other(maildir_, memoryBytes_);
    other.size_ = size_;
    other.sorted_ = sorted_;
    other.spilled_ = spilled_;
    return other;
}

ItemFile ItemFiles::At(size_t index) const
{
    const uint32_t entry = EntryOf(index);
    return Decoded(NameIn(Names(), entry), (entry & 1U) != 0);
}

const char* ItemFiles::RawName(size_t index) const
{
    const uint32_t entry = EntryOf(index);
    return NameIn(Names(), entry).data();
}

bool ItemFiles::InNew(size_t index) const
{
    return (EntryOf(index) & 1U) != 0;
}

uint32_t ItemFiles::EntryOf(size_t index) const
{
    if (index >= size_)
        throw std::out_of_range("no such item file");
    if (!spilled_)
        return sorted_->entries[index];
    LoadBlock(index / kBlockFiles);
    return block_.entries[index % kBlockFiles];
}

const std::string& ItemFiles::Names() const
{
    return spilled_ ? block_.names : sorted_->names;
}

void ItemFiles::Reserve(const FileTally& tally)
{
    if (tally.nameBytes <= memoryBytes_) {
        entries_.reserve(tally.files);
        names_.reserve(tally.nameBytes);
        return;
    }
    // A run's worth; a run of shorter names than the average grows once.
    entries_.reserve(static_cast<size_t>(static_cast<double>(tally.files) * static_cast<double>(memoryBytes_) / static_cast<double>(tally.nameBytes)) + 1);
    names_.reserve(memoryBytes_);
}

void ItemFiles::Add(std::string_view name, bool inNew)
{
    if (!entries_.empty() && names_.size() + name.size() + 1 > memoryBytes_)
        SpillRun();
    entries_.push_back(static_cast<uint32_t>(names_.size() << 1) | (inNew ? 1U : 0U));
    names_.append(name);
    names_.push_back('\0');
    ++size_;
}

void ItemFiles::Sort()
{
    if (!scratch_) {
        SortInMemory();
        sorted_ = std::make_shared<const InMemory>(InMemory{std::move(names_), std::move(entries_)});
        names_.clear();
        entries_.clear();
        return;
    }
    SpillRun();
    std::string().swap(names_);
    std::vector<uint32_t>().swap(entries_);
    MergeRuns();
}

bool ItemFiles::Before(std::string_view a, bool aNew, std::string_view b, bool bNew) const
{
    if (!maildir_) {
        if (const auto number = NumberLess(a, b))
            return *number;
        if (const auto folded = CompareAscii(a, b, true)) {
            if (*folded != 0)
                return *folded < 0;
            if (const auto exact = CompareAscii(a, b, false))
                return *exact < 0;
        }
        return FileNameLess(DecodeFileName(a), DecodeFileName(b));
    }
    if (const auto unique = CompareAscii(UniquePart(a), UniquePart(b), false)) {
        if (*unique != 0)
            return *unique < 0;
        if (aNew != bNew)
            return !aNew;  // "cur/" before "new/"
        if (const auto exact = CompareAscii(a, b, false))
            return *exact < 0;
    }
    const ItemFile p = Decoded(a, aNew);
    const ItemFile q = Decoded(b, bNew);
    return p.uniqueName != q.uniqueName ? p.uniqueName < q.uniqueName : p.relativePath < q.relativePath;
}

ItemFile ItemFiles::Decoded(std::string_view raw, bool inNew) const
{
    const QString name = DecodeFileName(raw);
    if (!maildir_)
        return {name, name};
    const QLatin1String subdir(inNew ? "new/" : "cur/");
    return {subdir + name, name.left(name.indexOf(QLatin1Char(':')))};
}

std::string_view ItemFiles::NameIn(const std::string& names, uint32_t entry)
{
    return names.data() + (entry >> 1);
}

// A name's first eight bytes (of its unique part, letter case folded where the order folds it),
// big-endian, NULs past its end: where two names' prefixes differ, they order them as the names
// do, since bytes of ASCII compare as their text does and a name that ends first comes first.
// 0, which orders nothing, when one of the bytes is beyond ASCII or the name goes by its number.
uint64_t ItemFiles::SortPrefix(std::string_view name) const
{
    const std::string_view compared = maildir_ ? UniquePart(name) : name;
    if (!maildir_ && AllDigits(name))
        return 0;
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) {
        const char c = i < compared.size() ? compared[i] : '\0';
        if (!IsAsciiByte(c))
            return 0;
        prefix = prefix << 8 | static_cast<unsigned char>(maildir_ ? c : FoldAscii(c));
    }
    return prefix;
}

// Most names differ in their first bytes, which are worked out once here rather than at every
// comparison; only names that begin alike are compared whole.
void ItemFiles::SortInMemory()
{
    struct Keyed {
        uint64_t prefix;
        uint32_t entry;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries_.size());
    for (const uint32_t entry : entries_)
        keys.push_back({SortPrefix(NameIn(names_, entry)), entry});
    std::sort(keys.begin(), keys.end(), [this](const Keyed& x, const Keyed& y) {
        if (x.prefix != 0 && y.prefix != 0 && x.prefix != y.prefix)
            return x.prefix < y.prefix;
        return Before(NameIn(names_, x.entry), (x.entry & 1U) != 0, NameIn(names_, y.entry), (y.entry & 1U) != 0);
    });
    for (size_t i = 0; i < keys.size(); ++i)
        entries_[i] = keys[i].entry;
}

// The names listed so far, sorted, as one run of the scratch file; the memory is kept for the
// next run.
void ItemFiles::SpillRun()
{
    if (!scratch_) {
        scratch_ = std::make_shared<Scratch>();
        scratch_->fd = OpenScratch();
    }
    SortInMemory();
    Run run{scratchEnd_, scratchEnd_};
    std::string out;
    out.reserve(kScratchBuffer + 512);
    for (const uint32_t entry : entries_) {
        out.push_back((entry & 1U) != 0 ? kInNew : kInCur);
        out.append(NameIn(names_, entry));
        out.push_back('\0');
        if (out.size() >= kScratchBuffer) {
            Write(out);
            out.clear();
        }
    }
    Write(out);
    run.end = scratchEnd_;
    runs_.push_back(run);
    names_.clear();
    entries_.clear();
}

void ItemFiles::Write(const std::string& bytes)
{
    WriteAt(scratch_->fd, bytes.data(), bytes.size(), scratchEnd_);
    scratchEnd_ += bytes.size();
}

// The runs merged into one sorted list after them, noting where each block of it starts.
void ItemFiles::MergeRuns()
{
    std::vector<RunReader> readers;
    readers.reserve(runs_.size());
    for (const Run& run : runs_)
        readers.emplace_back(scratch_->fd, run.begin, run.end);
    // A folder's names are distinct, so no two runs tie.
    const auto later = [&](size_t x, size_t y) {
        return Before(readers[y].Name(), readers[y].InNew(), readers[x].Name(), readers[x].InNew());
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> next(later);
    for (size_t r = 0; r < readers.size(); ++r) {
        if (readers[r].Next())
            next.push(r);
    }
    Spilled spilled;
    spilled.blocks.reserve(size_ / kBlockFiles + 2);
    std::string out;
    out.reserve(kScratchBuffer + 512);
    size_t merged = 0;
    while (!next.empty()) {
        const size_t r = next.top();
        next.pop();
        if (merged % kBlockFiles == 0)
            spilled.blocks.push_back(scratchEnd_ + out.size());
        out.push_back(readers[r].InNew() ? kInNew : kInCur);
        out.append(readers[r].Name());
        out.push_back('\0');
        ++merged;
        if (out.size() >= kScratchBuffer) {
            Write(out);
            out.clear();
        }
        if (readers[r].Next())
            next.push(r);
    }
    Write(out);
    spilled.blocks.push_back(scratchEnd_);
    runs_.clear();
    if (merged != size_) {
        errno = EIO;
        ScratchFailed("read back");
    }
    spilled.scratch = std::move(scratch_);
    spilled_ = std::make_shared<const Spilled>(std::move(spilled));
}

void ItemFiles::LoadBlock(size_t block) const
{
    if (block == loadedBlock_)
        return;
    loadedBlock_ = SIZE_MAX;
    std::string& names = block_.names;
    std::vector<uint32_t>& entries = block_.entries;
    const uint64_t begin = spilled_->blocks[block];
    names.resize(static_cast<size_t>(spilled_->blocks[block + 1] - begin));
    ReadAt(spilled_->scratch->fd, names.data(), names.size(), begin);
    entries.clear();
    for (size_t at = 0; at < names.size();) {
        const bool inNew = names[at] == kInNew;
        entries.push_back(static_cast<uint32_t>((at + 1) << 1) | (inNew ? 1U : 0U));
        const void* nul = std::memchr(names.data() + at + 1, '\0', names.size() - at - 1);
        if (nul == nullptr) {
            errno = EIO;
            ScratchFailed("read back");
        }
        at = static_cast<size_t>(static_cast<const char*>(nul) - names.data()) + 1;
    }
    loadedBlock_ = block;
}

}  // namespace tw::pimdir
