#include "sources/formats/EntryScan.h"

#include "outlook/Outlook.h"

#include <QBuffer>
#include <QTimeZone>
#include <map>
#include <array>
#include <algorithm>
#include <cstring>
#include <optional>

namespace tw::pimdir {

namespace {

// Only the start of a line decides what it is: a BEGIN: or END: line within 64 bytes, an mbox
// separator (with a long address) within 512.
constexpr qsizetype kLineHead = 64;
constexpr qsizetype kSeparatorHead = 512;
// The device is read in pieces of this size, or of what it has left, when that is less: most
// cards and calendar entries are files of a few kilobytes, and a piece of the full size for
// each would leave the memory of a large folder's scan scattered in pieces of that size.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kLeastChunk = 4 * 1024;

// The start of a line, without its line end, pointing into the reader's buffer: valid until the
// next line is read.
struct LineHead {
    const char* data = nullptr;
    qsizetype size = 0;
    QByteArray Bytes() const { return QByteArray(data, static_cast<int>(size)); }
};

struct Line {
    qint64 offset = 0;  // of its first byte
    qint64 end = 0;     // after its line end
    LineHead head;      // its first bytes, without the line end
    bool ended = true;  // it has a line end: the device did not stop within it
};

// Reads the device line by line in large pieces, finding line ends with memchr and keeping only
// the start of each line, so that a line of megabytes (a photo in a card) costs no memory and a
// file of many short lines no call per line.
class LineReader {
public:
    explicit LineReader(QIODevice& device, qsizetype head = kLineHead) : device_(device), head_(head), start_(device.pos()) {}

    bool Next(Line& line)
    {
        if (pos_ == buffer_.size() && !Fill(pos_))
            return false;
        qsizetype begin = pos_;  // the line's start in the buffer
        line.offset = start_ + begin;
        for (;;) {
            const char* from = buffer_.constData() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(buffer_.size() - pos_)));
            if (newline != nullptr) {
                const qsizetype contentEnd = newline - buffer_.constData();
                pos_ = contentEnd + 1;
                line.ended = true;
                return Finish(line, buffer_.constData() + begin, contentEnd - begin);
            }
            if (buffer_.size() - begin > head_)
                return SkipLongLine(line, begin);
            pos_ = buffer_.size();
            const bool more = Fill(begin);  // the line moves to the buffer's front
            begin = 0;
            if (!more) {  // the last line, without a line end
                line.ended = false;
                return Finish(line, buffer_.constData(), buffer_.size());
            }
        }
    }

private:
    // Drops the buffer before `keep` and reads the next piece after the rest.
    bool Fill(qsizetype keep)
    {
        if (keep > 0) {
            buffer_.remove(0, static_cast<int>(keep));
            start_ += keep;
            pos_ -= keep;
        }
        if (eof_)
            return false;
        const qsizetype had = buffer_.size();
        const qint64 piece = PieceSize();
        buffer_.resize(static_cast<int>(had + piece));
        const qint64 got = device_.read(buffer_.data() + had, piece);
        buffer_.resize(static_cast<int>(had + std::max<qint64>(got, 0)));
        eof_ = got <= 0;
        return !eof_;
    }

    // One more byte than the device has left, so that the read finds its end; a device that
    // cannot tell, or has grown, is read on.
    qint64 PieceSize() const
    {
        if (device_.isSequential())
            return kChunk;
        return std::clamp(device_.size() - device_.pos() + 1, kLeastChunk, kChunk);
    }

