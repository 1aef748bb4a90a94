// The built program's --list over the stores it finds, as a script reads it: one line a folder,
// no settings file made; and what an unattended run over such stores keeps of a profile.

#include "tests/e2e/ExpectedJson.h"
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sqlite3.h>

namespace {

using namespace tw::test;

// Copies the files of `from` into the directory `to`, made with its parents.
bool CopyFiles(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files))
        if (!QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName()))
            return false;
    return true;
}

// Stores that hold items in their own directory, made of the sample store's files: a Maildir
// with the Inbox's mail in its root and a Maildir++ folder .Work beside it, and a directory of
// the Contacts' vCards.
bool MakeStoresWithOwnItems(const QString& dir)
{
    const QString sample = QStringLiteral(TW_SAMPLE_STORE);
    const QString maildir = dir + QStringLiteral("/Maildir");
    return CopyFiles(sample + QStringLiteral("/Inbox/cur"), maildir + QStringLiteral("/cur"))
           && CopyFiles(sample + QStringLiteral("/Inbox/new"), maildir + QStringLiteral("/new"))
           && QDir().mkpath(maildir + QStringLiteral("/tmp"))
           && CopyFiles(sample + QStringLiteral("/Sent Items/cur"), maildir + QStringLiteral("/.Work/cur"))
           && QDir().mkpath(maildir + QStringLiteral("/.Work/new"))
           && QDir().mkpath(maildir + QStringLiteral("/.Work/tmp"))
           && CopyFiles(sample + QStringLiteral("/Contacts"), dir + QStringLiteral("/cards"));
}

// The folder keys of a profile's section with their values ("\\S\\A=True"), read with plain SQL.
QStringList StoredFolders(const QString& database, const QString& profile)
{
    sqlite3* db = nullptr;
    QStringList folders;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings WHERE section_folded = ?1 ORDER BY seq", -1,
                               &select, nullptr)
            == SQLITE_OK) {
            const QByteArray section = (QStringLiteral("profile_") + profile.toLower()).toUtf8();
            sqlite3_bind_text(select, 1, section.constData(), section.size(), SQLITE_TRANSIENT);
            while (sqlite3_step(select) == SQLITE_ROW) {
                const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
                if (key.startsWith(QLatin1Char('\\')))
                    folders << key + QLatin1Char('=')
                                   + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
            }
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return folders;
}

// The folder entries of an export file as twfdump reads them: "KEY COUNT" each.
QStringList ExportedFolders(const QString& file)
{
    QProcess dump;
    dump.start(QStringLiteral(TW_TWFDUMP), {file});
    if (!dump.waitForFinished(30000))
        return {QStringLiteral("<twfdump did not end>")};
    QStringList written;
    for (const QJsonValue& folder :
         tw::test::ReadJson(dump.readAllStandardOutput())[QStringLiteral("folders")].toArray())
        written << folder[QStringLiteral("key")].toString() + QLatin1Char(' ')
                       + QString::number(folder[QStringLiteral("count")].toInt());
    return written;
}

}  // namespace

