// The built program over a user's home that holds the data of each PIM program (Thunderbird,
// Evolution, KDE, Claws Mail) as the programs themselves wrote it, with no store named: what
// `--list` finds in the usual places, then an unattended export of every folder it listed, read
// back by the built twfdump. The same over a home whose Thunderbird and Evolution keep the
// offline copies of server accounts.

#include "common/FileNames.h"
#include "tests/e2e/ExpectedJson.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/CopyTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tw::test;

struct Listed {
    QString kind;
    int items = 0;
    QString path;
};

QList<Listed> ParseList(const QByteArray& output)
{
    QList<Listed> listed;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            return {};
        listed.append({QString::fromUtf8(fields[0]), fields[1].toInt(), QString::fromUtf8(fields[2])});
    }
    return listed;
}

// The records as they read, wherever in the file they lie.
QJsonArray WithoutOffsets(const QJsonArray& records)
{
    QJsonArray kept;
    for (const QJsonValue& record : records) {
        QJsonObject fields = record.toObject();
        fields.remove(QStringLiteral("offset"));
        kept.append(fields);
    }
    return kept;
}

// Replaces the home's stand-in in a settings file that the fixture scripts wrote with the home
// the test made.
bool PlaceInHome(const QString& path, const QByteArray& standIn, const QString& home)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = file.readAll();
    text.replace(standIn, QFile::encodeName(home));
    return file.resize(0) && file.seek(0) && file.write(text) == text.size();
}

QProcessEnvironment HomeOnly(const QString& config, const QString& home)
{
    QProcessEnvironment env = Unattended(config);
    env.remove(QStringLiteral("TIDEWELL_STORES"));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// What an unattended export of every folder `listed` wrote, per kind of record.
struct Exported {
    Run run;
    QMap<QString, int> perKind;
    int folders = 0;
    QMap<QString, int> promised;   // each folder entry's count, by its key
    QMap<QString, int> recordsIn;  // the records that follow it
};

Exported ExportEveryFolder(const QProcessEnvironment& env, const QString& config, const QString& out,
                           const QList<Listed>& listed)
{
    QStringList rows{QStringLiteral("Profiles|Home|"),
                     QStringLiteral("Profile_Home|CheckDate|0"),
                     QStringLiteral("Profile_Home|Att|1"),
                     QStringLiteral("Profile_Home|AttSize|50"),
                     QStringLiteral("Profile_Home|SyncPath|") + out + QLatin1Char('/'),
                     QStringLiteral("Profile_Home|OutputName|Home")};
    for (const Listed& folder : listed)
        rows << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("|True")
             << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("_ITEMTYPE|") + folder.kind.toUpper();
    Exported exported;
    if (!WriteProfileRows(config + QStringLiteral("/settings.db"), rows))
        return exported;
    exported.run =
        RunWith(env, {QStringLiteral("--export"), QStringLiteral("--profile=Home"), QStringLiteral("--close")});
    QProcess dump;
    dump.start(QStringLiteral(TW_TWFDUMP), {out + QStringLiteral("/Home.twf")});
    if (!dump.waitForFinished(60000))
        return exported;
    const QJsonObject file = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    for (const QJsonValue& value : file.value(QStringLiteral("folders")).toArray()) {
        ++exported.folders;
        const QJsonObject folder = value.toObject();
        const QString key = folder.value(QStringLiteral("key")).toString();
        exported.promised[key] = folder.value(QStringLiteral("count")).toInt();
        const QJsonArray records = folder.value(QStringLiteral("records")).toArray();
        exported.recordsIn[key] = static_cast<int>(records.size());
        for (const QJsonValue& record : records)
            ++exported.perKind[record.toObject().value(QStringLiteral("kind")).toString()];
    }
    return exported;
}

// What the run and the list say of the one mail in the fixture that Evolution never downloaded.
constexpr char kEvolutionLeftOut[] =
    "1 message of \\Evolution\\ana@example.org\\INBOX was left out: not downloaded for offline use.";

}  // namespace

