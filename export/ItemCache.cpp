#include "export/ItemCache.h"

#include "common/Version.h"
#include "export/SelectionDates.h"
#include "format/WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimeZone>
#include <QtEndian>

#include <kcalendarcore_version.h>
#include <kcontacts_version.h>
#include <kmime_version.h>
#include <ktnef_version.h>
#include <libpff/definitions.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tw {

namespace {

using outlook::Prop;

// Raised with every change to what an entry holds or how a record is made from an item.
constexpr uint32_t kVersion = 2;
constexpr char kMagic[8] = {'T', 'W', 'C', 'A', 'C', 'H', 'E', '\n'};  // the index
constexpr char kDataMagic[8] = {'T', 'W', 'C', 'D', 'A', 'T', 'A', '\n'};  // the data file
constexpr qint64 kDataHead = sizeof kDataMagic + 4;  // its magic and version
constexpr uint32_t kSectionTag = 0x54434553;  // "SECT"
constexpr uint32_t kEndTag = 0x21444E45;  // "END!", after the last section
// An entry's header: its length and its digest.
constexpr qint64 kEntryHead = 4 + 16;
// An entry in the index: its digest, offset and size.
constexpr qint64 kIndexEntry = 16 + 8 + 4;

// In this order in an entry.
constexpr const std::array<Prop, 5>& kDates = kSelectionDates;

// --- bytes ---

template <typename T>
void PutLE(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

void PutText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    PutLE<uint32_t>(out, static_cast<uint32_t>(utf8.size()));
    out += utf8;
}

// Reads what Put wrote; any read past the end makes it bad for good.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == bytes_.size(); }
    qint64 Left() const { return bytes_.size() - at_; }
    template <typename T>
    T Get()
    {
        T value{};
        if (!Take(sizeof value))
            return value;
        std::memcpy(&value, bytes_.constData() + at_ - sizeof value, sizeof value);
        return qFromLittleEndian(value);
    }
    QByteArray Bytes(uint32_t size)
    {
        if (!Take(size))
            return {};
        return bytes_.mid(static_cast<int>(at_ - size), static_cast<int>(size));
    }
    QString Text() { return QString::fromUtf8(Bytes(Get<uint32_t>())); }
    // The next bytes where they lie; null past the end.
    const char* Raw(qint64 size) { return Take(size) ? bytes_.constData() + at_ - size : nullptr; }

private:
    bool Take(qint64 size)
    {
        if (!ok_ || size < 0 || size > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += size;
        return true;
    }
    const QByteArray& bytes_;
    qint64 at_ = 0;
    bool ok_ = true;
};

bool ReadAt(int fd, qint64 offset, char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, static_cast<size_t>(size), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= got;
        offset += got;
    }
    return true;
}

std::optional<QByteArray> ReadBytesAt(int fd, qint64 offset, qint64 size)
{
    if (size < 0 || size > INT32_MAX)
        return std::nullopt;
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    if (!ReadAt(fd, offset, bytes.data(), size))
        return std::nullopt;
    return bytes;
}

// --- dates as they were read ---

enum DateState : uint8_t { Failed, Invalid, Local, Utc, Offset, Zone };

void PutDate(QByteArray& out, const std::optional<QDateTime>& date)
{
    if (!date) {
        PutLE<uint8_t>(out, Failed);
        return;
    }
    if (!date->isValid()) {
        PutLE<uint8_t>(out, Invalid);
        return;
    }
    switch (date->timeSpec()) {
    case Qt::LocalTime:
        PutLE<uint8_t>(out, Local);
        break;
    case Qt::UTC:
        PutLE<uint8_t>(out, Utc);
        break;
    case Qt::OffsetFromUTC:
        PutLE<uint8_t>(out, Offset);
        break;
    case Qt::TimeZone:
        PutLE<uint8_t>(out, Zone);
        break;
    }
    PutLE<int64_t>(out, date->toMSecsSinceEpoch());
    if (date->timeSpec() == Qt::OffsetFromUTC)
        PutLE<int32_t>(out, date->offsetFromUtc());
    if (date->timeSpec() == Qt::TimeZone) {
        const QByteArray id = date->timeZone().id();
        PutLE<uint32_t>(out, static_cast<uint32_t>(id.size()));
        out += id;
    }
}

std::optional<QDateTime> GetDate(Reader& in)
{
    const auto state = in.Get<uint8_t>();
    if (state == Failed)
        return std::nullopt;
    if (state == Invalid)
        return QDateTime();
    const auto ms = in.Get<int64_t>();
    switch (state) {
    case Local:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    case Utc:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    case Offset:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, in.Get<int32_t>());
    case Zone:
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(in.Bytes(in.Get<uint32_t>())));
    default:
        return QDateTime();
    }
}

