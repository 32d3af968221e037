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

// The library's buffer table: blas_memory_free gives back the slot whose
// buffer is `area`.
extern "C" void blas_memory_free(void* area);

// The library's work-buffer allocator calls this in place of malloc (see
// cmake/deferred_blas.cmake).  It asks for a buffer by mmap first and by
// malloc second, and starts over for ever while both fail, as they do under
// a limit of the address space: a refusal here leaves the allocator by
// std::bad_alloc instead, which the wrappers turn into the step's
// out-of-memory stop (numeric/blas_calls.h).  The allocator holds no lock
// while it asks, and the BLAS's frames carry unwind tables, so the exception
// passes through them.
//
// The allocator has marked a slot of its buffer table taken before it asks,
// and sets the slot's buffer only once it has one.  Left so, every failure
// would keep a slot for the rest of the process, and once the table and its
// overflow array are spent the library hands out no buffer at all and the
// next routine writes through a null pointer.  The failed slot is given back
// here: it is the first slot without a buffer, as the allocator takes the
// lowest free slot and the slots below it all hold theirs.  That holds while
// one thread at a time asks for a buffer: the routines that take one (levels
// 2 and 3, LAPACK) run on the step's thread alone, the worker threads of the
// moment computation calling level-1 routines only, which take none.
extern "C" void* pelox_blas_buffer_malloc(size_t bytes) {
    void* block = std::malloc(bytes);
    if (block != nullptr) return block;
    blas_memory_free(nullptr);
    throw std::bad_alloc();
}
