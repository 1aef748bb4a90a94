#include "sources/formats/Guards.h"

#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::pimdir {

namespace {

struct Line {
    const char* text;
    qsizetype length;  // without the line end
    qsizetype next;    // offset of the following line
};

// Where the byte first stands from `pos` on, or -1: memchr, not a loop over every byte.
qsizetype Find(const QByteArray& data, char byte, qsizetype pos = 0)
{
    if (pos >= data.size())
        return -1;
    const auto* at = static_cast<const char*>(std::memchr(data.constData() + pos, byte, static_cast<size_t>(data.size() - pos)));
    return at == nullptr ? -1 : at - data.constData();
}

Line LineAt(const QByteArray& data, qsizetype pos)
{
    qsizetype end = Find(data, '\n', pos);
    const qsizetype next = end < 0 ? data.size() : end + 1;
    if (end < 0)
        end = data.size();
    qsizetype length = end - pos;
    if (length > 0 && data.at(pos + length - 1) == '\r')
        --length;
    return {data.constData() + pos, length, next};
}

bool StartsWithNoCase(const Line& line, const char* prefix)
{
    const auto n = static_cast<qsizetype>(qstrlen(prefix));
    return line.length >= n && qstrnicmp(line.text, prefix, static_cast<uint>(n)) == 0;
}

// The boundary parameter of a Content-Type value, or none.
QByteArray BoundaryOf(const QByteArray& value)
{
    const QByteArray lower = value.toLower();
    const qsizetype at = lower.indexOf("boundary=");
    if (at < 0)
        return {};
    qsizetype begin = at + 9;
    if (begin < value.size() && value.at(begin) == '"') {
        ++begin;
        const qsizetype end = value.indexOf('"', begin);
        return value.mid(begin, end < 0 ? -1 : end - begin);
    }
    qsizetype end = begin;
    while (end < value.size() && value.at(end) != ';' && value.at(end) != ' ' && value.at(end) != '\t')
        ++end;
    return value.mid(begin, end - begin);
}

// A Content-Type header with its continuation lines, cut at a sane length.
QByteArray ContentTypeValue(const QByteArray& data, const Line& line)
{
    constexpr qsizetype kMaxValue = 4096;
    QByteArray value(line.text + 13, line.length - 13);
    qsizetype pos = line.next;
    while (pos < data.size() && (data.at(pos) == ' ' || data.at(pos) == '\t') && value.size() < kMaxValue) {
        const Line more = LineAt(data, pos);
        value.append(' ').append(more.text, more.length);
        pos = more.next;
    }
    return value.left(kMaxValue);
}

}  // namespace

qsizetype FindBytes(const QByteArray& data, const char* needle, qsizetype from)
{
    if (from < 0 || from > data.size())
        return -1;
    const auto* at = static_cast<const char*>(
        memmem(data.constData() + from, static_cast<size_t>(data.size() - from), needle, std::strlen(needle)));
    return at == nullptr ? -1 : at - data.constData();
}

bool ContainsNoCase(const QByteArray& data, const char* needle)
{
    const size_t n = std::strlen(needle);
    Q_ASSERT(std::all_of(needle, needle + n, [](char c) { return c >= 'a' && c <= 'z'; }));
    // Setting bit 0x20 makes an upper-case letter lower case and leaves a lower-case one; no
    // other byte becomes a letter. The data is lowered a piece at a time and searched with
    // memmem, each piece overlapping the last by the needle's length less one.
    constexpr size_t kPiece = 4096;
    char lowered[kPiece];
    const auto* bytes = data.constData();
    const auto size = static_cast<size_t>(data.size());
    for (size_t at = 0; at < size && size - at >= n;) {
        const size_t length = std::min(kPiece, size - at);
        for (size_t i = 0; i < length; ++i)
            lowered[i] = static_cast<char>(bytes[at + i] | 0x20);
        if (memmem(lowered, length, needle, n) != nullptr)
            return true;
        if (at + length >= size)
            break;
        at += length - (n - 1);
    }
    return false;
}

namespace {

// `text` in upper case, as QByteArray::toUpper gives it, in `upper`'s own bytes. An ASCII name
// (every one the standards give) needs no new buffer.
void UpperCaseInto(std::string_view text, QByteArray& upper)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        upper = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toUpper();
        return;
    }
    upper.resize(static_cast<qsizetype>(text.size()));
    std::transform(text.begin(), text.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
}

}  // namespace