enum EntryFlags : uint8_t { HasClass = 1, HasRecurring = 2, Recurring = 4, HasRecord = 8 };

// An entry's body: the length of its head, the head (flags, class, dates and the record's files),
// then the record, so that what decides on an item is read without its record.
QByteArray EntryBody(const CacheEntry& entry)
{
    QByteArray out;
    PutLE<uint32_t>(out, 0);  // the head's length, once known
    uint8_t flags = 0;
    if (entry.facts.className)
        flags |= HasClass;
    if (entry.facts.recurring)
        flags |= HasRecurring | (*entry.facts.recurring ? Recurring : 0);
    if (entry.record)
        flags |= HasRecord;
    PutLE<uint8_t>(out, flags);
    if (entry.facts.className)
        PutText(out, *entry.facts.className);
    for (const std::optional<QDateTime>& date : entry.facts.dates)
        PutDate(out, date);
    if (entry.record) {
        PutLE<uint32_t>(out, static_cast<uint32_t>(entry.files.size()));
        for (const PlacedFile& file : entry.files) {
            PutText(out, file.path);
            PutLE<int64_t>(out, file.size);
        }
    }
    const auto head = qToLittleEndian(static_cast<uint32_t>(out.size() - 4));
    std::memcpy(out.data(), &head, 4);
    if (entry.record)
        out += *entry.record;
    return out;
}

// The entry of a head read alone; its record is told (recordKept), not read.
std::optional<CacheEntry> EntryOf(const QByteArray& head)
{
    Reader in(head);
    CacheEntry entry;
    const auto flags = in.Get<uint8_t>();
    if (flags & HasClass)
        entry.facts.className = in.Text();
    for (std::optional<QDateTime>& date : entry.facts.dates)
        date = GetDate(in);
    if (flags & HasRecurring)
        entry.facts.recurring = (flags & Recurring) != 0;
    if (flags & HasRecord) {
        const auto files = in.Get<uint32_t>();
        for (uint32_t k = 0; k < files && in.Ok(); ++k) {
            PlacedFile file;
            file.path = in.Text();
            file.size = in.Get<int64_t>();
            entry.files.push_back(file);
        }
        entry.recordKept = true;
    }
    if (!in.Ok() || !in.AtEnd())
        return std::nullopt;
    return entry;
}

QByteArray DigestBytes(const StampDigest& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), sizeof digest);
}

StampDigest DigestFrom(const char* bytes)
{
    StampDigest digest{};
    std::memcpy(digest.data(), bytes, sizeof digest);
    return digest;
}

// What an index's head tells: of a file of another version only that.
struct IndexHead {
    uint32_t version = 0;
    QByteArray fingerprint;
    QString exportPath;
    QString dataName;  // beside the index
    qint64 dataLength = 0;
};

// A data file's name is the index's own with a tag after it, never a path.
bool IsDataName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name.contains(QStringLiteral(".cache."));
}

