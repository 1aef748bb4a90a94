// The accounts module's one entry: the network side's functions, for Network() to call.

#include "sources/accounts/DavSync.h"
#include "sources/accounts/ImapSync.h"
#include "sources/accounts/LogFilter.h"
#include "sources/accounts/Network.h"

namespace {

const tw::accounts::AccountsNetwork kNetwork{
    tw::accounts::SyncImap,      tw::accounts::SyncDav,         tw::accounts::TestImap,
    tw::accounts::TestDav,       tw::accounts::DiscoverServers, tw::accounts::ReadPassword,
    tw::accounts::WritePassword, tw::accounts::DeletePassword,
};

}  // namespace

// Asked once, when the module is loaded: before any password is read or sent.
extern "C" Q_DECL_EXPORT const tw::accounts::AccountsNetwork* tidewell_accounts_network()
{
    tw::accounts::SilencePasswordLibraries();
    return &kNetwork;
}
