#include "sources/suites/Suites.h"

namespace tw::suites {

std::vector<pimdir::StoreLayout> EvolutionStoresAt(const QString& /*path*/)
{
    return {};
}

}  // namespace tw::suites
