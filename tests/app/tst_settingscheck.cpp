/*
 * Pins down how a settings file that is not a database is reported, first by calling
 * ReportSettingsProblem directly and then by running the built program. The direct tests open a
 * SettingsStore on a temporary path, parse a command line and look at three results: the returned
 * flag, the messages in the scripted UI and the text on the error stream. True means the program
 * may go on, false that the export must stop.
 */
#include "app/SettingsCheck.h"
#include "support/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {

// A settings file of another program: text, not a database.
QString ForeignSettings(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("settings.db"));
    QFile file(path);
    // If the file cannot be written the path is still returned, but nothing exists there. A store
    // on a missing file counts as usable, so the tests expecting a problem then fail.
    if (file.open(QIODevice::WriteOnly))
        file.write("[General]\nLastProfile=Work\n");
    return path;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a deleted settings file differs from the
    // contents taken before the run.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestSettingsCheck : public QObject {
    Q_OBJECT

private slots:
    void usableSettingsSayNothing()
    {
        QTemporaryDir dir;
        // No file exists at this path yet, so a fresh start must count as usable.
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        test::ScriptedUi ui;
        ui.ExpectNoMessages();
        QString errors;
        QTextStream stream(&errors);
        QVERIFY(ReportSettingsProblem(store, ParseCommandLine(QStringLiteral("/export /close")), ui, stream));
        QVERIFY(errors.isEmpty());
    }

    void problemIsToldOrStopsTheExport_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("no arguments") << QString() << true;
        QTest::newRow("a profile") << QStringLiteral("/profile=Work") << true;
        // The help switch outweighs /export here: the user is told and the program goes on.
        QTest::newRow("help with export") << QStringLiteral("/export /?") << true;
        QTest::newRow("unattended export") << QStringLiteral("/profile=Work /export /close") << false;
        // Upper case must be recognised, and /export stops the program even without /close.
        QTest::newRow("export kept open") << QStringLiteral("/EXPORT") << false;
    }

    void problemIsToldOrStopsTheExport()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, goesOn);
        QTemporaryDir dir;
        const QString path = ForeignSettings(dir);
        SettingsStore store(path);
        test::ScriptedUi ui;
        QString errors;
        QTextStream stream(&errors);
        QCOMPARE(ReportSettingsProblem(store, ParseCommandLine(commandLine), ui, stream), goesOn);
        if (goesOn) {
            QCOMPARE(ui.Messages().size(), size_t(1));
            const auto& message = ui.Messages().front();
            QVERIFY(message.text.startsWith(store.Problem()));
            QVERIFY(message.text.contains(path));
            QVERIFY(message.text.contains(QStringLiteral("default settings")));
            QCOMPARE(message.icon, MsgIcon::Exclamation);
            QVERIFY(errors.isEmpty());
        } else {
            // The two ways of telling exclude each other: a stopped export opens no message box,
            // and a message box leaves the error stream empty.
            QVERIFY(ui.Messages().empty());
            QVERIFY2(errors.contains(path) && errors.contains(QStringLiteral("is not a settings database")),
                     qPrintable(errors));
        }
    }

    // The built program, unattended, on another program's settings file: it says so, ends with
    // status 1 without exporting, and leaves the file as it was.
    void unattendedExportStopsOnForeignSettings()
    {
        QTemporaryDir config;
        const QString path = ForeignSettings(config);
        const QByteArray before = Contents(path);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/export"), QStringLiteral("/close")});
        QVERIFY(program.waitForFinished(60000));
        // An exit code means something only after a normal exit, so this is checked first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(path), qPrintable(errors));
        QCOMPARE(Contents(path), before);
        // Hidden entries are listed too, so a journal, backup or new database left beside the
        // untouched file would fail the test.
        QCOMPARE(QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.db")});
    }
};

QTEST_GUILESS_MAIN(TestSettingsCheck)
#include "tst_settingscheck.moc"
