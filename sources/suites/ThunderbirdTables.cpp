#include "sources/suites/ThunderbirdTables.h"

#include "outlook/Outlook.h"
#include "sources/formats/EntryScan.h"
#include "sources/formats/FileItem.h"
#include "sources/suites/Database.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace tw::suites {

using outlook::Error;

namespace {

// A calendar file larger than this is no calendar Thunderbird keeps in one file.
constexpr qint64 kMaxCalendarFileBytes = 64 * 1024 * 1024;
// The lines and time zones read around each component of a calendar file, as the directory
// source reads them.
constexpr qint64 kMaxContextBytes = 1024 * 1024;

// Being noreturn, it lets callers go on below the check as if the file were open and within the
// limit.
[[noreturn]] void CannotRead(const QString& file, const QString& why)
{
    throw Error(QStringLiteral("The Thunderbird file %1 cannot be read: %2.").arg(file, why));
}

// A text value as vCard and iCalendar write one.
QString EscapeText(QString text)
{
    // The backslash goes first, or the backslashes added by the later steps would be doubled:
    // "a;b" must end as "a\;b", not "a\\;b". The pair CR LF goes before the single characters so
    // that one line break gives one "\n", not two.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char(';'), QLatin1String("\\;"));
    text.replace(QLatin1Char(','), QLatin1String("\\,"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return text;
}

// A value written as it is kept, on one line whatever it holds.
QString OneLine(QString text)
{
    // Nothing is escaped here, so this suits values such as URIs and numbers. A break left in
    // would start a new property line in the output; CR LF becomes two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Whether the text can stand unescaped as a name: 1 to 64 ASCII letters, digits or hyphens.
// Parameter names and the CLASS and STATUS values go through the same test.
bool IsPropertyName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    // isLetterOrNumber() also accepts letters of other scripts, hence the limit to ASCII.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    return true;
}

// ---- address books

using CardFields = std::map<QString, QString>;

// A missing field and an empty one look the same to callers, so they need to test for emptiness
// only.
QString Field(const CardFields& fields, const char* name)
{
    const auto found = fields.find(QLatin1String(name));
    return found != fields.end() ? found->second : QString();
}

// A card of an address book that keeps no vCard: its separate fields, as versions before 102
// kept them, made into one.
QByteArray CardFromFields(const QString& uid, const CardFields& fields)
{
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0")};
    // Leaves out a property with no value. The value goes in as given, so the caller must have
    // escaped it or put it on one line.
    const auto add = [&lines](const QString& name, const QString& value) {
        if (!value.isEmpty())
            lines << name + QLatin1Char(':') + value;
    };
    // Joins the parts of a structured value and keeps empty ones, because a part's meaning lies in
    // its position. With only HomeCity set to "Paris" the result is ";;Paris;;;". When no part is
    // set the result is empty rather than bare semicolons, so that add() drops the property.
    const auto joined = [&fields](std::initializer_list<const char*> names) {
        QStringList parts;
        bool any = false;
        for (const char* name : names) {
            parts << EscapeText(Field(fields, name));
            any = any || !parts.back().isEmpty();
        }
        return any ? parts.join(QLatin1Char(';')) : QString();
    };
    // The shown name falls back from DisplayName to first and last name, then to the main address.
    // Trimming removes the joining space when one of the two names is missing, and leaves nothing
    // when both are.
    QString shown = Field(fields, "DisplayName");
    if (shown.isEmpty())
        shown = QStringList{Field(fields, "FirstName"), Field(fields, "LastName")}.join(QLatin1Char(' ')).trimmed();
    if (shown.isEmpty())
        shown = Field(fields, "PrimaryEmail");
    // FN and N bypass add() and are written even when empty, as vCard 3.0 requires both.
    lines << QStringLiteral("FN:") + EscapeText(shown);
    // N has five parts: family name, given name, then additional names, prefixes and suffixes,
    // which stay empty here.
    lines << QStringLiteral("N:") + EscapeText(Field(fields, "LastName")) + QLatin1Char(';') + EscapeText(Field(fields, "FirstName"))
                 + QStringLiteral(";;;");
    add(QStringLiteral("NICKNAME"), EscapeText(Field(fields, "NickName")));
    add(QStringLiteral("EMAIL;TYPE=INTERNET,PREF"), EscapeText(Field(fields, "PrimaryEmail")));
    add(QStringLiteral("EMAIL;TYPE=INTERNET"), EscapeText(Field(fields, "SecondEmail")));
    add(QStringLiteral("TEL;TYPE=WORK"), EscapeText(Field(fields, "WorkPhone")));
    add(QStringLiteral("TEL;TYPE=HOME"), EscapeText(Field(fields, "HomePhone")));
    add(QStringLiteral("TEL;TYPE=CELL"), EscapeText(Field(fields, "CellularNumber")));
    add(QStringLiteral("TEL;TYPE=FAX"), EscapeText(Field(fields, "FaxNumber")));
    add(QStringLiteral("TEL;TYPE=PAGER"), EscapeText(Field(fields, "PagerNumber")));
    const QString home = joined({"HomeAddress2", "HomeAddress", "HomeCity", "HomeState", "HomeZipCode", "HomeCountry"});
    // ADR begins with the post office box, for which there is no field, so a semicolon goes in
    // front: ";;Paris;;;" becomes ";;;Paris;;;", with the city in fourth place. An empty address
    // must stay empty, or add() would write a line of one semicolon.
    add(QStringLiteral("ADR;TYPE=HOME"), home.isEmpty() ? home : QLatin1Char(';') + home);
    const QString work = joined({"WorkAddress2", "WorkAddress", "WorkCity", "WorkState", "WorkZipCode", "WorkCountry"});
    add(QStringLiteral("ADR;TYPE=WORK"), work.isEmpty() ? work : QLatin1Char(';') + work);
    add(QStringLiteral("ORG"), joined({"Company", "Department"}));
    add(QStringLiteral("TITLE"), EscapeText(Field(fields, "JobTitle")));
    // A web address is a URI, not text: escaping would put backslashes before its commas and
    // semicolons.
    add(QStringLiteral("URL;TYPE=WORK"), OneLine(Field(fields, "WebPage1")));
    add(QStringLiteral("URL;TYPE=HOME"), OneLine(Field(fields, "WebPage2")));
    // A missing or non-numeric part turns into 0, which QDate takes for no year, month or day, so
    // an incomplete birthday is left out, as is an impossible one such as 30 February.
    const QDate birthday(Field(fields, "BirthYear").toInt(), Field(fields, "BirthMonth").toInt(), Field(fields, "BirthDay").toInt());
    if (birthday.isValid())
        add(QStringLiteral("BDAY;VALUE=DATE"), birthday.toString(QStringLiteral("yyyyMMdd")));
    add(QStringLiteral("NOTE"), EscapeText(Field(fields, "Notes")));
    add(QStringLiteral("UID"), EscapeText(uid));
    lines << QStringLiteral("END:VCARD");
    return (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
}

}  // namespace

// Only ASCII letters change: the bytes of a UTF-8 value are no Latin-1 letters.
QByteArray TypesInCapitals(const QByteArray& card)
{
    const auto capitals = [](QByteArray text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    QList<QByteArray> lines = card.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;  // a folded line's rest: its property's parameters were on the line before
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Capitals keep every byte's place, so the head in capitals finds each TYPE once.
        const QByteArray head = capitals(line.left(colon));
        for (int at = head.indexOf(";TYPE="); at >= 0; at = head.indexOf(";TYPE=", at + 1)) {
            int end = head.indexOf(';', at + 1);
            if (end < 0)
                end = colon;
            std::copy(head.begin() + at, head.begin() + end, line.begin() + at);
        }
    }
    return lines.join('\n');
}

namespace {

// ---- calendars

// A date as Thunderbird keeps one: microseconds since 1970 in UTC and the zone it is shown in
// ("floating" for a wall-clock time of no zone, "UTC", a zone's name, or a whole VTIMEZONE for
// a zone of an imported calendar).
struct StoredDate {
    // Empty when the row holds no such date; DateLine() must not be called then.
    std::optional<qint64> micros;
    QString zone;
};

// Only a zone the system lists: Qt opens any other name as a path below the zone directory,
// so a row's "../../../etc/passwd" would be read, and a FIFO there would never answer.
QTimeZone KnownZone(const QString& name)
{
    const QByteArray id = name.toUtf8();
    return QTimeZone::isTimeZoneIdAvailable(id) ? QTimeZone(id) : QTimeZone();
}

// iCalendar writes a year in four digits; a time outside them is no date that can be written.
bool IsWritableYear(const QDate& date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// The line of a date, or none when the time is out of range (a damaged or hostile row): such
// a date is unreadable, as a value the calendar reader cannot parse.
std::optional<QString> DateLine(const QString& name, const StoredDate& date, bool isDate)
{
    // Seconds rounded down. The bound lies far past the writable years and keeps every step
    // below from overflowing.
    constexpr qint64 kMaxSeconds = 400000000000LL;  // about the year 14,700
    const qint64 micros = *date.micros;
    const qint64 seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
    if (seconds < -kMaxSeconds || seconds > kMaxSeconds)
        return std::nullopt;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const bool floating = date.zone.isEmpty() || date.zone == QLatin1String("floating");
    QTimeZone zone;
    if (!floating && date.zone.compare(QLatin1String("UTC"), Qt::CaseInsensitive) != 0
        && !date.zone.startsWith(QLatin1String("BEGIN:")))
        zone = KnownZone(date.zone);
    // A floating time is kept as if it were UTC; a time of a zone is that instant seen there.
    const QDateTime wall = zone.isValid() ? utc.toTimeZone(zone) : utc;
    if (!IsWritableYear(utc.date()) || !IsWritableYear(wall.date()))
        return std::nullopt;
    if (isDate)
        return name + QStringLiteral(";VALUE=DATE:") + wall.date().toString(QStringLiteral("yyyyMMdd"));
    const QString time = wall.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (floating)
        return name + QLatin1Char(':') + time;
    if (zone.isValid())
        return name + QStringLiteral(";TZID=") + QString::fromUtf8(zone.id()) + QLatin1Char(':') + time;
    return name + QLatin1Char(':') + time + QLatin1Char('Z');  // UTC, or a zone only its definition names
}

// Where the extra rows of one item (a series or one changed occurrence) are kept.
QString ItemKey(const QString& id, const std::optional<qint64>& recurrence)
{
    // The separator keeps id and number apart: without it, id "a1" with 2 and id "a" with 12 would
    // share a key. A series has nothing after the separator, so its key differs from those of its
    // changed occurrences.
    return id + QLatin1Char('\x1f') + (recurrence ? QString::number(*recurrence) : QString());
}

// A property line kept whole (an attendee, a recurrence rule), on one line, when it is one of
// `names`.
std::optional<QString> StoredLine(QString line, std::initializer_list<const char*> names)
{
    // Undoes line folding. The CR LF forms must go before the LF forms, or a CR would be left
    // behind and the line refused below.
    line.replace(QLatin1String("\r\n "), QString());
    line.replace(QLatin1String("\n "), QString());
    line.replace(QLatin1String("\r\n\t"), QString());
    line.replace(QLatin1String("\n\t"), QString());
    line = line.trimmed();
    // A break that is neither folding nor at the ends means there is more than one line; such a
    // value is dropped, as it would bring further properties into the component.
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        return std::nullopt;
    for (const char* name : names) {
        const QLatin1String prefix(name);
        // The name must be followed by ";" or ":", so "RDATEX:1" does not pass as RDATE. The size
        // test comes first and keeps the index below in range.
        if (line.startsWith(prefix, Qt::CaseInsensitive) && line.size() > prefix.size()
            && (line[prefix.size()] == QLatin1Char(';') || line[prefix.size()] == QLatin1Char(':')))
            return line;
    }
    return std::nullopt;
}

// What a calendar keeps beside its items' rows, by item (ItemKey).
struct CalendarExtras {
    QHash<QString, std::vector<std::pair<QString, QString>>> properties;  // in the order kept
    QHash<QString, std::map<QString, std::vector<std::pair<QString, QString>>>> parameters;  // by property
    QHash<QString, QStringList> attendees;  // ATTENDEE and ORGANIZER lines
    QHash<QString, QStringList> recurrence;  // by item id: RRULE, EXDATE, RDATE, EXRULE lines
};

// Reads the side tables once for the whole calendar, so that writing an item takes lookups instead
// of queries. A row without a recurrence_id belongs to the series, the others to the changed
// occurrence of that id.
CalendarExtras ReadExtras(const ProgramDatabase& db, const QString& calendarId)
{
    CalendarExtras extras;
    {
        Query query(db, "SELECT item_id, recurrence_id, key, value FROM cal_properties WHERE cal_id = ?1 ORDER BY rowid");
        query.Bind(1, calendarId);
        while (query.Next())
            extras.properties[ItemKey(query.Text(0), query.Number(1))].emplace_back(query.Text(2), query.Text(3));
    }
    {
        Query query(db, "SELECT item_id, recurrence_id, key1, key2, value FROM cal_parameters WHERE cal_id = ?1 ORDER BY rowid");
        query.Bind(1, calendarId);
        while (query.Next())
            extras.parameters[ItemKey(query.Text(0), query.Number(1))][query.Text(2)].emplace_back(query.Text(3), query.Text(4));
    }
    {
        Query query(db, "SELECT item_id, recurrence_id, icalString FROM cal_attendees WHERE cal_id = ?1 ORDER BY rowid");
        query.Bind(1, calendarId);
        while (query.Next())
            if (const std::optional<QString> line = StoredLine(query.Text(2), {"ATTENDEE", "ORGANIZER"}))
                extras.attendees[ItemKey(query.Text(0), query.Number(1))] << *line;
    }
    {
        // Rules are filed under the bare item id, not an ItemKey, since they describe the series
        // as a whole.
        Query query(db, "SELECT item_id, icalString FROM cal_recurrence WHERE cal_id = ?1 ORDER BY rowid");
        query.Bind(1, calendarId);
        while (query.Next())
            if (const std::optional<QString> line = StoredLine(query.Text(1), {"RRULE", "EXRULE", "RDATE", "EXDATE"}))
                extras.recurrence[query.Text(0)] << *line;
    }
    return extras;
}

// Thunderbird's flags of an item row.
constexpr qint64 kAllDay = 8;
// Separate from kAllDay because an occurrence may have been changed from all-day to timed: with
// 512 set and 8 not, RECURRENCE-ID is a date while DTSTART has a time.
constexpr qint64 kRecurrenceIdAllDay = 512;

// The columns both item tables share, then each one's own dates; the statements below list
// them in this order.
struct ItemRow {
    // A set recurrenceId.micros marks a changed occurrence; without it the row is a series or a
    // single item.
    QString id, title, privacy, status;
    std::optional<qint64> priority, flags;
    StoredDate recurrenceId, created, modified, stamp, start, end, completed;
    std::optional<qint64> percent;
};

// ReadRow() fetches columns by number, so a change to their order here must be made there and in
// kTaskRows too.
constexpr const char* kEventRows =
    "SELECT id, title, privacy, ical_status, priority, flags, recurrence_id, recurrence_id_tz, time_created, "
    "last_modified, event_stamp, event_start, event_start_tz, event_end, event_end_tz "
    "FROM cal_events WHERE cal_id = ?1 ORDER BY rowid";
constexpr const char* kTaskRows =
    "SELECT id, title, privacy, ical_status, priority, flags, recurrence_id, recurrence_id_tz, time_created, "
    "last_modified, todo_stamp, todo_entry, todo_entry_tz, todo_due, todo_due_tz, todo_completed, "
    "todo_completed_tz, todo_complete "
    "FROM cal_todos WHERE cal_id = ?1 ORDER BY rowid";

ItemRow ReadRow(const Query& query, bool task)
{
    ItemRow row;
    row.id = query.Text(0);
    row.title = query.Text(1);
    row.privacy = query.Text(2);
    row.status = query.Text(3);
    row.priority = query.Number(4);
    row.flags = query.Number(5);
    row.recurrenceId = {query.Number(6), query.Text(7)};
    // These three times have no zone column and are taken as UTC.
    row.created = {query.Number(8), QStringLiteral("UTC")};
    row.modified = {query.Number(9), QStringLiteral("UTC")};
    row.stamp = {query.Number(10), QStringLiteral("UTC")};
    row.start = {query.Number(11), query.Text(12)};
    row.end = {query.Number(13), query.Text(14)};
    // The event statement ends at column 14, so these may be read for tasks only.
    if (task) {
        row.completed = {query.Number(15), query.Text(16)};
        row.percent = query.Number(17);
    }
    return row;
}

// The text values among the properties Thunderbird keeps as it shows them; any other is kept
// as iCalendar writes it (a number, a list of categories, a URI).
bool IsTextProperty(const QString& name)
{
    // The distinction matters for a value like "Work,Family" in CATEGORIES: escaping its comma
    // would turn two categories into one.
    static const QStringList kText{QStringLiteral("SUMMARY"), QStringLiteral("DESCRIPTION"), QStringLiteral("LOCATION"),
                                   QStringLiteral("COMMENT"), QStringLiteral("CONTACT")};
    return kText.contains(name, Qt::CaseInsensitive) || name.startsWith(QLatin1String("X-"), Qt::CaseInsensitive);
}

// Builds the text that goes straight after a property name, with a semicolon before each
// parameter, or nothing when there are none. Parameters with an unusable name are skipped.
QString ParameterText(const std::vector<std::pair<QString, QString>>& parameters)
{
    QString text;
    for (const auto& [name, raw] : parameters) {
        if (!IsPropertyName(name))
            continue;
        QString value = OneLine(raw);
        // A quoted parameter value cannot contain a double quote, so quotes are removed first and
        // put around the value only where a separator needs them: CN with the value Doe, "Jo"
        // becomes ;CN="Doe, Jo".
        value.remove(QLatin1Char('"'));
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(':')) || value.contains(QLatin1Char(',')))
            value = QLatin1Char('"') + value + QLatin1Char('"');
        text += QLatin1Char(';') + name + QLatin1Char('=') + value;
    }
    return text;
}

QByteArray ComponentText(const ItemRow& row, bool task, const CalendarExtras& extras)
{
    const char* component = task ? "VTODO" : "VEVENT";
    const bool allDay = row.flags.value_or(0) & kAllDay;
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN"),
                      QStringLiteral("BEGIN:") + QLatin1String(component), QStringLiteral("UID:") + EscapeText(row.id)};
    if (!row.title.isEmpty())
        lines << QStringLiteral("SUMMARY:") + EscapeText(row.title);
    const auto date = [&lines](const char* name, const StoredDate& value, bool isDate) {
        if (!value.micros)
            return;
        if (std::optional<QString> line = DateLine(QLatin1String(name), value, isDate))
            lines << *line;
    };
    date("DTSTAMP", row.stamp, false);
    date("CREATED", row.created, false);
    date("LAST-MODIFIED", row.modified, false);
    date("DTSTART", row.start, allDay);
    date(task ? "DUE" : "DTEND", row.end, allDay);
    date("COMPLETED", {row.completed.micros, QStringLiteral("UTC")}, false);
    date("RECURRENCE-ID", row.recurrenceId, row.flags.value_or(0) & kRecurrenceIdAllDay);
    if (row.priority)
        lines << QStringLiteral("PRIORITY:") + QString::number(*row.priority);
    if (IsPropertyName(row.privacy))
        lines << QStringLiteral("CLASS:") + row.privacy;
    if (IsPropertyName(row.status))
        lines << QStringLiteral("STATUS:") + row.status;
    const QString key = ItemKey(row.id, row.recurrenceId.micros);
    bool percentKept = false;
    const auto parameters = extras.parameters.value(key);
    for (const auto& [name, value] : extras.properties.value(key)) {
        // Thunderbird keeps DURATION only beside the end it shows; the end is written above.
        if (!IsPropertyName(name) || name.compare(QLatin1String("DURATION"), Qt::CaseInsensitive) == 0)
            continue;
        percentKept = percentKept || name.compare(QLatin1String("PERCENT-COMPLETE"), Qt::CaseInsensitive) == 0;
        const auto own = parameters.find(name);
        lines << name + (own != parameters.end() ? ParameterText(own->second) : QString()) + QLatin1Char(':')
                     + (IsTextProperty(name) ? EscapeText(value) : OneLine(value));
    }
    if (task && row.percent && !percentKept)
        lines << QStringLiteral("PERCENT-COMPLETE:") + QString::number(*row.percent);
    lines << extras.attendees.value(key);
    if (!row.recurrenceId.micros)
        lines << extras.recurrence.value(row.id);
    lines << QStringLiteral("END:") + QLatin1String(component) << QStringLiteral("END:VCALENDAR");
    return (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
}

}  // namespace

std::vector<QByteArray> AddressBookCards(const QString& file, DatabaseCopies* copies)
{
    const ProgramDatabase db(file, copies);
    Query query(db, "SELECT card, name, value FROM properties ORDER BY rowid");
    std::vector<QString> order;
    QHash<QString, CardFields> cards;
    while (query.Next()) {
        const QString card = query.Text(0);
        auto found = cards.find(card);
        if (found == cards.end()) {
            order.push_back(card);
            found = cards.insert(card, {});
        }
        (*found)[query.Text(1)] = query.Text(2);
    }
    std::vector<QByteArray> texts;
    texts.reserve(order.size());
    for (const QString& card : order) {
        const CardFields& fields = cards[card];
        const QString vcard = Field(fields, "_vCard");
        texts.push_back(vcard.trimmed().isEmpty() ? CardFromFields(card, fields) : TypesInCapitals(vcard.toUtf8()));
    }
    return texts;
}

std::vector<QByteArray> CalendarItems(const QString& file, const QString& calendarId, ItemKind kind,
                                      DatabaseCopies* copies)
{
    const ProgramDatabase db(file, copies);
    const bool task = kind == ItemKind::Task;
    const CalendarExtras extras = ReadExtras(db, calendarId);
    std::vector<ItemRow> series;
    std::map<QString, std::vector<ItemRow>> changed;  // each series' changed occurrences, by its id
    Query query(db, task ? kTaskRows : kEventRows);
    query.Bind(1, calendarId);
    while (query.Next()) {
        ItemRow row = ReadRow(query, task);
        if (row.recurrenceId.micros)
            changed[row.id].push_back(std::move(row));
        else
            series.push_back(std::move(row));
    }
    std::vector<QByteArray> texts;
    for (const ItemRow& row : series) {
        texts.push_back(ComponentText(row, task, extras));
        if (const auto own = changed.find(row.id); own != changed.end()) {
            for (const ItemRow& occurrence : own->second)
                texts.push_back(ComponentText(occurrence, task, extras));
            changed.erase(own);
        }
    }
    for (const auto& [id, rows] : changed)  // occurrences whose series is gone
        for (const ItemRow& occurrence : rows)
            texts.push_back(ComponentText(occurrence, task, extras));
    return texts;
}

bool CalendarHasTasks(const QString& file, const QString& calendarId, DatabaseCopies* copies)
{
    const ProgramDatabase db(file, copies);
    Query query(db, "SELECT 1 FROM cal_todos WHERE cal_id = ?1 LIMIT 1");
    query.Bind(1, calendarId);
    return query.Next();
}

std::vector<QByteArray> CalendarFileItems(const QString& file, ItemKind kind)
{
    QFile input;
    QString why;
    if (!pimdir::OpenRegular(input, file, why))
        CannotRead(file, why);
    if (input.size() > kMaxCalendarFileBytes)
        CannotRead(file, QStringLiteral("it is larger than %1 MB").arg(kMaxCalendarFileBytes / (1024 * 1024)));
    QByteArray data = input.read(kMaxCalendarFileBytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    pimdir::CalendarBlocks blocks;
    std::vector<pimdir::CalendarEntry> entries;
    pimdir::ScanCalendar(buffer, blocks, [&](const pimdir::CalendarEntry& entry) {
        if (entry.kind == kind)
            entries.push_back(entry);
    });
    std::vector<QByteArray> texts;
    for (const pimdir::CalendarEntry& entry : entries) {
        const pimdir::CalendarBlock& block = blocks.blocks[entry.block];
        QByteArray context;
        for (uint32_t r = block.firstContext; r < block.firstContext + block.contexts && context.size() < kMaxContextBytes; ++r)
            context += data.mid(blocks.contexts[r].offset, blocks.contexts[r].length);
        texts.push_back(pimdir::CalendarEntryText(block, context, data.mid(entry.range.offset, entry.range.length)));
    }
    return texts;
}

}  // namespace tw::suites
