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

// One copied home serves most of the run: initTestCase fills home_ once, before the other slots,
// and a test that needs other files builds its own QTemporaryDir. Folder trees are compared as
// lines of text from Describe, so one comparison covers names, nesting, order and kinds together.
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
        // Only the calendar directory is given, yet mail and notes are expected too: one place
        // stands for the whole store.
        QStringList described = Describe({Share("korganizer")});
        // Cuts each line before its count, so "\KDE\boats kind=1 items=1" becomes "\KDE\boats
        // kind=1" and this test does not depend on how many items there are.
        for (QString& line : described)
            line = line.section(QStringLiteral(" items="), 0, 0);
        // Order counts in this comparison: the mail tree first, then the calendar's folders, then
        // the notes. The first kind of a calendar keeps the plain name and the others add theirs
        // in parentheses.
        const QStringList expected{
            QStringLiteral("\\KDE kind=0"),
            QStringLiteral("\\KDE\\Local Folders kind=0"),
            QStringLiteral("\\KDE\\Local Folders\\inbox kind=0"),
            QStringLiteral("\\KDE\\Local Folders\\inbox\\Harbour kind=0"),
            QStringLiteral("\\KDE\\Personal Calendar kind=1"),
            QStringLiteral("\\KDE\\Personal Calendar (Tasks) kind=3"),
            QStringLiteral("\\KDE\\Personal Calendar (Journal) kind=4"),
            QStringLiteral("\\KDE\\Harbour Notes kind=5"),
        };
        QCOMPARE(described, expected);
    }

    void CountsTheMailAndNotes()
    {
        // Item counts from one, so this is the first store. The test keeps neither the application
        // nor the session's folder list, only the store taken from them.
        auto store = tw::outlook::OpenStores({Share("notes")})->SessionFolders()->Item(1);
        auto local = store->GetFolders()->Item(QStringLiteral("Local Folders"));
        QCOMPARE(local->GetFolders()->Item(QStringLiteral("inbox"))->GetItems()->Count(), 1);
        QCOMPARE(store->GetFolders()->Item(QStringLiteral("Harbour Notes"))->GetItems()->Count(), 2);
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

    void NamesANotesFolderByItsDirectoryWithoutAkonadisSettings()
    {
        QTemporaryDir home;
        // Only the directories are made, with no .config beside them, so the directory's name is
        // all there is to call the folder by.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".local/share/notes/akonotes1/cur"))));
        QCOMPARE(Describe({home.filePath(QStringLiteral(".local/share/notes"))}),
                 QStringList({QStringLiteral("\\KDE kind=0 items=0"), QStringLiteral("\\KDE\\akonotes1 kind=5 items=0")}));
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
