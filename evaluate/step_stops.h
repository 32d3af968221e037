// Stops of the step for evaluation faults that mean the procedure's own
// records are inconsistent: a moment position that the moment map does not
// hold.
#pragma once

#include <cstdint>

#include "evaluate/derivative_column.h"

namespace pelox::evaluate {

// With RC_INTERNAL (kMomentNotInMap) says in an internal-error message
// which routine met the inconsistency, sets the procedure's return code to
// RC_INTERNAL and stops the step; any other status is returned unchanged.
int32_t stop_step_on_internal_fault(int32_t status, const char* routine);

// extract_derivative_column for code running inside a step: a position that
// is in no block of the map stops the step (RC_INTERNAL).
int32_t extract_derivative_column_in_step(double* output, int32_t parameter_count, int32_t position,
                                          const MOMENTDERIV& md, const MODELREC& model,
                                          const int32_t* map, const FORMSIZES& sizes, int32_t kind);

}  // namespace pelox::evaluate
