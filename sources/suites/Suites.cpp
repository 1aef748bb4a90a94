#include "sources/suites/Suites.h"

namespace tw::suites {

std::vector<pimdir::StoreLayout> SuiteStoresAt(const QString& path)
{
    for (const auto& storesAt : {ThunderbirdStoresAt, EvolutionStoresAt, KdeStoresAt, ClawsStoresAt}) {
        std::vector<pimdir::StoreLayout> stores = storesAt(path);
        if (!stores.empty())
            return stores;
    }
    return {};
}

}  // namespace tw::suites
