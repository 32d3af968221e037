// The constants of double precision the numerical routines are written
// against, in one place.  Each is the decimal the routines were tuned with,
// which lands a unit or two above the power of two it stands for; the
// routines' results depend on these exact values, so they are kept as
// written rather than taken from <limits>.
#pragma once

namespace pelox::numeric {

// The unit roundoff u, 2^-53 (two units above).
inline constexpr double kUnitRoundoff = 1.110223024625157e-16;
// The machine epsilon 2u, 2^-52 (two units above).
inline constexpr double kMachineEpsilon = 2.220446049250314e-16;
// √u, the relative tolerance of the searches and singularity tests.
inline constexpr double kSqrtUnitRoundoff = 1.053671212772351e-08;
// The smallest normal double, 2^-1022 (one unit above).
inline constexpr double kSafeMinimum = 2.225073858507202e-308;
// About √(2^-1022) and √(largest double): the bounds within which a square
// neither underflows nor overflows.
inline constexpr double kSqrtSafeMinimum = 1.491668147e-154;
inline constexpr double kSqrtHuge = 1.3407807929943e154;

}  // namespace pelox::numeric
