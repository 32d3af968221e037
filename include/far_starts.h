// The size beyond which a start value is taken for a mistyped one: the
// start phase and the optimization run agree on it.
#pragma once

// A start value beyond this many times its size in the data's units (a
// start typed 1e20 for 1.20) is left as it is by the start phase and named
// where the objective cannot be evaluated at the start: raising the other
// variances does not mend a matrix it makes indefinite to rounding.
inline constexpr double kFarStartSizes = 0x1p20;
