// Whether a size is one whose square double precision can hold with room
// for the rounding of the sums formed from such squares.
#pragma once

#include <cmath>
#include <limits>

namespace pelox::numeric {

// For x > 0 given by its logarithm: x^2 lies between the smallest normal
// double and the largest, each moved inward by eps^2 (about 1e-277 to
// 1e+277).  A ULS value of variances of size x is of the size x^2, and the
// second derivatives of ML and GLS with respect to them of 1/x^2; beyond
// these bounds they underflow to 0 or overflow, and a fit stops at its
// start values or cannot be evaluated.
inline bool square_within_double_range(double log_x) {
    const double log_x2 = 2.0 * log_x;
    const double log_eps2 = 2.0 * std::log(std::numeric_limits<double>::epsilon());
    return std::isgreaterequal(log_x2, std::log(std::numeric_limits<double>::min()) - log_eps2) &&
           std::islessequal(log_x2, std::log(std::numeric_limits<double>::max()) + log_eps2);
}

}  // namespace pelox::numeric
