// KDE's data as KCalendarCore and KMime write it (fixtures/kde, made by make-kde-fixture.sh),
// found as one store from any of KDE's places.

#include "sources/OpenStores.h"
#include "sources/suites/Suites.h"
#include "tests/pimdir/StoreFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using tw::pimdir::test::DescribeFolders;

class TestSuitesKde : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // The place is a path below .local/share, such as "notes/akonotes0", and the result lies
    // inside the temporary home.
    QString Share(const char* place) const { return home_.filePath(QStringLiteral(".local/share/")) + QLatin1String(place); }

    static QStringList Describe(const QStringList& paths)
    {
        // Each line holds a folder's full path, its kind and its item count, as in "\KDE\akonotes1
        // kind=5 items=0".
        QStringList out;
        DescribeFolders(*tw::outlook::OpenStores(paths)->SessionFolders(), QString(), out);
        return out;
    }

    // The fixture's home copied whole, its notes resource pointed at the copy.
    void CopyFixture()
    {
        // The "/." at the end of the source makes cp copy the contents, dot directories included,
        // straight into home_ and not into a directory "kde" below it.
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TIDEWELL_SUITE_FIXTURES "/kde/."), home_.path()});
        // Finishing is not the same as succeeding: cp may end after a failed copy, so its exit
        // code is checked as well.
        QVERIFY(copy.waitForFinished());
        QCOMPARE(copy.exitCode(), 0);
        QFile rc(home_.filePath(QStringLiteral(".config/akonadi_akonotes_resource_0rc")));
        QVERIFY(rc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The path is absolute and the temporary home differs on each run, so the settings can
        // only be written here. The folder shows as "Harbour Notes" and not as "akonotes0", the
        // name of its directory.
        rc.write("[General]\nPath=" + QFile::encodeName(Share("notes/akonotes0")) + "\n");
    }