class TestE2ESuites : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tw::KeepFileNamesWhole();  // so that the homes holding names that are no UTF-8 can be removed
        QVERIFY(home_.isValid());
        // Evolution's, KDE's and Claws Mail's fixtures are kept as the part of a home that the
        // program wrote; Thunderbird's as its directory. Paths in their settings stand for the
        // home or the profile the fixture was made in.
        const QString fixtures = QStringLiteral(TW_SUITE_FIXTURES);
        for (const char* suite : {"evolution", "kde", "claws"})
            QVERIFY2(CopyTree(fixtures + QLatin1Char('/') + QLatin1String(suite), home_.path()), suite);
        const QString thunderbird = home_.filePath(QStringLiteral(".thunderbird"));
        QVERIFY(CopyTree(fixtures + QStringLiteral("/thunderbird"), thunderbird));
        QVERIFY(PlaceInHome(thunderbird + QStringLiteral("/fx1a2b3c.default/prefs.js"), "@PROFILE@",
                            thunderbird + QStringLiteral("/fx1a2b3c.default")));
        QVERIFY(PlaceInHome(home_.filePath(QStringLiteral(".config/akonadi_akonotes_resource_0rc")), "Path=HOME",
                            QStringLiteral("Path=") + home_.path()));

        // The offline copies of one person's server accounts, kept by both suites.
        QVERIFY(serverHome_.isValid());
        QVERIFY(CopyTree(fixtures + QStringLiteral("/server-accounts"), serverHome_.path()));
        for (const char* file : {"prefs.js", "folderCache.json"})
            QVERIFY(
                PlaceInHome(serverHome_.filePath(QStringLiteral(".thunderbird/s3rv3r.default/") + QLatin1String(file)),
                            "@HOME@", serverHome_.path()));
    }

    // Both suites' server accounts are found in their usual places, each account under its name,
    // its folders as the server names them; a folder kept on the server only is said so.
    void listsServerAccounts()
    {
        QTemporaryDir config;
        const Run run = RunWith(HomeOnly(config.path(), serverHome_.path()), {QStringLiteral("--list")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QStringList lines;
        for (const Listed& folder : ParseList(run.output))
            lines << folder.kind + QLatin1Char('\t') + QString::number(folder.items) + QLatin1Char('\t') + folder.path;
        QCOMPARE(lines, (QStringList{
                            QStringLiteral("mail\t0\t\\Thunderbird\\ana@example.org"),
                            QStringLiteral("mail\t5\t\\Thunderbird\\ana@example.org\\Archive"),
                            QStringLiteral("mail\t5\t\\Thunderbird\\ana@example.org\\Archive\\2025"),
                            QStringLiteral("mail\t15\t\\Thunderbird\\ana@example.org\\INBOX"),
                            QStringLiteral("mail\t0\t\\Thunderbird\\ana@example.org\\Sent"),
                            QStringLiteral("mail\t0\t\\Thunderbird\\ana@example.org\\Trash"),
                            QStringLiteral("contact\t10\t\\Thunderbird\\Contacts"),
                            QStringLiteral("appointment\t10\t\\Thunderbird\\Work"),
                            QStringLiteral("task\t5\t\\Thunderbird\\Work (Tasks)"),
                            QStringLiteral("mail\t0\t\\Evolution\\ana@example.org"),
                            QStringLiteral("mail\t13\t\\Evolution\\ana@example.org\\INBOX"),
                            QStringLiteral("mail\t5\t\\Evolution\\ana@example.org\\Archive"),
                            QStringLiteral("mail\t5\t\\Evolution\\ana@example.org\\Archive\\2025"),
                            QStringLiteral("mail\t5\t\\Evolution\\ana@example.org\\Sent"),
                            QStringLiteral("contact\t10\t\\Evolution\\ana@example.org\\Contacts"),
                            QStringLiteral("appointment\t10\t\\Evolution\\ana@example.org\\Work (Calendar)"),
                            QStringLiteral("task\t5\t\\Evolution\\ana@example.org\\Work (Tasks)"),
                        }));
        QVERIFY2(run.errors.contains("\\Thunderbird\\ana@example.org\\Sent: offline use is off for it in Thunderbird"),
                 run.errors.constData());
        // The mail Evolution never downloaded is not in INBOX's count, and the list says so.
        QVERIFY2(run.errors.contains(kEvolutionLeftOut), run.errors.constData());
    }

    // Every listed folder exported unattended: the records per kind are what the servers hold,
    // less what each suite keeps on the server only (Thunderbird's Sent; the one mail Evolution
    // never downloaded, which the run tells as not read) and the mail Evolution marked deleted.
    void exportsServerAccounts()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        const QProcessEnvironment env = HomeOnly(config.path(), serverHome_.path());
        const QList<Listed> listed = ParseList(RunWith(env, {QStringLiteral("--list")}).output);
        QVERIFY(!listed.isEmpty());
        const Exported exported = ExportEveryFolder(env, config.path(), out.path(), listed);
        // Written, with the mail never downloaded told once as left out, not as a mail unread.
        QCOMPARE(exported.run.exitCode, 3);
        QVERIFY2(exported.run.errors.contains(kEvolutionLeftOut), exported.run.errors.constData());
        QVERIFY2(!exported.run.errors.contains("could not be read"), exported.run.errors.constData());
        // INBOX's entry promises the records that come: the mails Camel holds.
        QCOMPARE(exported.recordsIn.value(QStringLiteral("\\Evolution\\ana@example.org\\INBOX")), 13);
        QCOMPARE(exported.promised.value(QStringLiteral("\\Evolution\\ana@example.org\\INBOX")), 13);
        QCOMPARE(exported.folders, 13);
        // Servers: 30 mails, 10 events (a series with its moved occurrence among them), 5 tasks,
        // 10 contacts, each read by both suites.
        QCOMPARE(exported.perKind, (QMap<QString, int>{{QStringLiteral("mail"), 25 + 28},
                                                       {QStringLiteral("appointment"), 2 * 10},
                                                       {QStringLiteral("task"), 2 * 5},
                                                       {QStringLiteral("contact"), 2 * 10}}));
    }

    // Every program's store is found in its usual place and named as the program; the folders,
    // their kinds and counts are those the programs were made to write.
    void listsEveryProgramsFolders()
    {
        QTemporaryDir config;
        const Run run = RunWith(HomeOnly(config.path(), home_.path()), {QStringLiteral("--list")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        const QList<Listed> listed = ParseList(run.output);
        QVERIFY2(!listed.isEmpty(), run.output.constData());
        QStringList lines;
        for (const Listed& folder : listed)
            lines << folder.kind + QLatin1Char('\t') + QString::number(folder.items) + QLatin1Char('\t') + folder.path;
        QCOMPARE(lines, ExpectedList());
    }

    // A name that is no UTF-8 in a program's place: the folder is listed (named after its file
    // or directory, with a replacement character as a plain store shows one) and its items
    // are read.
    void listsNamesThatAreNoText_data()
    {
        QTest::addColumn<QString>("fixture");  // the file copied into the home
        QTest::addColumn<QByteArray>("placed");  // its place in the home, as bytes
        QTest::addColumn<QString>("line");
        QTest::newRow("KOrganizer calendar")
            << QStringLiteral("kde/.local/share/korganizer/std.ics")
            << QByteArray(".local/share/korganizer/caf\xe9.ics") << QStringLiteral("appointment\t2\t\\KDE\\caf\uFFFD");
        QTest::newRow("notes folder") << QStringLiteral("kde/.local/share/notes/akonotes0/cur/1740826800.R1.kde:2,S")
                                      << QByteArray(".local/share/notes/n\xf6tes/cur/1740826800.R1.kde:2,S")
                                      << QStringLiteral("note\t1\t\\KDE\\Notes");
        QTest::newRow("Evolution source directory")
            << QStringLiteral("evolution/.local/share/evolution/tasks/system/tasks.ics")
            << QByteArray(".local/share/evolution/tasks/bad\xff\xfe/tasks.ics")
            << QStringLiteral("task\t2\t\\Evolution\\bad\uFFFD\uFFFD");
    }

    void listsNamesThatAreNoText()
    {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, placed);
        QFETCH(QString, line);
        QTemporaryDir home;
        QTemporaryDir config;
        QFile from(QStringLiteral(TW_SUITE_FIXTURES) + QLatin1Char('/') + fixture);
        QVERIFY(from.open(QIODevice::ReadOnly));
        // Made from the bytes themselves.
        QByteArray path = QFile::encodeName(home.path());
        for (const QByteArray& part : placed.split('/').mid(0, placed.count('/'))) {
            path += '/' + part;
            QVERIFY(::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
        }
        path += '/' + placed.mid(placed.lastIndexOf('/') + 1);
        const QByteArray content = from.readAll();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), static_cast<size_t>(content.size())),
                 static_cast<ssize_t>(content.size()));
        ::close(fd);
        const Run run = RunWith(HomeOnly(config.path(), home.path()), {QStringLiteral("--list")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QVERIFY2(QString::fromUtf8(run.output).split(QLatin1Char('\n')).contains(line), run.output.constData());
    }

    // Every listed folder checked and exported unattended: the file holds each folder with as
    // many records of its kind as the list said.
    void exportsEveryListedFolder()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        const QProcessEnvironment env = HomeOnly(config.path(), home_.path());
        const QList<Listed> listed = ParseList(RunWith(env, {QStringLiteral("--list")}).output);
        QVERIFY(!listed.isEmpty());
        QStringList rows{QStringLiteral("Profiles|Home|"), QStringLiteral("Profile_Home|CheckDate|0"),
                         QStringLiteral("Profile_Home|Att|1"), QStringLiteral("Profile_Home|AttSize|50"),
                         QStringLiteral("Profile_Home|SyncPath|") + out.path() + QLatin1Char('/'),
                         QStringLiteral("Profile_Home|OutputName|Home")};
        QMap<QString, int> listedPerKind;
        for (const Listed& folder : listed) {
            rows << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("|True")
                 << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("_ITEMTYPE|") + folder.kind.toUpper();
            listedPerKind[folder.kind] += folder.items;
        }
        QVERIFY(WriteProfileRows(config.filePath(QStringLiteral("settings.db")), rows));

        const Run run = RunWith(env, {QStringLiteral("--export"), QStringLiteral("--profile=Home"), QStringLiteral("--close")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());

        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {out.filePath(QStringLiteral("Home.twf"))});
        QVERIFY(dump.waitForFinished(60000));
        const QJsonObject file = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
        QMap<QString, int> writtenPerKind;
        QStringList written;
        for (const QJsonValue& value : file.value(QStringLiteral("folders")).toArray()) {
            const QJsonObject folder = value.toObject();
            written << folder.value(QStringLiteral("key")).toString();
            for (const QJsonValue& record : folder.value(QStringLiteral("records")).toArray())
                ++writtenPerKind[record.toObject().value(QStringLiteral("kind")).toString()];
        }
        // A folder with no item gets no entry.
        QCOMPARE(written.size(), std::count_if(listed.begin(), listed.end(), [](const Listed& f) { return f.items > 0; }));
        QCOMPARE(writtenPerKind, listedPerKind);
        QCOMPARE(writtenPerKind, ExpectedPerKind());
    }

    // A suite's file that is a FIFO, a device or damaged, or a zone name that is a path: the
    // list ends at once, the bad piece is listed with "?" and its reason, and every other store
    // is listed whole.
    void badPieceCostsOnlyItself_data()
    {
        QTest::addColumn<QString>("change");  // run by sh in the home
        QTest::addColumn<QStringList>("lines");  // lines the list holds
        QTest::addColumn<QString>("reason");  // on standard error
        QTest::addColumn<int>("exitCode");
        const QString evolution = QStringLiteral("mail\t1\t\\Evolution\\On This Computer");
        const QString kdeMail = QStringLiteral("mail\t1\t\\KDE\\Local Folders\\inbox");
        QTest::newRow("Evolution source a FIFO")
            << QStringLiteral(
                   "f=.config/evolution/sources/6f64b0d435b4b5e99013497d110bcb30206f7728.source; rm $f && mkfifo $f")
            << QStringList{QStringLiteral("contact\t1\t\\Evolution\\6f64b0d435b4b5e99013497d110bcb30206f7728"), kdeMail}
            << QString() << 0;
        QTest::newRow("KDE agent settings a FIFO")
            << QStringLiteral("f=.config/akonadi/agent_config_akonadi_akonotes_resource_0; rm $f && mkfifo $f")
            << QStringList{QStringLiteral("note\t2\t\\KDE\\Notes"), evolution} << QString() << 0;
        QTest::newRow("KDE resource settings a link to a FIFO")
            << QStringLiteral(
                   "f=.config/akonadi_akonotes_resource_0rc; rm $f && mkfifo .fifo && ln -s \"$PWD/.fifo\" $f")
            << QStringList{QStringLiteral("note\t2\t\\KDE\\Notes"), evolution} << QString() << 0;
        QTest::newRow("KOrganizer calendar a link to a FIFO")
            << QStringLiteral("mkfifo .fifo && ln -s \"$PWD/.fifo\" .local/share/korganizer/x.ics")
            << QStringList{QStringLiteral("appointment\t?\t\\KDE\\x"), QStringLiteral("note\t2\t\\KDE\\Harbour Notes"),
                           evolution}
            << QStringLiteral("x.ics is neither a directory nor a regular file") << 0;
        QTest::newRow("KOrganizer calendar a link to /dev/zero")
            << QStringLiteral("ln -s /dev/zero .local/share/korganizer/z.ics")
            << QStringList{QStringLiteral("appointment\t?\t\\KDE\\z"), QStringLiteral("note\t2\t\\KDE\\Harbour Notes"),
                           evolution}
            << QStringLiteral("z.ics is neither a directory nor a regular file") << 0;
        QTest::newRow("Claws Mail folder at /dev/zero")
            << QStringLiteral("sed -i 's#path=\"Mail\"#path=\"/dev/zero\"#' .claws-mail/folderlist.xml")
            << QStringList{QStringLiteral("mail\t?\t\\Claws Mail\\Mailbox"), evolution}
            << QStringLiteral("/dev/zero is neither a directory nor a regular file") << 0;
        QTest::newRow("Thunderbird calendar damaged")
            << QStringLiteral("echo garbage > .thunderbird/fx1a2b3c.default/calendar-data/local.sqlite")
            << QStringList{QStringLiteral("appointment\t?\t\\Thunderbird\\Home"),
                           QStringLiteral("appointment\t1\t\\Thunderbird\\Chess club (Calendar)"), evolution}
            << QStringLiteral("local.sqlite cannot be read: file is not a database") << 0;
        QTest::newRow("Thunderbird address book damaged")
            << QStringLiteral("echo garbage > .thunderbird/fx1a2b3c.default/abook.sqlite")
            << QStringList{QStringLiteral("contact\t?\t\\Thunderbird\\Personal Address Book"),
                           QStringLiteral("appointment\t4\t\\Thunderbird\\Home"), evolution}
            << QStringLiteral("abook.sqlite cannot be read: file is not a database") << 0;
        QTest::newRow("Thunderbird zone name a path to a FIFO")
            << QStringLiteral("mkfifo .fifo && sqlite3 .thunderbird/fx1a2b3c.default/calendar-data/local.sqlite "
                              "\"UPDATE cal_events SET event_start_tz = '../../../../../../../../..$PWD/.fifo'\"")
            << QStringList{QStringLiteral("appointment\t4\t\\Thunderbird\\Home"), evolution} << QString() << 0;
        // The folder list is the whole of Claws Mail's store: without it the store is left out,
        // and said so, while every other store is listed.
        QTest::newRow("Claws Mail folder list a FIFO")
            << QStringLiteral("f=.claws-mail/folderlist.xml; rm $f && mkfifo $f") << QStringList{evolution, kdeMail}
            << QStringLiteral("folderlist.xml cannot be read: it is not a regular file") << 0;
    }
    void badPieceCostsOnlyItself()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, change);
        QFETCH(QStringList, lines);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QTemporaryDir config;
        QVERIFY(CopyTree(home_.path(), home.path()));
        for (const char* settings : {".thunderbird/fx1a2b3c.default/prefs.js", ".config/akonadi_akonotes_resource_0rc"})
            QVERIFY(PlaceInHome(home.filePath(QLatin1String(settings)), QFile::encodeName(home_.path()), home.path()));
        QProcess shell;
        shell.setWorkingDirectory(home.path());
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), change});
        QVERIFY(shell.waitForFinished(10000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());

        const Run run = RunWith(HomeOnly(config.path(), home.path()), {QStringLiteral("--list")}, 20000);
        QVERIFY2(run.exitCode == exitCode, run.errors.constData());
        const QStringList listed = QString::fromUtf8(run.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines)
            QVERIFY2(listed.contains(line),
                     qPrintable(line + QStringLiteral(" not in:\n") + listed.join(QLatin1Char('\n'))));
        for (const QString& line : listed)
            QVERIFY2(line.count(QLatin1Char('\t')) == 2, qPrintable(line));
        QVERIFY2(run.errors.contains(reason.toUtf8()), run.errors.constData());
    }

    // A PIM program's own settings that cannot be read, beside a good plain store: the store (or
    // the one profile) they describe is left out with one warning that names the file and why,
    // and everything else is there. The list keeps its status 0; an export of folders of both
    // has the left-out ones gone (status 3) and writes the others whole.
    void unreadableSettingsCostOnlyTheirStore_data()
    {
        QTest::addColumn<QString>("suite");  // the program's directory in the home, named as a store
        QTest::addColumn<QString>("change");  // run by sh in the home
        QTest::addColumn<QString>("said");  // the warning's reason, %1 the home
        QTest::addColumn<QStringList>("kept");  // lines of the program's stores still listed
        QTest::addColumn<QString>("gone");  // a folder of what is left out, checked in the export
        const QString claws = QStringLiteral(".claws-mail");
        const QString thunderbird = QStringLiteral(".thunderbird");
        const QString clawsInbox = QStringLiteral("\\Claws Mail\\Mailbox\\inbox");
        const QString localInbox = QStringLiteral("\\Thunderbird\\Local Folders\\Inbox");
        const QString clawsList = QStringLiteral("Claws Mail's folder list %1/.claws-mail/folderlist.xml");
        const QString prefs = QStringLiteral("The Thunderbird settings %1/.thunderbird/fx1a2b3c.default/prefs.js");
        const QString toPrefs = QStringLiteral("cd .thunderbird/fx1a2b3c.default && rm prefs.js && ");
        QTest::newRow("Claws Mail folder list a FIFO")
            << claws << QStringLiteral("f=.claws-mail/folderlist.xml; rm $f && mkfifo $f")
            << clawsList + QStringLiteral(" cannot be read: it is not a regular file") << QStringList{} << clawsInbox;
        QTest::newRow("Claws Mail folder list a link in a loop")
            << claws << QStringLiteral("cd .claws-mail && rm folderlist.xml && ln -s folderlist.xml folderlist.xml")
            << clawsList + QStringLiteral(" cannot be read: Too many levels of symbolic links") << QStringList{}
            << clawsInbox;
        QTest::newRow("profiles.ini over 1 MB")
            << thunderbird << QStringLiteral("truncate -s +2M .thunderbird/profiles.ini")
            << QStringLiteral("The Thunderbird profile list %1/.thunderbird/profiles.ini is larger than 1 MB.")
            << QStringList{} << localInbox;
        QTest::newRow("prefs.js over 16 MB")
            << thunderbird << QStringLiteral("truncate -s +17M .thunderbird/fx1a2b3c.default/prefs.js")
            << prefs + QStringLiteral(" are larger than 16 MB.") << QStringList{} << localInbox;
        QTest::newRow("prefs.js a link in a loop")
            << thunderbird << toPrefs + QStringLiteral("ln -s prefs.js prefs.js")
            << prefs + QStringLiteral(" cannot be read: Too many levels of symbolic links") << QStringList{}
            << localInbox;
        QTest::newRow("prefs.js a link to nothing")
            << thunderbird << toPrefs + QStringLiteral("ln -s gone.js prefs.js")
            << prefs + QStringLiteral(" cannot be read: No such file or directory") << QStringList{} << localInbox;
        // A second profile of a Local Folders account only, readable: it is listed and exported
        // under the name it has beside the first, which cannot be read.
        QTest::newRow("one profile of two a link to nothing")
            << thunderbird
            << QStringLiteral(
                   "cd .thunderbird && mkdir -p 'work/Mail/Local Folders' && cd work"
                   " && printf 'From - Mon Jan 06 09:01:00 2025\\nSubject: x\\n\\nx\\n' > 'Mail/Local Folders/Inbox'"
                   " && printf '%s\\n' 'user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");'"
                   " 'user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");'"
                   " 'user_pref(\"mail.server.server1.name\", \"Local Folders\");'"
                   " 'user_pref(\"mail.server.server1.type\", \"none\");' > prefs.js"
                   " && printf '\\n[Profile1]\\nName=work\\nIsRelative=1\\nPath=work\\n' >> ../profiles.ini"
                   " && cd ../fx1a2b3c.default && rm prefs.js && ln -s gone.js prefs.js")
            << prefs + QStringLiteral(" cannot be read: No such file or directory")
            << QStringList{QStringLiteral("mail\t0\t\\Thunderbird (work)\\Local Folders"),
                           QStringLiteral("mail\t1\t\\Thunderbird (work)\\Local Folders\\Inbox")}
            << QStringLiteral("\\Thunderbird (default)\\Local Folders\\Inbox");
    }
    void unreadableSettingsCostOnlyTheirStore()
    {
        QFETCH(QString, suite);
        QFETCH(QString, change);
        QFETCH(QString, said);
        QFETCH(QStringList, kept);
        QFETCH(QString, gone);
        QTemporaryDir home;
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(CopyTree(home_.path(), home.path()));
        QVERIFY(PlaceInHome(home.filePath(QStringLiteral(".thunderbird/fx1a2b3c.default/prefs.js")),
                            QFile::encodeName(home_.path()), home.path()));
        QProcess shell;
        shell.setWorkingDirectory(home.path());
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), change});
        QVERIFY(shell.waitForFinished(10000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        const QString sample = QStringLiteral(TW_SAMPLE_STORE);
        QProcessEnvironment env = Unattended(config.path());
        env.insert(QStringLiteral("HOME"), home.path());
        const Run alone = RunWith(env, {QStringLiteral("--list")}, 20000);
        QVERIFY2(alone.exitCode == 0, alone.errors.constData());
        env.insert(QStringLiteral("TIDEWELL_STORES"), sample + QLatin1Char(':') + home.filePath(suite));
        const QByteArray warning = "Init Outlook: Left out of the link: " + said.arg(home.path()).toUtf8() + '\n';

        const Run list = RunWith(env, {QStringLiteral("--list")}, 20000);
        QVERIFY2(list.exitCode == 0, list.errors.constData());
        QCOMPARE(list.output, alone.output + kept.join(QLatin1Char('\n')).toUtf8() + (kept.isEmpty() ? "" : "\n"));
        QVERIFY2(list.errors.count(warning) == 1 && list.errors.count("Left out of the link") == 1,
                 list.errors.constData());

        // Every folder listed, and the one left out, checked; attachments as the good store's
        // export alone was made with.
        QStringList rows{QStringLiteral("Profiles|Home|"),
                         QStringLiteral("Profile_Home|CheckDate|0"),
                         QStringLiteral("Profile_Home|Att|1"),
                         QStringLiteral("Profile_Home|AttSize|50"),
                         QStringLiteral("Profile_Home|SyncPath|") + out.path() + QLatin1Char('/'),
                         QStringLiteral("Profile_Home|OutputName|Sample"),
                         QStringLiteral("Profile_Home|") + gone + QStringLiteral("|True"),
                         QStringLiteral("Profile_Home|") + gone + QStringLiteral("_ITEMTYPE|MAIL")};
        for (const Listed& folder : ParseList(list.output))
            rows << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("|True")
                 << QStringLiteral("Profile_Home|") + folder.path + QStringLiteral("_ITEMTYPE|")
                        + folder.kind.toUpper();
        QVERIFY(WriteProfileRows(config.filePath(QStringLiteral("settings.db")), rows));
        const Run run =
            RunWith(env, {QStringLiteral("--export"), QStringLiteral("--profile=Home"), QStringLiteral("--close")},
                    20000);
        QVERIFY2(run.exitCode == 3, run.errors.constData());
        QVERIFY2(run.errors.count(warning) == 1, run.errors.constData());
        QVERIFY2(run.errors.contains("The checked folder " + gone.toUtf8() + " no longer exists and was not exported."),
                 run.errors.constData());

        // The good store's folders hold what its export alone holds; the kept folders their items.
        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {out.filePath(QStringLiteral("Sample.twf"))});
        QVERIFY(dump.waitForFinished(20000));
        QMap<QString, QJsonArray> written;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(dump.readAllStandardOutput()).object().value(QStringLiteral("folders")).toArray())
            written[value.toObject().value(QStringLiteral("key")).toString()] =
                WithoutOffsets(value.toObject().value(QStringLiteral("records")).toArray());
        QMap<QString, QJsonArray> expected;
        for (const QJsonValue& value : ExpectedSampleExport(QStringLiteral(TW_EXPECTED_JSON), sample, QDate())
                                           .object()
                                           .value(QStringLiteral("folders"))
                                           .toArray())
            expected[value.toObject().value(QStringLiteral("key")).toString()] =
                WithoutOffsets(value.toObject().value(QStringLiteral("records")).toArray());
        for (const Listed& folder : ParseList(kept.join(QLatin1Char('\n')).toUtf8())) {
            if (folder.items == 0)
                continue;
            QVERIFY2(written.value(folder.path).size() == folder.items, qPrintable(folder.path));
            expected[folder.path] = written.value(folder.path);
        }
        QCOMPARE(written, expected);
    }

    // With nothing else to link, what cannot be read fails the link as a store that cannot be
    // opened does, with every reason, and nothing is listed.
    void nothingReadableFailsTheLink_data()
    {
        QTest::addColumn<QStringList>("suites");  // named as stores, in this order
        QTest::addColumn<QStringList>("said");  // the reasons, %1 the home
        const QString claws = QStringLiteral(
            "Claws Mail's folder list %1/.claws-mail/folderlist.xml cannot be read: it "
            "is not a regular file");
        const QString thunderbird = QStringLiteral(
            "The Thunderbird settings %1/.thunderbird/fx1a2b3c.default/prefs.js "
            "cannot be read: No such file or directory");
        QTest::newRow("Claws Mail alone") << QStringList{QStringLiteral(".claws-mail")} << QStringList{claws};
        QTest::newRow("Claws Mail and Thunderbird")
            << QStringList{QStringLiteral(".claws-mail"), QStringLiteral(".thunderbird")}
            << QStringList{claws, thunderbird};
    }
    void nothingReadableFailsTheLink()
    {
        QFETCH(QStringList, suites);
        QFETCH(QStringList, said);
        QTemporaryDir home;
        QTemporaryDir config;
        QVERIFY(CopyTree(home_.path(), home.path()));
        QProcess shell;
        shell.setWorkingDirectory(home.path());
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("f=.claws-mail/folderlist.xml; rm $f && mkfifo $f && "
                                    "f=.thunderbird/fx1a2b3c.default/prefs.js && rm $f && ln -s gone.js $f")});
        QVERIFY(shell.waitForFinished(10000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QStringList stores;
        for (const QString& suite : suites)
            stores << home.filePath(suite);
        QProcessEnvironment env = Unattended(config.path());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), stores.join(QLatin1Char(':')));
        const Run list = RunWith(env, {QStringLiteral("--list")}, 20000);
        QVERIFY2(list.exitCode == 1, list.errors.constData());
        QCOMPARE(list.output, QByteArray());
        QCOMPARE(QString::fromUtf8(list.errors),
                 QStringLiteral("Init Outlook: ") + said.join(QLatin1Char('\n')).arg(home.path()) + QLatin1Char('\n'));
    }

    // A damaged calendar database beside good stores: every listed folder checked and exported;
    // the calendar's folder is a warning, and every other folder is in the file.
    void damagedDatabaseCostsOnlyItsFolderInTheExport()
    {
        QTemporaryDir home;
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(CopyTree(home_.path(), home.path()));
        for (const char* settings : {".thunderbird/fx1a2b3c.default/prefs.js", ".config/akonadi_akonotes_resource_0rc"})
            QVERIFY(PlaceInHome(home.filePath(QLatin1String(settings)), QFile::encodeName(home_.path()), home.path()));
        QFile local(home.filePath(QStringLiteral(".thunderbird/fx1a2b3c.default/calendar-data/local.sqlite")));
        QVERIFY(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
        local.write("garbage\n");
        local.close();
        const QProcessEnvironment env = HomeOnly(config.path(), home.path());
        QStringList rows{QStringLiteral("Profiles|Home|"), QStringLiteral("Profile_Home|CheckDate|0"),
                         QStringLiteral("Profile_Home|SyncPath|") + out.path() + QLatin1Char('/'),
                         QStringLiteral("Profile_Home|OutputName|Home")};
        for (const QString& line : ExpectedList()) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            rows << QStringLiteral("Profile_Home|") + fields[2] + QStringLiteral("|True")
                 << QStringLiteral("Profile_Home|") + fields[2] + QStringLiteral("_ITEMTYPE|") + fields[0].toUpper();
        }
        QVERIFY(WriteProfileRows(config.filePath(QStringLiteral("settings.db")), rows));

        const Run run =
            RunWith(env, {QStringLiteral("--export"), QStringLiteral("--profile=Home"), QStringLiteral("--close")},
                    60000);
        QVERIFY2(run.exitCode == 3, run.errors.constData());
        QVERIFY2(run.errors.contains("local.sqlite cannot be read: file is not a database"), run.errors.constData());
        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {out.filePath(QStringLiteral("Home.twf"))});
        QVERIFY(dump.waitForFinished(60000));
        QStringList written;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(dump.readAllStandardOutput()).object().value(QStringLiteral("folders")).toArray())
            written << value.toObject().value(QStringLiteral("key")).toString();
        QVERIFY2(!written.contains(QStringLiteral("\\Thunderbird\\Home")), qPrintable(written.join(QLatin1Char(' '))));
        for (const char* kept :
             {"\\Thunderbird\\Personal Address Book", "\\Thunderbird\\Chess club (Calendar)",
              "\\Evolution\\Personal (Calendar)", "\\KDE\\Harbour Notes", "\\Claws Mail\\Mailbox\\inbox"})
            QVERIFY2(written.contains(QLatin1String(kept)), kept);
    }

    // Thunderbird running, with changes in its calendar's log: a list ended by a signal at any
    // moment, even while a calendar row's zone would have it wait, leaves no copy of the
    // database in the temporary directory.
    void endedByASignalLeavesNoCopy_data()
    {
        QTest::addColumn<int>("delayMs");  // after the start, before the signal
        QTest::addColumn<bool>("zoneAFifo");
        for (const int delay : {0, 10, 30, 60, 120, 250})
            QTest::addRow("signal after %d ms", delay) << delay << false;
        QTest::newRow("signal while a zone would wait") << 2000 << true;
    }
    void endedByASignalLeavesNoCopy()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, zoneAFifo);
        QTemporaryDir home;
        QTemporaryDir config;
        QTemporaryDir temp;
        QVERIFY(CopyTree(home_.path(), home.path()));
        const QString profile = home.filePath(QStringLiteral(".thunderbird/fx1a2b3c.default"));
        QVERIFY(PlaceInHome(profile + QStringLiteral("/prefs.js"), QFile::encodeName(home_.path()), home.path()));
        const QString fifo = home.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QByteArray zone = zoneAFifo ? QByteArray("../../../../../../../../..") + QFile::encodeName(fifo)
                                          : QByteArray("Europe/Berlin");
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(profile + QStringLiteral("/calendar-data/local.sqlite")).constData(),
                              &db),
                 SQLITE_OK);
        const QByteArray change =
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE cal_events SET event_start_tz = '" + zone
            + "';";
        QCOMPARE(sqlite3_exec(db, change.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

        QProcessEnvironment env = HomeOnly(config.path(), home.path());
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("--list")});
        QVERIFY(program.waitForStarted(10000));
        QTest::qWait(delayMs);
        program.terminate();
        // A run that ended before the signal is found ended here too.
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(10000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        sqlite3_close(db);
        QVERIFY2(ended, "SIGTERM did not end the list");
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

private:
    static QStringList ExpectedList();
    static QMap<QString, int> ExpectedPerKind();

    QTemporaryDir home_;
    QTemporaryDir serverHome_;
};

