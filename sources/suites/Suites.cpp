#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores SuiteStoresAt(const QString& path)
{
    for (const auto& storesAt : {ThunderbirdStoresAt, EvolutionStoresAt, KdeStoresAt, ClawsStoresAt}) {
        if (SuiteStores stores = storesAt(path))
            return stores;
    }
    return std::nullopt;
}

}  // namespace tw::suites
