/*
 * Asks each program's recogniser in turn and takes the first answer.
 */
#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores OneStore(pimdir::StoreLayout layout)
{
    std::vector<pimdir::StoreLayout> stores;
    if (!layout.parts.empty())
        stores.push_back(std::move(layout));
    return stores;
}

SuiteStores SuiteStoresAt(const QString& path)
{
    for (const auto& storesAt : {ThunderbirdStoresAt, EvolutionStoresAt, KdeStoresAt, ClawsStoresAt}) {
        // Tests whether there is an answer, not its contents: an empty list also ends the search.
        if (SuiteStores stores = storesAt(path))
            return stores;
    }
    return std::nullopt;
}

}  // namespace tw::suites