QStringList TestE2ESuites::ExpectedList()
{
    // Checked by hand against what each program was made to write (see the make-*-fixture
    // scripts): Thunderbird's mail that it marked deleted is not counted, the calendars that
    // hold tasks give a tasks folder beside them, KOrganizer's std.ics gives one folder per kind,
    // KAddressBook's contacts are in the KDE store, not a store of their own, and Claws Mail's
    // ~/Mail is shown once, in its store.
    return {
        QStringLiteral("mail\t0\t\\Thunderbird\\Ben at work"),
        QStringLiteral("mail\t1\t\\Thunderbird\\Ben at work\\Inbox"),
        QStringLiteral("mail\t0\t\\Thunderbird\\Local Folders"),
        QStringLiteral("mail\t2\t\\Thunderbird\\Local Folders\\Inbox"),
        QStringLiteral("contact\t3\t\\Thunderbird\\Personal Address Book"),
        QStringLiteral("contact\t1\t\\Thunderbird\\Chess Club (Address Book)"),
        QStringLiteral("appointment\t4\t\\Thunderbird\\Home"),
        QStringLiteral("task\t2\t\\Thunderbird\\Home (Tasks)"),
        QStringLiteral("appointment\t1\t\\Thunderbird\\Chess club (Calendar)"),
        QStringLiteral("task\t1\t\\Thunderbird\\Chess club (Tasks)"),
        QStringLiteral("mail\t1\t\\Evolution\\On This Computer"),
        QStringLiteral("mail\t1\t\\Evolution\\On This Computer\\Sent"),
        QStringLiteral("contact\t3\t\\Evolution\\Personal (Contacts)"),
        QStringLiteral("contact\t1\t\\Evolution\\Suppliers"),
        QStringLiteral("appointment\t3\t\\Evolution\\Personal (Calendar)"),
        QStringLiteral("task\t2\t\\Evolution\\Personal (Tasks)"),
        QStringLiteral("journal\t1\t\\Evolution\\Personal (Memos)"),
        QStringLiteral("mail\t0\t\\KDE\\Local Folders"),
        QStringLiteral("mail\t1\t\\KDE\\Local Folders\\inbox"),
        QStringLiteral("mail\t1\t\\KDE\\Local Folders\\inbox\\Harbour"),
        QStringLiteral("contact\t3\t\\KDE\\Personal Contacts"),
        QStringLiteral("appointment\t2\t\\KDE\\Personal Calendar"),
        QStringLiteral("task\t1\t\\KDE\\Personal Calendar (Tasks)"),
        QStringLiteral("journal\t1\t\\KDE\\Personal Calendar (Journal)"),
        QStringLiteral("note\t2\t\\KDE\\Harbour Notes"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox\\draft"),
        QStringLiteral("mail\t2\t\\Claws Mail\\Mailbox\\inbox"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox\\outbox"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox\\Projects"),
        QStringLiteral("mail\t1\t\\Claws Mail\\Mailbox\\Projects\\Harbour"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox\\queue"),
        QStringLiteral("mail\t0\t\\Claws Mail\\Mailbox\\trash"),
    };
}

QMap<QString, int> TestE2ESuites::ExpectedPerKind()
{
    return {{QStringLiteral("mail"), 10},       {QStringLiteral("contact"), 11}, {QStringLiteral("appointment"), 10},
            {QStringLiteral("task"), 6},        {QStringLiteral("journal"), 2}, {QStringLiteral("note"), 2}};
}

QTEST_GUILESS_MAIN(TestE2ESuites)
#include "tst_e2e_suites.moc"
