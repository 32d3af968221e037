// Squared multiple correlations of a fitted model's dependent variables.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "output/derived/derived_phase.h"

namespace pelox::output {

// Below this fraction of the total variance an error variance counts as
// zero, and a difference between the two as none.
inline constexpr double kRSquareRelativeTol = 1e-8;
// An error variance below minus this fraction of the total variance is a
// Heywood case: no R-square (judged in the variable's own units).
inline constexpr double kNegativeErrorTol = 1e-8;

// R-square = 1 - error / total (Bollen 1989, eq. 4.26 for latent
// equations), snapped to exactly 0 or 1 within kRSquareRelativeTol of the
// total; the ordinary missing value when either variance is missing, the
// total is not above the smallest normal double, or the error variance is
// below -kNegativeErrorTol.
double squared_multiple_correlation(double error_variance, double total_variance);

}  // namespace pelox::output
