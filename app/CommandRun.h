#pragma once

// Carrying out the parsed command line once the link is made (/? shows the help only; /close
// closes after an export; /profile= picks a profile; /export exports it without dialogs), and
// the rules by which a run ends: a run nobody can see or answer ends once its command has been
// carried out, and at once, failed, when the link fails. The window serves it as CommandHost.

#include "app/CommandLine.h"
#include "common/ProgramState.h"
#include "common/Status.h"

#include <QString>

namespace tw {

struct ExportSummary;

// The main window's side of a command.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    // Selects the profile list's entry with that name (letter case ignored) and runs the profile
    // selection; false when no entry has it.
    virtual bool SelectProfileByName(const QString& name) = 0;
    virtual void DoExport(bool silent) = 0;
    // The help window.
    virtual void ShowStartup() = 0;
    // Ends the program the way every close does (the profile saved, the link released).
    virtual void CloseMainWindow() = 0;
};

class CommandRun {
public:
    CommandRun(Command command, ProgramState& state, StatusSink& status, CommandHost& host);

    // A run nobody can see or answer (no display).
    void SetUnattended(bool unattended) { unattended_ = unattended; }
    bool Unattended() const { return unattended_; }
    // 0, or 1 when the program closes after an export (/close, or a run without a display) that
    // did not complete, or after a failed link in a run without a display.
    int ExitCode() const { return exitCode_; }

    // The link has been tried: the status says how it went; a link made carries out the command.
    void AfterLink(bool linked);
    // Carries out the command: the help alone, or the close flag, the profile and the export.
    void Process();
    // An export has ended: a run that closes after it ends with its result.
    void ExportEnded(const ExportSummary& summary);
    // The program is closing. A run that was to export and close, closed before its command was
    // carried out, fails: true when it did (the caller says so).
    bool EndedBeforeExport();

private:
    // Nobody could ever close the window: the run ends with what it was asked to do.
    void EndUnattended();

    Command command_;
    ProgramState& state_;
    StatusSink& status_;
    CommandHost& host_;
    int exitCode_ = 0;
    bool unattended_ = false;
    bool settled_ = false;  // the export ran, or the link failed: the exit status says how
};

}  // namespace tw
