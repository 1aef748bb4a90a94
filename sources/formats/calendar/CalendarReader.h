#pragma once

// Events, to-dos and journal entries from iCalendar (.ics) and vCalendar (.vcs) files, read
// with KCalendarCore. Each component of a file is an item; the reader is given one of them at a
// time, with the time zones and calendar lines around it (see EntryScan.h).

#include "sources/formats/Readers.h"

#include <memory>

namespace tw::pimdir {

// The first event, else to-do, else journal entry of `data`, one calendar in iCalendar form or,
// with `vcalendar`, in the older vCalendar 1.0 form. Its EntryID is made of its UID (and, for a
// changed occurrence, the start it replaces) when it is one of several in a file.
std::unique_ptr<outlook::Item> ReadCalendar(const QByteArray& data, const ItemSource& source, bool vcalendar = false);

// The lines of one iCalendar entry (a component with its own lines, see EntryScan.h) that its
// class and dates are read from: all but its alarms and the properties that hold only text,
// people or files. ReadCalendar gives the same class and dates (Start, End, CreationTime,
// LastModificationTime, DueDate, StartDate, IsRecurring, PatternEndDate) from them as from the
// whole entry, at a fraction of the cost.
QByteArray CalendarDateLines(const QByteArray& entry);

}  // namespace tw::pimdir
