// Claws Mail's mailboxes as its folderlist.xml lists them, over an MH mailbox that nmh wrote
// (fixtures/claws, made by make-claws-fixture.sh).

#include "sources/OpenStores.h"
#include "sources/suites/Suites.h"
#include "tests/pimdir/StoreFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using tw::pimdir::test::DescribeFolders;

// Checks how Claws Mail's directory is recognised, how its folder list is parsed and which folder
// tree comes out. The tree tests open stores through OpenStores on home_, which initTestCase fills
// once with a copy of the fixture before the other tests run. The parsing tests call ClawsStoresAt
// directly on a temporary home of their own, so their files do not touch the shared copy.
class TestSuitesClaws : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // Opens the stores at the paths and returns a line for each folder, parents before children.
    // Kind and item count are cut off at " kind=", so these tests pin names and order only.
    static QStringList Describe(const QStringList& paths)
    {
        QStringList out;
        DescribeFolders(*tw::outlook::OpenStores(paths)->SessionFolders(), QString(), out);
        for (QString& line : out)
            line = line.section(QStringLiteral(" kind="), 0, 0);
        return out;
    }

    static void Write(const QString& path, const QByteArray& data)
    {
        // The parent directories are made first, since QFile does not create them. A failing
        // QVERIFY returns from this helper alone: the test is marked failed, but its caller runs
        // on.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        QProcess copy;
        // The trailing "/." copies what the directory holds, hidden entries such as .claws-mail
        // included, straight into home_ and not into a "claws" directory below it.
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TIDEWELL_SUITE_FIXTURES "/claws/."), home_.path()});
        QVERIFY(copy.waitForFinished());
        QCOMPARE(copy.exitCode(), 0);
    }

    // The mailbox's folders as its directories hold them; the mails of each are read by the
    // directory source's MH reading.
    void ShowsTheMailboxAsClawsMailNamesIt()
    {
        // The comparison covers order too: siblings sort without regard to case, so Projects
        // stands between outbox and queue.
        const QStringList expected{
            QStringLiteral("\\Claws Mail"),
            QStringLiteral("\\Claws Mail\\Mailbox"),
            QStringLiteral("\\Claws Mail\\Mailbox\\draft"),
            QStringLiteral("\\Claws Mail\\Mailbox\\inbox"),
            QStringLiteral("\\Claws Mail\\Mailbox\\outbox"),
            QStringLiteral("\\Claws Mail\\Mailbox\\Projects"),
            QStringLiteral("\\Claws Mail\\Mailbox\\Projects\\Harbour"),
            QStringLiteral("\\Claws Mail\\Mailbox\\queue"),
            QStringLiteral("\\Claws Mail\\Mailbox\\trash"),
        };
        QCOMPARE(Describe({home_.filePath(QStringLiteral(".claws-mail"))}), expected);
    }

    // ~/Mail is a usual place of its own too: listed with Claws Mail's, it is shown once.
    void ShowsItsMailboxOnceBesideTheUsualPlace()
    {
        // Mail is given first, so the plain directory is met before the folder list that claims
        // it. The outcome must equal that of .claws-mail alone.
        const QStringList both = Describe({home_.filePath(QStringLiteral("Mail")), home_.filePath(QStringLiteral(".claws-mail"))});
        QCOMPARE(both, Describe({home_.filePath(QStringLiteral(".claws-mail"))}));
    }

    // An empty list and "error" are different outcomes: the first is a readable folder list with
    // no mailbox to show, the second one that is refused.
    void ReadsTheFolderList_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("parts");  // "name=path below the home"; "error" when it cannot be read
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        QTest::newRow("one mailbox") << head + "<folderlist><folder type=\"mh\" name=\"Mailbox\" path=\"Mail\"/></folderlist>"
                                     << QStringList{QStringLiteral("Mailbox=Mail")};
        // Only direct children of folderlist count, so Inner, nested in a folderitem, is left out.
        // Those kept stay in file order, and an mbox file counts as well as an MH directory.
        QTest::newRow("several, imap and news left out")
            << head + "<folderlist><folder type=\"imap\" name=\"me@imap.example\"/><folder type=\"mh\" name=\"Work\" path=\"Mail\">"
                      "<folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\"><folder type=\"mh\" name=\"Inner\" path=\"Mail\"/></folderitem>"
                      "</folder><folder type=\"news\" name=\"news\"/><folder type=\"mh\" name=\"Archive\" path=\"Old/Archive\"/>"
                      "<folder type=\"mbox\" name=\"Spool\" path=\"spool.mbox\"/></folderlist>"
            << QStringList{QStringLiteral("Work=Mail"), QStringLiteral("Archive=Old/Archive"), QStringLiteral("Spool=spool.mbox")};
        // HOME stands for the temporary home, whose path is known only once the test function
        // runs.
        QTest::newRow("absolute path") << head + "<folderlist><folder type=\"mh\" name=\"Abs\" path=\"HOME/Old/Archive\"/></folderlist>"
                                       << QStringList{QStringLiteral("Abs=Old/Archive")};
        // No test creates Nowhere; a missing mailbox is dropped without an error.
        QTest::newRow("a mailbox that has gone") << head + "<folderlist><folder type=\"mh\" name=\"Gone\" path=\"Nowhere\"/></folderlist>"
                                                 << QStringList{};
        QTest::newRow("unnamed") << head + "<folderlist><folder type=\"mh\" path=\"Mail\"/></folderlist>" << QStringList{QStringLiteral("Mail=Mail")};
        // Expanded, b would be 4 times 10 letters, a name of 40. The document is refused instead
        // of being read with that name.
        QTest::newRow("entities declared") << head + "<!DOCTYPE folderlist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                                     "<folderlist><folder type=\"mh\" name=\"&b;\" path=\"Mail\"/></folderlist>"
                                           << QStringList{QStringLiteral("error")};
        // The Mailbox element is complete enough to be seen before the text breaks off, yet
        // nothing read so far may be returned.
        QTest::newRow("cut short") << head + "<folderlist><folder type=\"mh\" name=\"Mailbox\" path=\"Mail\">" << QStringList{QStringLiteral("error")};
        // Well-formed XML, but with another root element.
        QTest::newRow("no folder list") << head + "<accounts/>" << QStringList{QStringLiteral("error")};
        QTest::newRow("empty file") << QByteArray() << QStringList{QStringLiteral("error")};
    }
    void ReadsTheFolderList()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, parts);
        QTemporaryDir home;
        // These directories and the spool file below must exist, or the rows naming them would
        // lose their mailboxes as the vanished one does.
        for (const char* dir : {"Mail/inbox", "Old/Archive"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        Write(home.filePath(QStringLiteral("spool.mbox")), "From a@b Sat Mar  1 12:00:00 2025\n\nx\n");
        // replace changes the fetched copy of xml in place, not the row's data.
        Write(home.filePath(QStringLiteral(".claws-mail/folderlist.xml")), xml.replace("HOME", QFile::encodeName(home.path())));
        QStringList found;
        try {
            const tw::suites::SuiteStores stores = tw::suites::ClawsStoresAt(home.filePath(QStringLiteral(".claws-mail")));
            QVERIFY(stores.has_value());
            for (const auto& store : *stores) {
                QCOMPARE(store.name, QStringLiteral("Claws Mail"));
                // Paths are made relative to the home, so a relative and an absolute entry compare
                // alike: both give Old/Archive.
                for (const auto& part : store.parts)
                    found << part.name + QLatin1Char('=') + QDir(home.path()).relativeFilePath(part.path);
            }
        } catch (const tw::outlook::Error& e) {
            // The message has to name the file at fault, since the user sees no other hint of it.
            QVERIFY2(e.Description().contains(QStringLiteral("folderlist.xml")), qPrintable(e.Description()));
            found << QStringLiteral("error");
        }
        QCOMPARE(found, parts);
    }

    void TellsItsPlaceFromOtherDirectories()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".claws-mail"))));
        // A .claws-mail without a folder list is still Claws Mail's place: the optional holds an
        // empty list. The home above it and the MH mailbox itself are not, and give no value at
        // all.
        const tw::suites::SuiteStores nothing = tw::suites::ClawsStoresAt(home.filePath(QStringLiteral(".claws-mail")));
        QVERIFY(nothing.has_value());
        QVERIFY(nothing->empty());
        QVERIFY(!tw::suites::ClawsStoresAt(home.path()).has_value());
        QVERIFY(!tw::suites::ClawsStoresAt(home_.filePath(QStringLiteral("Mail"))).has_value());
    }
};

QTEST_GUILESS_MAIN(TestSuitesClaws)
#include "tst_suites_claws.moc"
