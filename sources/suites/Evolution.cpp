#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores EvolutionStoresAt(const QString& /*path*/)
{
    return std::nullopt;
}

}  // namespace tw::suites
