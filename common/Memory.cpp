#include "common/Memory.h"

#if defined(TIDEWELL_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <string>
#endif

namespace tw {

void ReturnFreedMemory()
{
#if defined(TIDEWELL_JEMALLOC)
    // Every arena's unused pages, at once rather than once they have aged.
    static const std::string kPurgeAll = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    mallctl(kPurgeAll.c_str(), nullptr, nullptr, nullptr, 0);
#endif
}

}  // namespace tw
