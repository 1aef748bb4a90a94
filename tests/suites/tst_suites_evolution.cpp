// Evolution's data as Evolution Data Server wrote it (fixtures/evolution, made by
// make-evolution-fixture.sh), found from its places and read as the program reads stores.

#include "sources/OpenStores.h"
#include "sources/suites/Database.h"
#include "sources/suites/KeyFile.h"
#include "sources/suites/Suites.h"
#include "tests/pimdir/StoreFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using tw::outlook::Prop;
using tw::pimdir::test::DescribeFolders;
using tw::pimdir::test::Local;

// Checks the reading of Evolution's data at three levels: the key file and database readers by
// themselves, the folders and items that OpenStores() yields, and the built program's export read
// back as JSON. initTestCase() copies the fixture into home_ once, and the tests share that copy
// through Data(). A test that needs other files, or has to change one, makes a temporary directory
// of its own, so the tests do not depend on their order. Describe() flattens stores into lines of
// text for comparing whole trees, while ItemOf() fetches one item by folder name and position.
Q_DECLARE_METATYPE(tw::outlook::Prop)

class TestSuitesEvolution : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // The path inside the temporary home; there is nothing there until initTestCase() has copied
    // the fixture.
    QString Data() const { return home_.filePath(QStringLiteral(".local/share/evolution")); }

    // The fixture's home copied whole, so that a test may change it.
    void CopyFixture(const QString& to)
    {
        // A failing check returns from this helper alone, but it is recorded against the running
        // initTestCase(), after which Qt Test skips the test functions.
        QProcess copy;
        // The "/." at the end makes cp copy the directory's contents, hidden entries such as
        // .local included, into `to` instead of creating an `evolution` directory there.
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TIDEWELL_SUITE_FIXTURES "/evolution/."), to});
        QVERIFY(copy.waitForFinished());
        QCOMPARE(copy.exitCode(), 0);
    }

    // A file that cannot be opened gives an empty array, which differs from any real digest, as
    // SHA-256 has 32 bytes.
    static QByteArray Digest(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
    }

    // Opens the stores afresh on each call and gives one line per folder with its path, kind and
    // item count. The session is a temporary that lasts until the end of the statement; `out`
    // holds plain strings and outlives it.
    static QStringList Describe(const QStringList& paths)
    {
        QStringList out;
        DescribeFolders(*tw::outlook::OpenStores(paths)->SessionFolders(), QString(), out);
        return out;
    }

    // A profile with the address book and calendar checked, written with plain SQL as the
    // settings file's documented schema has it.
    static bool WriteProfile(const QString& database, const QString& output)
    {
        // Each row is section, key and value with a bar between, so none of them, the output path
        // included, may contain a bar. "Profiles|Evo|" ends in one to give an empty value. A
        // folder takes two rows: its path set to True, and the same path with _ITEMTYPE naming its
        // kind.
        const QStringList rows{QStringLiteral("Profiles|Evo|"), QStringLiteral("Profile_Evo|CheckDate|0"),
                               QStringLiteral("Profile_Evo|SyncPath|") + output, QStringLiteral("Profile_Evo|OutputName|Evo"),
                               QStringLiteral("Profile_Evo|\\Evolution|True"), QStringLiteral("Profile_Evo|\\Evolution_ITEMTYPE|TODAY"),
                               QStringLiteral("Profile_Evo|\\Evolution\\Personal (Contacts)|True"),
                               QStringLiteral("Profile_Evo|\\Evolution\\Personal (Contacts)_ITEMTYPE|CONTACT"),
                               QStringLiteral("Profile_Evo|\\Evolution\\Personal (Calendar)|True"),
                               QStringLiteral("Profile_Evo|\\Evolution\\Personal (Calendar)_ITEMTYPE|APPOINTMENT")};
        // `ok` carries the first failure through to the end: later steps are skipped, yet control
        // still reaches the finalize and close calls below.
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, "CREATE TABLE settings (seq INTEGER PRIMARY KEY AUTOINCREMENT, section TEXT NOT NULL,"
                                " section_folded TEXT NOT NULL, key TEXT NOT NULL, key_folded TEXT NOT NULL, value TEXT NOT NULL,"
                                " UNIQUE (section_folded, key_folded)); PRAGMA user_version = 1;",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        // Three parameters fill five columns, ?1 and ?2 being used again through lower() for the
        // folded ones. The UNIQUE rule is on the folded pair, so two rows whose names differ just
        // in case would make the insert fail.
        ok = ok && sqlite3_prepare_v2(db, "INSERT INTO settings (section, section_folded, key, key_folded, value)"
                                          " VALUES (?1, lower(?1), ?2, lower(?2), ?3)", -1, &insert, nullptr) == SQLITE_OK;
        for (const QString& row : rows) {
            const QList<QByteArray> fields = row.toUtf8().split('|');
            // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the
            // bytes at once.
            for (int i = 0; ok && i < 3; ++i)
                sqlite3_bind_text(insert, i + 1, fields[i].constData(), fields[i].size(), SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            // A statement that has been stepped must be reset before new values can be bound. The
            // old bindings stay, but the next row overwrites all three.
            sqlite3_reset(insert);
        }
        // The statement goes before the connection, because sqlite3_close() refuses to close while
        // one is still open. Both calls accept null, which covers a failed open or prepare.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return ok;
    }

    // The record of the exported folder `key` whose field `field` is `value`.
    static QJsonObject ExportedRecord(const QJsonObject& dump, const QString& key, const QString& field, const QString& value)
    {
        // Walks folders, then records, then fields, and returns the first match. `key` is the
        // folder's full path, such as \Evolution\Personal (Contacts). If nothing matches, the
        // empty object returned makes the caller's comparison fail.
        for (const QJsonValue folder : dump.value(QStringLiteral("folders")).toArray()) {
            if (folder.toObject().value(QStringLiteral("key")).toString() != key)
                continue;
            for (const QJsonValue record : folder.toObject().value(QStringLiteral("records")).toArray()) {
                const QJsonObject fields = record.toObject().value(QStringLiteral("fields")).toObject();
                if (fields.value(field).toString() == value)
                    return fields;
            }
        }
        return {};
    }

    // Positions count from 1, for the store as well as for `index`. The session, store and folder
    // objects are gone when the caller uses the item, so an item has to keep alive whatever it
    // reads from.
    std::unique_ptr<tw::outlook::Item> ItemOf(const QString& folder, int index)
    {
        auto store = tw::outlook::OpenStores({Data()})->SessionFolders()->Item(1);
        return store->GetFolders()->Item(folder)->GetItems()->Item(index);
    }

private slots:
    // Qt Test runs this once before the tests.
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        CopyFixture(home_.path());
    }

    void FindsEveryFolderNamedAsEvolutionNamesIt()
    {
        // The order counts as well as the names. Personal occurs as address book, calendar, task
        // list and memo list, so each gets its kind in brackets, while Suppliers occurs once and
        // stays bare. The kinds are 0 for mail and the store itself, 1 calendar, 2 contacts, 3
        // tasks and 4 memos.
        const QStringList expected{
            QStringLiteral("\\Evolution kind=0 items=0"),
            QStringLiteral("\\Evolution\\On This Computer kind=0 items=1"),
            QStringLiteral("\\Evolution\\On This Computer\\Sent kind=0 items=1"),
            QStringLiteral("\\Evolution\\Personal (Contacts) kind=2 items=3"),
            QStringLiteral("\\Evolution\\Suppliers kind=2 items=1"),
            QStringLiteral("\\Evolution\\Personal (Calendar) kind=1 items=3"),
            QStringLiteral("\\Evolution\\Personal (Tasks) kind=3 items=2"),
            QStringLiteral("\\Evolution\\Personal (Memos) kind=4 items=1"),
        };
        QCOMPARE(Describe({Data()}), expected);
    }

    void FindsTheSameStoreFromEachOfItsPlaces()
    {
        const QStringList whole = Describe({Data()});
        // The local mail as it was once listed, alone or beside the whole: one store.
        QCOMPARE(Describe({Data() + QStringLiteral("/mail/local")}), whole);
        // The narrower path comes first here, so the store must not be limited to the mail by the
        // first path, nor listed a second time for the other one.
        QCOMPARE(Describe({Data() + QStringLiteral("/mail/local"), Data()}), whole);
    }

    // The collection's directory name ties the two trees together: data/evolution/addressbook/work
    // gets its name from config/evolution/sources/work.source.
    void ReadsTheFlatpaksDataWithItsOwnSourceNames()
    {
        QTemporaryDir home;
        const QString app = home.filePath(QStringLiteral(".var/app/org.gnome.Evolution"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/data/evolution/addressbook/work")));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/config/evolution/sources")));
        QVERIFY(QFile::copy(Data() + QStringLiteral("/addressbook/system/contacts.db"),
                            app + QStringLiteral("/data/evolution/addressbook/work/contacts.db")));
        QFile source(app + QStringLiteral("/config/evolution/sources/work.source"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // The file itself holds Crew\sList, where \s is the key file escape for a space, so the
        // folder is called Crew List. The database is a copy of the personal address book, which
        // accounts for the 3 items expected.
        source.write("[Data Source]\nDisplayName=Crew\\sList\nParent=local-stub\n\n[Address Book]\nBackendName=local\n");
        source.close();
        QCOMPARE(Describe({app + QStringLiteral("/data/evolution")}),
                 QStringList({QStringLiteral("\\Evolution kind=0 items=0"), QStringLiteral("\\Evolution\\Crew List kind=2 items=3")}));
    }

    // The Flatpak's and the system's Evolution of one user, each with its built-in address book
    // only: alike in names, two stores all the same.
    void KeepsTwoInstallationsWithAlikeNamesApart()
    {
        QTemporaryDir home;
        const QString native = home.filePath(QStringLiteral(".local/share/evolution"));
        const QString flatpak = home.filePath(QStringLiteral(".var/app/org.gnome.Evolution/data/evolution"));
        for (const QString& data : {native, flatpak}) {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/addressbook/system")));
            QVERIFY(QFile::copy(Data() + QStringLiteral("/addressbook/system/contacts.db"), data + QStringLiteral("/addressbook/system/contacts.db")));
        }
        // The stores come in the order of the paths given, and the second is told apart by "(2)".
        // Their databases are byte for byte the same, so neither like names nor like contents may
        // merge them. Neither home has a source file, so Personal is the name used without one,
        // and it needs no kind in brackets as it occurs once per store.
        QCOMPARE(Describe({native, flatpak}),
                 QStringList({QStringLiteral("\\Evolution kind=0 items=0"), QStringLiteral("\\Evolution\\Personal kind=2 items=3"),
                              QStringLiteral("\\Evolution (2) kind=0 items=0"), QStringLiteral("\\Evolution (2)\\Personal kind=2 items=3")}));
    }

    void TellsItsPlacesFromOtherDirectories()
    {
        QTemporaryDir home;
        const QString empty = home.filePath(QStringLiteral(".local/share/evolution"));
        QVERIFY(QDir().mkpath(empty));
        // Two answers must stay distinct: an empty list means this is Evolution's place with
        // nothing in it yet, while no value means the directory is not one of its places at all.
        // The home above it and the directory of the fixtures are of the second sort.
        const tw::suites::SuiteStores nothing = tw::suites::EvolutionStoresAt(empty);
        QVERIFY(nothing.has_value());
        QVERIFY(nothing->empty());
        QVERIFY(!tw::suites::EvolutionStoresAt(home.path()).has_value());
        QVERIFY(!tw::suites::EvolutionStoresAt(QStringLiteral(TIDEWELL_SUITE_FIXTURES)).has_value());
    }

    void ReadsTheSettingsOfASource_data()
    {
        // The column names and types must match the QFETCH lines of the test below.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QByteArray("[Data Source]\nDisplayName=Suppliers\nEnabled=true\n") << QStringLiteral("Suppliers");
        // DisplayName[de] is a key of its own. It stands first here, so a reader that matched just
        // the start of the key would return Lieferanten.
        QTest::newRow("localised names beside it") << QByteArray("[Data Source]\nDisplayName[de]=Lieferanten\nDisplayName=Suppliers\n") << QStringLiteral("Suppliers");
        // With the C++ escapes undone the file holds \sRope\\Sail\tCo, which reads as a space,
        // Rope, one backslash, Sail, a tab and Co. The leading space survives because it was
        // escaped.
        QTest::newRow("escapes") << QByteArray("[Data Source]\nDisplayName=\\sRope\\\\Sail\\tCo\n") << QStringLiteral(" Rope\\Sail\tCo");
        // The line is split at its first equals sign and the spaces around that one are dropped;
        // the second belongs to the value.
        QTest::newRow("spaces around the sign") << QByteArray("[Data Source]\nDisplayName = Ferry = Co\n") << QStringLiteral("Ferry = Co");
        // A key counts only within the group asked for; not found there, the result is an empty
        // string rather than Wrong.
        QTest::newRow("in another group only") << QByteArray("[Address Book]\nDisplayName=Wrong\n[Data Source]\nEnabled=true\n") << QString();
        QTest::newRow("comment and UTF-8") << QByteArray("# made by hand\n[Data Source]\nDisplayName=Gemüse & Obst\n") << QStringLiteral("Gemüse & Obst");
        QTest::newRow("Windows line ends") << QByteArray("[Data Source]\r\nDisplayName=Crew\r\n") << QStringLiteral("Crew");
        QTest::newRow("no group") << QByteArray("DisplayName=Loose\n") << QString();
    }
    void ReadsTheSettingsOfASource()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("x.source")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out what QFile still has buffered, so the reader below sees the whole
        // text.
        file.close();
        QCOMPARE(tw::suites::KeyFileValue(file.fileName(), QStringLiteral("Data Source"), QStringLiteral("DisplayName")), name);
    }

    void ReadsAnAddressBookInPlaceWithoutATraceBesideIt()
    {
        const QString db = Data() + QStringLiteral("/addressbook/system/contacts.db");
        const QByteArray before = Digest(db);
        // SQLite may leave -journal, -wal or -shm files next to a database it opens. The digest
        // would not show those, so the directory's listing is compared too; entryList() sorts by
        // name, which makes the two lists comparable.
        const QStringList listed = QDir(QFileInfo(db).path()).entryList(QDir::Files);
        QCOMPARE(tw::suites::ReadTextColumn(db, "SELECT vcard FROM folder_id").size(), size_t(3));
        QCOMPARE(Digest(db), before);
        QCOMPARE(QDir(QFileInfo(db).path()).entryList(QDir::Files), listed);
    }

    // A running server may hold new contacts in the database's write-ahead log: they are read,
    // from a copy, and the server's files stay as they were.
    void SeesContactsStillInTheLogOfARunningServer()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("contacts.db"));
        QVERIFY(QFile::copy(Data() + QStringLiteral("/addressbook/system/contacts.db"), db));
        // This connection plays the running server and has to stay open until the last check:
        // closing the last connection moves the log into the database and deletes it.
        sqlite3* server = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &server), SQLITE_OK);
        // In WAL mode an insert goes to the -wal file first, and with automatic checkpoints off it
        // stays there, so contacts.db alone still has the three old contacts.
        QCOMPARE(sqlite3_exec(server, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                              "INSERT INTO folder_id(uid, vcard) VALUES('new', 'BEGIN:VCARD\nFN:Late\nEND:VCARD')",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        const QByteArray file = Digest(db);
        const QByteArray log = Digest(db + QStringLiteral("-wal"));
        // Three contacts from the file and one from the log make 4. The check on the first card
        // relies on the uid 'new' sorting before those of the fixture.
        const std::vector<QByteArray> cards = tw::suites::ReadTextColumn(db, "SELECT vcard FROM folder_id ORDER BY uid");
        QCOMPARE(cards.size(), size_t(4));
        QCOMPARE(cards.front(), QByteArray("BEGIN:VCARD\nFN:Late\nEND:VCARD"));
        // A checkpoint by the reader would change the database or the log, so both are compared.
        QCOMPARE(Digest(db), file);
        QCOMPARE(Digest(db + QStringLiteral("-wal")), log);
        sqlite3_close(server);
    }

    // An entry of the database is known by what it holds (the export's choice between its
    // passes goes by it): each contact has a key of its own, the same in another collection.
    void KeysTheEntriesOfADatabaseByWhatTheyHold()
    {
        auto store = tw::outlook::OpenStores({Data()})->SessionFolders()->Item(1);
        auto folder = store->GetFolders()->Item(QStringLiteral("Personal (Contacts)"));
        auto items = folder->GetItems();
        // A second collection of the same folder, to show that a key does not depend on the object
        // that was asked for it.
        auto again = folder->GetItems();
        QSet<QByteArray> keys;
        for (int32_t i = 1; i <= items->Count(); ++i) {
            const QByteArray key = items->ItemKey(i);
            QVERIFY(!key.isEmpty());
            QCOMPARE(again->ItemKey(i), key);
            keys.insert(key);
        }
        // The set drops duplicates, so two contacts sharing a key would leave 2 here.
        QCOMPARE(keys.size(), 3);
    }

    void NamesADatabaseThatCannotBeRead()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("contacts.db"));
        QFile junk(db);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A page's worth of bytes without SQLite's header. SQLite reads the file lazily, so
        // opening it can succeed and the error come with the first query.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        try {
            tw::suites::ReadTextColumn(db, "SELECT vcard FROM folder_id");
            QFAIL("read a file that is no database");
        } catch (const tw::outlook::Error& e) {
            // The message has to contain the full path, so that a user with several address books
            // can tell which one failed.
            QVERIFY2(e.Description().contains(db), qPrintable(e.Description()));
        }
    }

    void ReadsEveryFieldOfAContactFromTheAddressBookDatabase_data()
    {
        // A column of this type needs the Q_DECLARE_METATYPE at the top, since Qt Test keeps its
        // data by metatype.
        QTest::addColumn<Prop>("prop");
        QTest::addColumn<QString>("value");
        // Each row is named after its property, so a failure says which field was wrong. The value
        // is taken as UTF-8.
        const auto row = [](Prop prop, const char* value) { QTest::newRow(qPrintable(tw::outlook::PropName(prop))) << prop << QString::fromUtf8(value); };
        row(Prop::FileAs, "Lindqvist, Maren Astrid");
        row(Prop::LastName, "Lindqvist");
        row(Prop::FirstName, "Maren");
        row(Prop::MiddleName, "Astrid");
        row(Prop::Email1Address, "maren.lindqvist@harbour.example");
        row(Prop::Email2Address, "mare@home.example");
        row(Prop::BusinessTelephoneNumber, "+31 10 555 0101");
        row(Prop::MobileTelephoneNumber, "+31 6 5550 0102");
        row(Prop::HomeTelephoneNumber, "+31 10 555 0103");
        row(Prop::BusinessFaxNumber, "+31 10 555 0104");
        row(Prop::CompanyName, "Harbour Works");
        row(Prop::Department, "Dredging");
        row(Prop::BusinessAddressStreet, "Kadeweg 12\nPier 4");  // the street, then the extended address
        row(Prop::BusinessAddressCity, "Rotterdam");
        row(Prop::BusinessAddressState, "Zuid-Holland");
        row(Prop::BusinessAddressPostalCode, "3011 AB");
        row(Prop::BusinessAddressCountry, "Netherlands");
        row(Prop::HomeAddressStreet, "Lindelaan 7");
        row(Prop::HomeAddressCity, "Delft");
        row(Prop::HomeAddressPostalCode, "2611 CD");
        row(Prop::PersonalHomePage, "https://harbour.example/maren");
        row(Prop::Categories, "Work, Harbour");
        row(Prop::Body, "Prefers calls before ten.\nBoat on Thursdays.");
    }
    void ReadsEveryFieldOfAContactFromTheAddressBookDatabase()
    {
        QFETCH(Prop, prop);
        QFETCH(QString, value);
        // The second of the three contacts is the one with all these fields filled in. It is
        // opened anew for each row, as the test runs once per row.
        const auto contact = ItemOf(QStringLiteral("Personal (Contacts)"), 2);
        QCOMPARE(contact->ClassName(), QStringLiteral("ContactItem"));
        QCOMPARE(contact->Text(prop), value);
        // The birthday is a date and does not fit the table of texts, so it is checked here, with
        // midnight as its time.
        QCOMPARE(contact->Date(Prop::Birthday), Local(1981, 4, 23));
    }

    // The built program, unattended, exports what it reads: the contact's and the event's fields
    // as the file holds them, read back by the built twfdump.
    void ExportsTheContactAndTheEventWithTheProgram()
    {
        QTemporaryDir config;
        // One temporary directory serves as both the configuration and the output directory. The
        // profile's OutputName, Evo, is why Evo.twf is looked for in it further down.
        QVERIFY(WriteProfile(config.filePath(QStringLiteral("settings.db")), config.path()));
        // Starts from the test's own environment, so the program keeps what it needs to run, and
        // adds the place of its settings and the one store to read.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), Data());
        QProcess program;
        program.setProcessEnvironment(env);
        // The switches go as a single argument with spaces in it, not as three.
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/export /profile=Evo /close")});
        QVERIFY(program.waitForFinished(240000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {config.filePath(QStringLiteral("Evo.twf"))});
        QVERIFY(dump.waitForFinished(60000));
        // Output that is not JSON gives an empty object here, and the comparisons below then fail.
        const QJsonObject exported = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();

        const QJsonObject contact = ExportedRecord(exported, QStringLiteral("\\Evolution\\Personal (Contacts)"),
                                                   QStringLiteral("Last name"), QStringLiteral("Lindqvist"));
        // The whole record is compared, so a field added to the export, dropped or renamed fails
        // the test and has to be followed here. Fields without a value, such as Home fax, are
        // exported as empty strings and not left out. The initials M.A.L. come from Maren Astrid
        // Lindqvist.
        const QJsonObject expectedContact{
            {QStringLiteral("File as"), QStringLiteral("Lindqvist, Maren Astrid")}, {QStringLiteral("First name"), QStringLiteral("Maren")},
            {QStringLiteral("Middle name"), QStringLiteral("Astrid")}, {QStringLiteral("Last name"), QStringLiteral("Lindqvist")},
            {QStringLiteral("Initials"), QStringLiteral("M.A.L.")}, {QStringLiteral("Home telephone"), QStringLiteral("+31 10 555 0103")},
            {QStringLiteral("Mobile nr"), QStringLiteral("+31 6 5550 0102")}, {QStringLiteral("Business Telephone"), QStringLiteral("+31 10 555 0101")},
            {QStringLiteral("Home fax"), QString()}, {QStringLiteral("Business fax"), QStringLiteral("+31 10 555 0104")},
            {QStringLiteral("Home address"), QStringLiteral("Lindelaan 7")}, {QStringLiteral("Home postalcode"), QStringLiteral("2611 CD")},
            {QStringLiteral("Home city"), QStringLiteral("Delft")}, {QStringLiteral("Home state"), QStringLiteral("Zuid-Holland")},
            {QStringLiteral("Home country"), QStringLiteral("Netherlands")}, {QStringLiteral("HomePage"), QStringLiteral("https://harbour.example/maren")},
            {QStringLiteral("Email 1"), QStringLiteral("maren.lindqvist@harbour.example")}, {QStringLiteral("Email 2"), QStringLiteral("mare@home.example")},
            {QStringLiteral("Company"), QStringLiteral("Harbour Works")}, {QStringLiteral("Department"), QStringLiteral("Dredging")},
            {QStringLiteral("Business address"), QStringLiteral("Kadeweg 12\nPier 4")}, {QStringLiteral("Business city"), QStringLiteral("Rotterdam")},
            {QStringLiteral("Business state"), QStringLiteral("Zuid-Holland")}, {QStringLiteral("Business country"), QStringLiteral("Netherlands")},
            {QStringLiteral("Business postalcode"), QStringLiteral("3011 AB")}, {QStringLiteral("Business postofficebox"), QString()},
            {QStringLiteral("Business HomePage"), QString()}, {QStringLiteral("Categories"), QStringLiteral("Work, Harbour")},
            {QStringLiteral("Birthday"), QStringLiteral("23/04/1981 00:00")},
            {QStringLiteral("Notes"), QStringLiteral("Prefers calls before ten.\nBoat on Thursdays.")}};
        QCOMPARE(contact, expectedContact);

        const QJsonObject event = ExportedRecord(exported, QStringLiteral("\\Evolution\\Personal (Calendar)"),
                                                 QStringLiteral("Subject"), QStringLiteral("Tide table review"));
        // Dates are written day first, so 12/03/2025 is 12 March. From 14:30 to 16:00 gives the
        // duration 1h 30m, and numbers and flags appear as text.
        const QJsonObject expectedEvent{
            {QStringLiteral("Subject"), QStringLiteral("Tide table review")}, {QStringLiteral("Start"), QStringLiteral("12/03/2025 14:30")},
            {QStringLiteral("End"), QStringLiteral("12/03/2025 16:00")}, {QStringLiteral("Duration"), QStringLiteral("1h 30m")},
            {QStringLiteral("AllDay"), QStringLiteral("No")}, {QStringLiteral("Location"), QStringLiteral("Pier 4 meeting room")},
            {QStringLiteral("Attendees"), QString()}, {QStringLiteral("BusyStatus"), QStringLiteral("2")},
            {QStringLiteral("Body"), QStringLiteral("Bring the March soundings.")}, {QStringLiteral("Categories"), QStringLiteral("Work")}};
        QCOMPARE(event, expectedEvent);
    }

    void ReadsATimedEventInItsZone()
    {
        const auto event = ItemOf(QStringLiteral("Personal (Calendar)"), 1);
        QCOMPARE(event->ClassName(), QStringLiteral("AppointmentItem"));
        QCOMPARE(event->Text(Prop::Subject), QStringLiteral("Tide table review"));
        QCOMPARE(event->Text(Prop::Location), QStringLiteral("Pier 4 meeting room"));
        QCOMPARE(event->Text(Prop::Body), QStringLiteral("Bring the March soundings."));
        QCOMPARE(event->Text(Prop::Categories), QStringLiteral("Work"));
        QCOMPARE(event->Date(Prop::Start), Local(2025, 3, 12, 14, 30));
        QCOMPARE(event->Date(Prop::End), Local(2025, 3, 12, 16, 0));
        // The duration is in minutes: 14:30 to 16:00 is 90.
        QCOMPARE(event->Number(Prop::Duration), 90);
        QVERIFY(!event->Flag(Prop::AllDayEvent));
        QVERIFY(!event->Flag(Prop::IsRecurring));
    }

    void ReadsAnAllDayAndARecurringEvent()
    {
        const auto allDay = ItemOf(QStringLiteral("Personal (Calendar)"), 2);
        QCOMPARE(allDay->Text(Prop::Subject), QStringLiteral("Harbour open day"));
        QVERIFY(allDay->Flag(Prop::AllDayEvent));
        QCOMPARE(allDay->Date(Prop::Start), Local(2025, 4, 5));
        // The end of an all-day event is exclusive: one day on 5 April ends at midnight as 6 April
        // begins.
        QCOMPARE(allDay->Date(Prop::End), Local(2025, 4, 6));
        const auto weekly = ItemOf(QStringLiteral("Personal (Calendar)"), 3);
        QCOMPARE(weekly->Text(Prop::Subject), QStringLiteral("Monday stand-up"));
        QVERIFY(weekly->Flag(Prop::IsRecurring));
        // The last day of the series, 5 May 2025, is itself a Monday, and the date carries the
        // time 9:30 rather than midnight.
        QCOMPARE(weekly->Date(Prop::PatternEndDate), Local(2025, 5, 5, 9, 30));
    }

    void ReadsTasksAndMemos()
    {
        const auto task = ItemOf(QStringLiteral("Personal (Tasks)"), 1);
        QCOMPARE(task->ClassName(), QStringLiteral("TaskItem"));
        QCOMPARE(task->Text(Prop::Subject), QStringLiteral("Order new fenders"));
        // The task is due on a day without a time, which reads as midnight.
        QCOMPARE(task->Date(Prop::DueDate), Local(2025, 3, 20));
        const auto done = ItemOf(QStringLiteral("Personal (Tasks)"), 2);
        QVERIFY(done->Flag(Prop::Complete));
        // Memos have no class of their own and come out as journal items.
        const auto memo = ItemOf(QStringLiteral("Personal (Memos)"), 1);
        QCOMPARE(memo->ClassName(), QStringLiteral("JournalItem"));
        QCOMPARE(memo->Text(Prop::Subject), QStringLiteral("Dredging notes"));
    }
};

// Runs the tests under a QCoreApplication, so they need no display. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSuitesEvolution)
#include "tst_suites_evolution.moc"
