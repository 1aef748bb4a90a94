// The calendar module's one entry: its readers, for CalendarModule() to call.

#include "sources/formats/calendar/CalendarReader.h"

namespace {

const tw::pimdir::CalendarReaders kReaders{tw::pimdir::ReadCalendar, tw::pimdir::CalendarDateLines};

}  // namespace

extern "C" Q_DECL_EXPORT const tw::pimdir::CalendarReaders* tidewell_calendar_readers()
{
    return &kReaders;
}
