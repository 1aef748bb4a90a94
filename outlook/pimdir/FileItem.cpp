/*
 * Opens and reads item files and holds the properties parsed from them. Opening goes through
 * OpenRegular, and size and times are then taken from the open descriptor, so they belong to the
 * bytes read. A reader fills a FileItem through Set; the getters look the value up by property and
 * throw an Error naming the item's place when it was not set. Items are identified by a digest of
 * folder path and unique name, refined for entries that share a file.
 */
#include "outlook/pimdir/FileItem.h"

#include "common/Ansi.h"
#include "common/FileNames.h"
#include "outlook/NameLinks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextCodec>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;

QString EntryId(const QString& folderPath, const QString& uniqueName)
{
    // SHA-1 gives 40 hex digits however long the path is. Changing the bytes or the separator fed
    // in here changes the ID of every item.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(folderPath.toUtf8());
    hash.addData("\\", 1);
    hash.addData(FileNameBytes(uniqueName));  // a name that is not UTF-8 by its own bytes
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QString ItemSource::Place() const
{
    return entry > 0 ? QStringLiteral("%1 (entry %2)").arg(path).arg(entry) : path;
}

QString ItemSource::EntryIdFor(const QString& key) const
{
    if (entry <= 0)
        return entryId;
    // For entry 3 of a file "box", key "k1" hashes "box/k1" and an empty key hashes "box#3". A
    // file name cannot contain a slash, so a keyed entry never hashes the same name as a whole
    // file.
    return EntryId(folderPath, key.isEmpty() ? uniqueName + QLatin1Char('#') + QString::number(entry)
                                             : uniqueName + QLatin1Char('/') + key);
}

namespace {

QDateTime UtcTime(const struct statx_timestamp& t)
{
    // Fractions below a millisecond are cut off: 5 s and 1999999 ns give 5001 ms.
    return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

[[noreturn]] void CannotRead(const QString& path, const QString& why)
{
    throw Error(QStringLiteral("Cannot read the file %1: %2").arg(ShownName(path), why));
}

struct statx StatOpen(QFile& file, const QString& path, InputFile& input)
{
    struct statx facts {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so a rename in the
    // meantime cannot mix in another file's facts.
    if (statx(file.handle(), "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME | STATX_BTIME, &facts) != 0)
        CannotRead(path, QString::fromLocal8Bit(strerror(errno)));
    input.modified = UtcTime(facts.stx_mtime);
    // Not every file system records a birth time; the mask tells whether the field was filled.
    input.created = (facts.stx_mask & STATX_BTIME) ? UtcTime(facts.stx_btime) : input.modified;
    return facts;
}

// The descriptor of the regular file at the path, opened without waiting; -1 with `why`.
int OpenRegularFile(const QString& path, QString& why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    // stat follows symbolic links, so a link to a regular file is accepted.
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
    return fd;
}

}  // namespace

bool OpenRegular(QFile& file, const QString& path, QString& why, QIODevice::OpenMode extra)
{
    const int fd = OpenRegularFile(path, why);
    if (fd < 0)
        return false;
    // On success the QFile owns the descriptor and closes it; on failure it is closed here.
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

InputFile ReadInputFile(const QString& path, qint64 limit, qint64 partBytes)
{
    QFile file;
    QString why;
    if (!OpenRegular(file, path, why, QIODevice::Unbuffered))
        CannotRead(path, why);
    InputFile input;
    const struct statx facts = StatOpen(file, path, input);
    // The size is fixed at this moment: bytes appended later are not read. It is cast to int
    // below, so `limit` and `partBytes` must fit an int.
    auto size = static_cast<qint64>(facts.stx_size);
    if (size > limit) {
        if (partBytes <= 0)
            throw Error(QStringLiteral("The file %1 is larger than the %2 MB this kind of item may have.")
                            .arg(path)
                            .arg(limit / (1024 * 1024)));
        size = partBytes;
        input.whole = false;
    }
    input.data.resize(static_cast<int>(size));
    const qint64 got = file.read(input.data.data(), size);
    if (got < 0)
        CannotRead(path, file.errorString());
    // Cuts the buffer to what was really read, for a file that shrank or is shorter than
    // `partBytes`.
    input.data.resize(static_cast<int>(got));
    return input;
}



QString DecodeUtf8OrAnsi(const QByteArray& data)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), static_cast<int>(data.size()), &state);
    // A single invalid sequence sends the whole text to the ANSI reading, so one text never mixes
    // two encodings.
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
    // Read from the member, since the parameter has been moved from. A reader may replace it
    // through Set.
    Set(Prop::EntryID, source_.entryId);
}

void FileItem::Absent(Prop prop) const
{
    throw Error(QStringLiteral("The property %1 is not available on a %2 (%3).")
                    .arg(outlook::PropName(prop), className_, source_.Place()));
}

const QVariant& FileItem::Value(Prop prop, int type) const
{
    const QVariant& value = values_[Index(prop)];
    // The stored type must match exactly; nothing is converted. A property never set holds an
    // invalid QVariant and so counts as absent, and so does a 64-bit integer stored for a property
    // read with Number().
    if (value.userType() != type)
        Absent(prop);
    return value;
}

QString FileItem::Text(Prop prop)
{
    return Value(prop, QMetaType::QString).toString();
}

QDateTime FileItem::Date(Prop prop)
{
    const QDateTime value = Value(prop, QMetaType::QDateTime).toDateTime();
    // Already in local time, so it is returned untouched. Other values are converted: 12:00 UTC
    // reads as 14:00 in a zone two hours ahead.
    if (value.timeSpec() == Qt::LocalTime)
        return value;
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
    return std::make_unique<NoAttachments>();
}

std::unique_ptr<outlook::Links> FileItem::GetLinks()
{
    return outlook::MakeNameLinks(links_);
}

}  // namespace tw::pimdir
