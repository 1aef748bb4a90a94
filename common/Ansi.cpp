#include "Ansi.h"

#include <algorithm>
#include <array>

namespace tw {

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the five undefined slots. Written out here because
// the codecs at hand turn a character outside the code page (or a surrogate pair) into a varying
// number of bytes, and the file's length prefixes need exactly one byte per character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char AnsiByte(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<char>(code);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] != 0 && kHigh[i] == code)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

QByteArray ToAnsi(const QString& text, qsizetype limit)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    // One byte per UTF-16 unit at most (a surrogate pair gives one); written in place, since
    // appending byte by byte cost more than the rest of a record.
    QByteArray bytes(static_cast<int>(std::min(size, std::max<qsizetype>(limit, 0))), Qt::Uninitialized);
    char* out = bytes.data();
    char* const end = out + bytes.size();
    qsizetype i = 0;
    while (out != end) {
        // Most text is ASCII: copied sixteen units at a time while a block holds nothing else
        // (both loops of a block are vectorised), then unit by unit.
        const qsizetype run = std::min<qsizetype>(size - i, end - out);
        qsizetype k = 0;
        constexpr qsizetype kBlock = 16;
        while (k + kBlock <= run) {
            const char16_t* from = data + i + k;
            char16_t any = 0;
            for (qsizetype j = 0; j < kBlock; ++j)
                any |= from[j];
            if (any >= 0x80)
                break;
            for (qsizetype j = 0; j < kBlock; ++j)
                out[k + j] = static_cast<char>(from[j]);
            k += kBlock;
        }
        while (k < run && data[i + k] < 0x80) {
            out[k] = static_cast<char>(data[i + k]);
            ++k;
        }
        out += k;
        i += k;
        if (out == end || i == size)
            break;
        const char16_t unit = data[i++];
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i < size && QChar::isLowSurrogate(data[i]))
            code = QChar::surrogateToUcs4(unit, data[i++]);
        *out++ = AnsiByte(code);
    }
    bytes.truncate(static_cast<int>(out - bytes.data()));
    return bytes;
}

QString FromAnsi(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = (u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] != 0) ? QChar(kHigh[u - 0x80]) : QChar(static_cast<char16_t>(u));
    }
    return text;
}

}  // namespace tw
