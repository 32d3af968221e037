// When the data's distance from their origin costs digits: the standard
// errors (warning 9152), the optimization's message (warning 9164) and the
// stop tests' allowance for the origin's rounding agree on it.
#pragma once

#include <cmath>
#include <cstdint>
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

// How far the data's origin lies from where the data are, as the
// intercepts see it: the largest |value| of a parameter that places only
// the means (`intercepts`) over its size in the data's units (`sizes`; a
// size not positive is unknown), of n; 0 without one.  *which (if given)
// receives that parameter's index, -1 where there is none.
inline double intercept_distance(const double* values, const double* sizes,
                                 const uint8_t* intercepts, int n, int* which = nullptr) {
    double distance = 0.0;
    int far = -1;
    for (int i = 0; i < n; ++i) {
        if (intercepts[i] == 0 || !std::isgreater(sizes[i], 0.0)) continue;
        const double d = std::fabs(values[i]) / sizes[i];
        if (std::isfinite(d) && d > distance) distance = d, far = i;
    }
    if (which != nullptr) *which = far;
    return distance;
}
