// The step's stop when the BLAS module cannot be loaded.
#include "core/host/blas_load_stop.h"

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "numeric/blas_library.h"
#include "pelox_codes.h"
#include "procstate.h"

namespace pelox::core {

void stop_blas_not_loaded(const char* path, const char* reason) {
    host_emit_message(msg::kCatalogue, msg::kBlasNotLoaded, path, reason);
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

void install_blas_load_stop() { numeric::set_blas_load_failure_handler(&stop_blas_not_loaded); }

}  // namespace pelox::core
