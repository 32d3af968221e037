// The step's stop when the BLAS module cannot be loaded or cannot get its
// work memory.
#include "core/host/blas_load_stop.h"

#include <new>

#include "core/host/host_bindings.h"
#include "core/host/worker_threads.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"
#include "procstate.h"

namespace pelox::core {

namespace {

// Whether the calling thread is a worker of the step rather than the step's
// own thread, which alone may stop the step.
bool on_worker_thread() {
    KERNELSVC* k = g_kernelsvc;
    return k != nullptr && k->current_task(k) != k->default_task(k);
}

}  // namespace

void stop_blas_not_loaded(const char* path, const char* reason, numeric::BlasLoadFailure failure) {
    if (failure == numeric::BlasLoadFailure::no_address_space) {
        if (on_worker_thread()) throw std::bad_alloc();
        host_emit_message(msg::kCatalogue, msg::kBlasNoAddressSpace, path, reason);
        if (PROCSTATE* ps = current_procstate()) ps->rc = RC_MEMORY;
        host_stop_step(RC_MEMORY, 0);
    }
    host_emit_message(msg::kCatalogue, msg::kBlasNotLoaded, path, reason);
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

void stop_blas_out_of_memory() {
    // A worker ends its own thread as on any allocation failure; the step's
    // thread then reports the worker's lack of memory.
    if (on_worker_thread()) throw std::bad_alloc();
    // Where worker threads ran, their stacks took address space that a run
    // without them leaves free: under a limit of the address space that
    // may be all the buffer lacked.
    if (const int threads = worker_threads_started(); threads > 0)
        host_emit_message(msg::kCatalogue, msg::kBlasNoMemoryThreads, threads,
                          (threads * worker_stack_bytes() + (1 << 20) - 1) >> 20);
    else
        host_emit_message(msg::kCatalogue, msg::kBlasNoMemory);
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_MEMORY;
    host_stop_step(RC_MEMORY, 0);
}

void install_blas_load_stop() {
    numeric::set_blas_load_failure_handler(&stop_blas_not_loaded);
    numeric::set_blas_memory_failure_handler(&stop_blas_out_of_memory);
}

}  // namespace pelox::core
