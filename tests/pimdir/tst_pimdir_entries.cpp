// Files that hold many items: every event, to-do and journal entry of a calendar file and every
// card of an address book is an item of its folder, in file order, with a stable EntryID; the
// calendars that real programs write without following the standard to the letter are read.

#include "StoreFixture.h"
#include "sources/formats/FileItem.h"

#include <QtTest>

using namespace tw;
using namespace tw::pimdir::test;
using outlook::Prop;

namespace {

QByteArray Event(const char* uid, const char* summary, const char* start)
{
    QByteArray lines = "BEGIN:VEVENT\r\n";
    if (uid != nullptr)
        lines += QByteArray("UID:") + uid + "\r\n";
    return lines + "DTSTAMP:20260101T000000Z\r\nDTSTART:" + start + "\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

QByteArray Calendar(const QByteArray& components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + components + "END:VCALENDAR\r\n";
}

const QByteArray kThreeEvents = Calendar(Event("a@x", "Crane inspection", "20260203T090000Z")
                                         + Event("b@x", "Harbour board", "20260105T100000Z")
                                         + Event("c@x", "Tide tables", "20260301T080000Z"));

QByteArray Card(const char* uid, const char* name)
{
    QByteArray card = "BEGIN:VCARD\nVERSION:3.0\n";
    if (uid != nullptr)
        card += QByteArray("UID:") + uid + "\n";
    return card + "FN:" + name + "\nN:" + name + ";;;;\nEND:VCARD\n";
}

QStringList Subjects(outlook::Items& items, Prop prop = Prop::Subject)
{
    QStringList subjects;
    for (int32_t i = 1; i <= items.Count(); ++i)
        subjects << items.Item(i)->Text(prop);
    return subjects;
}

QStringList EntryIds(const StoreFixture& store, const QString& folder)
{
    return Subjects(*store.Folder(folder)->GetItems(), Prop::EntryID);
}

}  // namespace

class TestPimDirEntries : public QObject {
    Q_OBJECT

private slots:
    void threeEventsAreThreeAppointmentsInFileOrder()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/export.ics"), kThreeEvents);
        auto folder = store.Folder(QStringLiteral("Cal"));
        QCOMPARE(folder->DefaultItemType(), ItemKind::Appointment);
        auto items = folder->GetItems();
        QCOMPARE(Subjects(*items), QStringList({QStringLiteral("Crane inspection"), QStringLiteral("Harbour board"), QStringLiteral("Tide tables")}));
        QCOMPARE(items->Item(2)->Date(Prop::Start), Local(2026, 1, 5, 11, 0));
        QCOMPARE(items->Item(3)->ClassName(), QStringLiteral("AppointmentItem"));
    }

