#include "common/Memory.h"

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

}  // namespace tw
