// How the C library's allocator treats the large blocks a fit frees.
#pragma once

namespace pelox::host {

// Keeps freed blocks of up to 32 MiB in the heap for the next allocation
// instead of returning each to the system as it is freed.  A fit allocates
// and frees matrices of the parameters' order (a 670-parameter Hessian is
// 3.6 MB) at every iteration; returned at once, each comes back as fresh
// pages that fault in again.  Call it once, before the first allocation of
// the run.
void keep_freed_blocks_for_reuse();

}  // namespace pelox::host
