/*
 * Turns text, dates and numbers into the bytes of the export file and writes them to an open
 * device. The writing functions first build the finished bytes, then pass them to WriteBytes,
 * where a short or failed write becomes a WriteError. Length-prefixed forms share one helper that
 * checks the limit. PadText, DateTextValue and BodyTextValue only compute a value, so a caller can
 * get it without a device.
 */
#include "format/Encodings.h"

#include "common/Ansi.h"

#include <QFileDevice>
#include <QtEndian>
#include <cstdio>

namespace tw {

namespace {

QString TooLong(qsizetype length, int limit)
{
    return QStringLiteral("A text of %1 characters is longer than the %2 characters its field holds.")
        .arg(length)
        .arg(limit);
}

// The size is checked before the first byte goes out, so a text that is too long leaves the device
// untouched. Without the check the prefix would wrap: 300 bytes under a one-byte prefix would be
// announced as 44, and a reader would lose its place.
void WriteLengthPrefixed(QIODevice& device, const QByteArray& bytes, bool shortPrefix)
{
    const int limit = shortPrefix ? kShortTextMax : kLongTextMax;
    if (bytes.size() > limit)
        throw WriteError(TooLong(bytes.size(), limit));
    if (shortPrefix) {
        WriteByte(device, static_cast<uint8_t>(bytes.size()));
    } else {
        char prefix[2];
        qToLittleEndian<int16_t>(static_cast<int16_t>(bytes.size()), prefix);
        WriteBytes(device, QByteArray(prefix, sizeof prefix));
    }
    WriteBytes(device, bytes);
}

// The path of a device that is a file; empty for buffers and other devices.
QString DevicePath(const QIODevice& device)
{
    // fileName() is virtual, so a ReplacingFile gives the path it will take, not its temporary
    // name.
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

}  // namespace

void WriteBytes(QIODevice& device, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // A result of -1 and a short count both end here.
    if (device.write(bytes) != bytes.size()) {
        QString reason = device.errorString();
        // Qt's placeholder text tells the user nothing, so it counts as no reason.
        if (reason == QLatin1String("Unknown error"))
            reason.clear();
        const QString path = DevicePath(device);
        // A reason that already names the path, as those of ReplacingFile do, is passed on alone
        // so that the path is not shown twice.
        if (!path.isEmpty() && !reason.contains(path))
            throw WriteError(reason.isEmpty()
                                 ? QStringLiteral("The export file %1 could not be written.").arg(path)
                                 : QStringLiteral("The export file %1 could not be written: %2").arg(path, reason));
        throw WriteError(reason.isEmpty() ? QStringLiteral("The export file could not be written.") : reason);
    }
}

void SeekTo(QIODevice& device, qint64 offset)
{
    if (device.seek(offset))
        return;
    const QString path = DevicePath(device);
    throw WriteError(path.isEmpty()
                         ? QStringLiteral("The export file could not be positioned at offset %1.").arg(offset)
                         : QStringLiteral("The export file %1 could not be positioned at offset %2: %3")
                               .arg(path)
                               .arg(offset)
                               .arg(device.errorString()));
}

void WriteByte(QIODevice& device, uint8_t value)
{
    WriteBytes(device, QByteArray(1, static_cast<char>(value)));
}

void WriteInt32(QIODevice& device, int32_t value)
{
    char bytes[4];
    qToLittleEndian<int32_t>(value, bytes);
    WriteBytes(device, QByteArray(bytes, sizeof bytes));
}

void ShortText(QIODevice& device, const QString& text)
{
    WriteLengthPrefixed(device, ToAnsi(text), true);
}

void LongText(QIODevice& device, const QString& text)
{
    WriteLengthPrefixed(device, ToAnsi(text), false);
}

qsizetype CutLongText(QIODevice& device, const QString& text)
{
    // The size returned is the one before the cut: a text of 40000 characters writes 32767 and
    // returns 40000.
    const QByteArray bytes = ToAnsi(text);
    WriteLengthPrefixed(device, bytes.left(kLongTextMax), false);
    return bytes.size();
}

void FixedText(QIODevice& device, const QString& text, int width)
{
    WriteBytes(device, ToAnsi(PadText(text, width)));
}

void DateText(QIODevice& device, const QDateTime& date)
{
    LongText(device, DateTextValue(date));
}

void BodyText(QIODevice& device, const QString& text)
{
    WriteLengthPrefixed(device, BodyTextValue(text), false);
}

QString PadText(const QString& text, int width)
{
    // A width of zero or less gives the empty text, for which WriteBytes writes nothing.
    if (width <= 0)
        return {};
    // The last argument makes it cut as well as pad: at width 5, "ab" gets three spaces and
    // "abcdefg" becomes "abcde".
    return text.leftJustified(width, QLatin1Char(' '), true);
}

QString DateTextValue(const QDateTime& date)
{
    // Four digits of year: anything else would not give the 16 characters the field holds.
    if (!date.isValid())
        return {};
    const QDate day = date.date();
    if (day.year() < 1 || day.year() > 9999)
        return {};
    // ASCII digits, whatever the user's locale: "dd/MM/yyyy hh:mm" written out here, since the
    // locale's formatter cost more than the rest of a mail's record.
    const QTime time = date.time();
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", day.day(), day.month(), day.year(), time.hour(),
                  time.minute());
    const QString value = QString::fromLatin1(text);
    // Four digits in a row occur only in the year, so this matches the year 4501 and no day or
    // time.
    return value.contains(QLatin1String("4501")) ? QString() : value;
}

QByteArray BodyTextValue(const QString& text)
{
    // One character more than is kept tells whether the text is longer.
    QByteArray bytes = ToAnsi(text, kBodyTextKeep + 1);
    // A text of exactly 32500 bytes stays whole. A longer one ends up as 32500 plus the marker's
    // 29, 32529 bytes, which is under the 32767 that BodyText's prefix can hold.
    if (bytes.size() > kBodyTextKeep) {
        bytes.truncate(kBodyTextKeep);
        bytes += kTruncatedMarker;
    }
    return bytes;
}

}  // namespace tw
