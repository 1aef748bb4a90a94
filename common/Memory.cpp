#include "common/Memory.h"

#if defined(TIDEWELL_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <string>

// One arena for every thread. The reading threads take the memory of an item and the writing
// thread frees it; with an arena for each thread, what was freed stayed with arenas that the
// next folder's new threads did not take from, and the peak of a filtered export of 50,000
// mails went from 28 to 75 MB. Each thread keeps its own cache in front of the arena.
const char* malloc_conf = "narenas:1";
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
