// How far the data's origin lies from their centre as the messages print
// it; when that distance costs digits is origin_range.h's rule.
#pragma once

#include <cmath>

#include "origin_range.h"

namespace pelox::estimate {

// The distance as the messages print it: an order of magnitude, not a
// measurement, to three significant digits (once to ten, "34378132.42");
// v itself where it is not a positive finite number.
inline double origin_distance_shown(double v) {
    if (!std::isfinite(v) || !(v > 0.0)) return v;
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
    return std::round(v / unit) * unit;
}

}  // namespace pelox::estimate
