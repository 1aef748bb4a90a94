// Thunderbird's profile as the program reads it: the profile Thunderbird itself wrote
// (fixtures/thunderbird, see make-thunderbird-fixture.sh), its stores, folders and items, and its
// databases read while Thunderbird writes.

#include "sources/OpenStores.h"
#include "sources/suites/Suites.h"
#include "sources/suites/ThunderbirdPrefs.h"
#include "sources/suites/ThunderbirdTables.h"
#include "tests/suites/ThunderbirdFixture.h"

#include <QtTest>
#include <limits>
#include <sqlite3.h>

using namespace tw;
using namespace tw::test;
using outlook::Prop;

namespace {

// Callers pass whole scripts, since sqlite3_exec runs statements parted by semicolons one after
// another and stops at the first that fails. The message is SQLite's own memory, so it is copied
// before sqlite3_free; freeing null does nothing. A failed QVERIFY2 returns from this helper only:
// the calling test is marked failed but goes on.
void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QByteArray why = error != nullptr ? QByteArray(error) : QByteArray();
    sqlite3_free(error);
    QVERIFY2(rc == SQLITE_OK, why.constData());
}

// A temporary directory in which nothing can be made: a file. (A directory that is not there
// sends Qt's temporary files elsewhere.)
QString NoDirectory(const QTemporaryDir& temp)
{
    // The name matters: databaseWithLogIsCopiedOncePerLink expects "full" to be the one entry left
    // in the temporary directory. As TMPDIR names a file here, opening any path below it fails.
    const QString file = temp.filePath(QStringLiteral("full"));
    WriteFile(file, "");
    return file;
}

// Two lookups by name: the store among the session's folders, then a folder directly below it. A
// missing store gives null. The local store handle ends with the call, so the folder returned has
// to work without it.
std::unique_ptr<outlook::Folder> FolderAt(outlook::Application& app, const QString& store, const QString& folder)
{
    auto found = app.SessionFolders()->Item(store);
    if (!found)
        return nullptr;
    return found->GetFolders()->Item(folder);
}

// The item of the folder whose subject (or file-as name) is `name`.
std::unique_ptr<outlook::Item> ItemNamed(outlook::Folder& folder, const QString& name, Prop by = Prop::Subject)
{
    // The first exact match wins, case included, and null means none. "Weekly stand-up" therefore
    // does not find "Weekly stand-up (moved)", which is an item of its own.
    auto items = folder.GetItems();
    // Items are numbered from 1 to Count() inclusive, as in Outlook's collections; a loop from 0
    // would ask for an item that is not there and miss the last.
    for (int32_t i = 1; i <= items->Count(); ++i) {
        auto item = items->Item(i);
        if (item->Text(by) == name)
            return item;
    }
    return nullptr;
}

}  // namespace

