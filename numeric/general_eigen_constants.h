// Fixed machine constants shared by every stage of the general eigen solver.
#pragma once

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// Two units above 2^-53, in the place of a run-time machine precision.
inline constexpr double kGeUnitRoundoff = kUnitRoundoff;
// About 10^4 times the smallest normal double: the floor every stage
// scales against.
inline constexpr double kGeSafeMin = 2.2250738585072018e-304;
// The driver scales a matrix whose largest element lies outside
// [kGeScaleLow, kGeScaleHigh]: sqrt(safe minimum) / unit roundoff and its
// reciprocal.
inline constexpr double kGeScaleLow = 1.3435752215134174e-136;
inline constexpr double kGeScaleHigh = 7.442828536787017e135;

}  // namespace pelox::numeric
