#include "common/Memory.h"

#include <cstdlib>  // any header of the C library says whether it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tw {

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void KeepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // The library's own starting value; setting it at all is what stops it moving.
    constexpr int kMapFrom = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMapFrom);
#endif
}

}  // namespace tw