// Profiles are read here through the same calls the program uses: a test copies the fixture into a
// temporary directory of its own, changes its databases through SQLite where it needs to, opens it
// with OpenStores and looks up store, folder and item by name. Only the card type test calls its
// function directly, on bytes. QtTest runs a slot once for each row of the slot of the same name
// ending in _data. The process-wide TMPDIR is the state tests could share, so the three that
// change it put it back before their final checks.
class TestSuitesThunderbird : public QObject {
    Q_OBJECT

private slots:
    void fixtureGivesOneStoreOfEveryFolder()
    {
        QTemporaryDir dir;
        CopyFixture(dir.path());
        auto app = outlook::OpenStores({dir.path()});
        auto stores = app->SessionFolders();
        // One profile alone gives the bare name; with several usable profiles each store would
        // carry its profile's name in brackets, as the tests of the profiles show.
        QCOMPARE(stores->Names(), QStringList{QStringLiteral("Thunderbird")});
        auto folders = stores->Item(1)->GetFolders();
        QStringList seen;
        for (int32_t i = 1; i <= folders->Count(); ++i) {
            auto folder = folders->Item(i);
            // Each line is name, item type and count, the types being Outlook's numbers: 0 mail, 1
            // appointment, 2 contact, 3 task. "Home 1 4" is thus an appointment folder of four
            // items, and its tasks stand in a folder beside it, "Home (Tasks) 3 2". Mail accounts
            // count 0 because their mails lie in subfolders such as Inbox.
            seen << QStringLiteral("%1 %2 %3")
                        .arg(folder->Name())
                        .arg(static_cast<int>(folder->DefaultItemType()))
                        .arg(folder->GetItems()->Count());
        }
        // The account manager's order, then the address books, then the calendar list's order;
        // the file calendar "Chess club" meets the address book "Chess Club": each says its kind.
        QCOMPARE(seen, (QStringList{QStringLiteral("Ben at work 0 0"), QStringLiteral("Local Folders 0 0"),
                                    QStringLiteral("Personal Address Book 2 3"), QStringLiteral("Chess Club (Address Book) 2 1"),
                                    QStringLiteral("Home 1 4"), QStringLiteral("Home (Tasks) 3 2"),
                                    QStringLiteral("Chess club (Calendar) 1 1"), QStringLiteral("Chess club (Tasks) 3 1")}));
        // The same folder name occurs under both accounts, so each Inbox is reached through its
        // own account; the mails of one must not turn up in the other.
        auto inbox = folders->Item(QStringLiteral("Local Folders"))->GetFolders()->Item(QStringLiteral("Inbox"));
        QVERIFY(inbox);
        QVERIFY(ItemNamed(*inbox, QStringLiteral("First kept mail")));
        QVERIFY(ItemNamed(*inbox, QStringLiteral("Second kept mail")));
        auto pop = folders->Item(QStringLiteral("Ben at work"))->GetFolders()->Item(QStringLiteral("Inbox"));
        QVERIFY(pop);
        QCOMPARE(pop->GetItems()->Count(), 1);
    }

    void contactOfManyFieldsReadsWhole_data()
    {
        // The property travels as an int, which a test table takes without registering a type; the
        // test casts it back to Prop.
        QTest::addColumn<int>("prop");
        QTest::addColumn<QString>("value");
        const auto row = [](Prop prop, const char* value) {
            // The property's name labels the row, so a failure says which field was misread.
            // Values are UTF-8 in the source.
            QTest::newRow(qPrintable(outlook::PropName(prop))) << int(prop) << QString::fromUtf8(value);
        };
        row(Prop::FirstName, "Ada");
        row(Prop::MiddleName, "King");
        row(Prop::LastName, "Lovelace");
        row(Prop::Email1Address, "ada@example.org");
        row(Prop::Email2Address, "ada.home@example.net");
        row(Prop::BusinessTelephoneNumber, "+44 20 7946 0001");
        row(Prop::HomeTelephoneNumber, "+44 20 7946 0002");
        row(Prop::MobileTelephoneNumber, "+44 7700 900003");
        row(Prop::HomeAddressStreet, "12 St James's Square");
        row(Prop::HomeAddressCity, "London");
        row(Prop::HomeAddressState, "Greater London");
        row(Prop::HomeAddressPostalCode, "SW1Y 4JH");
        row(Prop::HomeAddressCountry, "United Kingdom");
        row(Prop::BusinessAddressStreet, "1 Analytical Row");
        row(Prop::BusinessAddressCity, "Cambridge");
        row(Prop::BusinessAddressPostalCode, "CB2 1TN");
        row(Prop::CompanyName, "Analytical Engines Ltd");
        row(Prop::Department, "Research");
        row(Prop::BusinessHomePage, "https://engines.example.org/ada");
        // Expected empty: the address goes to BusinessHomePage in the row above, and this row
        // fails if the reader puts it in both.
        row(Prop::PersonalHomePage, "");
        row(Prop::BusinessFaxNumber, "+44 20 7946 0004");  // a fax of no home type
        // The note's line break has to come out as a real one, not as the backslash and n that a
        // vCard writes for it.
        row(Prop::Body, "Wrote the first program.\nLikes poetry.");
    }
    void contactOfManyFieldsReadsWhole()
    {
        QFETCH(int, prop);
        QFETCH(QString, value);
        QTemporaryDir dir;
        CopyFixture(dir.path());
        auto app = outlook::OpenStores({dir.path()});
        auto book = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Personal Address Book"));
        QVERIFY(book);
        // Looked up by last name, so the test does not depend on how the contact's subject or
        // file-as name is put together.
        auto ada = ItemNamed(*book, QStringLiteral("Lovelace"), Prop::LastName);
        QVERIFY(ada);
        QCOMPARE(ada->ClassName(), QStringLiteral("ContactItem"));
        QCOMPARE(ada->Text(static_cast<Prop>(prop)), value);
        // A birthday is a date and not a text, so it stands outside the table and is checked again
        // with every row.
        QCOMPARE(ada->Date(Prop::Birthday).date(), QDate(1815, 12, 10));
    }

