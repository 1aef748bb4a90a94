// The command line's run without a window: what is carried out once linked, and how a run that
// nobody can answer, or that closes after its export, ends.

#include "app/CommandRun.h"
#include "export/ExportSummary.h"
#include "support/RecordingStatus.h"

#include <QtTest>
#include <functional>

using namespace tw;
using tw::test::RecordingStatus;

namespace {

// Every request of the run, in order; profiles are found among `profiles` in any letter case.
class RecordingHost final : public CommandHost {
public:
    // A miss is logged as well as returned, so a test can tell "asked for but unknown" from "not
    // asked for". The log keeps the spelling of the request: WORK finds Work and is noted as
    // "Select WORK".
    bool SelectProfileByName(const QString& name) override
    {
        const bool found = profiles.contains(name, Qt::CaseInsensitive);
        calls << QStringLiteral("Select ") + name + (found ? QString() : QStringLiteral(" (none)"));
        return found;
    }
    // The hook runs while the caller is still inside DoExport, which lets a test look at the state
    // at that moment. It is tested first because calling an empty std::function throws. No end of
    // an export is reported from here; tests call ExportEnded themselves.
    void DoExport(bool silent) override
    {
        calls << (silent ? QStringLiteral("Export silent") : QStringLiteral("Export"));
        if (onExport)
            onExport();
    }
    void ShowStartup() override { calls << QStringLiteral("Help"); }
    void CloseMainWindow() override { calls << QStringLiteral("Close"); }

    QStringList profiles{QStringLiteral("Work")};
    QStringList calls;
    std::function<void()> onExport;
};

ExportSummary Ended(ExportResult result)
{
    ExportSummary summary;
    summary.result = result;
    return summary;
}

}  // namespace

