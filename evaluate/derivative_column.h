// Reading one moment's derivatives across all parameters.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "moment_deriv.h"

namespace pelox::evaluate {

// Result when the moment position is in no block of the map: an internal
// inconsistency (the caller stops the step with RC_INTERNAL).
inline constexpr int32_t kMomentNotInMap = 9999;

// output[k] = d(moment at `position`)/d theta_k for every parameter k, 0 for
// parameters without a row.  kind 0 searches the covariance part of the
// observed-moment map (blocks 1 to 3), kind 1 the mean part (blocks 4, 5,
// starting at entry (L+p)(L+p+1)/2).  EVAL_OK or kMomentNotInMap.
int32_t extract_derivative_column(double* output, int32_t parameter_count, int32_t position,
                                  const MOMENTDERIV& md, const MODELREC& model, const int32_t* map,
                                  const FORMSIZES& sizes, int32_t kind);

}  // namespace pelox::evaluate
