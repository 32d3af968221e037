// The step's stop when the BLAS module cannot be loaded or cannot get its
// work memory.
#pragma once

#include "numeric/blas_library.h"

namespace pelox::core {

// Reports that the BLAS library `path` could not be loaded, for `reason`,
// and stops the step: with RC_MEMORY when the address space had no room
// for it (on a worker thread of the step, throws std::bad_alloc instead),
// else with RC_INTERNAL.
[[noreturn]] void stop_blas_not_loaded(const char* path, const char* reason,
                                       numeric::BlasLoadFailure failure);

// Reports that a BLAS routine could not get its work memory and stops the
// step with RC_MEMORY; on a worker thread of the step, throws
// std::bad_alloc instead, which ends that thread.
[[noreturn]] void stop_blas_out_of_memory();

// Makes the two the BLAS wrappers' failure handlers.
void install_blas_load_stop();

}  // namespace pelox::core
