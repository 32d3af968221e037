// Trap-safe tests of doubles and the packed-triangle helpers of the module.
// The module runs with invalid, zero-divide and overflow traps unmasked: an
// ordered comparison of a NaN-coded missing value traps, so every value that
// comes from a callback is bit-tested before it is compared.
#pragma once

#include <Eigen/Dense>
#include <bit>
#include <cmath>
#include <cstdint>

#include "bridge/bridge.h"
#include "packed_index.h"

namespace pelox::bridge {

// 1 when the exponent bits are all ones: a missing value, NaN or infinity.
inline bool is_special(double x) { return ::is_missing(x) != 0; }

inline bool all_numbers(const double* v, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (is_special(v[i])) return false;
    }
    return true;
}
inline bool all_numbers(const Eigen::VectorXd& v) { return all_numbers(v.data(), v.size()); }
inline bool all_numbers(const Eigen::MatrixXd& m) { return all_numbers(m.data(), m.size()); }

// Packed lower triangle, row by row: element (i, j), j <= i, at i(i+1)/2 + j.
inline Eigen::MatrixXd unpack_symmetric(const double* packed, int n) {
    Eigen::MatrixXd m(n, n);
    int64_t k = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j, ++k) {
            m(i, j) = packed[k];
            m(j, i) = packed[k];
        }
    }
    return m;
}
inline void pack_symmetric(const Eigen::MatrixXd& m, double* packed) {
    int64_t k = 0;
    for (int i = 0; i < m.rows(); ++i) {
        for (int j = 0; j <= i; ++j, ++k) packed[k] = m(i, j);
    }
}

// a / b for finite a and b > 0, capped at +-1e300 where the quotient would
// overflow.
inline double capped_ratio(double a, double b) {
    if (a == 0.0) return 0.0;
    int ea = 0, eb = 0;
    std::frexp(a, &ea);
    std::frexp(b, &eb);
    if (ea - eb > 990) return a > 0.0 ? 1e300 : -1e300;
    return a / b;
}

// Largest double; bounds at or beyond it are absent.
inline constexpr double kHuge = 1.7976931348623157e308;

}  // namespace pelox::bridge
