#include "sources/suites/Suites.h"

namespace tw::suites {

std::vector<pimdir::StoreLayout> ThunderbirdStoresAt(const QString& /*path*/)
{
    return {};
}

}  // namespace tw::suites
