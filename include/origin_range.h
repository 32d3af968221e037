// When the data's distance from their origin costs digits: the standard
// errors (warning 9152), the optimization's message (warning 9164) and the
// stop tests' allowance for the origin's rounding agree on it.
#pragma once

#include <limits>

// The largest relative error the origin's rounding may leave in the
// curvature of the paths (three digits).
inline constexpr double kOriginRoundingLimit = 1e-3;

// Whether data `distance` of their deviations from their origin (as an
// intercept sees it, in the parameters' sizes) leave fewer than three
// digits of the paths' curvature, which the rounding of their mean terms
// knows to eps times the square of that distance relative to it.
inline bool origin_beyond_exact_range(double distance) {
    return std::numeric_limits<double>::epsilon() * distance * distance > kOriginRoundingLimit;
}
