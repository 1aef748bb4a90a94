#include "settings/SettingsStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using tw::SettingsStore;

class TestTidewell : public QObject {
    Q_OBJECT

private slots:
    // Starts the program offscreen: nobody can see it, so once the link has been made and the
    // command line carried out (the profile it names is selected) it ends by itself, the shutdown
    // having stored that profile as the last one.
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

        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        SettingsStore store(config.filePath(QStringLiteral("settings.db")));
        QCOMPARE(store.ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile")), QStringLiteral("Other"));
    }

    // Without a display nobody could close the help window: the help goes to standard output
    // instead, and the program ends.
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
        QVERIFY(program.waitForFinished(120000));
        const QByteArray printed = program.readAllStandardOutput();
        QVERIFY(printed.contains("warning-message."));
        QVERIFY(printed.startsWith("/?: this dialog\n\n/close; to close Tidewell after export is done\n"));
        QVERIFY(printed.contains("(sr-1) /export  won't work fully"));
        QVERIFY(!printed.contains('\r'));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTidewell)
#include "tst_tidewell.moc"
