#pragma once

// The accounts from the command line: `--add-account URL --password-stdin`,
// `--remove-account NAME`, and the accounts' download at every link of a run.

#include "outlook/modOutlook.h"

#include <QString>
#include <cstdio>

namespace tw {

class Clock;
class SettingsStore;

// The password is the first line of `passwordInput`. Returns the exit status; what happened
// goes to `errors`, never the password.
int AddAccountCommand(SettingsStore& store, const QString& url, std::FILE* passwordInput, std::FILE* errors);
int RemoveAccountCommand(SettingsStore& store, const QString& name, std::FILE* errors);

// The factory of a link: the accounts brought up to date (the download's progress to
// `progress` when given), then the stores and the accounts' copies opened.
ApplicationFactory AccountsFactory(const SettingsStore& store, const Clock& clock, std::FILE* progress);

}  // namespace tw
