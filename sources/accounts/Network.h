#pragma once

// The accounts' network side (KIMAP, KDAV and the KIO it brings, QtKeychain, TLS, DNS) is a
// module of its own, loaded on the first download, Test or password: a run without accounts
// loads none of those libraries (KIO's crash handler among them, which would settle in every
// start and make a runtime folder in TMPDIR where the session has none).

#include "sources/accounts/Account.h"
#include "sources/accounts/Discovery.h"
#include "sources/accounts/Secrets.h"
#include "sources/accounts/SyncRun.h"

namespace tw::accounts {

struct AccountsNetwork {
    SyncOutcome (*syncImap)(const Account&, const QString& password, const QString& accountDir, const SyncContext&);
    SyncOutcome (*syncDav)(const Account&, const QString& password, const QString& accountDir, const SyncContext&);
    SyncOutcome (*testImap)(const Account&, const QString& password, const SyncContext&, int& folders);
    SyncOutcome (*testDav)(const Account&, const QString& password, const SyncContext&, int& collections);
    Discovered (*discoverServers)(const QString& email, const QString& user, int timeoutSeconds);
    SecretResult (*readPassword)(const QString& account);
    SecretResult (*writePassword)(const QString& account, const QString& password);
    SecretResult (*deletePassword)(const QString& account);
};

using AccountsNetworkFunction = const AccountsNetwork* (*)();
inline constexpr char kAccountsNetworkSymbol[] = "tidewell_accounts_network";
// The module's file name, in the folder of the program's modules (beside the winmail module).
inline constexpr char kAccountsModuleName[] = "accounts.so";

// The module, loaded once and kept for the run; nullptr, with why, where it cannot be loaded.
const AccountsNetwork* Network(QString& why);

}  // namespace tw::accounts
