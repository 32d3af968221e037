// Unit-free floors, ridges and singularity tests of the start-value methods.
#include "start/unit_scale.h"

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "numeric/bunch_kaufman.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::start {

namespace startwork {

using pelox::packed_index;

const char* spd_solve_name(SpdSolve outcome) {
    switch (outcome) {
        case SpdSolve::kSolved:
            return "solved";
        case SpdSolve::kNotPositiveDefinite:
            return "not positive definite";
        case SpdSolve::kSolveFailed:
            return "solve failed";
    }
    return "unknown";
}

namespace {

// Scales row and column i of the packed matrix by s[i].
void scale_symmetric(int32_t n, const std::vector<double>& s, double* a) {
    // Only the stored lower triangle is visited, so each off-diagonal element is scaled once; a
    // positive diagonal d with s = 1/sqrt(d) becomes 1 up to rounding.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) a[packed_index(i, j)] *= s[i] * s[j];
}

}  // namespace

SpdSolve solve_spd_equilibrated(int32_t n, double tolerance, double* g, double* b) {
    std::vector<double> s(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) {
        const double d = g[packed_index(i, i)];
        // The comparison is false for NaN as well, and this loop ends before anything is scaled,
        // so a return here leaves g and b as they were.
        if (!std::isgreater(d, 0.0) || !std::isfinite(d)) return SpdSolve::kNotPositiveDefinite;
        s[i] = 1.0 / std::sqrt(d);
    }
    scale_symmetric(n, s, g);
    for (int32_t i = 0; i < n; ++i) b[i] *= s[i];
    double logdet = 0.0;
    if (pelox::numeric::factor_cholesky_packed(n, tolerance, &logdet, g) != 0)
        return SpdSolve::kNotPositiveDefinite;
    if (pelox::numeric::solve_lower_packed(n, 1, g, b) != 0) return SpdSolve::kSolveFailed;
    // The solve gave D x, so a second scaling by 1/sqrt(d) recovers x. With n = 1, G = 4 and b =
    // 8, s is 0.5, the scaled system is 1 y = 4, and x = 4 * 0.5 = 2.
    for (int32_t i = 0; i < n; ++i) b[i] *= s[i];
    return SpdSolve::kSolved;
}

bool solve_symmetric_equilibrated(int32_t n, double tolerance, double* info, double* a,
                                  int32_t* pivots, double* b) {
    std::vector<double> s(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) {
        const double d = std::fabs(a[packed_index(i, i)]);
        s[i] = std::isgreater(d, 0.0) && std::isfinite(d) ? 1.0 / std::sqrt(d) : 1.0;
    }
    scale_symmetric(n, s, a);
    if (pelox::numeric::factor_bunch_kaufman_packed(n, tolerance, info, a, pivots) != 0)
        return false;
    // b is scaled only after the factorization has succeeded, which keeps it unchanged on failure;
    // a has been scaled by then either way.
    for (int32_t i = 0; i < n; ++i) b[i] *= s[i];
    pelox::numeric::solve_bunch_kaufman_packed(n, 1, 1, a, b, pivots);
    for (int32_t i = 0; i < n; ++i) b[i] *= s[i];
    return true;
}

double ratio_unit(double var_to, double var_from) {
    if (is_missing(var_to) || is_missing(var_from) || !std::isgreater(var_to, 0.0) ||
        !std::isgreater(var_from, 0.0))
        return 1.0;
    // Two roots rather than the root of the quotient: variances of 1e200 and 1e-200 give 1e200
    // here, while their quotient would overflow.
    return std::sqrt(var_to) / std::sqrt(var_from);
}

double path_unit(const double* moments, int32_t to, int32_t from) {
    return ratio_unit(moments[packed_index(to, to)], moments[packed_index(from, from)]);
}

double signed_geometric_mean(const std::vector<double>& x) {
    if (x.empty()) return missing_value();
    double mantissa = 1.0;
    int64_t exponent = 0;
    bool negative = false;
    for (const double v : x) {
        int e = 0;
        mantissa *= std::frexp(std::fabs(v), &e);
        exponent += e;
        int m = 0;
        // Renormalizing after every factor keeps the running product from underflowing or
        // overflowing, however long the list.
        mantissa = std::frexp(mantissa, &m);
        exponent += m;
        negative = negative != std::signbit(v);
    }
    // The exponents' sum divided apart from the mantissas' product.
    const auto count = static_cast<int64_t>(x.size());
    // A common factor 2^p adds count * p to the exponent, which changes only the whole part and
    // leaves the argument of pow alone. For {2, 8} the mantissa is 0.5 and the exponent 5, so
    // whole = 2, rest = 1, root = 1 and the result is 4.
    int64_t whole = exponent / count;
    int64_t rest = exponent % count;
    // Division truncates towards zero, so a negative remainder is moved into 0..count-1: exponent
    // -3 with count 2 goes from (-1, -1) to whole -2, rest 1.
    if (rest < 0) rest += count, whole -= 1;
    const double root = std::pow(std::ldexp(mantissa, static_cast<int>(rest)), 1.0 / count);
    const double g = std::ldexp(root, static_cast<int>(whole));
    return negative ? -g : g;
}

double at_least(double v, double floor) {
    // A NaN fails the comparison and is returned unchanged.
    if (std::isless(std::fabs(v), floor)) return std::isless(v, 0.0) ? -floor : floor;
    return v;
}

double mean_diagonal(const double* packed, int32_t n) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += packed[packed_index(i, i)];
    const double mean = n > 0 ? sum / n : 1.0;
    // An infinite or NaN mean also falls back to 1.
    return std::isgreater(mean, 0.0) && std::isfinite(mean) ? mean : 1.0;
}

}  // namespace startwork

}  // namespace pelox::start
