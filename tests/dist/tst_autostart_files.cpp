// The systemd user service and the udev rule template that start the program when the handheld
// is plugged in.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const QRegularExpression kExecStart(QStringLiteral("^ExecStart=(\\S+) (.*)$"), QRegularExpression::MultilineOption);

}  // namespace

class TestAutostartFiles : public QObject {
    Q_OBJECT

private slots:
    void serviceRunsTheProgramOnConnect()
    {
        const QRegularExpressionMatch execStart = kExecStart.match(ReadText(QStringLiteral(TW_SERVICE_UNIT)));
        QVERIFY(execStart.hasMatch());
        QCOMPARE(QFileInfo(execStart.captured(1)).fileName(), QStringLiteral("tidewell"));
        QVERIFY(QFileInfo(execStart.captured(1)).isAbsolute());
        QCOMPARE(execStart.captured(2), QStringLiteral("--on-connect"));
    }

    // The rule starts the service by the name the unit is shipped under.
    void ruleWantsTheShippedService()
    {
        const QString rules = ReadText(QStringLiteral(TW_UDEV_RULE));
        const QString unit = QFileInfo(QStringLiteral(TW_SERVICE_UNIT)).fileName();
        QVERIFY(rules.contains(QStringLiteral("ENV{SYSTEMD_USER_WANTS}+=\"") + unit + QLatin1Char('"')));
        QVERIFY(rules.contains(QStringLiteral("TAG+=\"systemd\"")));
    }

    // systemd's own check of the unit. It also wants the program to exist, so the copy checked
    // here runs the program just built instead of the installed one; every other line is the
    // shipped unit's.
    void systemdAcceptsTheUnit()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        QTemporaryDir dir;
        QString unit = ReadText(QStringLiteral(TW_SERVICE_UNIT));
        unit.replace(kExecStart, QStringLiteral("ExecStart=") + QStringLiteral(TW_TIDEWELL_BIN) + QStringLiteral(" \\2"));
        const QString path = dir.filePath(QFileInfo(QStringLiteral(TW_SERVICE_UNIT)).fileName());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(unit.toUtf8());
        file.close();

        // A user manager of its own for the check: no session is needed.
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess verify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        verify.setProcessEnvironment(env);
        verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), path});
        QVERIFY(verify.waitForFinished(60000));
        const QString complaints = QString::fromUtf8(verify.readAllStandardError());
        QVERIFY2(verify.exitCode() == 0, qPrintable(complaints));
        // Unknown keys and bad values are only warned about; any line about the unit counts.
        QVERIFY2(!complaints.contains(QFileInfo(path).fileName()), qPrintable(complaints));
    }
};

QTEST_GUILESS_MAIN(TestAutostartFiles)
#include "tst_autostart_files.moc"
