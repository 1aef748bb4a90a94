#include "sources/formats/calendar/CalendarReader.h"

#include "sources/formats/Guards.h"
#include "sources/shared/HtmlText.h"

#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/Journal>
#include <KCalendarCore/MemoryCalendar>
#include <KCalendarCore/Todo>
#include <KCalendarCore/VCalFormat>
#include <QTimeZone>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;
using namespace KCalendarCore;

namespace {

// Outlook's task status numbers.
enum TaskStatus : int32_t { NotStarted = 0, InProgress = 1, TaskComplete = 2, Waiting = 3, Deferred = 4 };
// Outlook's busy status numbers.
enum BusyStatus : int32_t { Free = 0, Tentative = 1, Busy = 2, OutOfOffice = 3, WorkingElsewhere = 4 };

// KCalendarCore fills CREATED and LAST-MODIFIED with the time of parsing when the file lacks
// them; such a value is no date of the item's.
struct ParseClock {
    QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    bool Stamped(const QDateTime& value) const { return value.isValid() && value < start; }
};

QDateTime Pick(const ParseClock& clock, const QDateTime& value, const QDateTime& fallback)
{
    return DateOrNoDate(clock.Stamped(value) ? value : fallback);
}

QString DescriptionText(const Incidence& incidence)
{
    return incidence.descriptionIsRich() ? outlook::HtmlToText(incidence.description()) : incidence.description();
}

QString PersonName(const QString& name, const QString& email)
{
    return name.isEmpty() ? email : name;
}

void SetCommon(FileItem& item, const Incidence& incidence, const ParseClock& clock)
{
    const ItemSource& source = item.Source();
    item.Set(Prop::Subject, incidence.summary());
    item.Set(Prop::Body, DescriptionText(incidence));
    item.Set(Prop::Categories, incidence.categories().join(QLatin1String(", ")));
    item.Set(Prop::CreationTime, Pick(clock, incidence.created(), source.created));
    item.Set(Prop::LastModificationTime, Pick(clock, incidence.lastModified(), source.modified));
    // CONTACT lines name the people an entry concerns: the object model's linked contacts.
    item.SetLinks(incidence.contacts());
}

// A date-only value is midnight at the start of that day.
QDateTime DayOrTime(const QDateTime& value, bool allDay)
{
    if (!value.isValid())
        return outlook::NoDate();
    return allDay ? QDateTime(value.date(), QTime(0, 0)) : value;
}

int32_t EventBusyStatus(const Event& event)
{
    const QByteArray outlook = event.nonKDECustomProperty("X-MICROSOFT-CDO-BUSYSTATUS").trimmed().toUpper().toLatin1();
    if (outlook == "FREE")
        return Free;
    if (outlook == "TENTATIVE")
        return Tentative;
    if (outlook == "BUSY")
        return Busy;
    if (outlook == "OOF")
        return OutOfOffice;
    if (outlook == "WORKINGELSEWHERE")
        return WorkingElsewhere;
    if (event.transparency() == Event::Transparent)
        return Free;
    if (event.status() == Incidence::StatusTentative)
        return Tentative;
    return Busy;
}

void SetAttendees(FileItem& item, const Incidence& incidence)
{
    QStringList required;
    QStringList optional;
    const auto attendees = incidence.attendees();
    for (const Attendee& attendee : attendees) {
        const QString name = PersonName(attendee.name(), attendee.email());
        if (attendee.role() == Attendee::ReqParticipant || attendee.role() == Attendee::Chair)
            required << name;
        else
            optional << name;
    }
    item.Set(Prop::RequiredAttendees, JoinNames(required));
    item.Set(Prop::OptionalAttendees, JoinNames(optional));
}

// Where the last occurrence of a recurring event ends: the last start its rule gives (the rule's
// own reckoning, with its count, end date, extra and excluded dates) plus the event's length;
// NoDate() for a series without end.
QDateTime LastOccurrenceEnd(const Event& event, const QDateTime& start, const QDateTime& end)
{
    const Recurrence* recurrence = event.recurrence();
    const QDateTime last = recurrence->endDateTime();
    if (recurrence->duration() == -1 || !last.isValid())
        return outlook::NoDate();
    return DayOrTime(last, event.allDay()).addSecs(start.secsTo(end));
}

std::unique_ptr<FileItem> AppointmentItem(const Event& event, const ItemSource& source, const ParseClock& clock)
{
    auto item = std::make_unique<FileItem>(QStringLiteral("AppointmentItem"), source);
    SetCommon(*item, event, clock);
    const bool allDay = event.allDay();
    const QDateTime start = DayOrTime(event.dtStart(), allDay);
    const bool ends = event.dtStart().isValid() && (event.hasEndDate() || event.hasDuration());
    // An all-day event ends at the midnight after its last day.
    QDateTime end = ends ? DayOrTime(event.dtEnd(), allDay) : start;
    if (allDay && ends)
        end = end.addDays(1);
    item->Set(Prop::Start, start);
    item->Set(Prop::End, end);
    // All-day events last whole calendar days, whatever the clock did in between (a day of 23
    // or 25 hours across a change of summer time is one day).
    const qint64 minutes = !ends ? 0 : allDay ? start.date().daysTo(end.date()) * 1440 : start.secsTo(end) / 60;
    item->Set(Prop::Duration, static_cast<int32_t>(std::clamp<qint64>(minutes, INT32_MIN, INT32_MAX)));
    item->Set(Prop::AllDayEvent, allDay);
    item->Set(Prop::Location, event.location());
    item->Set(Prop::BusyStatus, EventBusyStatus(event));
    item->Set(Prop::IsRecurring, event.recurs());
    item->Set(Prop::PatternEndDate, event.recurs() ? LastOccurrenceEnd(event, start, end) : end);
    SetAttendees(*item, event);
    return item;
}

int32_t TaskStatusOf(const Todo& todo)
{
    if (todo.isCompleted())
        return TaskComplete;
    switch (todo.status()) {
    case Incidence::StatusInProcess:
        return InProgress;
    case Incidence::StatusCanceled:
        return Deferred;
    default:
        return todo.percentComplete() > 0 ? InProgress : NotStarted;
    }
}

// Estimated work in minutes, where a task program keeps one (in seconds).
int32_t TotalWorkOf(const Todo& todo)
{
    bool ok = false;
    const qlonglong seconds = todo.nonKDECustomProperty("X-EVOLUTION-ESTIMATED-DURATION").trimmed().toLongLong(&ok);
    return ok ? static_cast<int32_t>(std::clamp<qlonglong>(seconds / 60, 0, INT32_MAX)) : 0;
}

std::unique_ptr<FileItem> TaskItem(const Todo& todo, const ItemSource& source, const ParseClock& clock)
{
    auto item = std::make_unique<FileItem>(QStringLiteral("TaskItem"), source);
    SetCommon(*item, todo, clock);
    const bool allDay = todo.allDay();
    item->Set(Prop::DueDate, todo.hasDueDate() ? DayOrTime(todo.dtDue(true), allDay) : outlook::NoDate());
    item->Set(Prop::StartDate, todo.hasStartDate() ? DayOrTime(todo.dtStart(true), allDay) : outlook::NoDate());
    const int32_t status = TaskStatusOf(todo);
    item->Set(Prop::Status, status);
    item->Set(Prop::Complete, status == TaskComplete);
    item->Set(Prop::DateCompleted, todo.hasCompletedDate() ? DateOrNoDate(todo.completed()) : outlook::NoDate());
    item->Set(Prop::TotalWork, TotalWorkOf(todo));
    item->Set(Prop::PercentComplete, static_cast<int32_t>(status == TaskComplete ? 100 : todo.percentComplete()));
    return item;
}

std::unique_ptr<FileItem> JournalItem(const Journal& journal, const ItemSource& source, const ParseClock& clock)
{
    auto item = std::make_unique<FileItem>(QStringLiteral("JournalItem"), source);
    SetCommon(*item, journal, clock);
    item->Set(Prop::Type, journal.nonKDECustomProperty("X-TIDEWELL-JOURNAL-TYPE"));
    item->Set(Prop::Companies, journal.nonKDECustomProperty("X-TIDEWELL-COMPANIES"));
    item->Set(Prop::Start, DayOrTime(journal.dtStart(), journal.allDay()));
    const qint64 minutes = journal.hasDuration() ? journal.duration().asSeconds() / 60 : 0;
    item->Set(Prop::Duration, static_cast<int32_t>(std::clamp<qint64>(minutes, INT32_MIN, INT32_MAX)));
    return item;
}

// Properties that hold only text, people or files, none of which the parser reads a date from:
// most of an entry's bytes.
bool HoldsNoDate(const QByteArray& name)
{
    static const char* const names[] = {"SUMMARY", "DESCRIPTION", "X-ALT-DESC", "LOCATION", "COMMENT", "ATTENDEE",
                                        "ORGANIZER", "CONTACT", "CATEGORIES", "RESOURCES", "ATTACH"};
    for (const char* known : names) {
        if (name == known)
            return true;
    }
    return false;
}

}  // namespace

