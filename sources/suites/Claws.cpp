#include "sources/suites/Suites.h"

namespace tw::suites {

SuiteStores ClawsStoresAt(const QString& /*path*/)
{
    return std::nullopt;
}

}  // namespace tw::suites
