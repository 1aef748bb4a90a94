#include "sources/OutlookFactory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::outlook;

namespace {

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

}  // namespace

class TestOutlookFactory : public QObject {
    Q_OBJECT

private slots:
    void storeDirectories_data()
    {
        QTest::addColumn<bool>("variableSet");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("usualPresent");  // made under the home directory
        QTest::addColumn<QStringList>("expected");      // "~" stands for the home directory

        const QStringList none;
        QTest::newRow("variable wins") << true << "/data/mail:/data/cal" << L({"/s"})
                                       << L({"Maildir"}) << L({"/data/mail", "/data/cal"});
        QTest::newRow("variable with empty entries and ~")
            << true << ":~/mail::/x:" << none << none << L({"~/mail", "/x"});
        QTest::newRow("empty variable falls through to the stored list")
            << true << "" << L({"/s1", "~/s2"}) << none << L({"/s1", "~/s2"});
        QTest::newRow("only separators fall through")
            << true << "::" << L({"/s1"}) << none << L({"/s1"});
        QTest::newRow("stored list") << false << "" << L({"/s1", "", "/s2"})
                                     << L({"Maildir"}) << L({"/s1", "/s2"});
        QTest::newRow("usual places that exist, in their order")
            << false << "" << none
            << L({".local/share/contacts", "Maildir", ".calendars"})
            << L({"~/Maildir", "~/.calendars", "~/.local/share/contacts"});
        QTest::newRow("Outlook data files in their usual folder, in name order")
            << false << "" << none
            << L({"Maildir", "Documents/Outlook Files/b.pst", "Documents/Outlook Files/A.pst",
                           "Documents/Outlook Files/notes.txt", "Documents/Outlook Files/dir.pst/"})
            << L({"~/Maildir", "~/Documents/Outlook Files/A.pst", "~/Documents/Outlook Files/b.pst"});
        QTest::newRow("every usual place")
            << false << "" << none
            << L({"Maildir", "Mail", ".calendars", ".contacts", ".local/share/calendars",
                           ".local/share/contacts"})
            << L({"~/Maildir", "~/Mail", "~/.calendars", "~/.contacts",
                           "~/.local/share/calendars", "~/.local/share/contacts"});
        // PIM programs' own places: the program's directory, read as the program lays it out.
        QTest::newRow("PIM programs' places")
            << false << "" << none
            << L({".thunderbird/ab12.default/Mail/Local Folders", "snap/thunderbird/common/.thunderbird/",
                  ".local/share/evolution/mail/local", ".local/share/korganizer", ".local/share/local-mail",
                  ".claws-mail"})
            << L({"~/.thunderbird", "~/snap/thunderbird/common/.thunderbird", "~/.local/share/evolution",
                  "~/.local/share/korganizer", "~/.local/share/local-mail", "~/.claws-mail"});
    }
    void storeDirectories()
    {
        QFETCH(bool, variableSet);
        QFETCH(QString, variable);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, usualPresent);
        QFETCH(QStringList, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A name ending in "/" is a directory, one with an extension a file, others directories.
        for (const QString& path : usualPresent) {
            if (path.endsWith(u'/') || !path.contains(u'.') || path.startsWith(u'.')) {
                QVERIFY(QDir(home.path()).mkpath(path));
                continue;
            }
            QVERIFY(QDir(home.path()).mkpath(QFileInfo(path).path()));
            QFile file(home.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        expected.replaceInStrings(QStringLiteral("~"), home.path());

        const auto var = variableSet ? std::optional<QString>(variable) : std::nullopt;
        QCOMPARE(ChooseStores(var, stored, home.path()).stores, expected);
    }

    // The application opens the stores TIDEWELL_STORES names, in its order, ahead of the stored
    // list.
    void opensTheNamedStoresInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"b", "a"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(name) + QStringLiteral("/Inbox/cur")));
        const QByteArray saved = qgetenv("TIDEWELL_STORES");
        qputenv("TIDEWELL_STORES", (dir.filePath(QStringLiteral("b")) + u':' + dir.filePath(QStringLiteral("a"))).toUtf8());
        const auto app = CreateOutlookApplication(dir.filePath(QStringLiteral("elsewhere")));
        qputenv("TIDEWELL_STORES", saved);
        QCOMPARE(app->SessionFolders()->Names(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    }

    // A store that cannot be read is said by the link beside what the accounts have to say.
    void leftOutStoreIsSaidBesideTheAccounts()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mail/Inbox/cur")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral(".claws-mail/folderlist.xml")));  // no regular file
        const QByteArray saved = qgetenv("TIDEWELL_STORES");
        qputenv("TIDEWELL_STORES",
                (dir.filePath(QStringLiteral("mail")) + u':' + dir.filePath(QStringLiteral(".claws-mail"))).toUtf8());
        const auto app = CreateOutlookApplication(QString(), {}, {QStringLiteral("The account was not reached.")});
        qputenv("TIDEWELL_STORES", saved);
        QCOMPARE(app->SessionFolders()->Names(), QStringList{QStringLiteral("mail")});
        QCOMPARE(app->LinkWarnings(), QStringList{QStringLiteral("The account was not reached.")});
        QCOMPARE(app->LeftOut(), QStringList{QStringLiteral("Claws Mail's folder list ")
                                             + dir.filePath(QStringLiteral(".claws-mail/folderlist.xml"))
                                             + QStringLiteral(" cannot be read: it is not a regular file")});
    }

    // A plain file where a usual directory would be is no store.
    void noStoreSaysHowToNameThem()
    {
        QTemporaryDir home;
        QFile file(home.filePath(QStringLiteral("Maildir")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedStores = qgetenv("TIDEWELL_STORES");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("TIDEWELL_STORES");
        QString description;
        try {
            CreateOutlookApplication(QString());
        } catch (const NoStoreError& e) {
            description = e.Description();
        }
        qputenv("HOME", savedHome);
        qputenv("TIDEWELL_STORES", savedStores);
        QVERIFY2(description.contains(QStringLiteral("TIDEWELL_STORES")), qPrintable(description));
        QVERIFY(description.contains(QStringLiteral("~/.local/share/calendars")));
    }
};

QTEST_GUILESS_MAIN(TestOutlookFactory)
#include "tst_outlookfactory.moc"
