#include "app/CommandRun.h"

#include "export/ExportSummary.h"

namespace tw {

// The state, the status sink and the host are kept as references and must outlive this object.
CommandRun::CommandRun(Command command, ProgramState& state, StatusSink& status, CommandHost& host)
    : command_(std::move(command)), state_(state), status_(status), host_(host)
{
}

void CommandRun::AfterLink(bool linked)
{
    // A close asked for during the link ends the run instead; the close says what was not done.
    if (state_.CloseRequested)
        return;
    if (!linked) {
        settled_ = true;
        status_.ShowStatus(QStringLiteral("Linked with MS Outlook failed!."), 0);
        if (unattended_)
            exitCode_ = 1;
        EndUnattended();
        return;
    }
    status_.ShowStatus(QStringLiteral("Linked with MS Outlook."), 0);
    Process();
    EndUnattended();
}

void CommandRun::Process()
{
    if (command_.showHelp) {
        host_.ShowStartup();
        return;
    }
    if (command_.close)
        state_.CloseAfterExport = true;
    // The current profile stays and is exported; the status line says why it was not changed.
    if (command_.profileName && !host_.SelectProfileByName(*command_.profileName))
        status_.ShowStatus(NoProfileNamed(*command_.profileName));
    if (command_.exportNow && !state_.CloseRequested)
        host_.DoExport(true);
    // After the export's own status, so that it stays to be read.
    if (!command_.unknownWords.isEmpty())
        status_.ShowStatus(NotUnderstood(command_.unknownWords));
}

void CommandRun::ExportEnded(const ExportSummary& summary)
{
    settled_ = true;
    if (state_.CloseAfterExport || unattended_)
        exitCode_ = summary.ExitCode();
}

bool CommandRun::EndedBeforeExport()
{
    if (settled_ || !command_.exportNow || !(unattended_ || command_.close))
        return false;
    exitCode_ = 1;
    return true;
}

void CommandRun::EndUnattended()
{
    if (unattended_)
        host_.CloseMainWindow();
}

}  // namespace tw