    void calendarItemsKeepTheirTimesAndPeople()
    {
        QTemporaryDir dir;
        CopyFixture(dir.path());
        auto app = outlook::OpenStores({dir.path()});
        auto home = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home"));
        QVERIFY(home);
        // Made in Europe/Berlin; the tests run in Europe/Amsterdam, the same hours.
        auto review = ItemNamed(*home, QStringLiteral("Design review"));
        QVERIFY(review);
        QCOMPARE(review->ClassName(), QStringLiteral("AppointmentItem"));
        QCOMPARE(review->Date(Prop::Start), Local(2025, 3, 5, 14, 0));
        QCOMPARE(review->Date(Prop::End), Local(2025, 3, 5, 15, 30));
        // From 14:00 to 15:30 is 90 minutes; the duration has to agree with the two times above.
        QCOMPARE(review->Number(Prop::Duration), 90);
        QCOMPARE(review->Text(Prop::Location), QStringLiteral("Harbour office, room 2"));
        QCOMPARE(review->Text(Prop::Body), QStringLiteral("Bring the drawings."));
        QCOMPARE(review->Text(Prop::Categories), QStringLiteral("Business"));
        // Only the name is looked for, as the text may hold more than that; a failure prints the
        // whole text. Who is required and who is optional must stay apart.
        QVERIFY2(review->Text(Prop::RequiredAttendees).contains(QStringLiteral("Ben Okafor")), qPrintable(review->Text(Prop::RequiredAttendees)));
        QVERIFY2(review->Text(Prop::OptionalAttendees).contains(QStringLiteral("Chen Wu")), qPrintable(review->Text(Prop::OptionalAttendees)));
        QVERIFY(!review->Flag(Prop::IsRecurring));

        auto weekly = ItemNamed(*home, QStringLiteral("Weekly stand-up"));
        QVERIFY(weekly);
        QVERIFY(weekly->Flag(Prop::IsRecurring));
        QCOMPARE(weekly->Date(Prop::Start), Local(2025, 1, 6, 9, 0));
        // Ten weekly meetings from 6 January: the last is nine weeks, or 63 days, later, on 10
        // March. The time is 9:30, half an hour after the series starts, so the pattern's end is
        // not cut to a bare date.
        QCOMPARE(weekly->Date(Prop::PatternEndDate), Local(2025, 3, 10, 9, 30));  // ten weeks
        QCOMPARE(weekly->Text(Prop::Location), QStringLiteral("Room 4"));
        // The meeting of the second week, 13 January, was moved from 9:00 to 10:00. It reads as an
        // item of its own beside the series and is one of the four that the folder counts.
        auto moved = ItemNamed(*home, QStringLiteral("Weekly stand-up (moved)"));
        QVERIFY(moved);
        QCOMPARE(moved->Date(Prop::Start), Local(2025, 1, 13, 10, 0));

        auto festival = ItemNamed(*home, QStringLiteral("Harbour festival"));
        QVERIFY(festival);
        QVERIFY(festival->Flag(Prop::AllDayEvent));
        QCOMPARE(festival->Date(Prop::Start), Local(2025, 2, 14));
        // The end of an all-day event is the midnight after its last day, as in iCalendar: one
        // day, 14 February, ends on the 15th at 0:00.
        QCOMPARE(festival->Date(Prop::End), Local(2025, 2, 15));
        QCOMPARE(festival->Number(Prop::BusyStatus), 0);  // shown as free

        // Tasks come from the same calendar as the appointments above but are found in the folder
        // of their own kind.
        auto tasks = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home (Tasks)"));
        QVERIFY(tasks);
        auto tax = ItemNamed(*tasks, QStringLiteral("File the tax return"));
        QVERIFY(tax);
        QCOMPARE(tax->ClassName(), QStringLiteral("TaskItem"));
        // Only the days of a task are compared; whatever time of day the dates carry is left out
        // of the check.
        QCOMPARE(tax->Date(Prop::DueDate).date(), QDate(2025, 3, 31));
        QCOMPARE(tax->Date(Prop::StartDate).date(), QDate(2025, 3, 1));
        QCOMPARE(tax->Number(Prop::PercentComplete), 40);
        QCOMPARE(tax->Text(Prop::Body), QStringLiteral("Receipts are in the blue folder."));
        QVERIFY(!tax->Flag(Prop::Complete));
        auto boat = ItemNamed(*tasks, QStringLiteral("Paint the boat"));
        QVERIFY(boat);
        // The counterpart of the tax return above: one task is 40 percent done and not complete,
        // the other complete, so a flag that had the same value for both would fail.
        QVERIFY(boat->Flag(Prop::Complete));
        QCOMPARE(boat->Date(Prop::DueDate).date(), QDate(2025, 2, 1));

        auto club = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Chess club (Calendar)"));
        QVERIFY(club);
        auto tournament = ItemNamed(*club, QStringLiteral("Spring tournament"));
        QVERIFY(tournament);
        // This start falls in summer time, which the January to March appointments above do not
        // reach.
        QCOMPARE(tournament->Date(Prop::Start), Local(2025, 4, 12, 10, 0));
    }

