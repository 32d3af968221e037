// Stops of the step for inconsistent evaluation records.
#include "evaluate/step_stops.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"
#include "procstate.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::evaluate {

// Passes statuses through and stops the step only on an internal fault. The wrapper below hands
// the result of extract_derivative_column straight to the stop function. That function tests
// RC_INTERNAL alone, so the two codes must stay equal or a missing moment would be returned as an
// ordinary status.
static_assert(kMomentNotInMap == RC_INTERNAL, "a moment outside the map is an internal fault");

int32_t stop_step_on_internal_fault(int32_t status, const char* routine) {
    if (status != RC_INTERNAL) return status;
    host_emit_message(msg::kCatalogue, msg::kInternalSetupError,
                      static_cast<int>(std::strlen(routine)), routine);
    // The return code is recorded before the stop, because nothing after host_stop_step runs here:
    // the function has no return value past that call.
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

int32_t extract_derivative_column_in_step(double* output, int32_t parameter_count, int32_t position,
                                          const MOMENTDERIV& md, const MODELREC& model,
                                          const int32_t* map, const FORMSIZES& sizes,
                                          int32_t kind) {
    return stop_step_on_internal_fault(
        extract_derivative_column(output, parameter_count, position, md, model, map, sizes, kind),
        "extract_derivative_column");
}

}  // namespace pelox::evaluate
