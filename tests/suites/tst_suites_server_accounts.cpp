// The offline copies that Thunderbird and Evolution keep of server accounts (IMAP, CalDAV,
// CardDAV), as the programs wrote them after syncing with dovecot and Radicale
// (fixtures/server-accounts, see make-server-accounts-fixture.sh): folders, names, kinds and
// counts, and one event with its moved occurrence, one task and one contact of each suite,
// field by field against what the servers were given.

#include "sources/OpenStores.h"
#include "tests/support/CopyTree.h"

#include <QtTest>
#include <sqlite3.h>

using namespace tw;
using outlook::Prop;

namespace {

// The macro has to expand to a string literal, since it is joined to the next one at compile time.
// The tests never open this directory as a home; CopyHome() copies it first.
const QString kFixture = QStringLiteral(TIDEWELL_SUITE_FIXTURES "/server-accounts");
// Relative to a home and without a slash at either end, so callers put one on both sides.
const QString kProfile = QStringLiteral(".thunderbird/s3rv3r.default");

// A file that can't be opened gives an empty array, just as an empty file does; callers can't tell
// the two apart.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY here marks the test as failed but returns from this helper alone, so the caller
// runs on. The file is closed when the function ends, so what was written is on disk before a
// store is opened.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The home copied to `home`, the profile's own paths made the copy's.
void CopyHome(const QString& home)
{
    // The copy has to come first, as the loop below rewrites files in place at their copied paths.
    QVERIFY(test::CopyTree(kFixture, home));
    // These two files carry the placeholder @HOME@. With a home of /tmp/t, each one becomes
    // /tmp/t, so the profile points into the copy; the other files stay as the fixture has them.
    for (const char* name : {"prefs.js", "folderCache.json"}) {
        const QString file = home + QLatin1Char('/') + kProfile + QLatin1Char('/') + QLatin1String(name);
        WriteAll(file, ReadAll(file).replace("@HOME@", QFile::encodeName(home)));
    }
}

// Both suites are opened together, Thunderbird first, which is also the order in which
// everyFolderOfBothSuites() expects the stores.
std::shared_ptr<outlook::Application> OpenHome(const QString& home)
{
    return outlook::OpenStores({home + QStringLiteral("/.thunderbird"), home + QStringLiteral("/.cache/evolution")});
}

// The folder at a path below the stores (\Store\A\B).
std::unique_ptr<outlook::Folder> FolderAt(outlook::Application& app, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // The first name is a store and is looked up in the session; the names after it are looked up
    // among the subfolders of the folder reached so far.
    std::unique_ptr<outlook::Folder> folder = app.SessionFolders()->Item(names.front());
    for (qsizetype i = 1; folder && i < names.size(); ++i)
        folder = folder->GetFolders()->Item(names[i]);
    // A null met on the way ends the walk and is handed back, so callers check the result before
    // using it.
    return folder;
}

// Appends a line for each folder below the given one, a parent before its children; the given
// folder itself gets no line. A line is path, item type and item count, such as "\Thunderbird\Work
// 1 10".
void ListFolders(outlook::Folder& folder, const QString& path, QStringList& out)
{
    auto folders = folder.GetFolders();
    // Collections here count from 1, so the last index is Count() itself.
    for (int32_t i = 1; i <= folders->Count(); ++i) {
        auto child = folders->Item(i);
        const QString own = path + QLatin1Char('\\') + child->Name();
        out << QStringLiteral("%1 %2 %3")
                   .arg(own)
                   .arg(static_cast<int>(child->DefaultItemType()))
                   .arg(child->GetItems()->Count());
        // The child's full path becomes the prefix one level down, which is how Archive's child
        // comes out as ...\Archive\2025.
        ListFolders(*child, own, out);
    }
}

// Returns the first item whose property equals the name exactly, case included. Contacts are
// searched by LastName, the rest by Subject.
std::unique_ptr<outlook::Item> ItemNamed(outlook::Folder& folder, const QString& name, Prop by = Prop::Subject)
{
    auto items = folder.GetItems();
    for (int32_t i = 1; i <= items->Count(); ++i) {
        // An item that throws on opening or reading is passed over, so one bad entry doesn't end
        // the search for another.
        try {
            auto item = items->Item(i);
            if (item->Text(by) == name)
                return item;
        } catch (const outlook::Error&) {
        }
    }
    return nullptr;
}

// A wall-clock time in Berlin as local time. Berlin(2025, 9, 1, 9, 0) is summer time and so 07:00
// UTC. QDateTime compares moments, so the checks hold whatever zone the machine is set to.
QDateTime Berlin(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin")).toLocalTime();
}

// For the stamps that the tests give in UTC: creation, last change and completion. Utc(2025, 8, 1,
// 8, 0) is 10:00 on a clock in Berlin.
QDateTime Utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toLocalTime();
}

}  // namespace

