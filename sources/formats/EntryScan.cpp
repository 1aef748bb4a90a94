#include "sources/formats/EntryScan.h"

#include "outlook/Outlook.h"
#include "sources/formats/LineReader.h"

#include <QBuffer>
#include <QTimeZone>
#include <map>
#include <array>
#include <algorithm>
#include <cstring>
#include <optional>

namespace tw::pimdir {

namespace {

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
