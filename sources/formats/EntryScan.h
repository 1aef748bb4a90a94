#pragma once

// Where the entries of a file that holds many lie: the cards of a .vcf, the events, to-dos and
// journal entries of an .ics or .vcs (the mails of an mbox file: MboxScan.h). Found from the
// BEGIN: and END: lines alone, in one pass without parsing, so that a folder's item collection
// can index a file of any size and parse one entry when it is asked for.

#include "common/ItemKind.h"

#include <QByteArray>
#include <QIODevice>
#include <cstdint>
#include <functional>
#include <vector>

namespace tw::pimdir {

struct ByteRange {
    qint64 offset = 0;
    qint64 length = 0;
};

// What every entry of one VCALENDAR needs besides its own lines: the calendar's properties
// (VERSION, PRODID, METHOD, ...) and its other components (VTIMEZONE), as byte ranges of the
// file; the BEGIN:VCALENDAR and END:VCALENDAR lines are not among them.
struct CalendarBlock {
    uint32_t firstContext = 0;  // its ranges in CalendarBlocks::contexts, one after another
    uint32_t contexts = 0;
    bool hasVersion = false;  // a VERSION line of its own
    bool vcalendar = false;   // VERSION:1.0, the older vCalendar format
};

// The blocks of a folder's calendar files, with the context ranges of all in one list: a folder
// of a hundred thousand files of one event each keeps two small records a file, not a list each.
struct CalendarBlocks {
    std::vector<CalendarBlock> blocks;
    std::vector<ByteRange> contexts;
};

// Components outside any VCALENDAR (a bare VEVENT) form a block of their own, whose context is
// the bare VTIMEZONEs beside them. An entry that never ends runs to the end of the file.
struct CalendarEntry {
    ByteRange range;
    uint32_t block = 0;  // index into the blocks
    ItemKind kind = ItemKind::Appointment;  // appointment, task or journal
};

// Appends the device's blocks to `blocks` and calls `take` for each entry in file order.
void ScanCalendar(QIODevice& device, CalendarBlocks& blocks,
                  const std::function<void(const CalendarEntry&)>& take);

// Calls `take` for each whole card (BEGIN:VCARD to its END:VCARD; a card nested in another, as
// vCard 2.1 allows for an agent, stays part of it). A card without its END line is left out.
void ScanVCards(QIODevice& device, const std::function<void(const ByteRange&)>& take);

// The text the calendar parser is given for one entry: a VCALENDAR around the block's context
// and the entry's own lines, with a VERSION line when the block has none.
QByteArray CalendarEntryText(const CalendarBlock& block, const QByteArray& context, const QByteArray& entry);

// How many components of each kind `data` (the start of a calendar file) holds:
// [appointments, tasks, journal entries].
std::vector<int> CountCalendarKinds(const QByteArray& data);

}  // namespace tw::pimdir