QByteArray KeepContentLines(const QByteArray& text,
                            const std::function<bool(const QByteArray& name, const QByteArray& value)>& keep)
{
    QByteArray kept;
    kept.reserve(text.size());
    // Neither the name nor the value is copied for each line: the name is put in upper case in
    // one buffer, and the value is the text's own bytes, which outlive the call to `keep`.
    QByteArray upper;
    for (qsizetype pos = 0; pos < text.size();) {
        const Line first = LineAt(text, pos);
        qsizetype next = first.next;
        while (next < text.size() && (text.at(next) == ' ' || text.at(next) == '\t'))
            next = LineAt(text, next).next;
        const std::string_view line(first.text, static_cast<size_t>(first.length));
        const size_t colon = line.find(':');
        const std::string_view head = line.substr(0, colon);
        std::string_view name = head.substr(0, head.find(';'));
        if (const size_t dot = name.find('.'); dot != std::string_view::npos)
            name.remove_prefix(dot + 1);
        const QByteArray value = colon == std::string_view::npos
            ? QByteArray()
            : QByteArray::fromRawData(first.text + colon + 1, static_cast<qsizetype>(line.size() - colon - 1));
        UpperCaseInto(name, upper);
        if (keep(upper, value))
            kept.append(text.constData() + pos, next - pos);
        pos = next;
    }
    return kept;
}

QByteArray NormaliseLineEnds(const QByteArray& data)
{
    if (Find(data, '\r') < 0)
        return data;
    // CRLF to LF as the mail parser turns them; done here so that deciding a folder's kind and
    // reading a note need not load the mail reader's library.
    QByteArray lf = data;
    lf.replace("\r\n", "\n");
    // A CR that ends a line without LF (old Mac files) or the whole file.
    if (Find(lf, '\r') >= 0)
        lf.replace('\r', '\n');
    return lf;
}

MimeShape MeasureMime(const QByteArray& mail)
{
    MimeShape shape;
    std::vector<QByteArray> open;  // boundaries of the open multiparts; empty: an enclosed message
    for (qsizetype pos = 0; pos < mail.size();) {
        // Only a boundary line ("--") or a Content-Type line counts; any other is passed over
        // by its line end alone.
        const char first = mail.at(pos);
        if (first != '-' && first != 'c' && first != 'C') {
            const qsizetype end = Find(mail, '\n', pos);
            pos = end < 0 ? mail.size() : end + 1;
            continue;
        }
        const Line line = LineAt(mail, pos);
        pos = line.next;
        if (line.length >= 2 && line.text[0] == '-' && line.text[1] == '-') {
            for (size_t k = open.size(); k-- > 0;) {
                const QByteArray& boundary = open[k];
                const qsizetype n = boundary.size();
                if (n == 0 || line.length < 2 + n || memcmp(line.text + 2, boundary.constData(), static_cast<size_t>(n)) != 0)
                    continue;
                const bool closing = line.length >= 4 + n && line.text[2 + n] == '-' && line.text[3 + n] == '-';
                open.resize(closing ? k : k + 1);
                ++shape.parts;
                break;
            }
        } else if (StartsWithNoCase(line, "content-type:")) {
            const QByteArray value = ContentTypeValue(mail, line);
            const QByteArray lower = value.toLower();
            if (lower.contains("multipart/"))
                open.push_back(BoundaryOf(value));
            else if (lower.contains("message/rfc822"))
                open.emplace_back();
            shape.depth = std::max(shape.depth, static_cast<int>(open.size()));
        }
        if (!WithinMimeLimits(shape))
            break;
    }
    return shape;
}

QString OversizeMailNote()
{
    return QStringLiteral("the mail is larger than %1 MB; only its header was read.").arg(kMaxMailBytes / (1024 * 1024));
}

QString MimeLimitsNote()
{
    return QStringLiteral("the mail's parts nest deeper than %1 levels or number more than %2; only its header was read.")
        .arg(kMaxMimeDepth)
        .arg(kMaxMimeParts);
}

QString HtmlLimitsNote()
{
    return QStringLiteral("the mail's HTML text is too large or nests too deep; only its first part was read.");
}

bool WithinMimeLimits(const MimeShape& shape)
{
    return shape.depth <= kMaxMimeDepth && shape.parts <= kMaxMimeParts;
}

QByteArray MailHeaderBlock(const QByteArray& mail)
{
    if (mail.startsWith('\n'))
        return "\n";
    const qsizetype end = FindBytes(mail, "\n\n");
    return end < 0 ? mail : mail.left(end + 2);
}

