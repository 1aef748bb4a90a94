#include "sources/suites/Suites.h"

namespace tw::suites {

std::vector<pimdir::StoreLayout> KdeStoresAt(const QString& /*path*/)
{
    return {};
}

}  // namespace tw::suites
