#include "export/ItemCache.h"

#include "common/Version.h"
#include "export/SelectionDates.h"
#include "format/WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tw {

namespace {

using outlook::Prop;

// Raised with every change to what an entry holds or how a record is made from an item.
constexpr uint32_t kVersion = 1;
constexpr char kMagic[8] = {'T', 'W', 'C', 'A', 'C', 'H', 'E', '\n'};
constexpr uint32_t kSectionTag = 0x54434553;  // "SECT"
constexpr uint32_t kEndTag = 0x21444E45;  // "END!", after the last section
// An entry's header: its length and its digest.
constexpr qint64 kEntryHead = 4 + 16;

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
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0)
        MapOld();
    if (fd_ < 0) {
        if (errno != ENOENT)
            notes_ << QStringLiteral("The item cache %1 could not be read (%2); it is made anew.")
                          .arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!ReadIndex()) {
        old_.clear();
        sectionsOf_.clear();
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("its folder cannot be made"));
        return;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WholeFile::Options options;
    options.noun = QStringLiteral("item cache");
    options.sync = false;  // a cache lost to a power cut is only made anew
    options.keepPrivate = true;
    new_ = std::make_unique<WholeFile>(path_, options);
    if (!new_->open(QIODevice::WriteOnly)) {
        Fail(new_->errorString());
        return;
    }
    QByteArray head(kMagic, sizeof kMagic);
    PutLE<uint32_t>(head, kVersion);
    PutLE<uint32_t>(head, static_cast<uint32_t>(fingerprint_.size()));
    head += fingerprint_;
    PutText(head, exportPath_);
    Write(head);
    mirroring_ = !old_.empty();
}

ItemCache::~ItemCache()
{
    if (release_.joinable())
        release_.join();
    if (new_)
        new_->cancelWriting();
    if (map_)
        ::munmap(const_cast<char*>(map_), static_cast<size_t>(mapSize_));
    if (fd_ >= 0)
        ::close(fd_);
}

// The old file is mapped whole: an entry is then read where it lies, without a system call per
// item. The file is never changed in place (a run writes a new one and renames it), so the map
// holds what was opened. Where it cannot be mapped, it is read piece by piece.
void ItemCache::MapOld()
{
    struct stat facts {};
    if (::fstat(fd_, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size <= 0)
        return;
    void* map = ::mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED)
        return;
    // Read front to back, as the run goes through its folders.
    ::madvise(map, static_cast<size_t>(facts.st_size), MADV_SEQUENTIAL);
    map_ = static_cast<const char*>(map);
    mapSize_ = facts.st_size;
}

// The old file's bytes at an offset: where it is mapped, a view of them (valid while the cache
// lives), else a copy read from it. None past its end.
std::optional<QByteArray> ItemCache::OldBytes(qint64 offset, qint64 size) const
{
    if (!map_)
        return ReadBytesAt(fd_, offset, size);
    if (offset < 0 || size < 0 || size > INT32_MAX || offset > mapSize_ || size > mapSize_ - offset)
        return std::nullopt;
    return QByteArray::fromRawData(map_ + offset, static_cast<int>(size));
}

bool ItemCache::ReadOld(qint64 offset, char* data, qint64 size) const
{
    const std::optional<QByteArray> bytes = OldBytes(offset, size);
    if (!bytes)
        return false;
    std::memcpy(data, bytes->constData(), static_cast<size_t>(size));
    return true;
}