class TestE2EList : public QObject {
    Q_OBJECT

private slots:
    // --list: every folder of the sample store, as a profile names it, and nothing else on
    // standard output; no settings file made.
    void listsTheFolders()
    {
        QTemporaryDir config;
        const Run run = RunProgram(config.path(), {QStringLiteral("--list")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QCOMPARE(run.output, QByteArray("appointment\t7\t\\Personal Folders\\Calendar\n"
                                        "contact\t4\t\\Personal Folders\\Contacts\n"
                                        "mail\t3\t\\Personal Folders\\Harbour List\n"
                                        "mail\t5\t\\Personal Folders\\Inbox\n"
                                        "journal\t2\t\\Personal Folders\\Journal\n"
                                        "note\t2\t\\Personal Folders\\Notes\n"
                                        "mail\t2\t\\Personal Folders\\Sent Items\n"
                                        "task\t3\t\\Personal Folders\\Tasks\n"));
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("settings.db"))));
    }

    // A store that holds items itself has a line, as the tree shows it and the export writes it;
    // a profile built from the lines exports those items too.
    void listsAStoresOwnItems_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("Maildir with mail in its root")
            << QStringLiteral("Maildir") << QByteArray("mail\t5\t\\Maildir\nmail\t2\t\\Maildir\\Work\n");
        QTest::newRow("directory of vCards") << QStringLiteral("cards") << QByteArray("contact\t4\t\\cards\n");
    }
    void listsAStoresOwnItems()
    {
        QFETCH(QString, store);
        QFETCH(QByteArray, listed);
        QTemporaryDir config;
        QTemporaryDir data;
        QTemporaryDir out;
        QVERIFY(MakeStoresWithOwnItems(data.path()));
        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), data.filePath(store));
        const Run list = RunProgram(config.path(), {QStringLiteral("--list")}, env);
        QVERIFY2(list.exitCode == 0, list.errors.constData());
        QCOMPARE(list.output, listed);

        QStringList rows{QStringLiteral("Profiles|Mine|"), QStringLiteral("Profile_Mine|CheckDate|0"),
                         QStringLiteral("Profile_Mine|SyncPath|") + out.path() + QLatin1Char('/'),
                         QStringLiteral("Profile_Mine|OutputName|Mine")};
        QStringList expected;
        for (const QByteArray& line : list.output.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 3)
                continue;
            const QString key = QString::fromUtf8(fields[2]);
            rows << QStringLiteral("Profile_Mine|") + key + QStringLiteral("|True")
                 << QStringLiteral("Profile_Mine|") + key + QStringLiteral("_ITEMTYPE|")
                        + QString::fromUtf8(fields[0]).toUpper();
            expected << key + QLatin1Char(' ') + QString::fromUtf8(fields[1]);
        }
        QVERIFY(WriteProfileRows(config.filePath(QStringLiteral("settings.db")), rows));
        const Run run = RunProgram(config.path(), {QStringLiteral("/export /profile=Mine /close")}, env);
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QCOMPARE(ExportedFolders(out.filePath(QStringLiteral("Mine.twf"))), expected);
    }

    // An unattended run builds the tree from the profile's folders and saves the profile: the
    // stores above a checked folder are not saved as checked, and a store's own items that
    // nobody checked (the inbox of ~/Maildir) are not exported, in that run or the next.
    void unattendedRunStoresOnlyTheCheckedFolders()
    {
        QTemporaryDir config;
        QTemporaryDir data;
        QTemporaryDir out;
        QVERIFY(MakeStoresWithOwnItems(data.path()));
        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), data.filePath(QStringLiteral("Maildir")));
        const QString database = config.filePath(QStringLiteral("settings.db"));
        QVERIFY(
            WriteProfileRows(database, {QStringLiteral("Profiles|Mine|"), QStringLiteral("Profile_Mine|CheckDate|0"),
                                        QStringLiteral("Profile_Mine|SyncPath|") + out.path() + QLatin1Char('/'),
                                        QStringLiteral("Profile_Mine|OutputName|Mine"),
                                        QStringLiteral("Profile_Mine|\\Maildir\\Work|True"),
                                        QStringLiteral("Profile_Mine|\\Maildir\\Work_ITEMTYPE|MAIL")}));
        for (int run = 1; run <= 2; ++run) {
            const Run done = RunProgram(config.path(), {QStringLiteral("/export /profile=Mine /close")}, env);
            QVERIFY2(done.exitCode == 0, done.errors.constData());
            QCOMPARE(ExportedFolders(out.filePath(QStringLiteral("Mine.twf"))),
                     QStringList{QStringLiteral("\\Maildir\\Work 2")});
            QCOMPARE(StoredFolders(database, QStringLiteral("Mine")),
                     (QStringList{QStringLiteral("\\Maildir\\Work=True"),
                                  QStringLiteral("\\Maildir\\Work_ITEMTYPE=MAIL")}));
        }
    }

    // A name that holds a line break, a tab or a terminal's control characters cannot forge a
    // line of --list or reach the terminal: each folder is one line of three fields, and the
    // path decoded as a URL's is the path the folder tree keys it by.
    void listedNamesReadBackIntoTheirPaths_data()
    {
        QTest::addColumn<QString>("name");  // the folder's directory
        QTest::addColumn<QString>("presented");  // its name in the path
        const auto row = [](const char* tag, const QString& name, const QString& presented = QString()) {
            QTest::newRow(tag) << name << (presented.isEmpty() ? name : presented);
        };
        row("line feed forging a line", QStringLiteral("Inbox\nmail\t9\t\\Forged"),
            QStringLiteral("Inbox\nmail\t9\t/Forged"));
        row("carriage return", QStringLiteral("Over\rwritten"));
        row("terminal title", QStringLiteral("x\x1b]0;owned\x07y"));
        row("clear screen", QStringLiteral("\x1b[2J\x1b[H"));
        row("delete and C1", QStringLiteral("a\x7f\u0085\u009bb"));
        row("line separators", QStringLiteral("a\u2028b\u2029c"));
        row("percent", QStringLiteral("100% done %0A"));
        row("escapes as text", QStringLiteral("\\n and \\t"), QStringLiteral("/n and /t"));
        row("plain", QStringLiteral("Caf\u00e9 \u00fcber"));
    }

    void listedNamesReadBackIntoTheirPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, presented);
        QTemporaryDir config;
        QTemporaryDir stores;
        const QString store = stores.filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(store + QLatin1Char('/') + name));
        QVERIFY(QDir().mkpath(store + QStringLiteral("/Plain")));
        {
            QFile displayName(store + QStringLiteral("/displayname"));
            QVERIFY(displayName.open(QIODevice::WriteOnly));
            displayName.write("Forged\tStore\x1b[2J\n");
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), store);
        const Run run = RunProgram(config.path(), {QStringLiteral("--list")}, env);
        QVERIFY2(run.exitCode == 0, run.errors.constData());

        QByteArray controls = run.output;
        controls.replace('\t', "").replace('\n', "");
        for (const char byte : controls)
            QVERIFY2(static_cast<uchar>(byte) >= 0x20 && byte != 0x7f, run.output.constData());
        QStringList paths;
        for (const QByteArray& line : run.output.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 3);
            paths << QUrl::fromPercentEncoding(fields[2]);
        }
        QVERIFY(run.output.endsWith('\n'));
        const QString root = QStringLiteral("\\Forged\tStore\x1b[2J\\");
        QStringList expected{root + presented, root + QStringLiteral("Plain")};
        std::sort(paths.begin(), paths.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(paths, expected);
    }

    // A link that fails: its message on standard error, nothing on standard output, status 1.
    // The message names the store as the user gave it, but never lets its name drive the terminal.
    void listFailsWhenTheLinkFails()
    {
        QTemporaryDir config;
        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), config.filePath(QStringLiteral("no-such-\x1b[2Jstore\a")));
        const Run run = RunProgram(config.path(), {QStringLiteral("--list")}, env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.output.isEmpty());
        QVERIFY2(run.errors.contains("no-such-%1B[2Jstore%07"), run.errors.constData());
        QVERIFY(!run.errors.contains('\x1b'));
        QVERIFY(!run.errors.contains('\a'));
    }
};

QTEST_GUILESS_MAIN(TestE2EList)
#include "tst_e2e_list.moc"