// Each slot builds its own state, status sink and host and hands them to a CommandRun, declared
// last so that it is destroyed before the objects passed to it.
class TestCommandRun : public QObject {
    Q_OBJECT

private slots:
    void afterLink_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        const QString failed = QStringLiteral("Linked with MS Outlook failed!.");
        const QString linked = QStringLiteral("Linked with MS Outlook.");
        // After a failed link nothing of the command is carried out. With a user present the
        // window stays open and the exit code is 0; in the next row, with nobody there, it is
        // closed and the code is 1.
        QTest::newRow("failed link, window left open")
            << QStringLiteral("/export /close") << false << false << QStringList() << failed << 0;
        QTest::newRow("failed link, nobody to answer")
            << QStringLiteral("/export /close") << false << true << QStringList{QStringLiteral("Close")} << failed << 1;
        // The profile has to be selected before the export starts, or the export would run with
        // the profile that was current before.
        QTest::newRow("profile and export")
            << QStringLiteral("/profile=WORK /export") << true << false
            << QStringList{QStringLiteral("Select WORK"), QStringLiteral("Export silent")} << linked << 0;
        // An unknown profile does not stop the export, and its message must still be the last
        // status afterwards.
        QTest::newRow("unknown profile said, current exported")
            << QStringLiteral("/profile=Gone /export") << true << false
            << QStringList{QStringLiteral("Select Gone (none)"), QStringLiteral("Export silent")}
            << QStringLiteral("No profile named 'Gone'.") << 0;
        // Help displaces the profile and the export, though both are in the text. Being
        // unattended, the run then closes the window and counts as a success.
        QTest::newRow("help only, then the end")
            << QStringLiteral("/profile=Work /export /?") << true << true
            << QStringList{QStringLiteral("Help"), QStringLiteral("Close")} << linked << 0;
        QTest::newRow("nothing asked, window left open") << QString() << true << false << QStringList() << linked << 0;
        // The misspelt option selects no profile, so no Select call appears, and both unknown
        // words are named in one message, without "=Work".
        QTest::newRow("misspelt option said after the export")
            << QStringLiteral("/profle=Work /export /sync") << true << false
            << QStringList{QStringLiteral("Export silent")} << QStringLiteral("Not understood: /profle, /sync") << 0;
    }
    void afterLink()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, linked);
        QFETCH(bool, unattended);
        QFETCH(QStringList, calls);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        ProgramState state;
        RecordingStatus sink;
        RecordingHost host;
        CommandRun run(ParseCommandLine(commandLine), state, sink, host);
        run.SetUnattended(unattended);

        run.AfterLink(linked);
        QCOMPARE(host.calls, calls);
        QCOMPARE(sink.LastAction(), status);
        QCOMPARE(run.ExitCode(), exitCode);
        // The rows with /close all have a failed link, so this also checks that a close is not
        // noted for an export that will not start.
        QCOMPARE(state.CloseAfterExport, false);
    }

    // /close is noted before the export, so that the export itself closes the window.
    void closeNotedBeforeTheExport()
    {
        ProgramState state;
        RecordingStatus sink;
        RecordingHost host;
        CommandRun run(ParseCommandLine(QStringLiteral("/export /close")), state, sink, host);
        bool closeNoted = false;
        // The flag is captured during the export, since reading it after Process() could not show
        // which came first.
        host.onExport = [&] { closeNoted = state.CloseAfterExport; };
        run.Process();
        QVERIFY(closeNoted);
        // No Close appears among the calls: Process() leaves the closing to the export, through
        // the flag in the state.
        QCOMPARE(host.calls, QStringList{QStringLiteral("Export silent")});
    }

    // A close asked for (a signal, the close box) before the command was carried out: the export
    // does not start, and a run that was to export and close says that it ended without one.
    void closedBeforeTheCommand_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<bool>("duringLink");  // else before the link was tried
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("unattended, before the link") << QStringLiteral("/export") << true << false << true;
        QTest::newRow("unattended, during the link") << QStringLiteral("/export /profile=Work") << true << true << true;
        // With a user present, /close is what makes this a run that was to end with its export;
        // the next row lacks it and so is not counted as interrupted.
        QTest::newRow("close, during the link") << QStringLiteral("/export /close") << false << true << true;
        QTest::newRow("window, no close") << QStringLiteral("/export") << false << true << false;
        QTest::newRow("no export asked") << QStringLiteral("/profile=Work") << true << false << false;
    }
    void closedBeforeTheCommand()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, unattended);
        QFETCH(bool, duringLink);
        QFETCH(bool, interrupted);
        ProgramState state;
        RecordingStatus sink;
        RecordingHost host;
        CommandRun run(ParseCommandLine(commandLine), state, sink, host);
        run.SetUnattended(unattended);
        // The request has to be in the state before AfterLink, which must find it there and start
        // nothing.
        state.CloseRequested = true;
        // In the other rows AfterLink is not called at all, so the interruption must be recognised
        // without any link result.
        if (duringLink)
            run.AfterLink(true);
        QCOMPARE(host.calls, QStringList());
        QCOMPARE(run.EndedBeforeExport(), interrupted);
        QCOMPARE(run.ExitCode(), interrupted ? 1 : 0);
    }

    // A run whose export has ended was not interrupted before it, whatever the export came to.
    void closedAfterTheExport()
    {
        ProgramState state;
        RecordingStatus sink;
        RecordingHost host;
        CommandRun run(ParseCommandLine(QStringLiteral("/export")), state, sink, host);
        run.SetUnattended(true);
        // The end is reported directly, without a link or a call to the host, since the recording
        // host would not report one.
        run.ExportEnded(Ended(ExportResult::Completed));
        QVERIFY(!run.EndedBeforeExport());
        QCOMPARE(run.ExitCode(), 0);
    }

    // Only a run that ends with its export takes the export's result as its exit code.
    void exportEnded_data()
    {
        QTest::addColumn<bool>("closeAfterExport");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("window stays, failed") << false << false << int(ExportResult::Failed) << 0;
        QTest::newRow("close after, completed") << true << false << int(ExportResult::Completed) << 0;
        QTest::newRow("close after, failed") << true << false << int(ExportResult::Failed) << 1;
        // For the exit code an export that did not run counts as a failure, just like one that
        // failed.
        QTest::newRow("nobody to answer, not run") << false << true << int(ExportResult::NotRun) << 1;
    }
    void exportEnded()
    {
        QFETCH(bool, closeAfterExport);
        QFETCH(bool, unattended);
        QFETCH(int, result);
        QFETCH(int, exitCode);
        ProgramState state;
        // The flag is set by hand in place of a parsed /close, which is why an empty command is
        // enough below.
        state.CloseAfterExport = closeAfterExport;
        RecordingStatus sink;
        RecordingHost host;
        CommandRun run(Command{}, state, sink, host);
        run.SetUnattended(unattended);
        run.ExportEnded(Ended(static_cast<ExportResult>(result)));
        QCOMPARE(run.ExitCode(), exitCode);
        // Taking in the result sets the exit code and asks nothing of the host, not even to close
        // the window.
        QVERIFY(host.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandRun)
#include "tst_commandrun.moc"
