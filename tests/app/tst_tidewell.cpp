#include "settings/SettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using tw::SettingsStore;

class TestTidewell : public QObject {
    Q_OBJECT

private slots:
    // Starts the program offscreen and waits until the link has been made and the command line
    // carried out (the profile it names is stored as the last one); then asks it to close the way
    // a session ends it: the shutdown runs and the process exits with 0.
    void startsLinksAndEndsCleanly()
    {
        QTemporaryDir config;
        {
            SettingsStore store(config.filePath(QStringLiteral("settings.db")));
            for (const char* name : {"Sample", "Other"})
                store.WriteSetting(QStringLiteral("Profiles"), QString::fromLatin1(name), QString());
            store.WriteSetting(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Sample"));
        }
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        // The sample store, so that the link succeeds without the user's own data.
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/profile=other")});
        QVERIFY(program.waitForStarted());

        SettingsStore store(config.filePath(QStringLiteral("settings.db")));
        const auto lastProfile = [&store] {
            return store.ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile"));
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastProfile(), QStringLiteral("Other"), 60000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(lastProfile(), QStringLiteral("Other"));
    }

    // Without a display nobody could close the help window: the help goes to standard output
    // instead, once the link is made, and the program stays open like any run without /close.
    void helpWithoutADisplayGoesToTheOutput()
    {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("/?")});
        QVERIFY(program.waitForStarted());
        QByteArray printed;
        QTRY_VERIFY_WITH_TIMEOUT((printed += program.readAllStandardOutput()).contains("warning-message."), 60000);
        QVERIFY(printed.startsWith("/?: this dialog\n\n/close; to close Tidewell after export is done\n"));
        QVERIFY(printed.contains("(sr-1) /export  won't work fully"));
        QVERIFY(!printed.contains('\r'));
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTidewell)
#include "tst_tidewell.moc"
