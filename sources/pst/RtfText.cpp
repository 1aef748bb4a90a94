/*
 * Turns RTF bytes into plain text in one pass, without building a document tree. Read keeps a
 * stack of Group states, copied at each opening brace and dropped at the closing one, and hands
 * characters to Byte or Char, which ask Emits whether the current group's content counts. Code
 * page bytes wait in pending_ until Flush decodes them, while Unicode characters go straight to
 * text_. RtfToText must call Read before WrapsHtml, whose answer decides whether the result goes
 * on through HtmlToText.
 */
#include "sources/pst/RtfText.h"

#include "sources/shared/HtmlText.h"

#include <QTextCodec>
#include <algorithm>
#include <vector>

namespace tw::pst {

namespace {

// Destinations whose content is not text: tables, metadata, pictures, field instructions.
bool IsIgnoredDestination(const QByteArray& word)
{
    // A listed word silences its group even without a leading \*; after \*, a word other than
    // htmltag or bin does so whether listed or not.
    static const char* const kIgnored[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "footer", "headerl",
        "headerr", "headerf", "footerl", "footerr", "footerf", "listtable", "listoverridetable",
        "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
        "datastore", "filetbl", "revtbl", "fldinst", "pntext", "pntxta", "pntxtb", "mhtmltag",
        "footnote", "annotation", "bkmkstart", "bkmkend", "userprops", "docvar", "xe", "tc", "nonshppict"};
    for (const char* ignored : kIgnored)
        if (word == ignored)
            return true;
    return false;
}

struct Group {
    bool skip = false;     // nothing in it is text
    bool htmlTag = false;  // \*\htmltag: the wrapped HTML's own source
    bool htmlRtf = false;  // \htmlrtf: RTF that only renders the HTML, not part of it
    int uc = 1;            // bytes that stand in for each \u character
};

class Reader {
public:
    explicit Reader(const QByteArray& rtf) : rtf_(rtf) {}

    QString Read()
    {
        std::vector<Group> groups{Group{}};
        const int size = rtf_.size();
        int i = 0;
        int skipBytes = 0;  // fallback bytes after a \u still to be passed over
        bool destinationNext = false;
        while (i < size) {
            const char c = rtf_[i];
            if (c == '{') {
                groups.push_back(groups.back());
                // The new group inherits skip, htmlRtf and uc, but htmlTag holds for the tagged
                // group alone.
                groups.back().htmlTag = false;
                destinationNext = false;
                skipBytes = 0;
                ++i;
                continue;
            }
            if (c == '}') {
                // The outermost state stays, so a surplus closing brace cannot leave groups empty
                // for groups.back().
                if (groups.size() > 1)
                    groups.pop_back();
                skipBytes = 0;
                ++i;
                continue;
            }
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            Group& group = groups.back();
            if (c != '\\') {
                if (skipBytes > 0)
                    --skipBytes;
                else
                    Byte(group, c);
                ++i;
                continue;
            }
            // A control symbol or word.
            if (i + 1 >= size)
                break;
            const char next = rtf_[i + 1];
            if (next == '\'') {
                // Both hex digits must be there: \'e9 passes on the byte 0xE9 and moves four
                // characters. A cut-off escape gives nothing and ends the loop.
                if (i + 3 < size) {
                    bool ok = false;
                    const int value = rtf_.mid(i + 2, 2).toInt(&ok, 16);
                    if (skipBytes > 0)
                        --skipBytes;
                    else if (ok)
                        Byte(group, static_cast<char>(value));
                }
                i += 4;
                continue;
            }
            if (!IsLetter(next)) {
                i += 2;
                if (next == '*') {
                    destinationNext = true;
                    continue;
                }
                if (skipBytes > 0) {
                    --skipBytes;
                    continue;
                }
                if (next == '\\' || next == '{' || next == '}')
                    Byte(group, next);
                else if (next == '~')
                    Byte(group, ' ');
                else if (next == '_')
                    Byte(group, '-');
                continue;
            }
            int end = i + 1;
            while (end < size && IsLetter(rtf_[end]))
                ++end;
            const QByteArray word = rtf_.mid(i + 1, end - i - 1);
            bool hasParam = false;
            long long param = 0;
            int p = end;
            if (p < size && (rtf_[p] == '-' || IsDigit(rtf_[p]))) {
                const bool negative = rtf_[p] == '-';
                if (negative)
                    ++p;
                while (p < size && IsDigit(rtf_[p])) {
                    // Further digits are passed over but no longer added, so param stays below
                    // 10^10 and cannot overflow.
                    if (param < 1000000000)
                        param = param * 10 + (rtf_[p] - '0');
                    ++p;
                    hasParam = true;
                }
                if (negative)
                    param = -param;
            }
            if (p < size && rtf_[p] == ' ')
                ++p;
            i = p;
            const bool destination = destinationNext;
            destinationNext = false;

            // The data is jumped over unread, since a brace or backslash byte in it would upset
            // the group stack. The count is compared with the bytes left before it is cast to int,
            // so the sum cannot overflow.
            if (word == "bin") {
                // Binary data of that many bytes; a count past the end ends the document.
                if (hasParam && param > 0)
                    i = param >= size - i ? size : i + static_cast<int>(param);
                continue;
            }
            if (word == "htmltag" && destination) {
                group.htmlTag = true;
                // Groups nested in this one lose htmlTag but inherit htmlRtf, so it is cleared for
                // their text to count too.
                group.htmlRtf = false;
                continue;
            }
            // In {\fonttbl{\f0 Arial;}} the inner group copies skip, so Arial is dropped; the last
            // brace brings back the outer state.
            if (destination || IsIgnoredDestination(word)) {
                // An unknown \* destination is skipped, as readers of RTF must.
                group.skip = true;
                continue;
            }
            ControlWord(group, word, hasParam, param, skipBytes);
        }
        Flush();
        return text_;
    }

