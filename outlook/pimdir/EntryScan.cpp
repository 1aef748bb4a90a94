#include "outlook/pimdir/EntryScan.h"

#include "outlook/Outlook.h"

#include <QBuffer>
#include <QTimeZone>
#include <map>
#include <array>
#include <cstring>

namespace tw::pimdir {

namespace {

// Only the start of a line decides what it is: a BEGIN: or END: line within 64 bytes, an mbox
// separator (with a long address) within 512.
constexpr qint64 kLineHead = 64;
constexpr qint64 kSeparatorHead = 512;

struct Line {
    qint64 offset = 0;  // of its first byte
    qint64 end = 0;     // after its line end
    QByteArray head;    // its first bytes, without the line end
};

// Reads the device line by line, keeping only the start of each line, so that a line of
// megabytes (a photo in a card) costs no memory.
class LineReader {
public:
    explicit LineReader(QIODevice& device, qint64 head = kLineHead) : device_(device), head_(head) {}

    bool Next(Line& line)
    {
        line.offset = device_.pos();
        char buffer[kSeparatorHead + 1];
        const qint64 got = device_.readLine(buffer, head_ + 1);
        if (got <= 0)
            return false;
        line.head = QByteArray(buffer, static_cast<int>(got));
        // The rest of a longer line is skipped in pieces.
        while (!line.head.endsWith('\n')) {
            char rest[4096];
            const qint64 more = device_.readLine(rest, sizeof rest);
            if (more <= 0)
                break;
            if (rest[more - 1] == '\n')
                line.head += '\n';
        }
        line.end = device_.pos();
        while (line.head.endsWith('\n') || line.head.endsWith('\r'))
            line.head.chop(1);
        if (first_) {
            first_ = false;
            if (line.head.startsWith("\xEF\xBB\xBF")) {
                line.head.remove(0, 3);
                line.offset += 3;
            }
        }
        return true;
    }

private:
    QIODevice& device_;
    qint64 head_;
    bool first_ = true;
};

bool StartsWithNoCase(const QByteArray& text, const char* prefix)
{
    const auto n = static_cast<qsizetype>(std::strlen(prefix));
    return text.size() >= n && qstrnicmp(text.constData(), prefix, static_cast<uint>(n)) == 0;
}

// The component a BEGIN: or END: line names, upper-cased; empty for any other line.
QByteArray ComponentOf(const QByteArray& head, const char* keyword)
{
    if (!StartsWithNoCase(head, keyword))
        return {};
    return head.mid(static_cast<int>(std::strlen(keyword))).trimmed().toUpper();
}

int32_t EntryKind(const QByteArray& component)
{
    if (component == "VEVENT")
        return outlook::olAppointmentItem;
    if (component == "VTODO")
        return outlook::olTaskItem;
    if (component == "VJOURNAL")
        return outlook::olJournalItem;
    return -1;
}

class CalendarScanner {
public:
    CalendarScanner(std::vector<CalendarBlock>& blocks, const std::function<void(const CalendarEntry&)>& take)
        : blocks_(blocks), take_(take)
    {
    }