QByteArray CutAfterLastCard(const QByteArray& vcard)
{
    const qsizetype end = vcard.toUpper().lastIndexOf("END:VCARD");
    if (end < 0)
        return {};
    const qsizetype lineEnd = vcard.indexOf('\n', end);
    return lineEnd < 0 ? vcard : vcard.left(lineEnd + 1);
}

QByteArray PrepareVCard(const QByteArray& vcard)
{
    QByteArray cards = CutAfterLastCard(CloseVCardSoftBreaks(vcard));
    if (!cards.isEmpty())
        cards += "\r\nX-TW-STOP:1\r\nEND:VCARD\r\n";
    return cards;
}

namespace {

// Lines folded at 75 octets joined again; a name of 80 characters is often split.
QByteArray Unfold(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r' && i + 2 < text.size() && text.at(i + 1) == '\n' && (text.at(i + 2) == ' ' || text.at(i + 2) == '\t')) {
            i += 2;
            continue;
        }
        if (c == '\n' && i + 1 < text.size() && (text.at(i + 1) == ' ' || text.at(i + 1) == '\t')) {
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

QByteArray MatchEscapedTimeZoneIds(const QByteArray& ics)
{
    if (FindBytes(ics, "\\,") < 0)
        return ics;
    QByteArray text = Unfold(ics);
    // The escaped names of the zones the text defines, by their plain form.
    std::vector<std::pair<QByteArray, QByteArray>> names;
    for (qsizetype pos = 0; pos < text.size();) {
        const Line line = LineAt(text, pos);
        pos = line.next;
        if (StartsWithNoCase(line, "TZID:")) {
            const QByteArray escaped = QByteArray(line.text + 5, line.length - 5).trimmed();
            if (escaped.contains("\\,"))
                names.emplace_back(QByteArray(escaped).replace("\\,", ","), escaped);
        }
    }
    if (names.empty())
        return ics;
    // Longest first, so that a name that begins another is not taken for it.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QByteArray out;
    out.reserve(text.size() + 64);
    qsizetype done = 0;
    const QByteArray upper = text.toUpper();
    for (qsizetype at = upper.indexOf(";TZID="); at >= 0; at = upper.indexOf(";TZID=", at + 1)) {
        const qsizetype valueAt = at + 6;
        const bool quoted = valueAt < text.size() && text.at(valueAt) == '"';
        const qsizetype nameAt = valueAt + (quoted ? 1 : 0);
        for (const auto& [plain, escaped] : names) {
            if (text.mid(nameAt, plain.size()) != plain)
                continue;
            qsizetype end = nameAt + plain.size();
            if (quoted) {
                if (end >= text.size() || text.at(end) != '"')
                    continue;
                ++end;
            }
            out += text.mid(done, valueAt - done);
            out += '"' + escaped + '"';
            done = end;
            break;
        }
    }
    out += text.mid(done);
    return out;
}

namespace {

// The zone a libical name ends with: its longest ending of whole parts that the database knows.
QByteArray ZoneAtEnd(const QByteArray& id)
{
    for (qsizetype slash = id.indexOf('/'); slash >= 0 && slash + 1 < id.size(); slash = id.indexOf('/', slash + 1)) {
        const QByteArray tail = id.mid(slash + 1);
        if (QTimeZone::isTimeZoneIdAvailable(tail))
            return tail;
    }
    return {};
}

// The logical line (folded lines joined) that begins at `pos`, and where the next one begins.
QByteArray LogicalLine(const QByteArray& text, qsizetype pos, qsizetype& next)
{
    QByteArray line;
    do {
        const Line part = LineAt(text, pos);
        const qsizetype skip = line.isEmpty() ? 0 : 1;  // a continuation's leading blank
        line += QByteArray(part.text + skip, static_cast<int>(std::max<qsizetype>(part.length - skip, 0)));
        pos = part.next;
    } while (pos < text.size() && (text.at(pos) == ' ' || text.at(pos) == '\t'));
    next = pos;
    return line;
}

// Where the first line from `from` on that begins with `name` followed by ':' or ';' starts, or -1.
qsizetype FindProperty(const QByteArray& text, const char* name, qsizetype from)
{
    const auto n = static_cast<qsizetype>(qstrlen(name));
    for (qsizetype pos = from; pos < text.size();) {
        const Line line = LineAt(text, pos);
        if (line.length > n && qstrnicmp(line.text, name, static_cast<uint>(n)) == 0 && (line.text[n] == ':' || line.text[n] == ';'))
            return pos;
        pos = line.next;
    }
    return -1;
}

}  // namespace

QByteArray NameGlobalTimeZoneIds(const QByteArray& ics)
{
    if (FindBytes(ics, "TZID=/") < 0 && FindBytes(ics, "TZID=\"/") < 0 && FindBytes(ics, "TZID:/") < 0 && FindBytes(ics, ".net/") < 0
        && FindBytes(ics, ".org/") < 0)
        return ics;
    const QByteArray text = Unfold(ics);
    const QByteArray upper = text.toUpper();
    QByteArray out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (qsizetype at = upper.indexOf("TZID"); at >= 0; at = upper.indexOf("TZID", at + 4)) {
        qsizetype begin = at + 4;
        if (begin >= text.size() || (text.at(begin) != '=' && text.at(begin) != ':'))
            continue;
        ++begin;
        const bool quoted = begin < text.size() && text.at(begin) == '"';
        if (quoted)
            ++begin;
        if (begin >= text.size() || text.at(begin) != '/')
            continue;
        qsizetype end = begin;
        while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n' && text.at(end) != '"'
               && (quoted || (text.at(end) != ':' && text.at(end) != ';')))
            ++end;
        const QByteArray zone = ZoneAtEnd(text.mid(begin, end - begin));
        if (zone.isEmpty())
            continue;
        out += text.mid(done, begin - done);
        out += zone;
        done = end;
    }
    if (done == 0)
        return ics;
    out += text.mid(done);
    return out;
}

QByteArray EndAtMidnightOfDate(const QByteArray& ics)
{
    const qsizetype event = FindBytes(ics, "BEGIN:VEVENT");
    if (event < 0)
        return ics;
    const qsizetype endAt = FindProperty(ics, "DTEND", event);
    const qsizetype startAt = FindProperty(ics, "DTSTART", event);
    if (endAt < 0 || startAt < 0)
        return ics;
    qsizetype afterEnd = 0;
    qsizetype afterStart = 0;
    const QByteArray end = LogicalLine(ics, endAt, afterEnd);
    const QByteArray start = LogicalLine(ics, startAt, afterStart);
    const qsizetype endColon = end.lastIndexOf(':');
    const qsizetype startColon = start.lastIndexOf(':');
    const QByteArray day = end.mid(endColon + 1).trimmed();
    const QByteArray startValue = start.mid(startColon + 1).trimmed();
    if (day.size() != 8 || !std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; })
        || !startValue.contains('T'))
        return ics;
    // The start's parameters (its TZID) without its VALUE; the name stays the end's.
    QByteArray parameters;
    for (const QByteArray& parameter : start.left(startColon).split(';').mid(1)) {
        if (!parameter.toUpper().startsWith("VALUE="))
            parameters += ';' + parameter;
    }
    QByteArray line = "DTEND" + parameters + ':' + day + "T000000" + (startValue.endsWith('Z') ? "Z" : "") + "\r\n";
    QByteArray out = ics;
    return out.replace(endAt, afterEnd - endAt, line);
}

