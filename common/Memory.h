#pragma once

namespace tw {

// Gives the memory freed so far back to the system. The allocator keeps what was freed for
// later use, and gives it back on its own only seconds later; after a folder read on three
// threads that can be megabytes held for nothing while the next folders are exported.
void ReturnFreedMemory();

}  // namespace tw
