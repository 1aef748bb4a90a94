/*
 * Loads the accounts module on the first call and gives later calls the same result, a failed load
 * included.
 */
#include "sources/accounts/Network.h"

#include "common/Modules.h"

namespace tw::accounts {

namespace {

struct LoadedModule {
    const AccountsNetwork* network = nullptr;
    QString failure;
};

}  // namespace

const AccountsNetwork* Network(QString& why)
{
    // A function-local static is initialized once, even with several threads calling, so a failure
    // is not tried again: its text is kept and copied into `why` at each call.
    static const LoadedModule loaded = [] {
        LoadedModule module;
        const ModuleEntry entry = LoadModuleEntry(kAccountsModuleName, kAccountsNetworkSymbol);
        if (!entry.loaded)
            module.failure = QStringLiteral("The program's accounts module cannot be loaded: ") + entry.error;
        else if (entry.entry == nullptr)
            module.failure = QStringLiteral("The program's accounts module cannot be used: ") + entry.error;
        else
            module.network = reinterpret_cast<AccountsNetworkFunction>(entry.entry)();
        return module;
    }();
    if (!loaded.network)
        why = loaded.failure;
    return loaded.network;
}

}  // namespace tw::accounts