private slots:
    void initTestCase()
    {
        // A failure here or inside CopyFixture keeps Qt Test from running the test functions,
        // which would otherwise fail one by one over missing files.
        QVERIFY(home_.isValid());
        CopyFixture();
    }

    // KOrganizer's std.ics holds events, to-dos and journal entries: a folder of each kind.
    // (Each of them shows only its own kind once the directory source reads calendars of several
    // kinds by the folder's kind.)
    void FindsOneStoreOfMailCalendarsAndNotes()
    {
        QStringList described = Describe({Share("korganizer")});
        for (QString& line : described)
            line = line.section(QStringLiteral(" items="), 0, 0);
        const QStringList expected{
            QStringLiteral("\\KDE kind=0"),
            QStringLiteral("\\KDE\\Local Folders kind=0"),
            QStringLiteral("\\KDE\\Local Folders\\inbox kind=0"),
            QStringLiteral("\\KDE\\Local Folders\\inbox\\Harbour kind=0"),
            QStringLiteral("\\KDE\\Personal Contacts kind=2"),
            QStringLiteral("\\KDE\\Personal Calendar kind=1"),
            QStringLiteral("\\KDE\\Personal Calendar (Tasks) kind=3"),
            QStringLiteral("\\KDE\\Personal Calendar (Journal) kind=4"),
            QStringLiteral("\\KDE\\Harbour Notes kind=5"),
        };
        QCOMPARE(described, expected);
    }

    void CountsTheMailAndNotes()
    {
        auto store = tw::outlook::OpenStores({Share("notes")})->SessionFolders()->Item(1);
        auto local = store->GetFolders()->Item(QStringLiteral("Local Folders"));
        QCOMPARE(local->GetFolders()->Item(QStringLiteral("inbox"))->GetItems()->Count(), 1);
        QCOMPARE(store->GetFolders()->Item(QStringLiteral("Harbour Notes"))->GetItems()->Count(), 2);
        // The contact group beside the contacts is no vCard.
        const auto contacts = store->GetFolders()->Item(QStringLiteral("Personal Contacts"));
        QVERIFY(contacts);
        QCOMPARE(contacts->GetItems()->Count(), 3);
    }

    // KAddressBook's contacts, in its default folder, belong to the KDE store as it names them,
    // and are no store of their own beside it; address books one level down there are a sync
    // tool's and stay a store of their own.
    void PutsTheAddressBooksContactsInTheStore_data()
    {
        QTest::addColumn<QString>("cards");  // where below ~/.local/share/contacts the vCards lie
        QTest::addColumn<QString>("resource");  // the name akonadi's settings give the folder, if any
        QTest::addColumn<QStringList>("stores");
        QTest::newRow("default folder") << QString() << QString()
                                        << QStringList{QStringLiteral("\\KDE kind=0 items=0"),
                                                       QStringLiteral("\\KDE\\Personal Contacts kind=2 items=3")};
        QTest::newRow("named by akonadi") << QString() << QStringLiteral("Crew Contacts")
                                          << QStringList{QStringLiteral("\\KDE kind=0 items=0"),
                                                         QStringLiteral("\\KDE\\Crew Contacts kind=2 items=3")};
        QTest::newRow("a sync tool's address book") << QStringLiteral("/ferry") << QString()
                                                    << QStringList{QStringLiteral("\\contacts kind=0 items=0"),
                                                                   QStringLiteral("\\contacts\\ferry kind=2 items=3")};
    }
    void PutsTheAddressBooksContactsInTheStore()
    {
        QFETCH(QString, cards);
        QFETCH(QString, resource);
        QFETCH(QStringList, stores);
        QTemporaryDir home;
        const QString share = home.filePath(QStringLiteral(".local/share"));
        const QString contacts = share + QStringLiteral("/contacts");
        QVERIFY(QDir().mkpath(share + QStringLiteral("/korganizer")));
        QVERIFY(QDir().mkpath(contacts + cards));
        const QDir fixture(QStringLiteral(TIDEWELL_SUITE_FIXTURES "/kde/.local/share/contacts"));
        for (const QString& file : fixture.entryList(QDir::Files))
            QVERIFY(QFile::copy(fixture.filePath(file), contacts + cards + QLatin1Char('/') + file));
        if (!resource.isEmpty()) {
            QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".config/akonadi"))));
            QFile rc(home.filePath(QStringLiteral(".config/akonadi_contacts_resource_0rc")));
            QVERIFY(rc.open(QIODevice::WriteOnly));
            rc.write("[General]\nPath=" + QFile::encodeName(contacts) + "/\n");
            rc.close();
            QFile agent(home.filePath(QStringLiteral(".config/akonadi/agent_config_akonadi_contacts_resource_0")));
            QVERIFY(agent.open(QIODevice::WriteOnly));
            agent.write("[Agent]\nName=" + resource.toUtf8() + "\n");
        }
        // In the order of the usual places: the contacts before KOrganizer's.
        QCOMPARE(Describe({contacts, share + QStringLiteral("/korganizer")}), stores);
    }

    void FindsTheOneStoreFromEachOfItsPlaces_data()
    {
        // The calendar directory alone has no row because it is the reference each row is compared
        // with.
        QTest::addColumn<QStringList>("places");
        QTest::newRow("mail") << QStringList{Share("local-mail")};
        QTest::newRow("notes") << QStringList{Share("notes")};
        // Naming all three places must still give one store; a store for each place would show up
        // as extra lines.
        QTest::newRow("all three") << QStringList{Share("local-mail"), Share("korganizer"), Share("notes")};
    }
    void FindsTheOneStoreFromEachOfItsPlaces()
    {
        QFETCH(QStringList, places);
        // The item counts stay in the lines here, so the content has to agree and not just the
        // folder names.
        QCOMPARE(Describe(places), Describe({Share("korganizer")}));
    }

    // Other calendars are named by their files; a kind found only at the end of a large file
    // still has its folder.
    void NamesOtherCalendarsByTheirFiles()
    {
        QTemporaryDir home;
        const QString dir = home.filePath(QStringLiteral(".local/share/korganizer"));
        QVERIFY(QDir().mkpath(dir));
        // One event without the calendar around it, so that it can be repeated inside a single
        // VCALENDAR.
        const QByteArray event = "BEGIN:VEVENT\r\nUID:e@x\r\nDTSTART:20250301T100000Z\r\nSUMMARY:Sail\r\nEND:VEVENT\r\n";
        QFile boats(dir + QStringLiteral("/boats.ics"));
        QVERIFY(boats.open(QIODevice::WriteOnly));
        boats.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event + "END:VCALENDAR\r\n");
        boats.close();
        QFile log(dir + QStringLiteral("/log.ics"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // An event is 75 bytes, so 20000 of them put 1,500,000 bytes before the only journal
        // entry. A reader that looked at just the start of the file would miss "log (Journal)".
        log.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event.repeated(20000)
                  + "BEGIN:VJOURNAL\r\nUID:j@x\r\nDTSTART:20250301T100000Z\r\nSUMMARY:Log\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n");
        // Closing writes out what QFile still buffers, which must happen before the store is read.
        log.close();
        QStringList described = Describe({dir});
        for (QString& line : described)
            line = line.section(QStringLiteral(" items="), 0, 0);
        QCOMPARE(described, QStringList({QStringLiteral("\\KDE kind=0"), QStringLiteral("\\KDE\\boats kind=1"),
                                         QStringLiteral("\\KDE\\log kind=1"), QStringLiteral("\\KDE\\log (Journal) kind=4")}));
    }

    // Without akonadi's settings a notes directory bears only its resource's id; KNotes calls
    // it "Notes", and two of them stay apart.
    void NamesANotesFolderAsKNotesWithoutAkonadisSettings()
    {
        QTemporaryDir home;
        for (const char* resource : {"akonadi_akonotes_resource_0", "akonadi_akonotes_resource_1"})
            QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".local/share/notes/")) + QLatin1String(resource)
                                  + QStringLiteral("/cur")));
        QCOMPARE(Describe({home.filePath(QStringLiteral(".local/share/notes"))}),
                 QStringList({QStringLiteral("\\KDE kind=0 items=0"), QStringLiteral("\\KDE\\Notes kind=5 items=0"),
                              QStringLiteral("\\KDE\\Notes (2) kind=5 items=0")}));
    }

    void TellsItsPlacesFromOtherDirectories()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".local/share/korganizer"))));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("notes"))));
        // Two answers are told apart: a KDE place with nothing in it gives a value holding an
        // empty list, while a directory that is no KDE place gives no value.
        const tw::suites::SuiteStores nothing = tw::suites::KdeStoresAt(home.filePath(QStringLiteral(".local/share/korganizer")));
        QVERIFY(nothing.has_value());
        QVERIFY(nothing->empty());
        // This directory exists and has a fitting name but does not lie under .local/share, so the
        // name alone is not enough.
        QVERIFY(!tw::suites::KdeStoresAt(home.filePath(QStringLiteral("notes"))).has_value());
        // The reverse case: the right parent, but a name that is none of KDE's, and a directory
        // that was never made.
        QVERIFY(!tw::suites::KdeStoresAt(home.filePath(QStringLiteral(".local/share/nothing-here"))).has_value());
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSuitesKde)
#include "tst_suites_kde.moc"
