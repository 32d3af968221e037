// How the C library's allocator treats the large blocks a fit frees, and
// the threads that allocate.
#pragma once

namespace pelox::host {

// Keeps freed blocks of up to 32 MiB in the heap for the next allocation
// instead of returning each to the system as it is freed.  A fit allocates
// and frees matrices of the parameters' order (a 670-parameter Hessian is
// 3.6 MB) at every iteration; returned at once, each comes back as fresh
// pages that fault in again.  Every thread allocates from the one heap: an
// allocator's heap of its own for each thread reserves 64 MiB of address
// space or more, almost none of it used, and under a limit on the address
// space (ulimit -v) the threads that sum the data took the room a step
// needed.  Call it once, before the first allocation of the run.
void keep_freed_blocks_for_reuse();

// Gives the free memory at the top of the heap back to the system.  What
// the heap keeps for reuse serves later allocations from the heap alone;
// its address space is what a mapping (a module, a large block, the BLAS's
// work buffer) needs under such a limit.  Between steps, and before a
// mapping refused for want of address space is tried again.
void give_back_free_heap();

}  // namespace pelox::host
