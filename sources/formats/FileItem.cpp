/*
 * Opens item files, reads their bytes and times, and holds the property values taken from them,
 * along with the entry digests, text decoding and time-zone table those items need. Both
 * whole-file readers check that the descriptor is a regular file, take size and times from one
 * status call, apply the size limit, then read. ReadableSize has to run before ReadInput, which
 * looks at the `whole` mark it leaves. FileItem keeps variants indexed by property, and its typed
 * accessors go through one type check that throws for an absent value. Failures travel as Error
 * exceptions, so descriptors are held by objects that close them.
 */
#include "sources/formats/FileItem.h"

#include "common/Ansi.h"
#include "common/FileNames.h"
#include "sources/shared/NameLinks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextCodec>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;

QString EntryId(const QString& folderPath, const QString& uniqueName)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(folderPath.toUtf8());
    // The separator keeps the two parts apart: without it, folder "ab" with name "c" and folder
    // "a" with name "bc" would give the same digest. Changing the bytes hashed here changes the ID
    // of each item.
    hash.addData("\\", 1);
    hash.addData(FileNameBytes(uniqueName));  // a name that is not UTF-8 by its own bytes
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

ZoneOffsets::ZoneOffsets(QTimeZone zone) : zone_(std::move(zone))
{
    if (!zone_.isValid())
        return;
    // From 1970 (before it the zone's own conversion is not the one its transitions tell) to the
    // last transition the zone lists, or to 2200 when its offset stays the same after that.
    const QDateTime from(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC);
    from_ = from.toMSecsSinceEpoch();
    before_ = zone_.offsetFromUtc(from);
    const QTimeZone::OffsetDataList transitions = zone_.transitions(from, to);
    for (const QTimeZone::OffsetData& transition : transitions) {
        at_.push_back(transition.atUtc.toMSecsSinceEpoch());
        offsets_.push_back(transition.offsetFromUtc);
    }
    // The offset in force after the last listed transition is tested against the zone itself, from
    // one day after it and then every 61 days. At the first difference the table ends at that last
    // transition, since later changes are not in it, and ToLocal leaves later dates to the zone.
    const int last = offsets_.empty() ? before_ : offsets_.back();
    QDateTime probe = transitions.isEmpty() ? from : transitions.constLast().atUtc;
    to_ = probe.toMSecsSinceEpoch();
    for (probe = probe.addDays(1); probe < to; probe = probe.addDays(61)) {
        if (zone_.offsetFromUtc(probe) != last)
            return;
    }
    to_ = to.toMSecsSinceEpoch();
}

QDateTime ZoneOffsets::ToLocal(const QDateTime& value) const
{
    const qint64 msecs = value.toMSecsSinceEpoch();
    if (!zone_.isValid() || !value.isValid() || msecs < from_ || msecs >= to_)
        return zone_.isValid() ? value.toTimeZone(zone_) : value.toLocalTime();
    // The first transition after the instant is found, and the one before it sets the offset. With
    // transitions at 100 and 200, both 100 and 150 give index 0, so the moment of a transition
    // already has its new offset; 99 gives `before_`. The result carries a fixed offset rather
    // than the zone, so day arithmetic on it does not follow daylight saving.
    const auto after = std::upper_bound(at_.begin(), at_.end(), msecs);
    const int offset = after == at_.begin() ? before_ : offsets_[static_cast<size_t>(after - at_.begin() - 1)];
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset);
}

QString ItemSource::Place() const
{
    return entry > 0 ? QStringLiteral("%1 (entry %2)").arg(path).arg(entry) : path;
}

QString ItemSource::EntryIdFor(const QString& key) const
{
    if (entry <= 0)
        return entryId;
    // For entry 3 of "cal.ics" the hashed name is "cal.ics#3" without a key and "cal.ics/ab" with
    // the key "ab". The different separators keep a place in the file from matching a key that
    // happens to be the same number.
    return EntryId(folderPath, key.isEmpty() ? uniqueName + QLatin1Char('#') + QString::number(entry)
                                             : uniqueName + QLatin1Char('/') + key);
}

[[noreturn]] void CannotRead(const QString& path, const QString& why)
{
    throw Error(QStringLiteral("Cannot read the file %1: %2").arg(ShownName(path), why));
}