    bool WrapsHtml() const { return fromHtml_; }

private:
    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // A skipped group gives nothing in either mode. In wrapped HTML, \htmlrtf content is left out
    // unless the group itself is an \*\htmltag.
    bool Emits(const Group& group) const
    {
        if (group.skip)
            return false;
        if (fromHtml_)
            return group.htmlTag || !group.htmlRtf;
        return true;
    }

    // Kept undecoded, as a character of a double-byte code page can arrive as two \'xx escapes
    // that must be decoded together.
    void Byte(const Group& group, char c)
    {
        if (Emits(group))
            pending_ += c;
    }

    void Char(const Group& group, QChar c)
    {
        if (!Emits(group))
            return;
        // Earlier bytes are decoded first, or they would land after this character.
        Flush();
        text_ += c;
    }

    void Flush()
    {
        if (pending_.isEmpty())
            return;
        QTextCodec* codec = QTextCodec::codecForName("windows-" + QByteArray::number(codePage_));
        if (codec == nullptr)
            codec = QTextCodec::codecForName("windows-1252");
        text_ += codec->toUnicode(pending_);
        pending_.clear();
    }

    void ControlWord(Group& group, const QByteArray& word, bool hasParam, long long param, int& skipBytes)
    {
        if (word == "fromhtml") {
            fromHtml_ = !hasParam || param != 0;
        } else if (word == "htmlrtf") {
            group.htmlRtf = !hasParam || param != 0;
        } else if (word == "ansicpg" && hasParam) {
            // Bytes gathered so far belong to the former code page.
            Flush();
            codePage_ = static_cast<int>(std::clamp(param, 0LL, 65535LL));
        } else if (word == "uc" && hasParam) {
            group.uc = static_cast<int>(std::max(0LL, std::min(param, 16LL)));
        } else if (word == "u" && hasParam) {
            long long code = param < 0 ? param + 65536 : param;
            if (code >= 0 && code <= 0xFFFF)
                Char(group, QChar(static_cast<char16_t>(code)));
            skipBytes = group.uc;
        } else if (word == "par" || word == "line" || word == "row") {
            // A table row A\cell B\cell\row becomes A, tab, B, tab, line end.
            Char(group, QLatin1Char('\n'));
        } else if (word == "tab" || word == "cell") {
            Char(group, QLatin1Char('\t'));
        } else if (word == "emdash") {
            Char(group, QChar(0x2014));
        } else if (word == "endash") {
            Char(group, QChar(0x2013));
        } else if (word == "lquote") {
            Char(group, QChar(0x2018));
        } else if (word == "rquote") {
            Char(group, QChar(0x2019));
        } else if (word == "ldblquote") {
            Char(group, QChar(0x201C));
        } else if (word == "rdblquote") {
            Char(group, QChar(0x201D));
        } else if (word == "bullet") {
            Char(group, QChar(0x2022));
        }
    }

    // Only a reference: the caller's bytes must outlive the Reader.
    const QByteArray& rtf_;
    QString text_;
    QByteArray pending_;
    int codePage_ = 1252;
    bool fromHtml_ = false;
};

}  // namespace

QString RtfToText(const QByteArray& rtf)
{
    Reader reader(rtf);
    QString text = reader.Read();
    if (reader.WrapsHtml())
        return outlook::HtmlToText(text);
    // Raw line breaks were dropped in Read, so a CR LF here comes from escapes such as \'0d\'0a.
    // It is folded first so that the loop below removes trailing ones too.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

}  // namespace tw::pst