// Qt Test runs the private slots by name, with init() before each test and the _data slot
// supplying rows. A test copies the fixture, makes its changes on disk and only then opens the
// stores, so that the readers meet the changed files.
class TestSuitesServerAccounts : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, and again before each row of a data-driven one. Assigning
    // the new directory deletes the previous one; by then the earlier test's application, a local
    // there, is gone.
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
    }

    void everyFolderOfBothSuites()
    {
        CopyHome(home_->path());
        auto app = OpenHome(home_->path());
        QStringList found;
        auto stores = app->SessionFolders();
        QCOMPARE(stores->Names(), (QStringList{QStringLiteral("Thunderbird"), QStringLiteral("Evolution")}));
        for (int32_t i = 1; i <= stores->Count(); ++i) {
            auto store = stores->Item(i);
            // ListFolders() leaves out the folder it starts from, so the store's name is put into
            // the prefix here and the stores have no lines of their own.
            ListFolders(*store, QLatin1Char('\\') + store->Name(), found);
        }
        // The two numbers are item type and count. Type 0 is used for mail, 1 for the calendar, 2
        // for contacts and 3 for tasks. Thunderbird's calendar and contacts stand beside the
        // account, Evolution's below it.
        const QStringList expected{
            // the IMAP account as the server names its folders; Sent not kept for offline use
            QStringLiteral("\\Thunderbird\\ana@example.org 0 0"),
            QStringLiteral("\\Thunderbird\\ana@example.org\\Archive 0 5"),
            QStringLiteral("\\Thunderbird\\ana@example.org\\Archive\\2025 0 5"),
            QStringLiteral("\\Thunderbird\\ana@example.org\\INBOX 0 15"),
            QStringLiteral("\\Thunderbird\\ana@example.org\\Sent 0 0"),
            QStringLiteral("\\Thunderbird\\ana@example.org\\Trash 0 0"),
            QStringLiteral("\\Thunderbird\\Contacts 2 10"),
            QStringLiteral("\\Thunderbird\\Work 1 10"),
            QStringLiteral("\\Thunderbird\\Work (Tasks) 3 5"),
            // Camel's cache: of INBOX's 15 one marked deleted, one never downloaded; the account's
            // collections below it
            QStringLiteral("\\Evolution\\ana@example.org 0 0"),
            QStringLiteral("\\Evolution\\ana@example.org\\INBOX 0 13"),
            QStringLiteral("\\Evolution\\ana@example.org\\Archive 0 5"),
            QStringLiteral("\\Evolution\\ana@example.org\\Archive\\2025 0 5"),
            QStringLiteral("\\Evolution\\ana@example.org\\Sent 0 5"),
            QStringLiteral("\\Evolution\\ana@example.org\\Contacts 2 10"),
            QStringLiteral("\\Evolution\\ana@example.org\\Work (Calendar) 1 10"),
            QStringLiteral("\\Evolution\\ana@example.org\\Work (Tasks) 3 5"),
        };
        // Comparing whole lists pins the order of the folders too, and an extra folder fails as
        // surely as one that is gone.
        QCOMPARE(found, expected);
        // Trash has no items either but gets no note, so exactly one is expected: a note marks a
        // folder whose mail is held elsewhere, not one that is merely empty.
        QCOMPARE(app->LinkNotes(),
                 QStringList{QStringLiteral("\\Thunderbird\\ana@example.org\\Sent: offline use is off for it in "
                                            "Thunderbird: its mail stays on the server.")});
    }

    // The rows differ in folder paths alone; the values checked are the same for both suites, so a
    // difference in how either is read shows up as a failed row.
    void oneEventTaskAndContact_data()
    {
        QTest::addColumn<QString>("calendar");
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<QString>("contacts");
        QTest::newRow("Thunderbird") << QStringLiteral("\\Thunderbird\\Work")
                                     << QStringLiteral("\\Thunderbird\\Work (Tasks)")
                                     << QStringLiteral("\\Thunderbird\\Contacts");
        QTest::newRow("Evolution") << QStringLiteral("\\Evolution\\ana@example.org\\Work (Calendar)")
                                   << QStringLiteral("\\Evolution\\ana@example.org\\Work (Tasks)")
                                   << QStringLiteral("\\Evolution\\ana@example.org\\Contacts");
    }

    // Against make-server-accounts-fixture.py's data, as the servers held it.
    void oneEventTaskAndContact()
    {
        // QFETCH finds a column by the variable's name and type, so these must match the addColumn
        // calls.
        QFETCH(QString, calendar);
        QFETCH(QString, tasks);
        QFETCH(QString, contacts);
        CopyHome(home_->path());
        auto app = OpenHome(home_->path());

        auto events = FolderAt(*app, calendar);
        QVERIFY(events);
        // The exact match matters here: the moved occurrence has a subject that begins with the
        // same words.
        auto standup = ItemNamed(*events, QStringLiteral("Weekly stand-up"));
        QVERIFY(standup);
        QCOMPARE(standup->ClassName(), QStringLiteral("AppointmentItem"));
        QCOMPARE(standup->Date(Prop::Start), Berlin(2025, 9, 1, 9, 0));
        QCOMPARE(standup->Date(Prop::End), Berlin(2025, 9, 1, 9, 30));
        QCOMPARE(standup->Number(Prop::Duration), 30);
        QCOMPARE(standup->Flag(Prop::AllDayEvent), false);
        QCOMPARE(standup->Flag(Prop::IsRecurring), true);
        // The end of the last occurrence, not its start. Eight weekly meetings from 1 September
        // put the last one 7 x 7 = 49 days later, on 20 October, ending at 9:30.
        QCOMPARE(standup->Date(Prop::PatternEndDate), Berlin(2025, 10, 20, 9, 30));
        QCOMPARE(standup->Text(Prop::Location), QStringLiteral("Room 4"));
        QCOMPARE(standup->Text(Prop::Body), QStringLiteral("Eight weeks of stand-ups."));
        QCOMPARE(standup->Text(Prop::Categories), QStringLiteral("Work"));
        QCOMPARE(standup->Number(Prop::BusyStatus), 2);
        QCOMPARE(standup->Text(Prop::RequiredAttendees), QStringLiteral("Ben Okafor"));
        QCOMPARE(standup->Text(Prop::OptionalAttendees), QStringLiteral("Chen Wu"));
        QCOMPARE(standup->Date(Prop::CreationTime), Utc(2025, 8, 1, 8, 0));
        QCOMPARE(standup->Date(Prop::LastModificationTime), Utc(2025, 8, 2, 9, 0));
        // The moved occurrence is an item of its own, with its own subject, time and place, and
        // doesn't recur. Its day fits the weekly pattern (1 + 7 = 8 September), but it starts at
        // 11:00 instead of 9:00.
        auto moved = ItemNamed(*events, QStringLiteral("Weekly stand-up (moved)"));
        QVERIFY(moved);
        QCOMPARE(moved->Date(Prop::Start), Berlin(2025, 9, 8, 11, 0));
        QCOMPARE(moved->Date(Prop::End), Berlin(2025, 9, 8, 11, 30));
        QCOMPARE(moved->Text(Prop::Location), QStringLiteral("Room 7"));
        QCOMPARE(moved->Flag(Prop::IsRecurring), false);
        auto festival = ItemNamed(*events, QStringLiteral("Harbour festival"));
        QVERIFY(festival);
        QCOMPARE(festival->Flag(Prop::AllDayEvent), true);
        // Duration is in minutes: 30 for the stand-up, and two whole days of 1440 for this one,
        // 2880 in all.
        QCOMPARE(festival->Number(Prop::Duration), 2 * 1440);
        QCOMPARE(festival->Number(Prop::BusyStatus), 0);

        auto todo = FolderAt(*app, tasks);
        QVERIFY(todo);
        auto report = ItemNamed(*todo, QStringLiteral("Write the quarterly report"));
        QVERIFY(report);
        QCOMPARE(report->ClassName(), QStringLiteral("TaskItem"));
        QCOMPARE(report->Date(Prop::StartDate), Berlin(2025, 9, 15, 9, 0));
        QCOMPARE(report->Date(Prop::DueDate), Berlin(2025, 9, 30, 17, 0));
        // An unfinished task: status, percentage and the Complete flag have to agree. The boat
        // below is the finished one, with another status and a completion date.
        QCOMPARE(report->Number(Prop::Status), 1);
        QCOMPARE(report->Number(Prop::PercentComplete), 40);
        QCOMPARE(report->Flag(Prop::Complete), false);
        QCOMPARE(report->Text(Prop::Body), QStringLiteral("Figures are in the shared folder."));
        QCOMPARE(report->Text(Prop::Categories), QStringLiteral("Work"));
        QCOMPARE(report->Date(Prop::CreationTime), Utc(2025, 8, 1, 8, 0));
        QCOMPARE(report->Date(Prop::LastModificationTime), Utc(2025, 8, 3, 10, 0));
        auto boat = ItemNamed(*todo, QStringLiteral("Paint the boat"));
        QVERIFY(boat);
        QCOMPARE(boat->Number(Prop::Status), 2);
        QCOMPARE(boat->Date(Prop::DateCompleted), Utc(2025, 9, 18, 16, 0));

        auto book = FolderAt(*app, contacts);
        QVERIFY(book);
        // Looked up by last name, so that finding the contact doesn't hang on what a contact gives
        // as its Subject.
        auto ada = ItemNamed(*book, QStringLiteral("Lovelace"), Prop::LastName);
        QVERIFY(ada);
        const std::vector<std::pair<Prop, QString>> fields{
            {Prop::FileAs, QStringLiteral("Lovelace, Ada King")},
            {Prop::FirstName, QStringLiteral("Ada")},
            {Prop::MiddleName, QStringLiteral("King")},
            {Prop::Initials, QStringLiteral("A.K.L.")},
            {Prop::Email1Address, QStringLiteral("ada@example.org")},
            {Prop::Email2Address, QStringLiteral("ada.home@example.net")},
            {Prop::BusinessTelephoneNumber, QStringLiteral("+44 20 7946 0001")},
            {Prop::HomeTelephoneNumber, QStringLiteral("+44 20 7946 0002")},
            {Prop::MobileTelephoneNumber, QStringLiteral("+44 7700 900003")},
            {Prop::HomeAddressStreet, QStringLiteral("12 St James's Square")},
            {Prop::HomeAddressCity, QStringLiteral("London")},
            {Prop::HomeAddressState, QStringLiteral("Greater London")},
            {Prop::HomeAddressPostalCode, QStringLiteral("SW1Y 4JH")},
            {Prop::HomeAddressCountry, QStringLiteral("United Kingdom")},
            {Prop::CompanyName, QStringLiteral("Analytical Engines Ltd")},
            {Prop::Department, QStringLiteral("Research")},
            {Prop::BusinessHomePage, QStringLiteral("https://engines.example.org/ada")},
            {Prop::Categories, QStringLiteral("Friends")},
            {Prop::Body, QStringLiteral("Wrote the first program.")},
        };
        // QCOMPARE returns from the test at the first field that differs, so the fields after it
        // go unchecked in that run.
        for (const auto& [prop, value] : fields)
            QCOMPARE(ada->Text(prop), value);
        // Only the day is compared; whatever time of day the item gives with it has no bearing.
        QCOMPARE(ada->Date(Prop::Birthday).date(), QDate(1815, 12, 10));
        QCOMPARE(ada->Date(Prop::LastModificationTime), Utc(2025, 8, 1, 8, 0));
    }

    // Thunderbird keeps a server folder under another file name where its own is taken (an
    // account made before its first login): the folder is still named as the server names it.
    void thunderbirdFolderNamedAsTheServerNamesIt()
    {
        CopyHome(home_->path());
        const QString dir = home_->path() + QLatin1Char('/') + kProfile + QStringLiteral("/ImapMail/127.0.0.1");
        // The mail file and its .msf index are renamed as a pair, so the two still belong together
        // under the new name.
        QVERIFY(QFile::rename(dir + QStringLiteral("/INBOX"), dir + QStringLiteral("/INBOX-1")));
        QVERIFY(QFile::rename(dir + QStringLiteral("/INBOX.msf"), dir + QStringLiteral("/INBOX-1.msf")));
        const QString cache = home_->path() + QLatin1Char('/') + kProfile + QStringLiteral("/folderCache.json");
        // The folder cache has to follow the rename, or it would still point at the old index
        // file. The slash and the closing quote in the pattern limit the change to paths whose
        // last part is exactly INBOX.msf.
        WriteAll(cache, ReadAll(cache).replace("/INBOX.msf\"", "/INBOX-1.msf\""));
        auto app = OpenHome(home_->path());
        auto account = FolderAt(*app, QStringLiteral("\\Thunderbird\\ana@example.org"));
        QVERIFY(account);
        // Both checks are needed: the server's name must be there, and the file's name must not
        // appear beside it as a second folder.
        QVERIFY(account->GetFolders()->Names().contains(QStringLiteral("INBOX")));
        QVERIFY(!account->GetFolders()->Names().contains(QStringLiteral("INBOX-1")));
        // The full count of 15 shows that the renamed file is what is read, not an empty folder
        // under the right name.
        QCOMPARE(FolderAt(*app, QStringLiteral("\\Thunderbird\\ana@example.org\\INBOX"))->GetItems()->Count(), 15);
    }

    // With Thunderbird's Maildir store an IMAP folder's offline copy is a Maildir of that name.
    void thunderbirdImapFolderKeptAsMaildir()
    {
        CopyHome(home_->path());
        const QString inbox = home_->path() + QLatin1Char('/') + kProfile + QStringLiteral("/ImapMail/127.0.0.1/INBOX");
        // The plain file has to go first, as a directory can't be made where a file of that name
        // exists. INBOX.msf and the folder cache stay as they were.
        QVERIFY(QFile::remove(inbox));
        QVERIFY(QDir().mkpath(inbox + QStringLiteral("/cur")));
        QVERIFY(QDir().mkpath(inbox + QStringLiteral("/tmp")));
        WriteAll(inbox + QStringLiteral("/cur/1.eml"),
                 "From: ben@example.org\r\nSubject: Kept as a file\r\n\r\nBody.\r\n");
        auto app = OpenHome(home_->path());
        auto folder = FolderAt(*app, QStringLiteral("\\Thunderbird\\ana@example.org\\INBOX"));
        QVERIFY(folder);
        // One mail instead of the fixture's 15 shows that the items come from the directory, not
        // from what the untouched index and cache tell.
        QCOMPARE(folder->GetItems()->Count(), 1);
        QCOMPARE(folder->GetItems()->Item(1)->Text(Prop::Subject), QStringLiteral("Kept as a file"));
    }

    // A mail Camel knows of but never downloaded is no item of its folder: it is not counted,
    // every item there is reads, and the collection tells what it left out and why.
    void evolutionMailNotDownloadedIsLeftOut()
    {
        CopyHome(home_->path());
        auto app = OpenHome(home_->path());
        auto inbox = FolderAt(*app, QStringLiteral("\\Evolution\\ana@example.org\\INBOX"));
        QVERIFY(inbox);
        auto items = inbox->GetItems();
        // 15 mails in the summary, less one marked deleted and one never fetched.
        QCOMPARE(items->Count(), 13);
        QStringList subjects;
        // Unlike ItemNamed(), this loop catches nothing, so an item that is counted but can't be
        // read fails the test.
        for (int32_t i = 1; i <= items->Count(); ++i)
            subjects << items->Item(i)->Text(Prop::Subject);
        // The first mail is marked deleted in Camel's summary, the last was never fetched.
        QStringList expected;
        // Mails 2 to 14 make up the 13 that are counted.
        for (int mail = 2; mail <= 14; ++mail)
            expected << QStringLiteral("INBOX mail %1").arg(mail);
        // Both lists are sorted as text, where "INBOX mail 10" comes before "INBOX mail 2", so the
        // folder's own order plays no part.
        subjects.sort();
        expected.sort();
        QCOMPARE(subjects, expected);
        // A single entry with a count of 1: the mail never fetched is reported, while the one
        // marked deleted is dropped without a word.
        const std::vector<outlook::Items::LeftOut> leftOut = items->LeftOutEntries();
        QCOMPARE(leftOut.size(), size_t{1});
        QCOMPARE(leftOut.front().count, 1);
        QCOMPARE(leftOut.front().why, QStringLiteral("not downloaded for offline use"));
        // A folder Camel holds whole leaves nothing out.
        QVERIFY(
            FolderAt(*app, QStringLiteral("\\Evolution\\ana@example.org\\Sent"))->GetItems()->LeftOutEntries().empty());
    }

    // Camel's folder list names the folders' directories: a name that would lead out of the
    // account's cache is no folder.
    void evolutionFolderNamesStayInTheCache()
    {
        CopyHome(home_->path());
        const QString db = home_->path() + QStringLiteral("/.cache/evolution/mail/ana-account/folders.db");
        sqlite3* handle = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &handle), SQLITE_OK);
        // One name climbs from its first part; the other starts at a real folder and climbs past
        // it, so looking at the beginning alone wouldn't catch it. The first also gets a table
        // with a row, so it can't be passed over merely for having none. The dots and slashes make
        // the quotes around the table name necessary.
        const char* sql = "INSERT INTO folders (folder_name) VALUES ('../../../escape');"
                          "INSERT INTO folders (folder_name) VALUES ('Archive/../..');"
                          "CREATE TABLE \"../../../escape\" (uid TEXT, flags INTEGER);"
                          "INSERT INTO \"../../../escape\" VALUES ('1', 0);";
        // The result is kept and the database closed before the check, since a failing QCOMPARE
        // returns at once and would leave it open. Closing also ends this connection before the
        // store reads the file.
        const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        QCOMPARE(rc, SQLITE_OK);
        auto app = OpenHome(home_->path());
        auto account = FolderAt(*app, QStringLiteral("\\Evolution\\ana@example.org"));
        QVERIFY(account);
        QStringList all;
        ListFolders(*account, QString(), all);
        // The account's usual folders and no more: INBOX, Archive, Archive\2025, Sent, Contacts,
        // Work (Calendar) and Work (Tasks). The account itself has no line.
        QCOMPARE(all.size(), 7);
        for (const QString& folder : all)
            QVERIFY2(!folder.contains(QLatin1String("..")), qPrintable(folder));
    }

    // Nothing of the programs' files changes, nor is anything added beside them.
    void theProgramsFilesAreOnlyRead()
    {
        CopyHome(home_->path());
        // One line per file with path, size and time of change in milliseconds, so a file that is
        // added, removed, resized or given a new time alters the list.
        const auto snapshot = [this] {
            QStringList files;
            // Hidden is needed because the programs' data lies below .thunderbird and .cache,
            // which the walk would otherwise pass by.
            QDirIterator it(home_->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QFileInfo info(file);
                files << QStringLiteral("%1 %2 %3")
                             .arg(file)
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch());
            }
            // The directory iterator promises no order, so two walks are comparable only once
            // sorted.
            files.sort();
            return files;
        };
        // Taken after CopyHome(), which itself rewrites two files, and before anything is opened.
        const QStringList before = snapshot();
        auto app = OpenHome(home_->path());
        QStringList all;
        auto stores = app->SessionFolders();
        // The listing isn't checked; asking each folder for its name, type and count is what makes
        // the readers go through the files.
        for (int32_t i = 1; i <= stores->Count(); ++i)
            ListFolders(*stores->Item(i), QString(), all);
        // The application is still open at this point, so a lock or journal file that lived only
        // as long as it did would be seen too.
        QCOMPARE(snapshot(), before);
    }

private:
    // Held by pointer so that init() can put a new directory in its place; the old one is deleted
    // from disk with its object.
    std::unique_ptr<QTemporaryDir> home_;  // a fresh home for each test
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSuitesServerAccounts)
#include "tst_suites_server_accounts.moc"
