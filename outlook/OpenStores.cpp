#include "outlook/OpenStores.h"

namespace tw::outlook {

// The source over the user's files plugs in here; until it does, no directory can be opened
// and the link fails without a message.
std::shared_ptr<Application> OpenStores(const QStringList&)
{
    return nullptr;
}

}  // namespace tw::outlook
