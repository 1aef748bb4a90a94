#pragma once

// The text and number encodings of the export file. Every writer of the file (the fixed parts
// and the six record writers) writes through these functions, straight into the open file.
//
// Text is Windows-1252, one byte per character (ToAnsi: a character the code page lacks becomes
// "?"); a length prefix counts the bytes after that conversion. Nothing is terminated.
//
// Failure: every writing function throws WriteError when the device refuses a byte or when a
// text is longer than its encoding holds. Description() is a sentence fit to be shown after a
// writer's prefix ("Error in note item: " + description). After a failure the device may hold a
// part of the value.

#include "common/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace tw {

class WriteError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// Limits of the length-prefixed encodings, in bytes after conversion.
inline constexpr int kShortTextMax = 255;
inline constexpr int kLongTextMax = 32767;
// BodyText keeps this many bytes of a longer text and appends kTruncatedMarker.
inline constexpr int kBodyTextKeep = 32500;
inline constexpr char kTruncatedMarker[] = "...<truncated by Tidewell>...";

// Raw pieces: the bytes as given; one byte; a signed little-endian 32-bit number. A device that
// is a file names its path in the failure's description.
void WriteBytes(QIODevice& device, const QByteArray& bytes);
void WriteByte(QIODevice& device, uint8_t value);
void WriteInt32(QIODevice& device, int32_t value);

// Moves the write position; throws WriteError, naming the file where the device is one.
void SeekTo(QIODevice& device, qint64 offset);

// ShortText: 1-byte length (0..255), then the characters.
void ShortText(QIODevice& device, const QString& text);
// LongText: 2-byte signed length (0..32767), then the characters.
void LongText(QIODevice& device, const QString& text);
// LongText of the text's first 32767 characters, cut to what the field holds rather than
// failing. Gives the text's length in characters, so that the caller can tell a cut one.
qsizetype CutLongText(QIODevice& device, const QString& text);
// FixedText of width N: PadText(text, N), exactly N bytes, no length.
void FixedText(QIODevice& device, const QString& text, int width);
// DateText: DateTextValue(date) as LongText (2 or 18 bytes).
void DateText(QIODevice& device, const QDateTime& date);
// BodyText: BodyTextValue(text) as LongText; never over the LongText limit.
void BodyText(QIODevice& device, const QString& text);

// The text padded on the right with spaces to the width, then cut to its first width characters.
QString PadText(const QString& text, int width);
// "dd/mm/yyyy hh:mm" (24-hour clock), or the empty text when that contains "4501" (the date
// field without a date), the date is not valid, or its year is not one of four digits.
QString DateTextValue(const QDateTime& date);
// The text in the code page, cut to kBodyTextKeep bytes plus kTruncatedMarker when longer.
QByteArray BodyTextValue(const QString& text);

}  // namespace tw