    // The EntryID of an entry with a UID follows the UID, so adding an event before it changes
    // nothing; one without a UID is known by its place in the file.
    void entryIdsAreDistinctAndStable()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/export.ics"), kThreeEvents);
        const QStringList first = EntryIds(store, QStringLiteral("Cal"));
        QCOMPARE(first.size(), 3);
        QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 3);
        QCOMPARE(EntryIds(store, QStringLiteral("Cal")), first);
        for (const QString& id : first)
            QVERIFY(id.size() == 40 && id == id.toUpper());

        store.Write(QStringLiteral("Cal/export.ics"), Calendar(Event("new@x", "Added", "20260101T090000Z") + Event("a@x", "Crane inspection", "20260203T090000Z")
                                                                 + Event("b@x", "Harbour board", "20260105T100000Z")
                                                                 + Event("c@x", "Tide tables", "20260301T080000Z")));
        QCOMPARE(EntryIds(store, QStringLiteral("Cal")).mid(1), first);

        store.Write(QStringLiteral("NoUid/x.ics"), Calendar(Event(nullptr, "One", "20260101T090000Z") + Event(nullptr, "Two", "20260102T090000Z")));
        const QStringList placed = EntryIds(store, QStringLiteral("NoUid"));
        QCOMPARE(placed.size(), 2);
        QVERIFY(placed.at(0) != placed.at(1));
        QCOMPARE(EntryIds(store, QStringLiteral("NoUid")), placed);
    }

    // A file of one entry keeps the EntryID a file-per-item folder has always given it.
    void singleEntryFileKeepsItsFileEntryId()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/one.ics"), Calendar(Event("a@x", "Only", "20260101T090000Z")));
        const QString path = QLatin1Char('\\') + QFileInfo(store.Root()).fileName() + QStringLiteral("\\Cal");
        QCOMPARE(store.ItemAt(QStringLiteral("Cal"))->Text(Prop::EntryID), pimdir::EntryId(path, QStringLiteral("one.ics")));
    }

    // A calendar whose end is damaged (a line cut off, a wrong END line, or none) keeps the
    // entries that are whole.
    void damagedCalendarEndKeepsTheWholeEntries_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("misspelt") << QByteArray("END:VCALEND\r\n");
        QTest::newRow("cut in the end line") << QByteArray("END:VCAL");
        QTest::newRow("cut in a property") << QByteArray("X-WR-CALNAME:Harb");
        QTest::newRow("none") << QByteArray();
    }
    void damagedCalendarEndKeepsTheWholeEntries()
    {
        QFETCH(QByteArray, ending);
        StoreFixture store;
        QByteArray text = kThreeEvents;
        text.chop(static_cast<int>(qstrlen("END:VCALENDAR\r\n")));
        store.Write(QStringLiteral("Cal/export.ics"), text + ending);
        auto items = store.Folder(QStringLiteral("Cal"))->GetItems();
        QCOMPARE(Subjects(*items), QStringList({QStringLiteral("Crane inspection"), QStringLiteral("Harbour board"), QStringLiteral("Tide tables")}));
    }

    void threeCardsAreThreeContacts()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Book/all.vcf"), "\xEF\xBB\xBF" + Card("u1", "Akesson") + Card(nullptr, "Kowalczyk") + Card("u3", "Verbeek"));
        auto folder = store.Folder(QStringLiteral("Book"));
        QCOMPARE(folder->DefaultItemType(), ItemKind::Contact);
        auto items = folder->GetItems();
        QCOMPARE(Subjects(*items, Prop::LastName), QStringList({QStringLiteral("Akesson"), QStringLiteral("Kowalczyk"), QStringLiteral("Verbeek")}));
        const QStringList ids = EntryIds(store, QStringLiteral("Book"));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);
        // The card without a UID gets none from the parser's random one: the same every run.
        QCOMPARE(EntryIds(store, QStringLiteral("Book")), ids);
    }

    // A file of several megabytes is read from the open file, a small one beside it whole: both
    // give every card, in order, whole and as far as their dates go.
    void largeAndSmallFilesGiveEveryCard()
    {
        StoreFixture store;
        const QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(5 * 1024 * 1024, 'A') + "\n";
        QByteArray withPhoto = Card("u2", "Kowalczyk");
        withPhoto.insert(withPhoto.indexOf("END:VCARD"), photo);
        store.Write(QStringLiteral("Book/a.vcf"), Card("u1", "Akesson") + withPhoto + Card("u3", "Verbeek"));
        store.Write(QStringLiteral("Book/b.vcf"), Card("u4", "Zeeman"));
        auto items = store.Folder(QStringLiteral("Book"))->GetItems();
        QCOMPARE(Subjects(*items, Prop::LastName), QStringList({QStringLiteral("Akesson"), QStringLiteral("Kowalczyk"),
                                                                 QStringLiteral("Verbeek"), QStringLiteral("Zeeman")}));
        for (int32_t i = 1; i <= 4; ++i)
            QCOMPARE(items->ItemDates(i)->ClassName(), QStringLiteral("ContactItem"));
    }

    // A card nested in another (vCard 2.1's agent) is no item of its own; a card cut off at the
    // end of the file is no item.
    void nestedAndUnfinishedCards()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Book/x.vcf"), "BEGIN:VCARD\nVERSION:2.1\nN:Boss;Ann\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Helper;Bo\nEND:VCARD\n"
                                                  "END:VCARD\n" + Card("u2", "Second") + "BEGIN:VCARD\nVERSION:3.0\nN:Cut;;;;\n");
        auto items = store.Folder(QStringLiteral("Book"))->GetItems();
        QCOMPARE(items->Count(), 2);
        QCOMPARE(items->Item(2)->Text(Prop::LastName), QStringLiteral("Second"));
    }

    void lenientCalendars_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("subjects");
        const QByteArray todo = "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Paint the hull\r\nEND:VTODO\r\n";
        QTest::newRow("no VERSION line")
            << QByteArray("BEGIN:VCALENDAR\nPRODID:-//Some exporter//EN\n" + Event("v@x", "Unversioned", "20260105T100000Z") + "END:VCALENDAR\n")
            << "a.ics" << QStringList{QStringLiteral("Unversioned")};
        QTest::newRow("bare components") << Event("b1", "Bare one", "20260105T100000Z") + Event("b2", "Bare two", "20260106T100000Z")
                                         << "b.ics" << QStringList{QStringLiteral("Bare one"), QStringLiteral("Bare two")};
        QTest::newRow("two calendars in one file")
            << Calendar(Event("1", "First calendar", "20260105T100000Z")) + Calendar(Event("2", "Second calendar", "20260106T100000Z"))
            << "c.ics" << QStringList{QStringLiteral("First calendar"), QStringLiteral("Second calendar")};
        QTest::newRow("vCalendar 1.0")
            << QByteArray("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nUID:v1\r\nSUMMARY:Old phone sync\r\nDTSTART:20260110T090000Z\r\n"
                          "DTEND:20260110T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
            << "old.vcs" << QStringList{QStringLiteral("Old phone sync")};
        QTest::newRow("a to-do among events is its Tasks folder's") << Calendar(Event("1", "Event", "20260105T100000Z") + todo) << "e.ics"
                                                                   << QStringList{QStringLiteral("Event")};
    }
    void lenientCalendars()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, fileName);
        QFETCH(QStringList, subjects);
        StoreFixture store;
        store.Write(QStringLiteral("Cal/") + fileName, data);
        auto items = store.Folder(QStringLiteral("Cal"))->GetItems();
        QCOMPARE(Subjects(*items), subjects);
    }

    void vCalendarGivesItsTimesAndClasses()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/phone.vcs"), "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Dentist\r\nDTSTART:20260110T090000Z\r\n"
                                                     "DTEND:20260110T100000Z\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nSUMMARY:Call back\r\nDUE:20260111T090000Z\r\n"
                                                     "END:VTODO\r\nEND:VCALENDAR\r\n");
        auto items = store.Folder(QStringLiteral("Cal"))->GetItems();
        QCOMPARE(items->Count(), 1);
        auto event = items->Item(1);
        QCOMPARE(event->ClassName(), QStringLiteral("AppointmentItem"));
        QCOMPARE(event->Date(Prop::Start), Local(2026, 1, 10, 10, 0));
        QCOMPARE(event->Number(Prop::Duration), 60);
        QCOMPARE(store.ItemAt(QStringLiteral("Cal\\Tasks"))->ClassName(), QStringLiteral("TaskItem"));
    }

    // Exchange 2010 escapes the commas of a zone's name where it defines the zone but not where a
    // date refers to it, and folds the long line; the zone must still apply.
    void exchangeTimeZoneNamesStillApply()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/exchange.ics"),
                    "BEGIN:VCALENDAR\r\nMETHOD:PUBLISH\r\nPRODID:Microsoft Exchange Server 2010\r\nVERSION:2.0\r\n"
                    "BEGIN:VTIMEZONE\r\nTZID:(UTC-05:00) Eastern Time (US \\, Canada)\r\n"
                    "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
                    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
                    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
                    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
                    "BEGIN:VEVENT\r\nUID:x1\r\nSUMMARY:Quarterly call\r\n"
                    "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US , Canada)\":20260122T0800\r\n 00\r\n"
                    "DTEND;TZID=\"(UTC-05:00) Eastern Time (US , Canada)\":20260122T093000\r\n"
                    "DTSTAMP:20260101T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        auto item = store.ItemAt(QStringLiteral("Cal"));
        QCOMPARE(item->Date(Prop::Start), Local(2026, 1, 22, 14, 0));  // New York 8:00 is Amsterdam 14:00
        QCOMPARE(item->Date(Prop::End), Local(2026, 1, 22, 15, 30));
    }

    void recurrenceTellsWhereTheSeriesEnds_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("recurring");
        QTest::addColumn<QDateTime>("lastEnd");
        QTest::newRow("single") << QByteArray() << false << Local(2011, 1, 3, 11, 0);
        QTest::newRow("weekly without end") << QByteArray("RRULE:FREQ=WEEKLY\r\n") << true << outlook::NoDate();
        QTest::newRow("three weeks") << QByteArray("RRULE:FREQ=WEEKLY;COUNT=3\r\n") << true << Local(2011, 1, 17, 11, 0);
        QTest::newRow("until a day") << QByteArray("RRULE:FREQ=DAILY;UNTIL=20110105T090000Z\r\n") << true << Local(2011, 1, 5, 11, 0);
    }
    void recurrenceTellsWhereTheSeriesEnds()
    {
        QFETCH(QByteArray, lines);
        QFETCH(bool, recurring);
        QFETCH(QDateTime, lastEnd);
        StoreFixture store;
        auto item = store.ReadOne(QStringLiteral("r.ics"), Calendar("BEGIN:VEVENT\r\nUID:r\r\nDTSTAMP:20110101T000000Z\r\nDTSTART:20110103T090000Z\r\n"
                                                                     "DTEND:20110103T100000Z\r\nSUMMARY:Berth meeting\r\n" + lines + "END:VEVENT\r\n"));
        QCOMPARE(item->Flag(Prop::IsRecurring), recurring);
        QCOMPARE(item->Date(Prop::PatternEndDate), lastEnd);
        QCOMPARE(item->Date(Prop::Start), Local(2011, 1, 3, 10, 0));  // the series' own start
    }

    // A file in which nothing can be found is an item all the same, whose reading names it; the
    // good file beside it is read.
    void fileWithoutEntriesIsAnItemThatNamesIt_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("calendar of nothing") << "broken.ics" << QByteArray("BEGIN:VCALENDAR\nVERSION:2.0\nEND:VCALENDAR\n");
        QTest::newRow("not a calendar") << "broken.ics" << QByteArray("<html>Sorry, the export failed</html>");
        QTest::newRow("card without end") << "broken.vcf" << QByteArray("BEGIN:VCARD\nN:x;;;;\n");
    }
    void fileWithoutEntriesIsAnItemThatNamesIt()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, data);
        StoreFixture store;
        const bool cards = fileName.endsWith(QLatin1String(".vcf"));
        store.Write(QStringLiteral("F/") + fileName, data);
        store.Write(cards ? QStringLiteral("F/good.vcf") : QStringLiteral("F/good.ics"), cards ? Card("g", "Good") : kThreeEvents);
        auto items = store.Folder(QStringLiteral("F"))->GetItems();
        QCOMPARE(items->Count(), cards ? 2 : 4);
        try {
            items->Item(1);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(store.PathOf(QStringLiteral("F/") + fileName)), qPrintable(e.Description()));
        }
        QVERIFY(items->Item(2));
    }

    // An event cut off at the end of the file is an item whose reading names the file and its
    // place in it; the whole one before it is read.
    void unfinishedEventNamesItsPlace()
    {
        StoreFixture store;
        store.Write(QStringLiteral("Cal/d.ics"), "BEGIN:VCALENDAR\nVERSION:2.0\n" + Event("1", "Whole", "20260105T100000Z")
                                                     + "BEGIN:VEVENT\nUID:2\nDTSTART:20260106T100000Z\nSUMMARY:Cut");
        auto items = store.Folder(QStringLiteral("Cal"))->GetItems();
        QCOMPARE(items->Count(), 2);
        QCOMPARE(items->Item(1)->Text(Prop::Subject), QStringLiteral("Whole"));
        try {
            items->Item(2);
            QFAIL("no error");
        } catch (const outlook::Error& e) {
            QVERIFY2(e.Description().contains(store.PathOf(QStringLiteral("Cal/d.ics")) + QStringLiteral(" (entry 2)")), qPrintable(e.Description()));
        }
    }

    // The kind of a calendar folder is that of most components its files hold, not of most
    // files: one export of many events beside a few to-do files is a calendar.
    void folderKindCountsComponents()
    {
        StoreFixture store;
        store.Write(QStringLiteral("F/all.ics"), kThreeEvents);
        for (const char* name : {"F/t1.ics", "F/t2.ics"})
            store.Write(QString::fromLatin1(name), Calendar("BEGIN:VTODO\nUID:t\nSUMMARY:t\nEND:VTODO\n"));
        QCOMPARE(store.Folder(QStringLiteral("F"))->DefaultItemType(), ItemKind::Appointment);
    }
};

QTEST_GUILESS_MAIN(TestPimDirEntries)
#include "tst_pimdir_entries.moc"
