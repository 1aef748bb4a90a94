#pragma once

// Events, to-dos and journal entries from iCalendar (.ics) files, read with KCalendarCore. One
// file is one item (the vdir layout); of a file that holds several components, the first
// component of the folder's kind is the item, else its first component.

#include "outlook/pimdir/FileItem.h"

#include <memory>

namespace tw::pimdir {

std::unique_ptr<outlook::Item> ReadCalendar(const QByteArray& data, const ItemSource& source);

// The item kind (olAppointmentItem, olTaskItem, olJournalItem) of the first VEVENT, VTODO or
// VJOURNAL in `data`, found without parsing; -1 when it holds none.
int32_t FirstComponentKind(const QByteArray& data);

}  // namespace tw::pimdir