    // A time far outside any calendar's years (a damaged or hostile row) is an unreadable date:
    // the item is read all the same, with no start; the years iCalendar writes stay dates.
    void extremeTimesAreUnreadableDates_data()
    {
        // Starts are microseconds since 1970, as the database keeps them, and the zone is the text
        // stored beside them. Rows with the same number and another zone show that the bound is
        // judged after the zone is applied.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime none = outlook::NoDate();
        // The two ends of the 64-bit range: adding even a small zone offset in the wrong direction
        // would overflow, so they have to be turned away before such arithmetic.
        QTest::newRow("least number") << std::numeric_limits<qint64>::min() << QStringLiteral("UTC") << none;
        QTest::newRow("greatest number") << std::numeric_limits<qint64>::max() << QStringLiteral("UTC") << none;
        // 253402300800 seconds after 1970 is 1 January 10000, 0:00, the first moment past the last
        // year of four digits.
        QTest::newRow("year 10000") << qint64(253402300800000000) << QStringLiteral("floating") << none;
        // Midnight on 1 January of year 1 is -62135596800 seconds, so this is one second earlier.
        QTest::newRow("before year 1") << qint64(-62135596801000000) << QStringLiteral("UTC") << none;
        // In UTC this is still 31 December 9999, 23:00, but Berlin is an hour ahead in winter,
        // which makes it 0:00 on 1 January 10000.
        QTest::newRow("year 10000 in its zone")
            << qint64(253402297200000000) << QStringLiteral("Europe/Berlin") << none;
        // The same number with no zone is taken as the clock's own time: 23:00 stays 23:00 and is
        // a valid date.
        QTest::newRow("last hour of year 9999, floating")
            << qint64(253402297200000000) << QStringLiteral("floating") << Local(9999, 12, 31, 23, 0);
        // One microsecond before 1970 has to round down to 23:59:59 the day before. A plain
        // division by a million rounds toward zero and would give 1970 itself.
        QTest::newRow("a second before 1970")
            << qint64(-1) << QStringLiteral("UTC")
            << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59), Qt::UTC).toLocalTime();
    }
    void extremeTimesAreUnreadableDates()
    {
        QFETCH(qint64, start);
        QFETCH(QString, zone);
        QFETCH(QDateTime, expected);
        QTemporaryDir dir;
        const QString profile = CopyFixture(dir.path());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(profile + QStringLiteral("/calendar-data/local.sqlite")).constData(),
                              &db),
                 SQLITE_OK);
        // The first arg fills all three places of %1, so creation and modification times are as
        // extreme as the start; the second fills the zone. The event's end is left as it was.
        const QByteArray sql =
            QStringLiteral(
                "UPDATE cal_events SET event_start = %1, event_start_tz = '%2', time_created = %1, last_modified = %1 "
                "WHERE title = 'Design review';")
                .arg(start)
                .arg(zone)
                .toUtf8();
        Exec(db, sql.constData());
        // Closed before the profile is opened, so the change is in the file itself and no lock or
        // log of this connection plays a part.
        sqlite3_close(db);
        auto app = outlook::OpenStores({dir.path()});
        auto home = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home"));
        QVERIFY(home);
        // Still the four of the fixture: an unreadable date costs the item its start, not its
        // place in the folder.
        QCOMPARE(home->GetItems()->Count(), 4);
        auto review = ItemNamed(*home, QStringLiteral("Design review"));
        QVERIFY(review);
        QCOMPARE(review->Date(Prop::Start), expected);
        QCOMPARE(review->Text(Prop::Location), QStringLiteral("Harbour office, room 2"));
    }

    // A card's TYPE values in capitals for the card reader, every other byte as kept: only
    // ASCII letters change, so the UTF-8 of a value stays itself.
    void cardTypesInCapitals_data()
    {
        // Input and expected output are raw bytes, so a change of encoding on the way shows up as
        // a difference.
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QByteArray>("expected");
        // The parameter's name and its value both go to capitals, while the address after the
        // colon keeps its small letters.
        QTest::newRow("lower-case type") << QByteArray("URL;type=work:https://example.org/w\r\n")
                                         << QByteArray("URL;TYPE=WORK:https://example.org/w\r\n");
        // The three bytes of the euro sign stand between letters that do change: "x-" becomes "X-"
        // and the sign stays whole.
        QTest::newRow("euro in a type") << QByteArray("TEL;TYPE=cell,x-\xe2\x82\xac:+1 555 0199\r\n")
                                        << QByteArray("TEL;TYPE=CELL,X-\xe2\x82\xac:+1 555 0199\r\n");
        // In Latin-1 these bytes are small letters and symbols; casing by that table would turn
        // 0xe0 into 0xc0 and so break the UTF-8 sequences such bytes belong to.
        QTest::newRow("letters of Latin-1's upper half")
            << QByteArray("NOTE;TYPE=\xe0\xfe\xb5\xff:\xe0\r\n") << QByteArray("NOTE;TYPE=\xe0\xfe\xb5\xff:\xe0\r\n");
        // Both TYPE parameters of the line change, even with another between them; PREF, X-NOTE
        // and the value after the colon do not.
        QTest::newRow("other parameters and the value kept")
            << QByteArray("EMAIL;PREF=1;TYPE=home;X-NOTE=caf\xc3\xa9;type=x:me@example.org\r\n")
            << QByteArray("EMAIL;PREF=1;TYPE=HOME;X-NOTE=caf\xc3\xa9;TYPE=X:me@example.org\r\n");
        // The last line begins with a space, so it continues the address above it: its ";type=x"
        // is part of a value and not a parameter.
        QTest::newRow("folded rest and no parameters") << QByteArray("FN:ada\r\nADR;TYPE=home:;;Quay\r\n ;type=x\r\n")
                                                       << QByteArray("FN:ada\r\nADR;TYPE=HOME:;;Quay\r\n ;type=x\r\n");
        // One line of a thousand parameters, v0 to v999, each to be changed. It has no line break
        // at its end, so a card that stops without one is covered too.
        QByteArray many = "TEL";
        QByteArray manyCapitals = "TEL";
        for (int i = 0; i < 1000; ++i) {
            many += ";type=v" + QByteArray::number(i);
            manyCapitals += ";TYPE=V" + QByteArray::number(i);
        }
        QTest::newRow("a thousand types") << many + ":1" << manyCapitals + ":1";
    }
    void cardTypesInCapitals()
    {
        QFETCH(QByteArray, card);
        QFETCH(QByteArray, expected);
        // A function of bytes alone: it needs no profile and no store.
        QCOMPARE(suites::TypesInCapitals(card), expected);
    }

    // Address books of versions before 102 keep each field apart, with no vCard.
    void cardWithoutVCardReadsFromItsFields()
    {
        QTemporaryDir dir;
        const QString profile = CopyFixture(dir.path());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(profile + QStringLiteral("/abook.sqlite")).constData(), &db), SQLITE_OK);
        // Dropping every _vCard row makes the fixture's own cards fall back to their single fields
        // as well, beside the new card, which never had a vCard. The note holds a real line break.
        Exec(db, "DELETE FROM properties WHERE name = '_vCard';"
                 "INSERT INTO properties VALUES ('old-card', 'FirstName', 'Olga'), ('old-card', 'LastName', 'Ng; Jr'),"
                 "('old-card', 'PrimaryEmail', 'olga@example.org'), ('old-card', 'WorkPhone', '+1 555 0101'),"
                 "('old-card', 'Company', 'Ropes, Knots & Co'), ('old-card', 'HomeCity', 'Leith'),"
                 "('old-card', 'BirthYear', '1990'), ('old-card', 'BirthMonth', '7'), ('old-card', 'BirthDay', '4'),"
                 "('old-card', 'Notes', 'Two\nlines')");
        sqlite3_close(db);
        auto app = outlook::OpenStores({dir.path()});
        auto book = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Personal Address Book"));
        QVERIFY(book);
        // Three cards of the fixture and the new one: a card is counted by its properties, with or
        // without a vCard.
        QCOMPARE(book->GetItems()->Count(), 4);
        // A card Thunderbird wrote, now without its vCard: its name and address come from the
        // fields kept beside it.
        auto chen = ItemNamed(*book, QStringLiteral("Wu"), Prop::LastName);
        QVERIFY(chen);
        QCOMPARE(chen->Text(Prop::Email1Address), QStringLiteral("chen@example.org"));
        auto olga = ItemNamed(*book, QStringLiteral("Olga"), Prop::FirstName);
        QVERIFY(olga);
        // In a vCard a semicolon parts the pieces of a name and a comma parts list values. In
        // separate fields they are plain text, so neither this name nor the company's may be split
        // or cut.
        QCOMPARE(olga->Text(Prop::LastName), QStringLiteral("Ng; Jr"));
        QCOMPARE(olga->Text(Prop::CompanyName), QStringLiteral("Ropes, Knots & Co"));
        QCOMPARE(olga->Text(Prop::BusinessTelephoneNumber), QStringLiteral("+1 555 0101"));
        QCOMPARE(olga->Text(Prop::HomeAddressCity), QStringLiteral("Leith"));
        QCOMPARE(olga->Text(Prop::Body), QStringLiteral("Two\nlines"));
        // Year, month and day are three separate texts, '1990', '7' and '4', without leading
        // zeros, and make one date.
        QCOMPARE(olga->Date(Prop::Birthday).date(), QDate(1990, 7, 4));
    }

    // Thunderbird running: a card it added is still in its write-ahead log, and it holds the
    // database in a write transaction. The card is read all the same, nothing waits, and no
    // file of the program's is left beside Thunderbird's.
    void databaseInUseIsReadWithoutTouchingIt()
    {
        QTemporaryDir dir;
        const QString profile = CopyFixture(dir.path());
        const QString book = profile + QStringLiteral("/abook-1.sqlite");
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(book).constData(), &db), SQLITE_OK);
        // With automatic checkpoints off, the first card is committed but stays in the log. BEGIN
        // IMMEDIATE then takes the write lock at once, and the second card is written without
        // being committed.
        Exec(db, "PRAGMA wal_autocheckpoint = 0;"
                 "INSERT INTO properties VALUES ('new-card', '_vCard', 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Eve Njoroge\r\n"
                 "N:Njoroge;Eve;;;\r\nEND:VCARD\r\n');"
                 "BEGIN IMMEDIATE; INSERT INTO properties VALUES ('pending', 'DisplayName', 'Not yet');");
        // The names are listed while the connection is open, so the log and its shared-memory file
        // belong to the list that must be unchanged after the read.
        const QStringList before = QDir(profile).entryList(QDir::Files, QDir::Name);
        // Guards the test itself: without a log the new card would be in the database file, and
        // reading it would prove nothing.
        QVERIFY(before.contains(QStringLiteral("abook-1.sqlite-wal")));
        auto app = outlook::OpenStores({dir.path()});
        auto club = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Chess Club (Address Book)"));
        QVERIFY(club);
        // The fixture's card and the committed one. The pending card is not counted, because its
        // transaction is still open.
        QCOMPARE(club->GetItems()->Count(), 2);
        QVERIFY(ItemNamed(*club, QStringLiteral("Njoroge"), Prop::LastName));
        QCOMPARE(QDir(profile).entryList(QDir::Files, QDir::Name), before);
        // Nor did the read leave a lock behind: Thunderbird commits as it would.
        Exec(db, "COMMIT;");
        // The last connection to close moves the log into the database and removes -wal and -shm,
        // which sets up the second half of the test.
        sqlite3_close(db);
        // Without a log, the file itself is read; nothing appears beside it.
        auto again = outlook::OpenStores({dir.path()});
        // Now three: the pending card was committed above and stands in the file. A new link is
        // opened so that nothing read earlier answers for it.
        QCOMPARE(FolderAt(*again, QStringLiteral("Thunderbird"), QStringLiteral("Chess Club (Address Book)"))->GetItems()->Count(), 3);
        QVERIFY(!QFileInfo::exists(book + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(book + QStringLiteral("-shm")));
    }

    // Thunderbird running with a change of the calendar in its log. The database is copied
    // once for the link: the folders that read it, and each new read of them, take that copy,
    // even once no copy could be made any more. Nothing is left in the temporary directory.
    void databaseWithLogIsCopiedOncePerLink()
    {
        QTemporaryDir dir;
        QTemporaryDir temp;
        const QString profile = CopyFixture(dir.path());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(profile + QStringLiteral("/calendar-data/local.sqlite")).constData(),
                              &db),
                 SQLITE_OK);
        // The new title is in the log alone, as checkpoints are off and the connection stays open
        // until the reads are done. A reader that took only the main file would find the old
        // title.
        Exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                 "UPDATE cal_events SET title = 'Design review, moved' WHERE title = 'Design review';");
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // Temporary files now go to a directory the test owns, so that it can list afterwards what
        // was left there.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        auto app = outlook::OpenStores({dir.path()});
        auto home = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home"));
        QVERIFY(home);
        // Finding the new title shows that the copy took in the log, and this read is the one that
        // makes the copy.
        QVERIFY(ItemNamed(*home, QStringLiteral("Design review, moved")));
        // From here a second copy would fail, so the reads below succeed only if they use the
        // first.
        qputenv("TMPDIR", QFile::encodeName(NoDirectory(temp)));
        // The counts are kept in variables and compared later, so that a mismatch cannot end the
        // test before TMPDIR is put back and the database closed.
        const int32_t events =
            FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home"))->GetItems()->Count();
        // The tasks were not read before TMPDIR changed. That they can be read now shows the copy
        // belongs to the database and not to the folder that first asked for it.
        const int32_t tasks =
            FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home (Tasks)"))->GetItems()->Count();
        qputenv("TMPDIR", tmpdir);
        sqlite3_close(db);
        QCOMPARE(events, 4);
        QCOMPARE(tasks, 2);
        // The link is still alive here, so the copy may leave no name in the directory even while
        // it can be used. Hidden entries are listed too; "full" is the test's own file.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("full")});
    }

    // No copy of a database with changes in its log can be made (the temporary directory full
    // or gone): its folders are unreadable, the rest of the profile reads as ever.
    void failedCopyCostsOnlyItsFolders()
    {
        QTemporaryDir dir;
        QTemporaryDir temp;
        const QString profile = CopyFixture(dir.path());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(profile + QStringLiteral("/calendar-data/local.sqlite")).constData(),
                              &db),
                 SQLITE_OK);
        // Any change would do, since the titles are not looked at; it only has to leave something
        // in the log.
        Exec(db,
             "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE cal_events SET title = title || '.';");
        QVERIFY(QFileInfo(profile + QStringLiteral("/calendar-data/local.sqlite-wal")).size() > 0);
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(NoDirectory(temp)));
        // Declared outside the try block, because the same link is used after the error to read
        // the rest of the profile.
        std::shared_ptr<outlook::Application> app;
        QString why;
        try {
            app = outlook::OpenStores({dir.path()});
            auto home = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Home"));
            QVERIFY(home);
            // Counting makes the folder read its database, so the result can be dropped: the error
            // is what is wanted.
            home->GetItems()->Count();
        } catch (const outlook::Error& error) {
            why = error.Description();
        }
        qputenv("TMPDIR", tmpdir);
        sqlite3_close(db);
        // The error may come only from reading the folder. Had OpenStores thrown it, app would
        // still be null and the whole profile lost for one database.
        QVERIFY(app);
        // With no error thrown the text is empty, and this check fails as well.
        QVERIFY2(why.contains(QStringLiteral("local.sqlite cannot be read: no private copy of it could be made")),
                 qPrintable(why));
        // An address book and a calendar kept in a file, neither of them in local.sqlite, still
        // give their full counts through the same link.
        QCOMPARE(
            FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Personal Address Book"))->GetItems()->Count(),
            3);
        QCOMPARE(
            FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Chess club (Calendar)"))->GetItems()->Count(),
            1);
    }

    // A log larger than any Thunderbird keeps is not copied: the address book is read without
    // it, and each card says that its latest changes may be missing.
    void oversizedLogIsLeftOutWithAWarning()
    {
        QTemporaryDir dir;
        QTemporaryDir temp;
        const QString profile = CopyFixture(dir.path());
        QFile log(profile + QStringLiteral("/abook-1.sqlite-wal"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The log only has to be large: it is 65 MB of zeros with no record of a change in it.
        QVERIFY(log.resize(65LL * 1024 * 1024));  // sparse: nothing of it is written
        log.close();
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        auto app = outlook::OpenStores({dir.path()});
        auto club = FolderAt(*app, QStringLiteral("Thunderbird"), QStringLiteral("Chess Club (Address Book)"));
        QVERIFY(club);
        auto items = club->GetItems();
        QCOMPARE(items->Count(), 1);
        // Read while TMPDIR still points to the test's directory, so that a copy made for the
        // items or their notes would be seen by the last check.
        const QStringList notes = items->Item(1)->ReadNotes();
        qputenv("TMPDIR", tmpdir);
        // One note for the card, naming the log that was left out, so the user can tell which
        // database may be behind.
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.front().contains(QStringLiteral("abook-1.sqlite-wal were not read")), qPrintable(notes.front()));
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
};

// Makes the program's main with a QCoreApplication, so no display is needed. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSuitesThunderbird)
#include "tst_suites_thunderbird.moc"
