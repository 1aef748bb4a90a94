#include "sources/accounts/Network.h"

#include <QFileInfo>
#include <QLibrary>

namespace tw::accounts {

namespace {

struct LoadedModule {
    const AccountsNetwork* network = nullptr;
    QString failure;
};

}  // namespace

const AccountsNetwork* Network(QString& why)
{
    // Its folder relative to the folder of the running program, as installed and as built.
    static const LoadedModule loaded = [] {
        LoadedModule module;
        const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        QLibrary library(folder + QStringLiteral("/" ACCOUNTS_MODULE_FROM_BIN "/")
                         + QLatin1String(kAccountsModuleName));
        if (!library.load()) {
            module.failure = QStringLiteral("The program's accounts module cannot be loaded: ") + library.errorString();
            return module;
        }
        const auto entry = reinterpret_cast<AccountsNetworkFunction>(library.resolve(kAccountsNetworkSymbol));
        if (entry == nullptr)
            module.failure = QStringLiteral("The program's accounts module cannot be used: ") + library.errorString();
        else
            module.network = entry();
        return module;
    }();
    if (!loaded.network)
        why = loaded.failure;
    return loaded.network;
}

}  // namespace tw::accounts
