#include "sources/suites/Suites.h"

#include "common/FileNames.h"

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
    // Before any name is listed: a name that is not UTF-8 must still name its file, and is
    // then shown with a replacement character as in any other store.
    KeepFileNamesWhole();
    for (const auto& storesAt : {ThunderbirdStoresAt, EvolutionStoresAt, KdeStoresAt, ClawsStoresAt}) {
        if (SuiteStores stores = storesAt(path))
            return stores;
    }
    return std::nullopt;
}

}  // namespace tw::suites
