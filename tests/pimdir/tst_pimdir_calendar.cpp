// Events, tasks and journal entries from iCalendar files: every property their records read.

#include "StoreFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

// Adds END:VCALENDAR straight after the component, so the component has to end with its own
// newline. Lines end with a bare newline here, so the reader must accept files without carriage
// returns.
QByteArray Wrap(const QByteArray& component)
{
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" + component + "END:VCALENDAR\n";
}

// The lines follow DTSTAMP, and each must end with a newline or the last one would run into
// END:VEVENT. They may also be empty. UID e1 is the same in every event, which does no harm
// because each of these files holds one event in a store of its own.
QByteArray Event(const QByteArray& lines)
{
    return Wrap("BEGIN:VEVENT\nUID:e1\nDTSTAMP:20260101T000000Z\n" + lines + "END:VEVENT\n");
}

// Works as Event does, with the same rule that each line passed in ends with a newline.
QByteArray Todo(const QByteArray& lines)
{
    return Wrap("BEGIN:VTODO\nUID:t1\nDTSTAMP:20260101T000000Z\n" + lines + "END:VTODO\n");
}

// Links are numbered from 1, as items are. The names stay in the collection's order, so comparing
// the list checks the order of the CONTACT lines as well as their texts.
QStringList LinkNames(outlook::Item& item)
{
    QStringList names;
    auto links = item.GetLinks();
    for (int32_t i = 1; i <= links->Count(); ++i)
        names << links->Item(i)->Name();
    return names;
}

}  // namespace

