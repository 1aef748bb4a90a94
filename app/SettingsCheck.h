#pragma once

#include "app/CommandLine.h"
#include "common/Ui.h"
#include "settings/SettingsStore.h"

#include <QTextStream>

namespace tw {

// At start: tells the user when the settings file cannot be used (SettingsStore::Problem), and
// that the program goes on with its defaults and keeps nothing of this run in that file. An
// unattended export (/export on the command line) is not run on settings that are not the
// user's: the text goes to `errors` instead of a message box (no one may be there to answer
// it), and the result is false, so that the program ends with exit status 1. True: go on.
bool ReportSettingsProblem(const SettingsStore& store, const Command& command, Ui& ui, QTextStream& errors);

}  // namespace tw
