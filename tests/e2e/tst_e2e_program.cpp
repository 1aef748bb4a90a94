// The built program run unattended, as a script or a service runs it: no display at all, a
// profile written into the settings file with plain SQL as the README documents it, and the
// sample store. The file it writes is read back by the built twfdump. Started on connection, it
// runs the command line that the registry file (written as the README documents it) holds.

#include "tests/e2e/ExpectedJson.h"
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <sqlite3.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tw::test;

// Writes the profile "Demo" (every folder of the sample store checked, the period filter off,
// attachments of up to 50 Kb) with its output folder and name, and any further checked folders.
// The names are ASCII, so lower() folds them as the program does.
bool WriteDemoProfile(const QString& database, const QString& outputFolder, const QStringList& moreFolders = {},
                      const QString& name = QStringLiteral("Demo"))
{
    const QString section = QStringLiteral("Profile_") + name + QLatin1Char('|');
    QStringList rows{QStringLiteral("Profiles|") + name + QLatin1Char('|'), section + QStringLiteral("CheckDate|0"),
                     section + QStringLiteral("Att|1"), section + QStringLiteral("AttSize|50"),
                     section + QStringLiteral("SyncPath|") + outputFolder,
                     section + QStringLiteral("OutputName|Sample"),
                     section + QStringLiteral("\\Personal Folders|True"),
                     section + QStringLiteral("\\Personal Folders_ITEMTYPE|TODAY")};
    for (const char* folder : {"Calendar|APPOINTMENT", "Contacts|CONTACT", "Harbour List|MAIL", "Inbox|MAIL", "Journal|JOURNAL",
                               "Notes|NOTE", "Sent Items|MAIL", "Tasks|TASK"}) {
        const QStringList parts = QString::fromLatin1(folder).split(QLatin1Char('|'));
        const QString key = QStringLiteral("\\Personal Folders\\") + parts[0];
        rows << section + key + QStringLiteral("|True")
             << section + key + QStringLiteral("_ITEMTYPE|") + parts[1];
    }
    for (const QString& key : moreFolders)
        rows << section + key + QStringLiteral("|True")
             << section + key + QStringLiteral("_ITEMTYPE|MAIL");

    return WriteProfileRows(database, rows);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A profile "Empty" without folders, the last used one, exported into `outputFolder`.
bool WriteEmptyProfile(const QString& database, const QString& outputFolder)
{
    return WriteProfileRows(database, {QStringLiteral("Profiles|Empty|"),
                                       QStringLiteral("Profile_Empty|SyncPath|") + outputFolder + QLatin1Char('/'),
                                       QStringLiteral("Settings|LastProfile|Empty")});
}

// The registry file with the command line for start on connection.
bool WriteRegistered(const QString& config, const QString& commandLine)
{
    const QJsonObject values{{QStringLiteral("Tidewell"), commandLine}};
    const QJsonObject keys{{QStringLiteral("Software\\Microsoft\\Windows CE Services\\AutoStartOnConnect"), values}};
    const QJsonObject roots{{QStringLiteral("HKEY_LOCAL_MACHINE"), keys}};
    QFile file(QDir(config).filePath(QStringLiteral("registry.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(roots).toJson()) > 0;
}

// A value of the settings file, read with plain SQL; "<missing>" when it has no such key.
QString StoredSetting(const QString& database, const QString& key)
{
    sqlite3* db = nullptr;
    QString value = QStringLiteral("<missing>");
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE section_folded = 'settings' AND key_folded = ?1",
                               -1, &select, nullptr) == SQLITE_OK) {
            const QByteArray folded = key.toLower().toUtf8();
            sqlite3_bind_text(select, 1, folded.constData(), folded.size(), SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return value;
}

// The last lines of standard error, without their line ends.
QStringList LastLines(const QByteArray& errors, int count)
{
    const QStringList lines = QString::fromLocal8Bit(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max(0, int(lines.size()) - count));
}

}  // namespace

class TestE2EProgram : public QObject {
    Q_OBJECT

private slots:
    // The profile's name in another case, as a user types it; the GNU-style options mean the same.
    void exportsTheProfileUnattended_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("slash options") << QStringList{QStringLiteral("/export"), QStringLiteral("/profile=demo"),
                                                      QStringLiteral("/close")};
        QTest::newRow("GNU-style options") << QStringList{QStringLiteral("--profile=demo"), QStringLiteral("--export"),
                                                          QStringLiteral("--close")};
        QTest::newRow("GNU-style profile apart") << QStringList{QStringLiteral("--close"), QStringLiteral("--profile"),
                                                                QStringLiteral("demo"), QStringLiteral("--export")};
    }
    void exportsTheProfileUnattended()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), out.path() + QLatin1Char('/')));
        const QDate day = QDate::currentDate();
        const Run run = RunProgram(config.path(), arguments);
        QVERIFY2(run.exitCode == 0, run.errors.constData());

        const QString file = out.filePath(QStringLiteral("Sample.twf"));
        QVERIFY(QFile::exists(file));
        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {file});
        QVERIFY(dump.waitForFinished(30000));
        QCOMPARE(dump.exitCode(), 0);
        const QByteArray printed = dump.readAllStandardOutput();
        // Dated the day it ran (the next one when the run crossed midnight).
        const QDate dated = QDate::fromString(
            tw::test::ReadJson(printed)[QStringLiteral("header")][QStringLiteral("date")].toString(),
            QStringLiteral("yyyyMMdd"));
        QVERIFY(dated == day || dated == QDate::currentDate());
        QVERIFY(tw::test::SameReading(
            printed,
            tw::test::ExpectedSampleExport(QStringLiteral(TW_EXPECTED_JSON), QStringLiteral(TW_SAMPLE_STORE), dated),
            "sample-store.program.actual.json"));
        // The two attachments of the mail with the site plan lie beside it.
        QCOMPARE(QDir(out.path()).entryList({QStringLiteral("Sample_*")}, QDir::Files).size(), 2);
    }

    // --help and --version answer on standard output without any display or window; a wrong
    // option is refused with exit status 2 before anything is done.
    void optionsAnsweredBeforeAnyWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");  // what standard output begins with
        QTest::addColumn<QByteArray>("errors");  // what standard error begins with
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("Usage: tidewell [OPTION]...\n")
                                << QByteArray();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << QByteArray("Usage: tidewell") << QByteArray();
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray("tidewell 1.0.6\n")
                                   << QByteArray();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("/export"), QStringLiteral("--exprot")} << 2
                                        << QByteArray() << QByteArray("tidewell: unknown option --exprot\n");
    }
    void optionsAnsweredBeforeAnyWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errors);
        QTemporaryDir config;
        const Run run = RunProgram(config.path(), arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.output.startsWith(output), run.output.constData());
        QVERIFY2(errors.isEmpty() ? run.errors.isEmpty() : run.errors.startsWith(errors), run.errors.constData());
        if (output.startsWith("tidewell 1.0.6"))
            QCOMPARE(run.output, output);
        // Nothing was opened: not even the settings file.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("settings.db"))));
    }

    // Every unattended export ends with one line on standard error: the file written with what
    // it holds, after a line for each warning; or the failure and the old file kept. Standard
    // error is a pipe here, not a terminal: no progress line is rewritten on it.
    void summaryLineOnStandardError_data()
    {
        QTest::addColumn<QStringList>("moreFolders");
        QTest::addColumn<bool>("occupied");  // a folder stands where the file goes
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");  // %1: the export file's path
        const QString written = QStringLiteral(
            "tidewell: wrote %1: 8 folders, 26 items (2 of another kind left out), 6 Kb, 2 attachments saved, ");
        QTest::newRow("written") << QStringList() << false << 0 << QStringList{written + QStringLiteral("0 warnings")};
        QTest::newRow("a checked folder gone")
            << QStringList{QStringLiteral("\\Personal Folders\\Archive")} << false << 3
            << QStringList{QStringLiteral("tidewell: warning: The checked folder \\Personal Folders\\Archive no longer "
                                          "exists and was not exported."),
                           written + QStringLiteral("1 warning")};
        QTest::newRow("failed, the old one kept")
            << QStringList() << true << 1
            << QStringList{
                   QStringLiteral("tidewell: export failed (Export failed: The export file %1 could not be put in "
                                  "place: Is a directory); the previous %1 was kept")};
    }
    void summaryLineOnStandardError()
    {
        QFETCH(QStringList, moreFolders);
        QFETCH(bool, occupied);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), out.path() + QLatin1Char('/'),
                                 moreFolders));
        const QString file = out.filePath(QStringLiteral("Sample.twf"));
        if (occupied)
            QVERIFY(QDir(out.path()).mkpath(QStringLiteral("Sample.twf/kept")));

        const Run run = RunProgram(config.path(), {QStringLiteral("--export"), QStringLiteral("--profile=Demo"),
                                                   QStringLiteral("--close")});
        QCOMPARE(run.exitCode, exitCode);
        for (QString& line : lines)
            line.replace(QStringLiteral("%1"), file);
        QCOMPARE(LastLines(run.errors, int(lines.size())), lines);
        QVERIFY2(!run.errors.contains('\r'), run.errors.constData());
        QCOMPARE(QFileInfo(file).isDir(), occupied);
    }

    // A mail to 2,500 recipients beside the plain ones: its To is cut to what the field holds, the
    // file is written with every mail, and the status says it came with a warning.
    void overlongRecipientsWrittenWithAWarning()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        QTemporaryDir stores;
        const QString store = stores.filePath(QStringLiteral("store"));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-R"), QStringLiteral(TW_SAMPLE_STORE), store}), 0);
        QFile mail(store + QStringLiteral("/Inbox/cur/1768300000.M104P4211.harbour:2,S"));
        QVERIFY(mail.open(QIODevice::WriteOnly));
        QByteArray to = "To: ";
        for (int i = 0; i < 2500; ++i)
            to += "Crew Member " + QByteArray::number(i) + " <crew" + QByteArray::number(i) + "@example.org>,\n ";
        mail.write("From: Harbour Master <master@example.org>\n" + to + "last@example.org\n"
                   "Subject: Everyone\nDate: Mon, 12 Jan 2026 10:00:00 +0100\n\nAll hands.\n");
        mail.close();
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), out.path() + QLatin1Char('/')));
        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), store);

        const Run run = RunProgram(config.path(), {QStringLiteral("/export /profile=Demo /close")}, env);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.errors.contains("tidewell: warning: Item 4 of the folder \\Personal Folders\\Inbox: the To field's text"),
                 run.errors.constData());
        QVERIFY2(run.errors.contains("27 items"), run.errors.constData());
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("Sample.twf"))).size() > 32767);
    }

    // A store that is there but empty (an unmounted drive's mount point): status 1, and the file
    // of the last good export stays as it was.
    void emptiedStoreKeepsTheFile()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        QTemporaryDir empty;
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), out.path() + QLatin1Char('/')));
        const QStringList arguments{QStringLiteral("/export /profile=Demo /close")};
        QCOMPARE(RunProgram(config.path(), arguments).exitCode, 0);
        QFile file(out.filePath(QStringLiteral("Sample.twf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();

        QProcessEnvironment env;
        env.insert(QStringLiteral("TIDEWELL_STORES"), empty.path());
        const Run run = RunProgram(config.path(), arguments, env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("None of the checked folders was found"), run.errors.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), good);
    }

    // An empty SyncPath is the default export folder (the program's own, where it may write),
    // never the root directory.
    void emptySyncPathIsTheDefaultFolder()
    {
        QTemporaryDir config;
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), QString()));
        const QString expected = QFileInfo(QStringLiteral(TW_TIDEWELL_BIN)).absolutePath() + QStringLiteral("/Sample.twf");
        QFile::remove(expected);
        const Run run = RunProgram(config.path(), {QStringLiteral("/export /profile=Demo /close")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(QStringLiteral("/Sample.twf")));
        QVERIFY2(QFile::exists(expected), run.errors.constData());
        QFile::remove(expected);
        for (const QString& attachment : QDir(QFileInfo(expected).absolutePath()).entryList({QStringLiteral("Sample_*")}))
            QFile::remove(QFileInfo(expected).absolutePath() + QLatin1Char('/') + attachment);
    }

    // An output folder the program cannot write to: exit status 1 and no file there.
    void failedExportExitsWithOne()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        // Root may write anywhere it has permissions to change; /proc takes no new file from anyone.
        const QString folder = ::geteuid() == 0 ? QStringLiteral("/proc/") : out.path() + QLatin1Char('/');
        if (::geteuid() != 0)
            QVERIFY(QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), folder));
        const Run run = RunProgram(config.path(), {QStringLiteral("/export /profile=Demo /close")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(LastLines(run.errors, 1),
                 QStringList{QStringLiteral("tidewell: export failed (Couldn't open file...); no file was written to ") +
                             folder + QStringLiteral("Sample.twf")});
        QVERIFY(!QFile::exists(folder + QStringLiteral("Sample.twf")));
        QVERIFY(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // tidewell --on-connect, as the service runs it when the handheld is plugged in. The GNU-style
    // options mean what they mean on the command line; a profile that is gone is a failure, and a
    // line that cannot be run is refused at once.
    void onConnect_data()
    {
        QTest::addColumn<QString>("registered");  // <none>: no registry file at all
        QTest::addColumn<bool>("exported");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("errors");  // what standard error holds
        const QString program = QStringLiteral("\"") + QStringLiteral(TW_TIDEWELL_BIN) + QStringLiteral("\"");
        const QByteArray cannot("tidewell: the command line registered for start on connection cannot be run");
        QTest::newRow("off") << QStringLiteral("-") << false << 0 << QByteArray();
        QTest::newRow("never registered") << QStringLiteral("<none>") << false << 0 << QByteArray();
        QTest::newRow("the sample profile") << program + QStringLiteral(" /export /profile=Demo /close") << true << 0
                                            << QByteArray();
        QTest::newRow("GNU-style options") << program + QStringLiteral(" --export --profile demo") << true << 0
                                           << QByteArray();
        QTest::newRow("a profile that is gone") << program + QStringLiteral(" /export /profile=Gone /close") << false
                                                << 1 << QByteArray("No profile named 'Gone'.");
        QTest::newRow("no closing quote") << QStringLiteral("\"") + QStringLiteral(TW_TIDEWELL_BIN)
                                                 + QStringLiteral(" /export /profile=Demo")
                                          << false << 1 << cannot;
        QTest::newRow("no program") << QStringLiteral("/export /profile=Demo /close") << false << 1 << cannot;
        QTest::newRow("--help") << program + QStringLiteral(" --help") << false << 1 << cannot;
        QTest::newRow("--on-connect itself") << program + QStringLiteral(" --on-connect") << false << 1 << cannot;
    }
    void onConnect()
    {
        QFETCH(QString, registered);
        QFETCH(bool, exported);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, errors);
        QTemporaryDir config;
        QTemporaryDir out;
        const QString database = config.filePath(QStringLiteral("settings.db"));
        QVERIFY(WriteDemoProfile(database, out.path() + QLatin1Char('/')));
        if (registered != QLatin1String("<none>"))
            QVERIFY(WriteRegistered(config.path(), registered));

        const Run run = RunProgram(config.path(), {QStringLiteral("--on-connect")});
        QVERIFY2(run.exitCode == exitCode, run.errors.constData());
        QCOMPARE(QFile::exists(out.filePath(QStringLiteral("Sample.twf"))), exported);
        // With nothing to run the program does not even start: no shutdown stored a last profile.
        QCOMPARE(StoredSetting(database, QStringLiteral("LastProfile")),
                 exported ? QStringLiteral("Demo") : QStringLiteral("<missing>"));
        if (!exported)
            QVERIFY2(errors.isEmpty() ? run.errors.isEmpty() : run.errors.contains(errors), run.errors.constData());
    }

    // The line the settings dialog writes for a profile whose name has a word starting with "-":
    // run as written, the profile exported, on every connection.
    void onConnectNameWithADashWord()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        const QString database = config.filePath(QStringLiteral("settings.db"));
        const QString name = QStringLiteral("Laptop -old");
        QVERIFY(WriteDemoProfile(database, out.path() + QLatin1Char('/'), {}, name));
        QVERIFY(WriteRegistered(config.path(), QStringLiteral("\"") + QStringLiteral(TW_TIDEWELL_BIN)
                                                   + QStringLiteral("\" /export /profile=Laptop -old /close")));
        const Run run = RunProgram(config.path(), {QStringLiteral("--on-connect")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("Sample.twf"))));
        QCOMPARE(StoredSetting(database, QStringLiteral("LastProfile")), name);
    }

    // A registry file that is a pipe is not opened (nothing would ever write to it): the run
    // fails at once.
    void onConnectRegistryPipe()
    {
        QTemporaryDir config;
        const QString pipe = config.filePath(QStringLiteral("registry.json"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const Run run = RunProgram(config.path(), {QStringLiteral("--on-connect")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("is not a regular file"), run.errors.constData());
    }

    // Without a display every run ends once its command line is carried out, /close or not.
    void everyRunEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");  // the DISPLAY variable; empty: none
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");  // what standard output begins with
        QTest::addColumn<QByteArray>("errors");  // what standard error holds
        QTest::addColumn<bool>("exported");
        const QByteArray help("/?: this dialog\n\n/close; to close Tidewell after export is done\n");
        const QByteArray nothing("tidewell: nothing to do: no /export, /profile=NAME or /? was given\n");
        QTest::newRow("nothing asked") << QStringList() << QString() << 0 << QByteArray() << nothing << false;
        QTest::newRow("close alone") << QStringList{QStringLiteral("/close")} << QString() << 0 << QByteArray() << nothing
                                     << false;
        QTest::newRow("help") << QStringList{QStringLiteral("/?")} << QString() << 0 << help << QByteArray() << false;
        QTest::newRow("question mark in a name")
            << QStringList{QStringLiteral("/profile=What?"), QStringLiteral("/export")} << QString() << 0 << help
            << QByteArray() << false;
        QTest::newRow("export without close") << QStringList{QStringLiteral("/export"), QStringLiteral("/profile=demo")}
                                              << QString() << 0 << QByteArray() << QByteArray() << true;
        QTest::newRow("single-dash letter") << QStringList{QStringLiteral("-x")} << QString() << 2 << QByteArray()
                                            << QByteArray("tidewell: unknown option -x\n") << false;
        QTest::newRow("single-dash word") << QStringList{QStringLiteral("-export")} << QString() << 2 << QByteArray()
                                          << QByteArray("tidewell: unknown option -export\n") << false;
        // Not the last used profile exported in its place.
        QTest::newRow("misspelt slash option")
            << QStringList{QStringLiteral("/profle=Demo"), QStringLiteral("/export"), QStringLiteral("/close")}
            << QString() << 2 << QByteArray() << QByteArray("tidewell: unknown option /profle\n") << false;
        // A display number no X server of this machine answers.
        QTest::newRow("unreachable display") << QStringList{QStringLiteral("--export")} << QStringLiteral(":97.0") << 0
                                             << QByteArray()
                                             << QByteArray("tidewell: the display :97.0 cannot be reached; running without a window\n")
                                             << true;
    }
    void everyRunEnds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errors);
        QFETCH(bool, exported);
        if (!display.isEmpty() && QFile::exists(QStringLiteral("/tmp/.X11-unix/X97")))
            QSKIP("an X server answers on display :97 here");
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(WriteDemoProfile(config.filePath(QStringLiteral("settings.db")), out.path() + QLatin1Char('/')));
        QProcessEnvironment env;
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        const Run run = RunProgram(config.path(), arguments, env);
        QVERIFY2(run.exitCode == exitCode, run.errors.constData());
        QVERIFY2(run.output.startsWith(output), run.output.constData());
        QVERIFY2(run.errors.contains(errors), run.errors.constData());
        QCOMPARE(QFile::exists(out.filePath(QStringLiteral("Sample.twf"))), exported);
    }

    // A run nobody can answer that names a profile that does not exist: exit status 1, the message
    // on standard error, and nothing written, neither the other profile's file nor the settings.
    void unknownProfileFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("slash options, close") << QStringList{QStringLiteral("/export /profile=Gone /close")};
        QTest::newRow("no display, no close") << QStringList{QStringLiteral("--export"), QStringLiteral("--profile"),
                                                             QStringLiteral("Gone")};
        QTest::newRow("profile alone") << QStringList{QStringLiteral("/profile=Gone")};
    }
    void unknownProfileFails()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir config;
        QTemporaryDir out;
        const QString database = config.filePath(QStringLiteral("settings.db"));
        QVERIFY(WriteDemoProfile(database, out.path() + QLatin1Char('/')));
        const Run run = RunProgram(config.path(), arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("tidewell: No profile named 'Gone'.\n"), run.errors.constData());
        QVERIFY(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(StoredSetting(database, QStringLiteral("LastProfile")), QStringLiteral("<missing>"));
    }

    // The relink question of a profile without folders, which start-up and then the command
    // line's selection of the same profile both ask: said once, and answered No.
    void relinkQuestionPrintedOnce()
    {
        QTemporaryDir config;
        QTemporaryDir out;
        QVERIFY(WriteEmptyProfile(config.filePath(QStringLiteral("settings.db")), out.path()));
        const Run run = RunProgram(config.path(), {QStringLiteral("/export /profile=Empty /close")});
        QVERIFY2(run.exitCode == 0, run.errors.constData());
        QCOMPARE(run.errors.count("Relink: No known folders, relink with MS Outlook to refresh?\n"), 1);
    }

    // --help, the README and the manual page give the same exit statuses.
    void exitStatusesAgree()
    {
        QTemporaryDir config;
        const Run help = RunProgram(config.path(), {QStringLiteral("--help")});
        const auto statuses = [](const QString& text, const QRegularExpression& pattern) {
            QStringList found;
            for (auto match = pattern.globalMatch(text); match.hasNext();)
                found << match.next().captured(1);
            found.sort();
            return found;
        };
        const QString usage = QString::fromUtf8(help.output);
        const QString usageStatus = usage.mid(usage.indexOf(QLatin1String("Exit status:")));
        const QStringList expected{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        QCOMPARE(statuses(usageStatus.left(usageStatus.indexOf(QLatin1String("See "))),
                          QRegularExpression(QStringLiteral("(?:: |, )(\\d) "))),
                 expected);

        QFile readme(QStringLiteral(TW_README));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString readmeText = QString::fromUtf8(readme.readAll());
        const QString readmeStatus = readmeText.mid(readmeText.indexOf(QLatin1String("Exit status:")));
        QCOMPARE(statuses(readmeStatus.left(readmeStatus.indexOf(QLatin1String("\n\n"))),
                          QRegularExpression(QStringLiteral("(?:: |; )(\\d) "))),
                 expected);

        QFile manual(QStringLiteral(TW_MANUAL));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QString manualText = QString::fromUtf8(manual.readAll());
        const QString manualStatus = manualText.mid(manualText.indexOf(QLatin1String(".SH EXIT STATUS")) + 4);
        QCOMPARE(statuses(manualStatus.left(manualStatus.indexOf(QLatin1String(".SH "))),
                          QRegularExpression(QStringLiteral("^\\.B (\\d)$"), QRegularExpression::MultilineOption)),
                 expected);
    }

    // An unattended first run: no profile to export and nobody to name one. It fails and leaves no
    // nameless profile in the settings.
    void firstRunWithoutAProfileWritesNoProfile()
    {
        QTemporaryDir config;
        const Run run = RunProgram(config.path(), {QStringLiteral("/export")});
        QCOMPARE(run.exitCode, 1);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(config.filePath(QStringLiteral("settings.db"))).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* select = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM settings WHERE section_folded LIKE 'profile%'", -1, &select,
                                    nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(select), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(select, 0), 0);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }

    // A disk that fills up during the export, a real one: a small tmpfs in a mount namespace of
    // the test's own. The run fails naming the full disk, keeps the previous file, and takes back
    // the attachment files it placed, while those of the earlier run stay.
    void fullDiskNamesItselfAndTakesBackTheAttachments()
    {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("mount -t tmpfs -o size=64k tmpfs /mnt")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("no mount namespace with a tmpfs to be had here");

        QTemporaryDir config;
        QTemporaryDir work;
        const QString store = work.filePath(QStringLiteral("store"));
        const QString out = work.filePath(QStringLiteral("out"));
        const QString more = work.filePath(QStringLiteral("more"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(more));
        for (const char* sub : {"cur", "new", "tmp"})
            QVERIFY(QDir().mkpath(store + QStringLiteral("/Inbox/") + QLatin1String(sub)));
        {
            QFile name(store + QStringLiteral("/displayname"));
            QVERIFY(name.open(QIODevice::WriteOnly));
            name.write("Mail\n");
        }
        // Five mails go into the first export, sixty more come before the second.
        for (int n = 1; n <= 65; ++n) {
            const QByteArray mail =
                "From: Anna <anna@example.com>\nTo: Bob <bob@example.com>\nSubject: Mail " + QByteArray::number(n)
                + "\nDate: Mon, 2 Feb 2026 10:00:00 +0100\nMessage-ID: <m" + QByteArray::number(n)
                + "@example.com>\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                  "Content-Type: text/plain\n\n" + QByteArray(4000, 't') + "\n--b\nContent-Type: application/octet-stream\n"
                  "Content-Disposition: attachment; filename=\"scan" + QByteArray::number(n)
                + ".pdf\"\nContent-Transfer-Encoding: base64\n\n" + QByteArray(4000, 'p').toBase64() + "\n--b--\n";
            QFile file((n <= 5 ? store + QStringLiteral("/Inbox/cur") : more) + QStringLiteral("/%1.mail:2,S").arg(n));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(mail);
        }
        QVERIFY(WriteProfileRows(config.filePath(QStringLiteral("settings.db")),
                                 {QStringLiteral("Profiles|Demo|"), QStringLiteral("Profile_Demo|CheckDate|0"),
                                  QStringLiteral("Profile_Demo|Att|1"), QStringLiteral("Profile_Demo|AttSize|1000"),
                                  QStringLiteral("Profile_Demo|SyncPath|") + out + QLatin1Char('/'),
                                  QStringLiteral("Profile_Demo|OutputName|Sample"),
                                  QStringLiteral("Profile_Demo|\\Mail\\Inbox|True"),
                                  QStringLiteral("Profile_Demo|\\Mail\\Inbox_ITEMTYPE|MAIL")}));

        // Everything the test looks at is read inside the namespace: the tmpfs ends with it.
        const QString script = QStringLiteral(
            "mount -t tmpfs -o size=200k tmpfs \"$OUT\" || exit 9\n"
            "\"$TIDEWELL\" --export --profile=Demo --close 2>\"$WORK/first.err\"; echo $? >\"$WORK/first.rc\"\n"
            "ls \"$OUT\" >\"$WORK/first.ls\"; cksum <\"$OUT/Sample.twf\" >\"$WORK/first.sum\"\n"
            "mv \"$MORE\"/* \"$STORE/Inbox/cur/\"\n"
            "\"$TIDEWELL\" --export --profile=Demo --close 2>\"$WORK/second.err\"; echo $? >\"$WORK/second.rc\"\n"
            "ls \"$OUT\" >\"$WORK/second.ls\"; cksum <\"$OUT/Sample.twf\" >\"$WORK/second.sum\"\n");
        QProcessEnvironment env = Unattended(config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), store);
        env.insert(QStringLiteral("TIDEWELL"), QStringLiteral(TW_TIDEWELL_BIN));
        env.insert(QStringLiteral("OUT"), out);
        env.insert(QStringLiteral("MORE"), more);
        env.insert(QStringLiteral("STORE"), store);
        env.insert(QStringLiteral("WORK"), work.path());
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        const auto read = [&](const char* name) {
            return ReadFile(work.filePath(QLatin1String(name))).trimmed();
        };

        QCOMPARE(read("first.rc"), QByteArray("0"));
        const QList<QByteArray> first = read("first.ls").split('\n');
        QCOMPARE(first.size(), 6);  // the file and five attachments
        QCOMPARE(read("second.rc"), QByteArray("1"));
        const QByteArray errors = read("second.err");
        const QByteArray summary = errors.mid(errors.lastIndexOf('\n') + 1);
        QVERIFY2(summary.startsWith("tidewell: export failed (Export failed: "), errors.constData());
        QVERIFY2(summary.contains("No space left on device"), errors.constData());
        QVERIFY2(summary.endsWith("was kept"), errors.constData());
        QCOMPARE(read("second.ls").split('\n'), first);
        QCOMPARE(read("second.sum"), read("first.sum"));
    }
};

QTEST_GUILESS_MAIN(TestE2EProgram)
#include "tst_e2e_program.moc"
