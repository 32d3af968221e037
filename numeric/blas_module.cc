// The BLAS module: its content is the BLAS archive.  Referencing the
// routines the wrappers call makes the linker take them (and what they
// reach) from the archive; the module exports them by name.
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
