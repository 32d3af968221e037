// Scaled parameters, derivatives, bounds and linear rows.
#include "bridge/scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

// Scale factors are powers of two within these exponents, so that scaling
// and unscaling are exact (a parameter that does not move comes back with
// the same bits) and the scaled Hessian S H S and the scaled values stay far
// from overflow whatever the curvature callbacks report.
constexpr int kSmallestExponent = -330;
constexpr int kLargestExponent = 330;

// Rounds on the logarithmic scale, hence the split at sqrt(0.5) and not at 0.75: 3 = 0.75 * 2^2
// keeps exponent 2 and becomes 4, while 2.5 = 0.625 * 2^2 drops to exponent 1 and becomes 2.
int nearest_exponent(double s) {
    int e = 0;
    const double m = std::frexp(s, &e);  // s = m 2^e, 0.5 <= m < 1
    if (m < std::sqrt(0.5)) --e;
    return e;
}

}  // namespace

double nearest_power_of_two(double s) {
    return std::ldexp(1.0, std::clamp(nearest_exponent(s), kSmallestExponent, kLargestExponent));
}

double nearest_power_of_two_unbounded(double s) {
    // frexp and numeric_limits both count exponents for a mantissa in [0.5, 1), so the limits less
    // one are the exponents of the smallest normal and the largest finite power of two.
    return std::ldexp(1.0,
                      std::clamp(nearest_exponent(s), std::numeric_limits<double>::min_exponent - 1,
                                 std::numeric_limits<double>::max_exponent - 1));
}

Scaling Scaling::from_curvature(const VectorXd& diagonal, const VectorXd& x) {
    Scaling sc;
    const int n = static_cast<int>(x.size());
    sc.s_.resize(n);
    for (int i = 0; i < n; ++i) {
        const double h = diagonal[i];
        double s = 1.0;
        // With h = 1e-4 the scale 100 is rounded to 128; with h = 400 the scale 0.05 is rounded to
        // 2^-4 = 0.0625.
        if (!is_special(h) && h > 0.0)
            s = 1.0 / std::sqrt(h);
        else if (!is_special(x[i]) && x[i] != 0.0)
            s = std::fabs(x[i]);
        sc.s_[i] = nearest_power_of_two(s);
    }
    // Factors that are all 1 are kept here, so identity() is false for any nonempty x; only
    // from_sizes reduces them to the identity.
    return sc;
}

Scaling Scaling::from_sizes(const VectorXd& sizes) {
    Scaling sc;
    const int n = static_cast<int>(sizes.size());
    sc.s_ = VectorXd::Ones(n);
    bool all_one = true;
    for (int i = 0; i < n; ++i) {
        const double s = sizes[i];
        // Skipped entries keep the 1 set above and leave all_one as it is.
        if (is_special(s) || !(s > 0.0)) continue;
        sc.s_[i] = nearest_power_of_two_unbounded(s);
        all_one = all_one && sc.s_[i] == 1.0;
    }
    // An empty vector is how the identity is stored; the conversions then return their argument
    // without any arithmetic.
    if (all_one) sc.s_.resize(0);
    return sc;
}

Scaling Scaling::refitted(const VectorXd& diagonal) const {
    Scaling sc;
    const int n = static_cast<int>(diagonal.size());
    sc.s_ = identity() ? VectorXd::Ones(n) : s_;
    for (int i = 0; i < n; ++i) {
        const double d = diagonal[i];
        // d is already s_i^2 H_ii, so dividing the old factor by sqrt(d) gives 1 / sqrt(H_ii): a
        // factor 128 with d = 16 becomes 32.
        if (!is_special(d) && d > 0.0) sc.s_[i] = nearest_power_of_two(sc.s_[i] / std::sqrt(d));
    }
    return sc;
}

VectorXd Scaling::scaled(const VectorXd& x) const {
    // The explicit VectorXd evaluates the Eigen expression, so that both branches have the same
    // type.
    return identity() ? x : VectorXd(x.cwiseQuotient(s_));
}