QByteArray CloseVCardSoftBreaks(const QByteArray& vcard)
{
    if (FindBytes(vcard, "=\n") < 0 && FindBytes(vcard, "=\r\n") < 0 && !vcard.endsWith('='))
        return vcard;
    QByteArray out;
    out.reserve(vcard.size());
    bool continuing = false;  // the previous line was a soft break of a quoted-printable value
    bool quoted = false;      // the current property is quoted-printable
    for (qsizetype pos = 0; pos < vcard.size();) {
        const Line line = LineAt(vcard, pos);
        const QByteArray ending = vcard.mid(pos + line.length, line.next - pos - line.length);
        pos = line.next;
        QByteArray text(line.text, line.length);
        if (!continuing) {
            const qsizetype colon = text.indexOf(':');
            quoted = colon > 0 && text.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        }
        qsizetype end = text.size();
        while (end > 0 && (text.at(end - 1) == ' ' || text.at(end - 1) == '\t'))
            --end;
        continuing = quoted && end > 0 && text.at(end - 1) == '=';
        if (continuing) {
            const Line next = pos < vcard.size() ? LineAt(vcard, pos) : Line{nullptr, 0, pos};
            if (next.text == nullptr || StartsWithNoCase(next, "END:VCARD") || StartsWithNoCase(next, "BEGIN:VCARD")) {
                text.truncate(end - 1);
                continuing = false;
            }
        }
        out += text;
        out += ending;
    }
    return out;
}

}  // namespace tw::pimdir
