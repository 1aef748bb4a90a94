#pragma once

namespace tw {

// Gives the memory freed so far back to the system. The C library keeps what was freed for
// later use, per thread that freed it; after a folder read on three threads that can be
// megabytes held for nothing while the next folders are exported.
void ReturnFreedMemory();

// Keeps every large block of memory (a folder's list of files, its index) mapped on its own, so
// that it goes back to the system when freed. Left to itself the C library raises the size it
// maps blocks from to the largest block freed so far, after which such blocks come from the
// shared heap; freed there between smaller blocks they stay with the process, and the peak of
// an export grew with the size of the store. Called once, first thing in main().
void KeepLargeBlocksApart();

}  // namespace tw
