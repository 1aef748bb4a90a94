#include "common/FileNames.h"

#include <QTextCodec>
#include <mutex>

namespace tw {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte (0x80..0xFF)

bool IsEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when none starts there.
int ValidSequence(const unsigned char* in, int length, int at, char32_t& code)
{
    const unsigned char lead = in[at];
    int size = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + size > length)
        return 0;
    for (int i = 1; i < size; ++i) {
        if (!IsContinuation(in[at + i]))
            return 0;
        code = (code << 6) | (in[at + i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return size;
}

// UTF-8 that keeps every byte: see FileNames.h. Every conversion is of whole text, also one
// with a state (Qt asks with one whether a name decodes, and the answer must be yes): a stream
// cut inside a character gets the bytes of both parts as escapes, which encode back to them.
class WholeNamesCodec final : public QTextCodec {
public:
    QByteArray name() const override { return "UTF-8 (file names kept whole)"; }
    int mibEnum() const override { return kMib; }

protected:
    QString convertToUnicode(const char* chars, int length, ConverterState*) const override
    {
        // Valid UTF-8 (nearly every name) decodes the fast way; what it cannot decode shows as
        // U+FFFD, and then (or for a real U+FFFD) byte by byte. The fast way drops a leading
        // byte order mark, which is part of a name.
        const auto* in = reinterpret_cast<const unsigned char*>(chars);
        const bool mark = length >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
        if (!mark) {
            QString fast = QString::fromUtf8(chars, length);
            if (!fast.contains(QChar::ReplacementCharacter))
                return fast;
        }
        QString text;
        text.reserve(length);
        for (int at = 0; at < length;) {
            char32_t code = in[at];
            const int step = code < 0x80 ? 1 : ValidSequence(in, length, at, code);
            if (step == 0) {
                text += QChar(static_cast<char16_t>(kEscapeBase + in[at]));
                ++at;
                continue;
            }
            if (code < 0x10000)
                text += QChar(static_cast<char16_t>(code));
            else
                text += QString::fromUcs4(&code, 1);
            at += step;
        }
        return text;
    }

    QByteArray convertFromUnicode(const QChar* unicode, int length, ConverterState*) const override
    {
        return FileNameBytes(QString(unicode, length));
    }

private:
    static constexpr int kMib = 0x5457;  // any number no codec of Qt's uses
};

}  // namespace

void KeepFileNamesWhole()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QTextCodec* locale = QTextCodec::codecForLocale();
        if (locale && locale->mibEnum() == 106)  // UTF-8
            QTextCodec::setCodecForLocale(new WholeNamesCodec);  // Qt owns its codecs
    });
}

QByteArray FileNameBytes(const QString& fileName)
{
    QByteArray bytes;
    int run = 0;  // start of the text since the last escape
    for (int i = 0; i < fileName.size(); ++i) {
        const bool pairEnd = i > 0 && fileName.at(i - 1).isHighSurrogate();
        if (IsEscape(fileName.at(i).unicode()) && !pairEnd) {
            bytes += fileName.mid(run, i - run).toUtf8();
            bytes += static_cast<char>(fileName.at(i).unicode() - kEscapeBase);
            run = i + 1;
        }
    }
    return bytes + fileName.mid(run).toUtf8();
}

QString ShownName(const QString& fileName)
{
    QString shown = fileName;
    for (int i = 0; i < shown.size(); ++i) {
        const bool pairEnd = i > 0 && shown.at(i - 1).isHighSurrogate();
        if (IsEscape(shown.at(i).unicode()) && !pairEnd)
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

}  // namespace tw