    // A line longer than its head: the head is kept aside, the rest read and dropped up to the
    // line's end.
    bool SkipLongLine(Line& line, qsizetype begin)
    {
        long_ = QByteArray(buffer_.constData() + begin, static_cast<int>(head_));
        pos_ = begin + head_;
        line.ended = false;
        for (;;) {
            const char* from = buffer_.constData() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(buffer_.size() - pos_)));
            if (newline != nullptr) {
                pos_ = newline - buffer_.constData() + 1;
                line.ended = true;
                break;
            }
            pos_ = buffer_.size();
            if (!Fill(pos_))
                break;
        }
        return Finish(line, long_.constData(), long_.size());
    }

    bool Finish(Line& line, const char* text, qsizetype size)
    {
        line.end = start_ + pos_;
        size = std::min(size, head_);
        while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r'))
            --size;
        if (first_) {
            first_ = false;
            if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
                text += 3;
                size -= 3;
                line.offset += 3;
            }
        }
        line.head = {text, size};
        return true;
    }

    QIODevice& device_;
    qsizetype head_;
    QByteArray buffer_;  // the device from start_ on
    qint64 start_ = 0;   // the device's position at the buffer's first byte
    qsizetype pos_ = 0;  // where the next line begins in the buffer
    bool eof_ = false;
    bool first_ = true;
    QByteArray long_;  // the head of the last long line
};

bool StartsWithNoCase(const LineHead& text, const char* prefix)
{
    const auto n = static_cast<qsizetype>(std::strlen(prefix));
    return text.size >= n && qstrnicmp(text.data, prefix, static_cast<uint>(n)) == 0;
}

// The line's text after its first `skip` bytes, without blanks around it.
QByteArray ValueAfter(const LineHead& head, qsizetype skip)
{
    return QByteArray(head.data + skip, static_cast<int>(head.size - skip)).trimmed();
}

// The component a BEGIN: or END: line names, upper-cased; empty for any other line.
QByteArray ComponentOf(const LineHead& head, const char* keyword)
{
    if (!StartsWithNoCase(head, keyword))
        return {};
    return ValueAfter(head, static_cast<qsizetype>(std::strlen(keyword))).toUpper();
}

std::optional<ItemKind> EntryKind(const QByteArray& component)
{
    if (component == "VEVENT")
        return ItemKind::Appointment;
    if (component == "VTODO")
        return ItemKind::Task;
    if (component == "VJOURNAL")
        return ItemKind::Journal;
    return std::nullopt;
}

class CalendarScanner {
public:
    CalendarScanner(CalendarBlocks& blocks, const std::function<void(const CalendarEntry&)>& take)
        : blocks_(blocks), take_(take)
    {
    }

    void Take(const Line& line)
    {
        const QByteArray begins = ComponentOf(line.head, "BEGIN:");
        const QByteArray ends = ComponentOf(line.head, "END:");
        // A line cut off by the file's end, or an END: line of no component begun (a calendar
        // end such as "END:VCALEND"), is no part of the calendar's context.
        if (!line.ended || (inCalendar_ && depth_ == 0 && !ends.isEmpty() && ends != "VCALENDAR"))
            damaged_ = line.offset;
        if (depth_ > 0) {
            if (!begins.isEmpty())
                ++depth_;
            else if (!ends.isEmpty() && --depth_ == 0)
                EndComponent(line.end);
            else if (depth_ == 1 && timeZone_ && StartsWithNoCase(line.head, "TZID:"))
                zoneId_ = ValueAfter(line.head, 5);
            return;
        }
        if (!inCalendar_) {
            if (begins == "VCALENDAR") {
                bare_ = -1;
                NewBlock();
                inCalendar_ = true;
                runStart_ = line.end;
            } else if (!begins.isEmpty()) {
                if (bare_ < 0) {
                    bare_ = static_cast<int64_t>(blocks_.blocks.size());
                    NewBlock();
                }
                BeginComponent(line, begins);
            }
            return;
        }
        if (ends == "VCALENDAR") {
            EndRun(line.offset);
            inCalendar_ = false;
        } else if (!begins.isEmpty()) {
            BeginComponent(line, begins);
        } else if (StartsWithNoCase(line.head, "VERSION:")) {
            blocks_.blocks.back().hasVersion = true;
            blocks_.blocks.back().vcalendar = ValueAfter(line.head, 8) == "1.0";
        }
    }

