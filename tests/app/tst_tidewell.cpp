#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestTidewell : public QObject {
    Q_OBJECT

private slots:
    // Starts the program offscreen, lets the link timer run, then asks it to close the way a
    // session ends it: the shutdown runs and the process exits with 0.
    void startsLinksAndEndsCleanly()
    {
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config.path());
        // The sample store, so that the link succeeds without the user's own data (and no
        // message box waits for an answer).
        env.insert(QStringLiteral("TIDEWELL_STORES"), QStringLiteral(TW_SAMPLE_STORE));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), {});
        QVERIFY(program.waitForStarted());
        QTest::qWait(2000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(config.filePath(QStringLiteral("settings.db"))));
    }
};

QTEST_GUILESS_MAIN(TestTidewell)
#include "tst_tidewell.moc"
