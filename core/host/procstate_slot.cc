// The running step's state: the procedure entry keeps it in the host's
// per-procedure slot 4 for the length of the step.
#include "core/host/host_bindings.h"
#include "procstate.h"

using pelox::core::g_hostctx;

PROCSTATE* current_procstate() {
    return static_cast<PROCSTATE*>(g_hostctx->task->instance->slots[kSlotProcState]);
}