bool ItemCache::ReadIndex()
{
    struct stat facts {};
    const auto damaged = [this](const QString& why) {
        Ignore(why);
        return false;
    };
    if (::fstat(fd_, &facts) != 0 || !S_ISREG(facts.st_mode))
        return damaged(QStringLiteral("it is not a file"));
    const qint64 size = facts.st_size;
    fileSize_ = size;
    char magic[sizeof kMagic + 8];
    if (size < static_cast<qint64>(sizeof magic) || !ReadOld(0, magic, sizeof magic)
        || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return damaged(QStringLiteral("it is damaged"));
    uint32_t version = 0;
    uint32_t printSize = 0;
    std::memcpy(&version, magic + sizeof kMagic, 4);
    std::memcpy(&printSize, magic + sizeof kMagic + 4, 4);
    if (qFromLittleEndian(version) != kVersion)
        return damaged(QStringLiteral("it is of another version"));
    qint64 at = sizeof magic;
    const std::optional<QByteArray> print =
        qFromLittleEndian(printSize) <= size - at ? OldBytes(at, qFromLittleEndian(printSize)) : std::nullopt;
    if (!print)
        return damaged(QStringLiteral("it is damaged"));
    if (*print != fingerprint_)
        return false;  // made for other options: no damage to tell of
    at += print->size();
    char lengthBytes[4];
    if (!ReadOld(at, lengthBytes, 4))
        return damaged(QStringLiteral("it is damaged"));
    uint32_t length = 0;
    std::memcpy(&length, lengthBytes, 4);
    const std::optional<QByteArray> exportPath =
        qFromLittleEndian(length) <= size - at - 4 ? OldBytes(at + 4, qFromLittleEndian(length)) : std::nullopt;
    if (!exportPath)
        return damaged(QStringLiteral("it is damaged"));
    oldExportPath_ = QString::fromUtf8(*exportPath);
    at += 4 + exportPath->size();
    for (;;) {
        char tag[4];
        if (!ReadOld(at, tag, 4))
            return damaged(QStringLiteral("it is damaged"));
        uint32_t value = 0;
        std::memcpy(&value, tag, 4);
        value = qFromLittleEndian(value);
        if (value == kEndTag && at + 4 == size)
            return true;
        if (value != kSectionTag || !ReadSection(at, size))
            return damaged(QStringLiteral("it is damaged"));
    }
}

void ItemCache::Ignore(const QString& why)
{
    notes_ << QStringLiteral("The item cache %1 is not used (%2); it is made anew.").arg(path_, why);
    old_.clear();
    sectionsOf_.clear();
}

// A section: its tag, its folder's key, its entry count and where its index begins; the entries;
// the index, an offset for each digest.
bool ItemCache::ReadSection(qint64& at, qint64 size)
{
    const std::optional<QByteArray> fixed = OldBytes(at + 4, 4);
    if (!fixed)
        return false;
    Reader lengthOf(*fixed);
    const auto keyBytes = lengthOf.Get<uint32_t>();
    if (static_cast<qint64>(keyBytes) + 12 > size - at - 8)
        return false;
    const std::optional<QByteArray> head = OldBytes(at + 8, static_cast<qint64>(keyBytes) + 12);
    if (!head)
        return false;
    Reader in(*head);
    Section section;
    section.key = QString::fromUtf8(in.Bytes(keyBytes));
    const auto count = in.Get<uint32_t>();
    const auto indexAt = in.Get<int64_t>();
    section.start = at + 8 + keyBytes + 12;
    section.end = indexAt;
    const qint64 indexBytes = static_cast<qint64>(count) * (16 + 8);
    if (!in.Ok() || indexAt < section.start || indexAt > size || indexBytes > size - indexAt)
        return false;
    const std::optional<QByteArray> index = OldBytes(indexAt, indexBytes);
    if (!index)
        return false;
    section.index.reserve(count);
    Reader entries(*index);
    for (uint32_t k = 0; k < count; ++k) {
        const StampDigest digest = DigestFrom(index->constData() + static_cast<qint64>(k) * 24);
        entries.Bytes(16);
        const auto offset = entries.Get<int64_t>();
        if (offset < section.start || offset + kEntryHead > section.end)
            return false;
        section.index.emplace_back(digest, offset);
    }
    std::sort(section.index.begin(), section.index.end());
    at = indexAt + indexBytes;
    sectionsOf_[section.key].push_back(old_.size());
    old_.push_back(std::move(section));
    return true;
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
        const auto found =
            std::lower_bound(section.index.begin(), section.index.end(), std::make_pair(digest, qint64{0}));
        if (found == section.index.end() || found->first != digest)
            continue;
        std::optional<CacheEntry> entry = ReadEntry(found->second, 0, section.end);
        if (!entry) {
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
    if (mirroring_) {
        mirrored_.push_back({folderKey, {}});
        mirrorOpen_ = true;
        return;
    }
    StartSection(folderKey);
}

void ItemCache::StartSection(const QString& folderKey)
{
    sectionStart_ = new_->pos() + pending_.size();
    sectionCount_ = 0;
    index_.clear();
    QByteArray head;
    PutLE<uint32_t>(head, kSectionTag);
    const qsizetype before = head.size();
    PutText(head, folderKey);
    sectionKeyBytes_ = head.size() - before - 4;
    PutLE<uint32_t>(head, 0);  // the count and the index's place, once the section is through
    PutLE<int64_t>(head, 0);
    Write(head);
}

void ItemCache::Keep(const StampDigest& digest, const CacheEntry& entry)
{
    if (failed_ || entry.offset < 0)
        return;
    if (mirroring_) {
        if (!mirrorOpen_)
            return;
        mirrored_.back().kept.emplace_back(entry.offset, entry.entryBytes);
        ++kept_;
        return;
    }
    if (sectionStart_ < 0)
        return;
    const std::optional<QByteArray> bytes =
        entry.bytes ? entry.bytes : OldBytes(entry.offset, entry.entryBytes);
    if (!bytes) {
        Fail(QStringLiteral("the old cache could not be read"));
        return;
    }
    KeepBytes(digest, *bytes);
    ++kept_;
}

void ItemCache::KeepBytes(const StampDigest& digest, const QByteArray& bytes)
{
    index_.emplace_back(digest, new_->pos() + pending_.size());
    Write(bytes);
    ++sectionCount_;
}

// Something new for the file: what was kept so far is written as it would have been at once.
void ItemCache::StopMirroring()
{
    if (!mirroring_)
        return;
    mirroring_ = false;
    const std::vector<Mirrored> sections = std::move(mirrored_);
    mirrored_.clear();
    for (size_t n = 0; n < sections.size() && !failed_; ++n) {
        StartSection(sections[n].key);
        for (const auto& [offset, size] : sections[n].kept) {
            const std::optional<QByteArray> bytes = OldBytes(offset, size);
            if (!bytes || bytes->size() < kEntryHead) {
                Fail(QStringLiteral("the old cache could not be read"));
                return;
            }
            KeepBytes(DigestFrom(bytes->constData() + 4), *bytes);
        }
        if (n + 1 < sections.size() || !mirrorOpen_)
            EndFolder();
    }
    mirrorOpen_ = false;
}

void ItemCache::Put(const StampDigest& digest, const CacheEntry& entry)
{
    if (mirroring_ && mirrorOpen_)
        StopMirroring();
    if (failed_ || sectionStart_ < 0)
        return;
    ++fresh_;
    const QByteArray body = EntryBody(entry);
    QByteArray head;
    PutLE<uint32_t>(head, static_cast<uint32_t>(body.size()));
    head += DigestBytes(digest);
    index_.emplace_back(digest, new_->pos() + pending_.size());
    Write(head);
    Write(body);
    ++sectionCount_;
}

void ItemCache::EndFolder()
{
    if (mirroring_)
        mirrorOpen_ = false;
    if (failed_ || sectionStart_ < 0)
        return;
    const qint64 indexAt = new_->pos() + pending_.size();
    QByteArray index;
    for (const auto& [digest, offset] : index_) {
        index += DigestBytes(digest);
        PutLE<int64_t>(index, offset);
    }
    Write(index);
    if (!failed_ && !pending_.isEmpty()) {
        if (new_->write(pending_) != pending_.size())
            Fail(new_->errorString());
        pending_.clear();
    }
    QByteArray patch;
    PutLE<uint32_t>(patch, sectionCount_);
    PutLE<int64_t>(patch, indexAt);
    const qint64 end = indexAt + index.size();
    if (!failed_
        && (!new_->seek(sectionStart_ + 8 + sectionKeyBytes_) || new_->write(patch) != patch.size() || !new_->seek(end)))
        Fail(new_->errorString());
    sectionStart_ = -1;
    index_.clear();
    index_.shrink_to_fit();
}

bool ItemCache::Finish(const std::function<bool(const QString& folderKey)>& keep)
{
    EndFolder();
    // The old file kept whole: nothing new, and nothing of it left out.
    size_t oldEntries = 0;
    bool keptAll = true;
    for (const Section& section : old_) {
        oldEntries += section.index.size();
        if (std::find(visited_.begin(), visited_.end(), section.key) == visited_.end())
            keptAll = false;
    }
    if (!failed_ && !old_.empty() && keptAll && fresh_ == 0 && kept_ == oldEntries) {
        new_->cancelWriting();
        new_.reset();
        return true;
    }
    StopMirroring();
    for (const Section& section : old_) {
        if (failed_)
            break;
        if (std::find(visited_.begin(), visited_.end(), section.key) != visited_.end() || !keep(section.key))
            continue;
        BeginFolder(section.key);
        for (const auto& [digest, offset] : section.index)
            if (const std::optional<CacheEntry> entry = ReadEntry(offset, 0, section.end))
                Keep(digest, *entry);
        EndFolder();
    }
    if (failed_)
        return false;
    QByteArray end;
    PutLE<uint32_t>(end, kEndTag);
    Write(end);
    if (!failed_ && !pending_.isEmpty() && new_->write(pending_) != pending_.size())
        Fail(new_->errorString());
    pending_.clear();
    if (failed_)
        return false;
    ReleaseOld();
    return true;
}

// Nothing more is read of the old file: what the system keeps of it in memory is given back on
// a thread of its own while the run places its export file, instead of when the new file has
// replaced it. The file itself stays until then.
void ItemCache::ReleaseOld()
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
    try {
        release_ = std::thread([fd] {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

bool ItemCache::Commit()
{
    if (failed_)
        return false;
    if (!new_)
        return true;  // nothing new: the old file stays
    if (!new_->commit()) {
        Fail(new_->errorString());
        return false;
    }
    new_.reset();
    return true;
}

void ItemCache::Write(const QByteArray& bytes)
{
    if (failed_)
        return;
    pending_ += bytes;
    // In pieces smaller than the file's own buffer, which its writing thread writes while the
    // run goes on; a larger piece would be written on the run's thread.
    if (pending_.size() < (256 << 10))
        return;
    if (new_->write(pending_) != pending_.size())
        Fail(new_->errorString());
    pending_.clear();
}

void ItemCache::Fail(const QString& why)
{
    if (failed_)
        return;
    failed_ = true;
    notes_ << QStringLiteral("The item cache %1 could not be written (%2); the next export reads every item.")
                  .arg(path_, why);
    if (new_)
        new_->cancelWriting();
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
    for (const QString& name : dir.entryList({QStringLiteral("*.cache")}, QDir::Files | QDir::Hidden))
        cleared = QFile::remove(dir.filePath(name)) && cleared;
    return cleared;
}

}  // namespace tw