    // A calendar whose end is damaged keeps its whole entries: the damaged line is left out of
    // the context every entry is read with.
    void Finish(qint64 fileEnd)
    {
        if (depth_ > 0)
            EndComponent(fileEnd);
        if (inCalendar_)
            EndRun(runStart_ >= 0 && damaged_ >= runStart_ ? damaged_ : fileEnd);
    }

private:
    uint32_t Block() const { return static_cast<uint32_t>(inCalendar_ ? blocks_.blocks.size() - 1 : static_cast<size_t>(bare_)); }

    void NewBlock()
    {
        CalendarBlock block;
        block.firstContext = static_cast<uint32_t>(blocks_.contexts.size());
        blocks_.blocks.push_back(block);
    }

    void BeginComponent(const Line& line, const QByteArray& component)
    {
        depth_ = 1;
        entryKind_ = EntryKind(component);
        timeZone_ = component == "VTIMEZONE";
        zoneId_.clear();
        componentStart_ = line.offset;
        // An entry or a time zone interrupts the calendar's context; another component is part
        // of it, and outside a VCALENDAR forms a piece of its own.
        if ((entryKind_ || timeZone_) && inCalendar_)
            EndRun(line.offset);
    }

    void EndComponent(qint64 end)
    {
        if (entryKind_) {
            take_({{componentStart_, end - componentStart_}, Block(), *entryKind_});
        } else if (timeZone_) {
            // The parser takes a zone of the time-zone database by its name and reads its rules
            // from there; parsing its definition for every entry would cost more than the entry.
            if (!KnownZone(zoneId_))
                AddContext({componentStart_, end - componentStart_});
        } else if (!inCalendar_) {
            AddContext({componentStart_, end - componentStart_});
        }
        if (inCalendar_ && (entryKind_ || timeZone_))
            runStart_ = end;
    }

    bool KnownZone(const QByteArray& id)
    {
        if (id.isEmpty())
            return false;
        auto known = knownZones_.find(id);
        if (known == knownZones_.end())
            known = knownZones_.emplace(id, QTimeZone::isTimeZoneIdAvailable(id)).first;
        return known->second;
    }

    void EndRun(qint64 end)
    {
        if (runStart_ >= 0 && end > runStart_)
            AddContext({runStart_, end - runStart_});
        runStart_ = -1;
    }

    // Context comes only to the newest block (a bare block ends where a VCALENDAR begins), so
    // each block's ranges stay together at the end of the list.
    void AddContext(const ByteRange& range)
    {
        CalendarBlock& block = blocks_.blocks[Block()];
        std::vector<ByteRange>& contexts = blocks_.contexts;
        if (block.contexts > 0 && contexts.back().offset + contexts.back().length == range.offset) {
            contexts.back().length += range.length;
        } else {
            contexts.push_back(range);
            ++block.contexts;
        }
    }

    CalendarBlocks& blocks_;
    const std::function<void(const CalendarEntry&)>& take_;
    bool inCalendar_ = false;
    int64_t bare_ = -1;        // the block of components outside a VCALENDAR, if there is one
    int depth_ = 0;            // inside a component: how deep
    std::optional<ItemKind> entryKind_;  // of the component being read; none for a context component
    bool timeZone_ = false;    // the component being read is a VTIMEZONE
    QByteArray zoneId_;        // its TZID
    std::map<QByteArray, bool> knownZones_;
    qint64 componentStart_ = 0;
    qint64 runStart_ = -1;     // where the current piece of calendar context began
    qint64 damaged_ = -1;      // the last damaged line seen (see Take)
};

}  // namespace