QByteArray CalendarDateLines(const QByteArray& entry)
{
    int alarms = 0;  // depth within VALARM components, which change none of the entry's dates
    return KeepContentLines(entry, [&alarms](const QByteArray& name, const QByteArray& value) {
        const bool alarm = value.trimmed().toUpper() == "VALARM";
        if (name == "BEGIN" && alarm)
            ++alarms;
        const bool keep = alarms == 0 && !HoldsNoDate(name);
        if (name == "END" && alarm && alarms > 0)
            --alarms;
        return keep;
    });
}

std::unique_ptr<outlook::Item> ReadCalendar(const QByteArray& data, const ItemSource& source, bool vcalendar)
{
    const ParseClock clock;
    MemoryCalendar::Ptr calendar(new MemoryCalendar(source.zone.isValid() ? source.zone : QTimeZone::systemTimeZone()));
    const bool read = vcalendar ? VCalFormat().fromRawString(calendar, data)
                                : ICalFormat().fromRawString(calendar, EndAtMidnightOfDate(NameGlobalTimeZoneIds(MatchEscapedTimeZoneIds(data))));
    if (!read)
        throw Error(QStringLiteral("The file %1 is not a readable %2 file.")
                        .arg(source.Place(), vcalendar ? QStringLiteral("vCalendar") : QStringLiteral("iCalendar")));

    std::unique_ptr<FileItem> item;
    Incidence::Ptr incidence;
    if (const Event::List events = calendar->rawEvents(); !events.isEmpty()) {
        incidence = events.constFirst();
        item = AppointmentItem(*events.constFirst(), source, clock);
    } else if (const Todo::List todos = calendar->rawTodos(); !todos.isEmpty()) {
        incidence = todos.constFirst();
        item = TaskItem(*todos.constFirst(), source, clock);
    } else if (const Journal::List journals = calendar->rawJournals(); !journals.isEmpty()) {
        incidence = journals.constFirst();
        item = JournalItem(*journals.constFirst(), source, clock);
    } else {
        throw Error(QStringLiteral("The file %1 holds no event, task or journal entry.").arg(source.Place()));
    }
    // A changed occurrence shares its series' UID: the occurrence it replaces tells them apart.
    QString key = incidence->uid();
    if (!key.isEmpty() && incidence->hasRecurrenceId())
        key += QLatin1Char('/') + incidence->recurrenceId().toUTC().toString(Qt::ISODate);
    item->Set(Prop::EntryID, source.EntryIdFor(key));
    return item;
}

}  // namespace tw::pimdir
