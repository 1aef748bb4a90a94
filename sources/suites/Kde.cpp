#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores KdeStoresAt(const QString& /*path*/)
{
    return std::nullopt;
}

}  // namespace tw::suites
