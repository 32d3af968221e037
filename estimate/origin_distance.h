// How far the data's origin lies from their centre, and when that distance
// costs digits: the standard errors (warning 9152) and the optimization
// (warning 9164) say so by the same rule.
#pragma once

#include <cmath>
#include <limits>

namespace pelox::estimate {

// The largest relative error the origin's rounding may leave in the
// curvature of the paths (three digits).
inline constexpr double kOriginRoundingLimit = 1e-3;

// Whether data `distance` of their deviations from their origin (as an
// intercept sees it, in the parameters' sizes) leave fewer
// than three digits of the paths' curvature, which the rounding of their
// mean terms knows to eps times the square of that distance relative to
// it.
inline bool origin_beyond_exact_range(double distance) {
    return std::numeric_limits<double>::epsilon() * distance * distance > kOriginRoundingLimit;
}

// The distance as the messages print it: an order of magnitude, not a
// measurement, to three significant digits (once to ten, "34378132.42");
// v itself where it is not a positive finite number.
inline double origin_distance_shown(double v) {
    if (!std::isfinite(v) || !(v > 0.0)) return v;
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    return std::round(v / unit) * unit;
}

}  // namespace pelox::estimate