    void Take(const Line& line)
    {
        const QByteArray begins = ComponentOf(line.head, "BEGIN:");
        const QByteArray ends = ComponentOf(line.head, "END:");
        if (depth_ > 0) {
            if (!begins.isEmpty())
                ++depth_;
            else if (!ends.isEmpty() && --depth_ == 0)
                EndComponent(line.end);
            else if (depth_ == 1 && timeZone_ && StartsWithNoCase(line.head, "TZID:"))
                zoneId_ = line.head.mid(5).trimmed();
            return;
        }
        if (!inCalendar_) {
            if (begins == "VCALENDAR") {
                bare_ = -1;
                blocks_.emplace_back();
                inCalendar_ = true;
                runStart_ = line.end;
            } else if (!begins.isEmpty()) {
                if (bare_ < 0) {
                    bare_ = static_cast<int64_t>(blocks_.size());
                    blocks_.emplace_back();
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
            blocks_.back().hasVersion = true;
            blocks_.back().vcalendar = line.head.mid(8).trimmed() == "1.0";
        }
    }

    void Finish(qint64 fileEnd)
    {
        if (depth_ > 0)
            EndComponent(fileEnd);
        if (inCalendar_)
            EndRun(fileEnd);
    }

private:
    uint32_t Block() const { return static_cast<uint32_t>(inCalendar_ ? blocks_.size() - 1 : static_cast<size_t>(bare_)); }

    void BeginComponent(const Line& line, const QByteArray& component)
    {
        depth_ = 1;
        entryKind_ = EntryKind(component);
        timeZone_ = component == "VTIMEZONE";
        zoneId_.clear();
        componentStart_ = line.offset;
        // An entry or a time zone interrupts the calendar's context; another component is part
        // of it, and outside a VCALENDAR forms a piece of its own.
        if ((entryKind_ >= 0 || timeZone_) && inCalendar_)
            EndRun(line.offset);
    }

    void EndComponent(qint64 end)
    {
        if (entryKind_ >= 0) {
            take_({{componentStart_, end - componentStart_}, Block(), entryKind_});
        } else if (timeZone_) {
            // The parser takes a zone of the time-zone database by its name and reads its rules
            // from there; parsing its definition for every entry would cost more than the entry.
            if (!KnownZone(zoneId_))
                AddContext({componentStart_, end - componentStart_});
        } else if (!inCalendar_) {
            AddContext({componentStart_, end - componentStart_});
        }
        if (inCalendar_ && (entryKind_ >= 0 || timeZone_))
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

    void AddContext(const ByteRange& range)
    {
        std::vector<ByteRange>& context = blocks_[Block()].context;
        if (!context.empty() && context.back().offset + context.back().length == range.offset)
            context.back().length += range.length;
        else
            context.push_back(range);
    }

    std::vector<CalendarBlock>& blocks_;
    const std::function<void(const CalendarEntry&)>& take_;
    bool inCalendar_ = false;
    int64_t bare_ = -1;        // the block of components outside a VCALENDAR, if there is one
    int depth_ = 0;            // inside a component: how deep
    int32_t entryKind_ = -1;   // of the component being read; -1 for a context component
    bool timeZone_ = false;    // the component being read is a VTIMEZONE
    QByteArray zoneId_;        // its TZID
    std::map<QByteArray, bool> knownZones_;
    qint64 componentStart_ = 0;
    qint64 runStart_ = -1;     // where the current piece of calendar context began
};

}  // namespace

void ScanCalendar(QIODevice& device, std::vector<CalendarBlock>& blocks, const std::function<void(const CalendarEntry&)>& take)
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

bool IsMboxSeparator(const QByteArray& line)
{
    if (!line.startsWith("From "))
        return false;
    const auto digit = [&line](qsizetype i) { return line.at(i) >= '0' && line.at(i) <= '9'; };
    for (qsizetype i = 7; i + 2 < line.size(); ++i) {
        if (line.at(i) == ':' && digit(i - 2) && digit(i - 1) && digit(i + 1) && digit(i + 2))
            return true;
    }
    return false;
}

void ScanMbox(QIODevice& device, const std::function<void(qint64 offset)>& take)
{
    LineReader reader(device, kSeparatorHead);
    Line line;
    while (reader.Next(line)) {
        if (IsMboxSeparator(line.head))
            take(line.offset);
    }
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
    std::vector<CalendarBlock> blocks;
    ScanCalendar(device, blocks, [&counts](const CalendarEntry& entry) {
        if (entry.kind == outlook::olAppointmentItem)
            ++counts[0];
        else if (entry.kind == outlook::olTaskItem)
            ++counts[1];
        else if (entry.kind == outlook::olJournalItem)
            ++counts[2];
    });
    return counts;
}

}  // namespace tw::pimdir
