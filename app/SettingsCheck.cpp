/*
 * Turns the store's problem text, empty when there is none, into a go-on-or-stop answer for the
 * start of the program.
 */
#include "app/SettingsCheck.h"

namespace tw {

bool ReportSettingsProblem(const SettingsStore& store, const Command& command, Ui& ui, QTextStream& errors)
{
    const QString problem = store.Problem();
    if (problem.isEmpty())
        return true;
    // Help asked for together with an export counts as attended: the box appears and the result is
    // true.
    if (command.exportNow && !command.showHelp) {
        errors << problem << QStringLiteral(" The export was not run; the file is left as it is.") << Qt::endl;
        return false;
    }
    ui.MsgBox(problem + QStringLiteral("\n\nTidewell goes on with its default settings. The file is left as it is, "
                                       "and nothing you change in this run is saved."),
              MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Settings"));
    return true;
}

}  // namespace tw
