#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores ThunderbirdStoresAt(const QString& /*path*/)
{
    return std::nullopt;
}

}  // namespace tw::suites