std::optional<IndexHead> ReadIndexHead(Reader& in)
{
    const QByteArray magic = in.Bytes(sizeof kMagic);
    IndexHead head;
    head.version = in.Get<uint32_t>();
    if (!in.Ok() || std::memcmp(magic.constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (head.version != kVersion)
        return head;
    head.fingerprint = in.Bytes(in.Get<uint32_t>());
    head.exportPath = in.Text();
    head.dataName = in.Text();
    head.dataLength = in.Get<int64_t>();
    if (!in.Ok() || !IsDataName(head.dataName) || head.dataLength < kDataHead)
        return std::nullopt;
    return head;
}

// --- the cached item ---

class FactsItem final : public outlook::Item {
public:
    explicit FactsItem(const ItemFacts& facts) : facts_(facts) {}
    QString ClassName() override
    {
        if (!facts_.className)
            throw outlook::Error(QStringLiteral("The item's class could not be read."));
        return *facts_.className;
    }
    QString Text(Prop prop) override { Lacks(prop); }
    QDateTime Date(Prop prop) override
    {
        const auto at = std::find(kDates.begin(), kDates.end(), prop);
        if (at == kDates.end() || !facts_.dates[static_cast<size_t>(at - kDates.begin())])
            Lacks(prop);
        return *facts_.dates[static_cast<size_t>(at - kDates.begin())];
    }
    int32_t Number(Prop prop) override { Lacks(prop); }
    bool Flag(Prop prop) override
    {
        if (prop != Prop::IsRecurring || !facts_.recurring)
            Lacks(prop);
        return *facts_.recurring;
    }
    std::unique_ptr<outlook::Attachments> GetAttachments() override { return nullptr; }
    std::unique_ptr<outlook::Links> GetLinks() override { return nullptr; }

private:
    [[noreturn]] static void Lacks(Prop prop)
    {
        throw outlook::Error(QStringLiteral("The item has no %1.").arg(outlook::PropName(prop)));
    }
    const ItemFacts facts_;
};

}  // namespace

StampDigester::StampDigester(const QString& folderKey) : folder_(folderKey.toUtf8() + '\0') {}

std::optional<StampDigest> StampDigester::Of(const QByteArray& stamp)
{
    if (stamp.isEmpty())
        return std::nullopt;
    return hash_.Of(folder_, stamp);
}

std::optional<StampDigest> DigestOfStamp(const QString& folderKey, const QByteArray& stamp)
{
    return StampDigester(folderKey).Of(stamp);
}

ItemFacts ItemFacts::Of(outlook::Item& item)
{
    ItemFacts facts;
    try {
        facts.className = item.ClassName();
    } catch (const std::exception&) {
    }
    // What the item says it lacks is a failure to read, without asking.
    for (size_t k = 0; k < kDates.size(); ++k) {
        if (!item.Absence(kDates[k]).isEmpty())
            continue;
        try {
            facts.dates[k] = item.Date(kDates[k]);
        } catch (const std::exception&) {
        }
    }
    if (item.Absence(Prop::IsRecurring).isEmpty()) {
        try {
            facts.recurring = item.Flag(Prop::IsRecurring);
        } catch (const std::exception&) {
        }
    }
    return facts;
}

std::unique_ptr<outlook::Item> ItemFacts::AsItem() const
{
    return std::make_unique<FactsItem>(*this);
}

bool StandsInPlace(const PlacedFile& file)
{
    struct stat facts {};
    if (::lstat(QFile::encodeName(file.path).constData(), &facts) != 0)
        return false;
    return !(S_ISREG(facts.st_mode) && file.size >= 0 && facts.st_size != file.size);
}

QString ItemCachePath(const QString& folder, const QString& storeName)
{
    const QByteArray name = QCryptographicHash::hash(storeName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".cache");
}

ItemCache::ItemCache(QString path, QByteArray fingerprint, QString exportPath)
    : path_(std::move(path)), fingerprint_(std::move(fingerprint)), exportPath_(std::move(exportPath))
{
    if (!ReadIndex()) {
        old_.clear();
        sectionsOf_.clear();
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("its folder cannot be made"));
        return;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ItemCache::~ItemCache()
{
    if (release_.joinable())
        release_.join();
    if (freshFile_)
        freshFile_->cancelWriting();
    if (index_)
        index_->cancelWriting();
    if (map_)
        ::munmap(const_cast<char*>(map_), static_cast<size_t>(mapSize_));
    if (fd_ >= 0)
        ::close(fd_);
    if (appendFd_ >= 0)
        ::close(appendFd_);
}

QString ItemCache::Beside(const QString& name) const
{
    return QFileInfo(path_).absolutePath() + QLatin1Char('/') + name;
}

// The data file is mapped as far as it is valid: an entry is then read where it lies, without a
// system call per item. Its bytes up to that length are never written again (a run appends past
// it, or writes a new file), so the map holds what the index names. Where it cannot be mapped,
// it is read piece by piece.
void ItemCache::MapOld()
{
    if (fileSize_ <= 0)
        return;
    void* map = ::mmap(nullptr, static_cast<size_t>(fileSize_), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED)
        return;
    // Read front to back, as the run goes through its folders.
    ::madvise(map, static_cast<size_t>(fileSize_), MADV_SEQUENTIAL);
    map_ = static_cast<const char*>(map);
    mapSize_ = fileSize_;
}

// The old data file's bytes at an offset: where it is mapped, a view of them (valid while the
// cache lives), else a copy read from it. None past its valid length.
std::optional<QByteArray> ItemCache::OldBytes(qint64 offset, qint64 size) const
{
    if (fd_ < 0 || offset < 0 || size < 0 || size > INT32_MAX || offset > fileSize_ || size > fileSize_ - offset)
        return std::nullopt;
    if (!map_)
        return ReadBytesAt(fd_, offset, size);
    return QByteArray::fromRawData(map_ + offset, static_cast<int>(size));
}

// The index: its head (magic, version, fingerprint, export path, the data file's name and
// valid length), then per folder its key and its entries (digest, offset, size), then an end.
bool ItemCache::ReadIndex()
{
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            notes_ << QStringLiteral("The item cache %1 could not be read (%2); it is made anew.")
                          .arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto damaged = [this](const QString& why) {
        Ignore(why);
        return false;
    };
    QFile file;
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return damaged(QStringLiteral("it is not a file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return damaged(QStringLiteral("it is damaged"));
    }
    const QByteArray bytes = file.readAll();
    Reader in(bytes);
    const std::optional<IndexHead> head = ReadIndexHead(in);
    if (!head)
        return damaged(QStringLiteral("it is damaged"));
    if (head->version != kVersion)
        return damaged(QStringLiteral("it is of another version"));
    dataName_ = head->dataName;  // removed once another takes its place
    if (head->fingerprint != fingerprint_)
        return false;  // made for other options: no damage to tell of
    oldExportPath_ = head->exportPath;
    for (;;) {
        const auto tag = in.Get<uint32_t>();
        if (!in.Ok())
            return damaged(QStringLiteral("it is damaged"));
        if (tag == kEndTag && in.AtEnd())
            break;
        if (tag != kSectionTag)
            return damaged(QStringLiteral("it is damaged"));
        Section section;
        section.key = in.Text();
        const auto count = in.Get<uint32_t>();
        if (!in.Ok() || static_cast<qint64>(count) * kIndexEntry > in.Left())
            return damaged(QStringLiteral("it is damaged"));
        section.index.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            Placed entry;
            if (const char* digest = in.Raw(sizeof entry.digest))
                entry.digest = DigestFrom(digest);
            entry.offset = in.Get<int64_t>();
            entry.size = in.Get<uint32_t>();
            if (!in.Ok() || entry.offset < kDataHead || entry.size < kEntryHead + 4
                || entry.offset > head->dataLength - entry.size)
                return damaged(QStringLiteral("it is damaged"));
            section.index.push_back(entry);
        }
        std::sort(section.index.begin(), section.index.end(),
                  [](const Placed& a, const Placed& b) { return a.digest < b.digest; });
        sectionsOf_[section.key].push_back(old_.size());
        old_.push_back(std::move(section));
    }
    return OpenData(head->dataName, head->dataLength);
}

// The data file the index names, as far as it says the file is valid.
bool ItemCache::OpenData(const QString& name, qint64 length)
{
    fd_ = ::open(QFile::encodeName(Beside(name)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        Ignore(errno == ENOENT ? QStringLiteral("its data file is missing")
                               : QStringLiteral("its data file cannot be read"));
        return false;
    }
    struct stat facts {};
    char head[kDataHead];
    if (::fstat(fd_, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < length
        || !ReadAt(fd_, 0, head, kDataHead) || std::memcmp(head, kDataMagic, sizeof kDataMagic) != 0
        || qFromLittleEndian<uint32_t>(head + sizeof kDataMagic) != kVersion) {
        ::close(fd_);
        fd_ = -1;
        Ignore(QStringLiteral("it is damaged"));
        return false;
    }
    fileSize_ = length;
    MapOld();
    return true;
}

void ItemCache::Ignore(const QString& why)
{
    notes_ << QStringLiteral("The item cache %1 is not used (%2); it is made anew.").arg(path_, why);
    old_.clear();
    sectionsOf_.clear();
    distrusted_ = true;
}


// The entry at an offset, from the bytes read there: as many as `size` where it is known (the
// whole entry, kept in `bytes`), else a first piece that holds most heads. None where it would
// run past `end` (its section's end) or the file: a length is checked before it is allocated.
std::optional<CacheEntry> ItemCache::ReadEntry(qint64 offset, qint64 size, qint64 end) const
{
    constexpr qint64 kPiece = 512;
    end = std::min(end, fileSize_);
    if (offset < 0 || size < 0 || end - offset < kEntryHead + 4 || size > end - offset)
        return std::nullopt;
    QByteArray bytes;
    if (map_) {
        // All of it is at hand: what the entry's length says is checked against its section.
        bytes = QByteArray::fromRawData(map_ + offset, static_cast<int>(std::min<qint64>(size > 0 ? size : end - offset, INT32_MAX)));
    } else {
        bytes = QByteArray(static_cast<int>(size > 0 ? size : std::min(kPiece, end - offset)), Qt::Uninitialized);
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd_, bytes.data() + got, static_cast<size_t>(bytes.size() - got), offset + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(static_cast<int>(got));
    }
    const qint64 got = bytes.size();
    if (got < kEntryHead + 4 || (size > 0 && got < size))
        return std::nullopt;
    uint32_t body = 0;
    uint32_t head = 0;
    std::memcpy(&body, bytes.constData(), 4);
    std::memcpy(&head, bytes.constData() + kEntryHead, 4);
    body = qFromLittleEndian(body);
    head = qFromLittleEndian(head);
    const qint64 whole = kEntryHead + static_cast<qint64>(body);
    if (body < 4 || head > body - 4 || whole > end - offset || (size > 0 && size != whole))
        return std::nullopt;
    const qint64 headEnd = kEntryHead + 4 + head;
    std::optional<QByteArray> headBytes;
    if (headEnd <= got)
        headBytes = QByteArray::fromRawData(bytes.constData() + kEntryHead + 4, static_cast<int>(head));
    else
        headBytes = OldBytes(offset + kEntryHead + 4, head);
    std::optional<CacheEntry> entry = headBytes ? EntryOf(*headBytes) : std::nullopt;
    if (entry) {
        entry->offset = offset;
        entry->entryBytes = whole;
        entry->recordAt = offset + headEnd;
        entry->recordBytes = whole - headEnd;
        if (!entry->recordKept && entry->recordBytes != 0)
            return std::nullopt;
        if (map_)
            entry->bytes = QByteArray::fromRawData(map_ + offset, static_cast<int>(whole));
        else if (size > 0)
            entry->bytes = std::move(bytes);
    }
    return entry;
}

std::optional<CacheEntry> ItemCache::EntryAt(qint64 offset, qint64 size) const
{
    return ReadEntry(offset, size, fileSize_);
}

std::optional<QByteArray> ItemCache::Record(const CacheEntry& entry) const
{
    if (!entry.recordKept || entry.recordAt < 0)
        return std::nullopt;
    if (entry.bytes && !map_)
        return entry.bytes->mid(static_cast<int>(entry.recordAt - entry.offset), static_cast<int>(entry.recordBytes));
    return OldBytes(entry.recordAt, entry.recordBytes);
}

std::optional<CacheEntry> ItemCache::Find(const QString& folderKey, const StampDigest& digest, Prefer prefer)
{
    // A folder may have two sections: the facts of its items as the count read them, and the
    // records of those written.
    std::optional<CacheEntry> other;
    const auto sections = sectionsOf_.constFind(folderKey);
    if (sections == sectionsOf_.constEnd())
        return std::nullopt;
    for (const size_t at : *sections) {
        const Section& section = old_[at];
        const auto found = std::lower_bound(section.index.begin(), section.index.end(), digest,
                                            [](const Placed& entry, const StampDigest& d) { return entry.digest < d; });
        if (found == section.index.end() || found->digest != digest)
            continue;
        std::optional<CacheEntry> entry = ReadEntry(found->offset, 0, found->offset + found->size);
        const std::optional<QByteArray> named = OldBytes(found->offset + 4, sizeof digest);
        if (!entry || entry->entryBytes != found->size || named != DigestBytes(digest)) {
            // An entry its index lists is there: the file is damaged, and none of it is trusted.
            Ignore(QStringLiteral("it is damaged"));
            return std::nullopt;
        }
        if (entry->recordKept == (prefer == Prefer::Record))
            return entry;
        if (!other)
            other = std::move(entry);
    }
    return other;
}


bool ItemCache::RecordUsable(const CacheEntry& entry) const
{
    if (!entry.recordKept)
        return false;
    if (entry.files.empty())
        return true;
    // The files are named after the export file: beside another one they are not these.
    if (oldExportPath_ != exportPath_)
        return false;
    return std::all_of(entry.files.begin(), entry.files.end(),
                       [](const PlacedFile& file) { return StandsInPlace(file); });
}

void ItemCache::BeginFolder(const QString& folderKey)
{
    EndFolder();
    visited_.push_back(folderKey);
    if (failed_)
        return;
    new_.push_back({folderKey, {}});
    sectionOpen_ = true;
}

void ItemCache::Keep(const StampDigest& digest, const CacheEntry& entry)
{
    if (failed_ || !sectionOpen_ || entry.offset < 0 || entry.entryBytes <= 0 || entry.entryBytes > UINT32_MAX)
        return;
    new_.back().index.push_back({digest, entry.offset, static_cast<uint32_t>(entry.entryBytes), false});
    ++kept_;
}

void ItemCache::Put(const StampDigest& digest, const CacheEntry& entry)
{
    if (failed_ || !sectionOpen_)
        return;
    if (target_ == Target::None && !StartAppending())
        return;
    const QByteArray body = EntryBody(entry);
    if (kEntryHead + static_cast<qint64>(body.size()) > UINT32_MAX)
        return;  // not kept: read again next time
    ++fresh_;
    QByteArray head;
    PutLE<uint32_t>(head, static_cast<uint32_t>(body.size()));
    head += DigestBytes(digest);
    new_.back().index.push_back(
        {digest, pendingAt_ + pending_.size(), static_cast<uint32_t>(kEntryHead + body.size()), true});
    Append(head);
    Append(body);
}

void ItemCache::EndFolder()
{
    sectionOpen_ = false;
}

// The run's entries go past the old data file's valid length where it may, else into a new one.
bool ItemCache::StartAppending()
{
    return (fd_ >= 0 && !distrusted_ && ClaimOld()) || StartFresh();
}

// Takes the old data file for this run alone: no other run appends to it meanwhile, and the index
// in place still names it as this run read it, so that what lies past its valid length is no
// one's. That is cut off.
bool ItemCache::ClaimOld()
{
    const int fd = ::open(QFile::encodeName(Beside(dataName_)).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat mine {};
    struct stat old {};
    bool claimed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::fstat(fd_, &old) == 0
                   && mine.st_dev == old.st_dev && mine.st_ino == old.st_ino;
    if (claimed) {
        QFile file(path_);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(64 << 10);
        Reader in(bytes);
        const std::optional<IndexHead> head = ReadIndexHead(in);
        claimed = head && head->dataName == dataName_ && head->dataLength == fileSize_
                  && ::ftruncate(fd, fileSize_) == 0;
    }
    if (!claimed) {
        ::close(fd);
        return false;
    }
    appendFd_ = fd;
    target_ = Target::Old;
    pendingAt_ = fileSize_;
    return true;
}

bool ItemCache::StartFresh()
{
    const quint64 tag = QRandomGenerator::system()->generate64();
    freshName_ = QFileInfo(path_).fileName() + QLatin1Char('.') + QString::number(tag, 16).rightJustified(16, QLatin1Char('0'));
    WholeFile::Options options;
    options.noun = QStringLiteral("item cache");
    // On the disk before the index names it: after a power cut an index that survived could
    // otherwise name records whose bytes did not, and nothing of an entry tells its record's
    // bytes were lost.
    options.keepPrivate = true;
    options.placement = WholeFile::Placement::KeepExisting;
    freshFile_ = std::make_unique<WholeFile>(Beside(freshName_), options);
    if (!freshFile_->open(QIODevice::WriteOnly)) {
        Fail(freshFile_->errorString());
        return false;
    }
    target_ = Target::Fresh;
    pendingAt_ = 0;
    QByteArray head(kDataMagic, sizeof kDataMagic);
    PutLE<uint32_t>(head, kVersion);
    Append(head);
    return !failed_;
}

// An entry's bytes, where the new index has it now.
std::optional<QByteArray> ItemCache::BytesOf(const Placed& entry)
{
    if (!entry.fresh)
        return OldBytes(entry.offset, entry.size);
    if (target_ == Target::Old)
        return ReadBytesAt(appendFd_, entry.offset, entry.size);
    return std::nullopt;
}

// Writes the entries of the new index into a new data file: where the run already writes one,
// those of the old file it kept; else all of them. Each entry once, however many name it.
bool ItemCache::MoveInto()
{
    if (!Flush())
        return false;
    std::vector<Section> sections = std::move(new_);
    new_.clear();
    const bool all = target_ != Target::Fresh;
    const Target from = target_;
    const int fromFd = appendFd_;
    if (all && !StartFresh())
        return false;
    QHash<QPair<bool, qint64>, qint64> moved;
    for (Section& section : sections) {
        for (Placed& entry : section.index) {
            if (entry.fresh && !all)
                continue;
            const QPair<bool, qint64> where(entry.fresh, entry.offset);
            const auto done = moved.constFind(where);
            if (done != moved.constEnd()) {
                entry = {entry.digest, *done, entry.size, true};
                continue;
            }
            std::optional<QByteArray> bytes;
            if (!entry.fresh)
                bytes = OldBytes(entry.offset, entry.size);
            else if (from == Target::Old)
                bytes = ReadBytesAt(fromFd, entry.offset, entry.size);
            if (!bytes || bytes->size() != static_cast<int>(entry.size)) {
                Fail(QStringLiteral("the old cache could not be read"));
                return false;
            }
            const qint64 at = pendingAt_ + pending_.size();
            Append(*bytes);
            moved.insert(where, at);
            entry = {entry.digest, at, entry.size, true};
        }
    }
    new_ = std::move(sections);
    return Flush();
}

// Whether the old data file, with what this run appended, would carry more dead bytes than a
// twentieth of the live ones: then its live entries go into a new one.
bool ItemCache::DeadPastBound() const
{
    std::vector<std::pair<qint64, qint64>> live;
    for (const Section& section : new_)
        for (const Placed& entry : section.index)
            live.emplace_back(entry.offset, entry.size);
    std::sort(live.begin(), live.end());
    live.erase(std::unique(live.begin(), live.end()), live.end());
    qint64 liveBytes = 0;
    for (const auto& [offset, size] : live)
        liveBytes += size;
    const qint64 length = target_ == Target::Old ? pendingAt_ + pending_.size() : fileSize_;
    return (length - kDataHead - liveBytes) * 20 > liveBytes;
}

QByteArray ItemCache::IndexBytes() const
{
    QByteArray out(kMagic, sizeof kMagic);
    PutLE<uint32_t>(out, kVersion);
    PutLE<uint32_t>(out, static_cast<uint32_t>(fingerprint_.size()));
    out += fingerprint_;
    PutText(out, exportPath_);
    PutText(out, target_ == Target::Fresh ? freshName_ : dataName_);
    PutLE<int64_t>(out, target_ == Target::None ? fileSize_ : pendingAt_);
    for (const Section& section : new_) {
        PutLE<uint32_t>(out, kSectionTag);
        PutText(out, section.key);
        PutLE<uint32_t>(out, static_cast<uint32_t>(section.index.size()));
        for (const Placed& entry : section.index) {
            out += DigestBytes(entry.digest);
            PutLE<int64_t>(out, entry.offset);
            PutLE<uint32_t>(out, entry.size);
        }
    }
    PutLE<uint32_t>(out, kEndTag);
    return out;
}

bool ItemCache::Finish(const std::function<bool(const QString& folderKey)>& keep)
{
    EndFolder();
    if (failed_)
        return false;
    // The old index kept whole: nothing new, and nothing of it left out.
    size_t oldEntries = 0;
    bool keptAll = true;
    for (const Section& section : old_) {
        oldEntries += section.index.size();
        if (std::find(visited_.begin(), visited_.end(), section.key) == visited_.end())
            keptAll = false;
    }
    if (!distrusted_ && !old_.empty() && keptAll && fresh_ == 0 && kept_ == oldEntries) {
        // What an unfinished run left past the valid length is cut off all the same.
        struct stat facts {};
        if (::fstat(fd_, &facts) == 0 && facts.st_size > fileSize_)
            ClaimOld();
        ReleaseOld(false);
        return true;
    }
    for (const Section& section : old_) {
        if (std::find(visited_.begin(), visited_.end(), section.key) != visited_.end() || !keep(section.key))
            continue;
        Section kept{section.key, section.index};
        for (Placed& entry : kept.index)
            entry.fresh = false;
        new_.push_back(std::move(kept));
    }
    const bool reuse = fd_ >= 0 && !distrusted_;
    if (target_ == Target::Fresh || !reuse || DeadPastBound() || (target_ == Target::None && !ClaimOld())) {
        if (!MoveInto())
            return false;
    } else if (!Flush()) {
        return false;
    }
    WholeFile::Options options;
    options.noun = QStringLiteral("item cache");
    options.sync = false;  // a cache lost to a power cut is only made anew
    options.keepPrivate = true;
    index_ = std::make_unique<WholeFile>(path_, options);
    const QByteArray index = IndexBytes();
    if (!index_->open(QIODevice::WriteOnly) || index_->write(index) != index.size()) {
        Fail(index_->errorString());
        return false;
    }
    ReleaseOld(target_ == Target::Fresh);
    return true;
}

// Nothing more is read of the old data file. Where a new one replaces it, what the system keeps
// of it in memory is given back on a thread of its own while the run places its export file,
// instead of when it is removed; one that stays in use keeps its pages for the next run.
void ItemCache::ReleaseOld(bool replaced)
{
    old_.clear();
    sectionsOf_.clear();
    if (map_)
        ::munmap(const_cast<char*>(map_), static_cast<size_t>(mapSize_));
    map_ = nullptr;
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    if (!replaced) {
        ::close(fd);
        return;
    }
    try {
        release_ = std::thread([fd] {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

// The data first, then the index that names it: the new state is valid at the index's rename.
bool ItemCache::Commit()
{
    if (failed_)
        return false;
    if (!index_)
        return true;  // nothing new: the old files stay
    // What was appended is on the disk before an index names it.
    if (target_ == Target::Old && pendingAt_ > fileSize_ && ::fdatasync(appendFd_) != 0) {
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (freshFile_ && !freshFile_->commit()) {
        Fail(freshFile_->errorString());
        return false;
    }
    if (!index_->commit()) {
        Fail(index_->errorString());
        if (freshFile_)
            QFile::remove(Beside(freshName_));
        return false;
    }
    index_.reset();
    // The data files the index no longer names: the one it named before, and any that a run
    // stopped between placing its data file and its index, or whose index was damaged, left.
    const QString named = target_ == Target::Fresh ? freshName_ : dataName_;
    const QDir folder = QFileInfo(path_).absoluteDir();
    for (const QString& name :
         folder.entryList({QFileInfo(path_).fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        if (name != named && IsDataName(name))
            QFile::remove(folder.filePath(name));
    if (appendFd_ >= 0)
        ::close(appendFd_);
    appendFd_ = -1;
    return true;
}

void ItemCache::Append(const QByteArray& bytes)
{
    if (failed_)
        return;
    pending_ += bytes;
    // In pieces smaller than the file's own buffer, which its writing thread writes while the
    // run goes on; a larger piece would be written on the run's thread.
    if (pending_.size() >= (256 << 10))
        Flush();
}

bool ItemCache::Flush()
{
    if (failed_)
        return false;
    if (pending_.isEmpty())
        return true;
    bool written = false;
    if (target_ == Target::Old) {
        const char* data = pending_.constData();
        qint64 left = pending_.size();
        qint64 at = pendingAt_;
        while (left > 0) {
            const ssize_t put = ::pwrite(appendFd_, data, static_cast<size_t>(left), at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            data += put;
            left -= put;
            at += put;
        }
        written = left == 0;
        if (!written) {
            Fail(QString::fromLocal8Bit(std::strerror(errno ? errno : ENOSPC)));
            return false;
        }
    } else if (target_ == Target::Fresh) {
        written = freshFile_->write(pending_) == pending_.size();
        if (!written) {
            Fail(freshFile_->errorString());
            return false;
        }
    }
    pendingAt_ += pending_.size();
    pending_.clear();
    return written;
}

void ItemCache::Fail(const QString& why)
{
    if (failed_)
        return;
    failed_ = true;
    notes_ << QStringLiteral("The item cache %1 could not be written (%2); the next export reads every item.")
                  .arg(path_, why);
    if (freshFile_)
        freshFile_->cancelWriting();
    if (index_)
        index_->cancelWriting();
}


// Which file it is and when it last changed.
void AddFileIdentity(QCryptographicHash& hash, const QByteArray& path)
{
    struct stat facts {};
    if (path.isEmpty() || ::stat(path.constData(), &facts) != 0)
        return;
    hash.addData(path);
    for (const long long part :
         {static_cast<long long>(facts.st_ino), static_cast<long long>(facts.st_size),
          static_cast<long long>(facts.st_mtim.tv_sec), static_cast<long long>(facts.st_mtim.tv_nsec)})
        hash.addData(QByteArray::number(part) + '/');
}

// The versions of what reads an item and makes its record: the program and the parsers it was
// built with. Fixed for the program's file, whatever it has loaded so far (the winmail reader
// after the first winmail.dat, the window's theme), so that every run of it shares one cache.
QByteArray ReaderVersions()
{
    return QByteArrayLiteral("tidewell ") + VersionText().toUtf8() + QByteArrayLiteral("/Qt ") + qVersion()
           + QByteArrayLiteral("/KMime " KMIME_VERSION_STRING "/KCalendarCore " KCALENDARCORE_VERSION_STRING
                               "/KContacts " KContacts_VERSION_STRING "/KTNEF " KTNEF_VERSION_STRING
                               "/libpff " LIBPFF_VERSION_STRING "/SQLite " SQLITE_VERSION "/");
}

QByteArray ItemCacheFingerprint(bool attachments)
{
    // The program's own file (a rebuild may write another record) and the versions of its
    // parsers stand for how it makes a record. The zone and its rules, for the dates.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    AddFileIdentity(hash, QFile::encodeName(QCoreApplication::applicationFilePath()));
    hash.addData(ReaderVersions());
    AddFileIdentity(hash, QFile::encodeName(QFileInfo(QStringLiteral("/etc/localtime")).canonicalFilePath()));
    hash.addData(QTimeZone::systemTimeZoneId() + '/' + qgetenv("TZ") + '/');
    hash.addData(attachments ? "attachments" : "no attachments");
    return hash.result();
}

QString DefaultItemCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tidewell");
}

bool ClearItemCache(const QString& folder)
{
    bool cleared = true;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.cache"), QStringLiteral("*.cache.*")}, QDir::Files | QDir::Hidden))
        cleared = QFile::remove(dir.filePath(name)) && cleared;
    return cleared;
}

}  // namespace tw
