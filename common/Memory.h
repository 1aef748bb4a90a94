#pragma once

namespace tw {

// Gives the memory freed so far back to the system. The C library keeps what was freed for
// later use, per thread that freed it; after a folder read on three threads that can be
// megabytes held for nothing while the next folders are exported.
void ReturnFreedMemory();

}  // namespace tw