// Each test makes its own StoreFixture, so no test sees another's files. A slot ending in _data
// fills the table for the slot of the same name, and its column names and types must match the
// QFETCH lines there. Local() builds times in the machine's zone, so the fixed UTC and New York
// cases hold only where local time is Amsterdam's.
class TestPimDirCalendar : public QObject {
    Q_OBJECT

private slots:
    void eventGivesEveryAppointmentProperty()
    {
        StoreFixture store;
        // The file names America/New_York but has no VTIMEZONE for it, so the zone has to be found
        // by its name alone.
        auto item = store.ReadOne(QStringLiteral("e.ics"), Event(
            "DTSTART;TZID=America/New_York:20260122T080000\nDTEND;TZID=America/New_York:20260122T093000\n"
            "SUMMARY:Harbour review \xe2\x80\x93 Q1\nLOCATION:Quay 3\nDESCRIPTION:Bring the\\, cost table.\\nThanks\n"
            "CATEGORIES:Harbour,Meetings\nATTENDEE;CN=Robin Ashford;ROLE=REQ-PARTICIPANT:mailto:r@example.com\n"
            "ATTENDEE:mailto:plain@example.com\nATTENDEE;CN=Marta;ROLE=CHAIR:mailto:m@example.com\n"
            "ATTENDEE;CN=Jonas;ROLE=OPT-PARTICIPANT:mailto:j@example.com\nATTENDEE;CN=Desk;ROLE=NON-PARTICIPANT:mailto:d@example.com\n"
            "CONTACT:Marta Kowalczyk\nCONTACT:Bj\xc3\xb6rn\nCREATED:20260110T080000Z\nLAST-MODIFIED:20260111T090000Z\n"));
        QCOMPARE(item->ClassName(), QStringLiteral("AppointmentItem"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Harbour review – Q1"));
        QCOMPARE(item->Date(Prop::Start), Local(2026, 1, 22, 14, 0));  // New York 8:00 is Amsterdam 14:00
        QCOMPARE(item->Date(Prop::End), Local(2026, 1, 22, 15, 30));
        // QDateTime compares instants, so the check on Start above would also accept 08:00 kept in
        // New York time. The formatted text proves that the value itself is in local time, as a
        // caller that prints it needs.
        QCOMPARE(item->Date(Prop::Start).toString(QStringLiteral("dd/MM/yyyy hh:mm")), QStringLiteral("22/01/2026 14:00"));
        // The length is in minutes: from 14:00 to 15:30 is 90.
        QCOMPARE(item->Number(Prop::Duration), 90);
        QCOMPARE(item->Flag(Prop::AllDayEvent), false);
        QCOMPARE(item->Text(Prop::Location), QStringLiteral("Quay 3"));
        // After C++ escaping the file holds a backslash before the comma and a backslash with n
        // before Thanks. The reader must turn these into a plain comma and a line break.
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Bring the, cost table.\nThanks"));
        // The file separates categories with a bare comma, while the property joins them with a
        // comma and a space.
        QCOMPARE(item->Text(Prop::Categories), QStringLiteral("Harbour, Meetings"));
        // An attendee without CN is shown by the address, with mailto: removed. One without ROLE
        // counts as required, and so does the CHAIR.
        QCOMPARE(item->Text(Prop::RequiredAttendees), QStringLiteral("Robin Ashford; plain@example.com; Marta"));
        // NON-PARTICIPANT has no list of its own and joins the optional attendees.
        QCOMPARE(item->Text(Prop::OptionalAttendees), QStringLiteral("Jonas; Desk"));
        QCOMPARE(LinkNames(*item), QStringList({QStringLiteral("Marta Kowalczyk"), QStringLiteral("Björn")}));
        // The event has neither TRANSP nor STATUS, so this is the default, busy.
        QCOMPARE(item->Number(Prop::BusyStatus), 2);
        // CREATED is in UTC, and 08:00Z in January is 09:00 local time.
        QCOMPARE(item->Date(Prop::CreationTime), Local(2026, 1, 10, 9, 0));
        QCOMPARE(item->Date(Prop::LastModificationTime), Local(2026, 1, 11, 10, 0));
    }

    // The end is exclusive: it is the midnight after the last day. The minutes are the number of
    // days times 1440.
    void allDayEventsRunFromMidnightToMidnight_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<int>("minutes");
        QTest::newRow("one day") << QByteArray("DTSTART;VALUE=DATE:20260427\nDTEND;VALUE=DATE:20260428\n") << Local(2026, 4, 28) << 1440;
        // With neither DTEND nor DURATION, an all-day event lasts its one day.
        QTest::newRow("no end") << QByteArray("DTSTART;VALUE=DATE:20260427\n") << Local(2026, 4, 28) << 1440;
        // 27 April up to but not including 30 April is three days, and 3 times 1440 is 4320.
        QTest::newRow("three days") << QByteArray("DTSTART;VALUE=DATE:20260427\nDTEND;VALUE=DATE:20260430\n") << Local(2026, 4, 30) << 4320;
        // Counted in calendar days, as the days are: a day of 23 or 25 hours is one day.
        QTest::newRow("over the clock change") << QByteArray("DTSTART;VALUE=DATE:20260328\nDURATION:P2D\n") << Local(2026, 3, 30) << 2880;
        // The clocks go back on 25 October 2026, so 73 hours, or 4380 minutes, pass between these
        // midnights. The expected 4320 is the three calendar days.
        QTest::newRow("three days over the clock change in autumn")
            << QByteArray("DTSTART;VALUE=DATE:20261024\nDTEND;VALUE=DATE:20261027\n") << Local(2026, 10, 27) << 4320;
    }
    void allDayEventsRunFromMidnightToMidnight()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QDateTime, end);
        QFETCH(int, minutes);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("a.ics"), Event(lines + "SUMMARY:Off\n"));
        QCOMPARE(item->Flag(Prop::AllDayEvent), true);
        // Only the time of day is checked here, since the start date differs between rows and has
        // no column. The exact end and length below fix it indirectly.
        QCOMPARE(item->Date(Prop::Start).time(), QTime(0, 0));
        QCOMPARE(item->Date(Prop::End), end);
        QCOMPARE(item->Number(Prop::Duration), minutes);
    }

    // A date-only end after a start with a time: the event is no all-day event, it starts at
    // its time and ends at the midnight that begins the end's date, in the start's zone.
    void dateOnlyEndKeepsTheStartTime_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QDateTime>("startsAt");
        QTest::addColumn<QDateTime>("endsAt");
        // From 10:00 on the 5th to midnight at the start of the 7th is 38 hours, so the length is
        // 2280 minutes.
        QTest::newRow("floating") << QByteArray("DTSTART:20260105T100000") << Local(2026, 1, 5, 10) << Local(2026, 1, 7);
        // The end is midnight in UTC, not local midnight: 39 hours after 09:00Z, which gives 2340
        // minutes. Taking the date in local time would end the event an hour early.
        QTest::newRow("UTC") << QByteArray("DTSTART:20260105T090000Z") << QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)
                             << QDateTime(QDate(2026, 1, 7), QTime(0, 0), Qt::UTC);
        const QTimeZone york("America/New_York");
        // Midnight in New York is 06:00 in Amsterdam, so an end taken in the local zone would be
        // six hours off here.
        QTest::newRow("zone") << QByteArray("DTSTART;TZID=America/New_York:20260105T100000") << QDateTime(QDate(2026, 1, 5), QTime(10, 0), york)
                              << QDateTime(QDate(2026, 1, 7), QTime(0, 0), york);
    }
    void dateOnlyEndKeepsTheStartTime()
    {
        QFETCH(QByteArray, start);
        QFETCH(QDateTime, startsAt);
        QFETCH(QDateTime, endsAt);
        StoreFixture store;
        // The start column has no newline at its end, so one is put before DTEND.
        auto item = store.ReadOne(QStringLiteral("a.ics"), Event(start + "\nDTEND;VALUE=DATE:20260107\nSUMMARY:Survey\n"));
        QCOMPARE(item->Flag(Prop::AllDayEvent), false);
        QCOMPARE(item->Date(Prop::Start), startsAt.toLocalTime());
        QCOMPARE(item->Date(Prop::End), endsAt.toLocalTime());
        // The length is worked out from the two expected instants, so it follows the zone of each
        // row and needs no column.
        QCOMPARE(item->Number(Prop::Duration), static_cast<int>(startsAt.secsTo(endsAt) / 60));
    }

    // libical's own form of a zone's name, as Evolution writes it without a VTIMEZONE, names the
    // zone at its end.
    void libicalZoneNamesNameTheirZone_data()
    {
        // In each row the part to be recognised is America/New_York at the end, with a different
        // prefix or with quotes around the whole name. No VTIMEZONE is written, so a name that is
        // not recognised has nothing else to be resolved by.
        QTest::addColumn<QByteArray>("tzid");
        QTest::newRow("freeassociation") << QByteArray("/freeassociation.sourceforge.net/America/New_York");
        QTest::newRow("Tzfile") << QByteArray("/freeassociation.sourceforge.net/Tzfile/America/New_York");
        QTest::newRow("quoted") << QByteArray("\"/freeassociation.sourceforge.net/America/New_York\"");
        QTest::newRow("older libical") << QByteArray("/softwarestudio.org/Olson_20011030_5/America/New_York");
    }
    void libicalZoneNamesNameTheirZone()
    {
        QFETCH(QByteArray, tzid);
        StoreFixture store;
        // Folded where Evolution folds it, within the name.
        QByteArray lines = "DTSTART;TZID=" + tzid + ":20260105T100000\nDTEND;TZID=" + tzid + ":20260105T113000\n";
        // Position 40 lies 27 characters into the name, as DTSTART;TZID= takes up 13, and in every
        // row that is before America begins. Unfolding must drop both the newline and the space,
        // or the name is broken. Only the DTSTART line is folded; DTEND keeps its name in one
        // piece.
        lines.insert(40, "\n ");
        auto item = store.ReadOne(QStringLiteral("a.ics"), Event(lines + "SUMMARY:Call\n"));
        const QTimeZone york("America/New_York");
        QCOMPARE(item->Date(Prop::Start), QDateTime(QDate(2026, 1, 5), QTime(10, 0), york).toLocalTime());
        // The length is 90 only if the folded and the unfolded name lead to the same zone.
        QCOMPARE(item->Number(Prop::Duration), 90);
    }

    // An event with a start alone has no length: its end is its start, not the date that stands
    // for none. Missing texts read as empty strings and do not throw.
    void eventWithoutEndOrTextsGivesEmptyValues()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("m.ics"), Event("DTSTART:20260203T073000Z\n"));
        QCOMPARE(item->Date(Prop::End), item->Date(Prop::Start));
        QCOMPARE(item->Number(Prop::Duration), 0);
        for (Prop prop : {Prop::Subject, Prop::Location, Prop::Body, Prop::Categories, Prop::RequiredAttendees, Prop::OptionalAttendees})
            QCOMPARE(item->Text(prop), QString());
        QCOMPARE(item->GetLinks()->Count(), 0);
    }

    // The CDO property decides when it is present, otherwise STATUS or TRANSP does. The numbers
    // are 0 for free, 1 for tentative, 2 for busy and 3 for out of office.
    void busyStatusFollowsOutlooksPropertyThenTransparency_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("status");
        // With no line at all the event counts as busy.
        QTest::newRow("default") << QByteArray() << 2;
        QTest::newRow("transparent") << QByteArray("TRANSP:TRANSPARENT\n") << 0;
        QTest::newRow("tentative") << QByteArray("STATUS:TENTATIVE\n") << 1;
        QTest::newRow("free") << QByteArray("X-MICROSOFT-CDO-BUSYSTATUS:FREE\n") << 0;
        QTest::newRow("tentative cdo") << QByteArray("X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE\n") << 1;
        // This row shows which property wins: TRANSP alone would give 0, but the CDO value BUSY
        // makes it 2.
        QTest::newRow("busy over transparent") << QByteArray("TRANSP:TRANSPARENT\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\n") << 2;
        QTest::newRow("out of office") << QByteArray("X-MICROSOFT-CDO-BUSYSTATUS:OOF\n") << 3;
    }
    void busyStatusFollowsOutlooksPropertyThenTransparency()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, status);
        StoreFixture store;
        QCOMPARE(store.ReadOne(QStringLiteral("b.ics"), Event("DTSTART:20260203T073000Z\n" + lines))->Number(Prop::BusyStatus), status);
    }

    void taskGivesEveryTaskProperty()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("t.ics"), Todo(
            "SUMMARY:Check figures\nDTSTART;VALUE=DATE:20260106\nDUE:20260108T160000Z\nSTATUS:COMPLETED\n"
            "COMPLETED:20260108T165500Z\nCATEGORIES:Harbour\nDESCRIPTION:Before Thursday.\n"
            "CREATED:20260105T160000Z\nLAST-MODIFIED:20260108T170000Z\nX-EVOLUTION-ESTIMATED-DURATION:5400\n"));
        QCOMPARE(item->ClassName(), QStringLiteral("TaskItem"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Check figures"));
        // A date without a time is read as local midnight of that day, not as midnight UTC, which
        // would be 01:00 here.
        QCOMPARE(item->Date(Prop::StartDate), Local(2026, 1, 6));
        QCOMPARE(item->Date(Prop::DueDate), Local(2026, 1, 8, 17, 0));
        QCOMPARE(item->Date(Prop::DateCompleted), Local(2026, 1, 8, 17, 55));
        // 2 stands for completed. Complete and PercentComplete follow from it, since the file has
        // no PERCENT-COMPLETE line and 100 is still expected.
        QCOMPARE(item->Number(Prop::Status), 2);
        QCOMPARE(item->Flag(Prop::Complete), true);
        QCOMPARE(item->Number(Prop::PercentComplete), 100);
        // The file gives the estimate in seconds and the property in minutes: 5400 / 60 = 90.
        QCOMPARE(item->Number(Prop::TotalWork), 90);
        QCOMPARE(item->Date(Prop::CreationTime), Local(2026, 1, 5, 17, 0));
        QCOMPARE(item->Date(Prop::LastModificationTime), Local(2026, 1, 8, 18, 0));
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Before Thursday."));
        QCOMPARE(item->Text(Prop::Categories), QStringLiteral("Harbour"));
    }

    // When STATUS is missing the percentage decides the status: 25 gives 1, begun, and 100 gives
    // 2, done. When STATUS is there without a percentage, as for IN-PROCESS, the percentage stays
    // 0 and is not guessed.
    void taskStatusNumbers_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing") << QByteArray() << 0 << 0;
        QTest::newRow("needs action") << QByteArray("STATUS:NEEDS-ACTION\n") << 0 << 0;
        QTest::newRow("begun") << QByteArray("PERCENT-COMPLETE:25\n") << 1 << 25;
        QTest::newRow("in process") << QByteArray("STATUS:IN-PROCESS\n") << 1 << 0;
        QTest::newRow("cancelled") << QByteArray("STATUS:CANCELLED\n") << 4 << 0;
        QTest::newRow("done by percent") << QByteArray("PERCENT-COMPLETE:100\n") << 2 << 100;
    }
    void taskStatusNumbers()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, status);
        QFETCH(int, percent);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("s.ics"), Todo("SUMMARY:x\n" + lines));
        QCOMPARE(item->Number(Prop::Status), status);
        // Complete must hold for status 2 and for no other, so a cancelled task, status 4, is not
        // complete.
        QCOMPARE(item->Flag(Prop::Complete), status == 2);
        QCOMPARE(item->Number(Prop::PercentComplete), percent);
    }

    void taskWithoutDatesGivesNoDate()
    {
        StoreFixture store;
        // Written with Write and read later with ItemAt, because ReadOne would read the item
        // before the file's time could be set.
        store.Write(QStringLiteral("T/n.ics"), Todo("SUMMARY:Someday\n"));
        const QDateTime stamp = Local(2026, 3, 4, 5, 6);
        QFile file(store.PathOf(QStringLiteral("T/n.ics")));
        // setFileTime needs an open file. ReadWrite keeps the contents, where WriteOnly alone
        // would empty the file and lose the task.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        auto item = store.ItemAt(QStringLiteral("T"));
        for (Prop prop : {Prop::DueDate, Prop::StartDate, Prop::DateCompleted}) {
            QCOMPARE(item->Date(prop), outlook::NoDate());
            // Pins the year itself, so a change to what NoDate returns fails here and not only
            // where callers depend on it.
            QCOMPARE(item->Date(prop).date().year(), 4501);
        }
        QCOMPARE(item->Number(Prop::TotalWork), 0);
        // Without LAST-MODIFIED the file's time is the item's.
        QCOMPARE(item->Date(Prop::LastModificationTime), stamp);
    }

    // The kind of entry and the companies come from X- properties, and the CONTACT lines become
    // links, as they do for events.
    void journalGivesEveryJournalProperty()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("j.ics"), Wrap(
            "BEGIN:VJOURNAL\nUID:j1\nDTSTAMP:20260106T100000Z\nDTSTART:20260106T093000Z\nSUMMARY:Call with Marta\n"
            "DESCRIPTION:Discount agreed.\nCONTACT:Marta Kowalczyk\nCONTACT:Jonas Verbeek\nX-TIDEWELL-JOURNAL-TYPE:Phone call\n"
            "X-TIDEWELL-COMPANIES:Lindenhoff\nDURATION:PT1H25M\nCATEGORIES:Harbour\nCREATED:20260106T100000Z\n"
            "END:VJOURNAL\n"));
        QCOMPARE(item->ClassName(), QStringLiteral("JournalItem"));
        QCOMPARE(item->Text(Prop::Subject), QStringLiteral("Call with Marta"));
        QCOMPARE(item->Text(Prop::Type), QStringLiteral("Phone call"));
        QCOMPARE(item->Text(Prop::Companies), QStringLiteral("Lindenhoff"));
        QCOMPARE(LinkNames(*item), QStringList({QStringLiteral("Marta Kowalczyk"), QStringLiteral("Jonas Verbeek")}));
        QCOMPARE(item->Date(Prop::Start), Local(2026, 1, 6, 10, 30));
        QCOMPARE(item->Date(Prop::CreationTime), Local(2026, 1, 6, 11, 0));
        // DURATION is read directly, as there is no DTEND: one hour and 25 minutes is 85.
        QCOMPARE(item->Number(Prop::Duration), 85);
        QCOMPARE(item->Text(Prop::Body), QStringLiteral("Discount agreed."));
        QCOMPARE(item->Text(Prop::Categories), QStringLiteral("Harbour"));
    }

    void journalWithoutExtrasGivesEmptyValues()
    {
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("j.ics"), Wrap("BEGIN:VJOURNAL\nUID:j\nDTSTAMP:20260106T100000Z\nSUMMARY:s\nEND:VJOURNAL\n"));
        QCOMPARE(item->Text(Prop::Type), QString());
        QCOMPARE(item->Text(Prop::Companies), QString());
        QCOMPARE(item->Number(Prop::Duration), 0);
        // DTSTAMP is present, but it must not stand in for the missing DTSTART.
        QCOMPARE(item->Date(Prop::Start), outlook::NoDate());
        QCOMPARE(item->GetLinks()->Count(), 0);
    }

    // A changed occurrence is an appointment of its own beside its series, each with its own
    // EntryID although they share a UID.
    void changedOccurrenceIsAnItemBesideItsSeries()
    {
        StoreFixture store;
        // The changed occurrence is written before its series, so the reader cannot count on
        // having met the series first.
        store.Write(QStringLiteral("R/r.ics"), Wrap(
            "BEGIN:VEVENT\nUID:r\nDTSTAMP:20260101T000000Z\nRECURRENCE-ID:20260112T090000Z\nDTSTART:20260112T100000Z\n"
            "SUMMARY:Moved\nEND:VEVENT\nBEGIN:VEVENT\nUID:r\nDTSTAMP:20260101T000000Z\nDTSTART:20260105T090000Z\n"
            "RRULE:FREQ=WEEKLY\nSUMMARY:Weekly\nEND:VEVENT\n"));
        // The folder object is gone at the end of this statement, so the items must stay usable
        // without it.
        auto items = store.Folder(QStringLiteral("R"))->GetItems();
        QCOMPARE(items->Count(), 2);
        // Items come in the order of the components in the file, not sorted by start: the
        // occurrence of the 12th is first, the series from the 5th second.
        auto moved = items->Item(1);
        auto series = items->Item(2);
        QCOMPARE(moved->Text(Prop::Subject), QStringLiteral("Moved"));
        // RECURRENCE-ID does not make an item recurring; the RRULE of the series does.
        QCOMPARE(moved->Flag(Prop::IsRecurring), false);
        QCOMPARE(series->Text(Prop::Subject), QStringLiteral("Weekly"));
        QCOMPARE(series->Flag(Prop::IsRecurring), true);
        // An EntryID made from the UID alone would be the same for both, and a lookup by it could
        // not tell them apart.
        QVERIFY(moved->Text(Prop::EntryID) != series->Text(Prop::EntryID));
    }
};

// The class has Q_OBJECT and is defined in this source file, so its .moc must be included after it
// or the test does not link.
QTEST_MAIN(TestPimDirCalendar)
#include "tst_pimdir_calendar.moc"