void ScanCalendar(QIODevice& device, CalendarBlocks& blocks, const std::function<void(const CalendarEntry&)>& take)
{
    CalendarScanner scanner(blocks, take);
    LineReader reader(device);
    Line line;
    while (reader.Next(line))
        scanner.Take(line);
    scanner.Finish(device.pos());
}

void ScanVCards(QIODevice& device, const std::function<void(const ByteRange&)>& take)
{
    LineReader reader(device);
    Line line;
    int depth = 0;
    qint64 start = 0;
    while (reader.Next(line)) {
        if (ComponentOf(line.head, "BEGIN:") == "VCARD") {
            if (depth++ == 0)
                start = line.offset;
        } else if (depth > 0 && ComponentOf(line.head, "END:") == "VCARD") {
            if (--depth == 0)
                take({start, line.end - start});
        }
    }
}

namespace {

bool IsSeparator(const char* line, qsizetype size)
{
    if (size < 5 || std::memcmp(line, "From ", 5) != 0)
        return false;
    const auto digit = [line](qsizetype i) { return line[i] >= '0' && line[i] <= '9'; };
    for (qsizetype i = 7; i + 2 < size; ++i) {
        if (line[i] == ':' && digit(i - 2) && digit(i - 1) && digit(i + 1) && digit(i + 2))
            return true;
    }
    return false;
}

}  // namespace

bool IsMboxSeparator(const QByteArray& line)
{
    return IsSeparator(line.constData(), line.size());
}

struct MboxScanner::Lines {
    explicit Lines(QIODevice& device) : reader(device, kSeparatorHead) {}
    LineReader reader;
};

MboxScanner::MboxScanner(QIODevice& device) : lines_(std::make_unique<Lines>(device)) {}

MboxScanner::~MboxScanner() = default;

bool MboxScanner::Next(qint64& offset, bool& deleted)
{
    Line line;
    if (pending_ >= 0) {
        offset = pending_;
        pending_ = -1;
    } else {
        for (;;) {
            if (!lines_->reader.Next(line))
                return false;
            if (IsSeparator(line.head.data, line.head.size))
                break;
        }
        offset = line.offset;
    }
    deleted = false;
    while (lines_->reader.Next(line) && line.head.size > 0) {
        if (IsSeparator(line.head.data, line.head.size)) {
            pending_ = line.offset;  // a mail of no more than a header
            break;
        }
        if (StartsWithNoCase(line.head, "X-Mozilla-Status:")) {
            bool ok = false;
            const uint flags = ValueAfter(line.head, 17).toUInt(&ok, 16);
            deleted = ok && (flags & 0x0008U) != 0;
        }
    }
    return true;
}

void ScanMbox(QIODevice& device, const std::function<void(qint64 offset)>& take)
{
    MboxScanner scanner(device);
    bool deleted = false;
    for (qint64 offset = 0; scanner.Next(offset, deleted);)
        take(offset);
}

QByteArray CalendarEntryText(const CalendarBlock& block, const QByteArray& context, const QByteArray& entry)
{
    QByteArray text;
    text.reserve(context.size() + entry.size() + 64);
    text += "BEGIN:VCALENDAR\r\n";
    if (!block.hasVersion)
        text += "VERSION:2.0\r\n";
    text += context;
    if (!text.endsWith('\n'))
        text += "\r\n";
    text += entry;
    if (!text.endsWith('\n'))
        text += "\r\n";
    text += "END:VCALENDAR\r\n";
    return text;
}

std::vector<int> CountCalendarKinds(const QByteArray& data)
{
    std::vector<int> counts(3, 0);
    QByteArray copy = data;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    CalendarBlocks blocks;
    ScanCalendar(device, blocks, [&counts](const CalendarEntry& entry) {
        if (entry.kind == ItemKind::Appointment)
            ++counts[0];
        else if (entry.kind == ItemKind::Task)
            ++counts[1];
        else if (entry.kind == ItemKind::Journal)
            ++counts[2];
    });
    return counts;
}

}  // namespace tw::pimdir