VectorXd Scaling::original(const VectorXd& y) const {
    return identity() ? y : VectorXd(y.cwiseProduct(s_));
}

// By the chain rule x_i = s_i y_i multiplies derivatives by s_i, the reverse of what scaled() does
// to the parameters.
VectorXd Scaling::scaled_gradient(const VectorXd& g) const {
    return identity() ? g : VectorXd(g.cwiseProduct(s_));
}

VectorXd Scaling::original_gradient(const VectorXd& gy) const {
    return identity() ? gy : VectorXd(gy.cwiseQuotient(s_));
}

MatrixXd Scaling::scaled_hessian(const MatrixXd& h) const {
    if (identity()) return h;
    return s_.asDiagonal() * h * s_.asDiagonal();
}

MatrixXd Scaling::original_hessian(const MatrixXd& hy) const {
    if (identity()) return hy;
    const VectorXd inv = s_.cwiseInverse();
    return inv.asDiagonal() * hy * inv.asDiagonal();
}

std::vector<double> Scaling::scaled_bounds(const double* bounds, int n) const {
    std::vector<double> out;
    if (bounds == nullptr) return out;
    out.assign(bounds, bounds + n);
    if (identity()) return out;
    for (int i = 0; i < n; ++i) {
        const double b = out[i];
        // Dividing an absent bound by a factor above 1 would bring it inside +-kHuge, where it
        // would read as a real bound.
        if (b <= -kHuge || b >= kHuge) continue;
        // A bound whose scaled value would overflow is as good as absent.
        if (s_[i] < 1.0 && std::fabs(b) >= kHuge * s_[i])
            out[i] = b < 0.0 ? -kHuge : kHuge;
        else
            out[i] = b / s_[i];
    }
    return out;
}

LinearRows Scaling::scaled_rows(const LinearRows& rows) const {
    LinearRows out = rows;
    // Since a'x = (a S) y, only the coefficients change; the right-hand sides b stay as they are.
    if (!identity() && out.m > 0) out.a = rows.a * s_.asDiagonal();
    return out;
}

bool scaling_is_stale(const VectorXd& diagonal, const std::vector<int32_t>& bound_state) {
    for (int i = 0; i < diagonal.size(); ++i) {
        const double d = diagonal[i];
        if (bound_state[i] != 0 || is_special(d) || !(d > 0.0)) continue;
        // Values from 0.01 to 100 still fit; the lower limit is tested as a product, which avoids
        // a division.
        if (d > kStaleScale || d * kStaleScale < 1.0) return true;
    }
    return false;
}

// One-sided, unlike scaling_is_stale: a small diagonal, however close to zero, does not count.
// bound_state needs an entry for each diagonal element.
bool curvature_outgrew_scaling(const VectorXd& diagonal, const std::vector<int32_t>& bound_state) {
    for (int i = 0; i < diagonal.size(); ++i)
        if (bound_state[i] == 0 && !is_special(diagonal[i]) && diagonal[i] > kOutgrownScale)
            return true;
    return false;
}

// Members are initialised in the order of their declaration, which matters here: constraints reads
// the member scaling, as s has been moved from, and ws takes the rows and bound pointers of
// constraints.
ScaledProblem::ScaledProblem(Scaling s, const LinearRows& rows, const double* lower,
                             const double* upper, const Settings& set)
    : scaling(std::move(s)),
      constraints(scaling, rows, lower, upper, set.n),
      ws(constraints.rows, constraints.lower_or_null(), constraints.upper_or_null(), set.n,
         set.lceps, set.lcsing) {}

ScaledConstraints::ScaledConstraints(const Scaling& scaling, const LinearRows& original,
                                     const double* lo, const double* up, int n)
    : lower(scaling.scaled_bounds(lo, n)),
      upper(scaling.scaled_bounds(up, n)),
      rows(scaling.scaled_rows(original)) {}

}  // namespace pelox::bridge
