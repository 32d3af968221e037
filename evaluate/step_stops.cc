// Stops of the step for inconsistent evaluation records.
#include "evaluate/step_stops.h"

#include "core/host/host_bindings.h"
#include "pelox_codes.h"
#include "procstate.h"

using pelox::core::host_stop_step;

namespace pelox::evaluate {

static_assert(kMomentNotInMap == RC_INTERNAL, "a moment outside the map is an internal fault");

int32_t stop_step_on_internal_fault(int32_t status) {
    if (status != RC_INTERNAL) return status;
    if (PROCSTATE* ps = current_procstate()) ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

int32_t extract_derivative_column_in_step(double* output, int32_t parameter_count, int32_t position,
                                          const MOMENTDERIV& md, const MODELREC& model,
                                          const int32_t* map, const FORMSIZES& sizes,
                                          int32_t kind) {
    return stop_step_on_internal_fault(
        extract_derivative_column(output, parameter_count, position, md, model, map, sizes, kind));
}

}  // namespace pelox::evaluate