namespace {

QDateTime UtcTime(const struct statx_timestamp& t)
{
    // Whole seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250. Anything
    // finer is dropped.
    return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

// Asks the open descriptor, not the path, so the times and size belong to the file that will be
// read even if the path is replaced meanwhile.
struct statx StatOpen(QFile& file, const QString& path, InputFile& input)
{
    struct statx facts {};
    if (statx(file.handle(), "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME | STATX_BTIME, &facts) != 0)
        CannotRead(path, QString::fromLocal8Bit(strerror(errno)));
    input.modified = UtcTime(facts.stx_mtime);
    // The mask tells whether the file system supplied a birth time; without that bit the field
    // holds no usable value.
    input.created = (facts.stx_mask & STATX_BTIME) ? UtcTime(facts.stx_btime) : input.modified;
    return facts;
}

// The descriptor of the regular file at the path, opened without waiting; -1 with `why`.
int OpenRegularFile(const QString& path, QString& why)
{
    const QByteArray native = QFile::encodeName(path);
    // The type is checked by name first because merely opening a device can have effects. The
    // check on the descriptor further down covers a change between the two calls.
    struct stat named {};
    if (::stat(native.constData(), &named) != 0) {
        why = qt_error_string(errno);
        return -1;
    }
    if (!S_ISREG(named.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        return -1;
    }
    // Without blocking, in case a FIFO took the file's place since: it opens at once, and the
    // check below refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = qt_error_string(errno);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        why = QStringLiteral("it is not a regular file");
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Blocking mode is restored by now, and the caller owns the descriptor and must close it.
    return fd;
}

}  // namespace

bool OpenRegular(QFile& file, const QString& path, QString& why, QIODevice::OpenMode extra)
{
    const int fd = OpenRegularFile(path, why);
    if (fd < 0)
        return false;
    // Once this succeeds, the QFile owns the descriptor and closes it; until then closing it is up
    // to this function.
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

InputFile ReadFileTimes(const QString& path)
{
    QFile file;
    QString why;
    if (!OpenRegular(file, path, why))
        CannotRead(path, why);
    InputFile input;
    StatOpen(file, path, input);
    return input;
}

namespace {

// Closes the descriptor on each way out of ReadInputFileAt, including the exceptions thrown by the
// size check and the read.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// The size the file may be read at: all of it, or its first `partBytes` above `limit`.
qint64 ReadableSize(qint64 size, const QString& path, qint64 limit, qint64 partBytes, InputFile& input)
{
    // A file of exactly `limit` bytes is still read whole. With a limit of 10 and `partBytes` 4, a
    // file of 11 bytes gives 4 and is marked as not whole.
    if (size <= limit)
        return size;
    if (partBytes <= 0)
        throw Error(QStringLiteral("The file %1 is larger than the %2 MB this kind of item may have.")
                        .arg(path)
                        .arg(limit / (1024 * 1024)));
    input.whole = false;
    return partBytes;
}

// Reads `size` bytes of the open file into the input (fewer when it shrank meanwhile); its
// first bytes alone where `head` allows.
void ReadInput(int fd, const QString& path, qint64 size, const HeadFirst& head, InputFile& input)
{
    qint64 first = size;
    // The head is tried only for a file that is to be read whole; one already cut by the limit
    // gets its part in a single read.
    if (head.enough && input.whole && head.bytes > 0 && size > head.bytes)
        first = head.bytes;
    input.data.resize(static_cast<int>(first));
    qint64 got = ReadFully(fd, input.data.data(), first, 0);
    if (got < 0)
        CannotRead(path, qt_error_string(errno));
    // Shrunk to what arrived, so that `enough` never sees bytes that were not read.
    input.data.resize(static_cast<int>(got));
    // Either everything wanted is here, or the file ended early and there is no rest to fetch.
    if (first == size || got < first)
        return;
    if (head.enough(input.data)) {
        input.headOnly = true;
        return;
    }
    // Growing the array keeps the head, so only the rest is read. For 100000 bytes with a head of
    // 4096, that is 95904 bytes from offset 4096.
    input.data.resize(static_cast<int>(size));
    const qint64 rest = ReadFully(fd, input.data.data() + got, size - got, got);
    if (rest < 0)
        CannotRead(path, qt_error_string(errno));
    input.data.resize(static_cast<int>(got + rest));
}

}  // namespace

InputFile ReadInputFile(const QString& path, qint64 limit, qint64 partBytes, HeadFirst head)
{
    QFile file;
    QString why;
    // Unbuffered because the bytes are read through the descriptor itself, which leaves QFile's
    // own buffer without a use.
    if (!OpenRegular(file, path, why, QIODevice::Unbuffered))
        CannotRead(path, why);
    InputFile input;
    const struct statx facts = StatOpen(file, path, input);
    const qint64 size = ReadableSize(static_cast<qint64>(facts.stx_size), path, limit, partBytes, input);
    ReadInput(file.handle(), path, size, head, input);
    return input;
}

InputFile ReadInputFileAt(int dirFd, const char* name, const QString& path, qint64 limit, qint64 partBytes,
                          HeadFirst head)
{
    // Without blocking: a FIFO in the file's place opens at once, and the check below refuses it.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        CannotRead(path, qt_error_string(errno));
    const FdCloser closer{fd};
    struct statx facts {};
    // Type, size and times come from the same call, and the type is checked before the size is
    // used. Unlike OpenRegular, no check by name precedes the open.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &facts) != 0)
        CannotRead(path, qt_error_string(errno));
    if (!S_ISREG(facts.stx_mode))
        CannotRead(path, QStringLiteral("it is not a regular file"));
    InputFile input;
    input.modified = UtcTime(facts.stx_mtime);
    input.created = (facts.stx_mask & STATX_BTIME) ? UtcTime(facts.stx_btime) : input.modified;
    const qint64 size = ReadableSize(static_cast<qint64>(facts.stx_size), path, limit, partBytes, input);
    ReadInput(fd, path, size, head, input);
    return input;
}

qint64 ReadFully(int fd, char* data, qint64 size, qint64 offset)
{
    qint64 got = 0;
    while (got < size) {
        const auto wanted = static_cast<size_t>(size - got);
        // `read` advances the file position by itself, while `pread` leaves it alone and needs the
        // count so far added. After 4 of 10 bytes, the next call asks for 6 at `offset` + 4.
        const ssize_t n = offset < 0 ? ::read(fd, data + got, wanted) : ::pread(fd, data + got, wanted, offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Zero means the end of the file, so a result below `size` is no error.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

DirHandle::DirHandle(const QString& dir)
    : fd_(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

DirHandle::~DirHandle()
{
    // A moved-from handle holds -1, so a descriptor is closed by its last holder alone.
    if (fd_ >= 0)
        ::close(fd_);
}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept
{
    // Without this test, moving a handle onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

QString DecodeUtf8OrAnsi(const QByteArray& data)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), static_cast<int>(data.size()), &state);
    // One invalid sequence sends the whole data to the other code page, never just a part. The
    // byte 0xE9 followed by a space is such a case.
    if (state.invalidChars == 0)
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    return FromAnsi(data);
}

QString JoinNames(const QStringList& names)
{
    QString joined;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += QLatin1String("; ");
        joined += name;
    }
    return joined;
}

QDateTime DateOrNoDate(const QDateTime& value)
{
    return value.isValid() ? value : outlook::NoDate();
}

namespace {

class NoAttachments final : public outlook::Attachments {
public:
    int32_t Count() override { return 0; }
    std::unique_ptr<outlook::Attachment> Item(int32_t index) override
    {
        throw Error(QStringLiteral("The item has no attachment %1.").arg(index));
    }
};

}  // namespace

FileItem::FileItem(QString className, ItemSource source)
    : className_(std::move(className)), source_(std::move(source))
{
    // Read from the member because the parameter has been moved from by now.
    Set(Prop::EntryID, source_.entryId);
}

namespace {

// The type a value is kept as for the accessor that reads it.
int MetaTypeOf(Prop prop)
{
    switch (outlook::TypeOf(prop)) {
    case outlook::PropType::Text: return QMetaType::QString;
    case outlook::PropType::Date: return QMetaType::QDateTime;
    case outlook::PropType::Number: return QMetaType::Int;
    case outlook::PropType::Flag: return QMetaType::Bool;
    }
    return QMetaType::UnknownType;
}

}  // namespace

QString FileItem::AbsentDescription(Prop prop) const
{
    return QStringLiteral("The property %1 is not available on a %2 (%3).")
        .arg(outlook::PropName(prop), className_, source_.Place());
}

QString FileItem::Absence(Prop prop) const
{
    // An empty result means the property can be read. This gives the answer without throwing,
    // using the same exact type comparison as Value.
    return values_[Index(prop)].userType() == MetaTypeOf(prop) ? QString() : AbsentDescription(prop);
}

const QVariant& FileItem::Value(Prop prop, int type) const
{
    const QVariant& value = values_[Index(prop)];
    // The stored type must match exactly; no conversion is tried. A byte array set for a text
    // property therefore counts as absent, just like a value never set.
    if (value.userType() != type)
        throw Error(AbsentDescription(prop));
    return value;
}

QString FileItem::Text(Prop prop)
{
    return Value(prop, QMetaType::QString).toString();
}

QDateTime FileItem::Date(Prop prop)
{
    const QDateTime value = Value(prop, QMetaType::QDateTime).toDateTime();
    // A date already in local time is returned unchanged. Others use the shared table if there is
    // one, then the folder's zone, and last the system's own conversion.
    if (value.timeSpec() == Qt::LocalTime)
        return value;
    if (source_.offsets)
        return source_.offsets->ToLocal(value);
    return source_.zone.isValid() ? value.toTimeZone(source_.zone) : value.toLocalTime();
}

int32_t FileItem::Number(Prop prop)
{
    return Value(prop, QMetaType::Int).toInt();
}

bool FileItem::Flag(Prop prop)
{
    return Value(prop, QMetaType::Bool).toBool();
}

std::unique_ptr<outlook::Attachments> FileItem::GetAttachments()
{
    // The caller owns a new, empty collection on each call and need not test it for null.
    return std::make_unique<NoAttachments>();
}

std::unique_ptr<outlook::Links> FileItem::GetLinks()
{
    return outlook::MakeNameLinks(links_);
}

}  // namespace tw::pimdir
