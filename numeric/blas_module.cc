// The BLAS module: its content is the BLAS archive.  Referencing the
// routines the wrappers call makes the linker take them (and what they
// reach) from the archive; the module exports them by name.
#include <cstdlib>
#include <new>

#include "numeric/blas_fortran.h"

extern "C" __attribute__((used)) const void* const pelox_blas_module_routines[] = {
    reinterpret_cast<const void*>(&ddot_),
    reinterpret_cast<const void*>(&dasum_),
    reinterpret_cast<const void*>(&daxpy_),
    reinterpret_cast<const void*>(&dgemv_),
    reinterpret_cast<const void*>(&dspmv_),
    reinterpret_cast<const void*>(&dgemm_),
    reinterpret_cast<const void*>(&dsymm_),
    reinterpret_cast<const void*>(&dsyrk_),
    reinterpret_cast<const void*>(&dpotrf_),
    reinterpret_cast<const void*>(&dpotrs_),
    reinterpret_cast<const void*>(&dpotri_),
    reinterpret_cast<const void*>(&dtrtri_),
    reinterpret_cast<const void*>(&gotoblas_init),
    reinterpret_cast<const void*>(&openblas_set_num_threads),
};

// The library's work-buffer allocator calls this in place of malloc (see
// cmake/deferred_blas.cmake).  It asks for a buffer by mmap first and by
// malloc second, and starts over for ever while both fail, as they do under
// a limit of the address space: a refusal here leaves the allocator by
// std::bad_alloc instead, which the wrappers turn into the step's
// out-of-memory stop (numeric/blas_calls.h).  The allocator holds no lock
// while it asks, and the BLAS's frames carry unwind tables, so the exception
// passes through them; the slot of the buffer pool it was filling stays
// taken and empty, one of the pool's hundreds, for the rest of the process.
extern "C" void* pelox_blas_buffer_malloc(size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
