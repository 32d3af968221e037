// The step's stop when the BLAS module cannot be loaded.
#pragma once

namespace pelox::core {

// Reports that the BLAS library `path` could not be loaded, for `reason`,
// and stops the step with RC_INTERNAL.
[[noreturn]] void stop_blas_not_loaded(const char* path, const char* reason);

// Makes stop_blas_not_loaded the BLAS wrappers' load-failure handler.
void install_blas_load_stop();

}  // namespace pelox::core
