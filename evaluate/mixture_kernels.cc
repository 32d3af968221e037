// Kernels of finite-mixture groups: densities, value and component terms.
#include "evaluate/mixture_kernels.h"

#include <cmath>

#include "packed_index.h"

namespace pelox::evaluate {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// This is ln 100, which takes the factor 100 of the stored densities back out of each log term.
constexpr double kLogHundred = 4.605170185988092;
constexpr double kFloorTerm = 713.001588685988;

// Leaves x − μ in e, which mixture_component_terms reads after the call. Only the lower triangle
// of w is read, so off-diagonal products count twice: e = (1, 2) with w00 = 2, w10 = 0.5, w11 = 1
// gives 2 + 2·(2 + 1) = 8.
double centred_quadratic(int p, const double* x, const double* mu, const double* w, double* e) {
    for (int j = 0; j < p; ++j) e[j] = x[j] - mu[j];
    double q = 0.0;
    for (int j = 0; j < p; ++j) {
        double s = e[j] * w[packed_index(j, j)];
        for (int l = 0; l < j; ++l) s += 2.0 * w[packed_index(j, l)] * e[l];
        q += e[j] * s;
    }
    return q;
}

}  // namespace

// Accumulates into density, so the row must be zeroed before the first component and is complete
// only after the last one.
void add_component_density(int n_cases, int p, const double* cases, const double* mu,
                           const double* sigma_inverse, double log_det, double pi,
                           double* density) {
    std::vector<double> e(static_cast<size_t>(p));
    for (int i = 0; i < n_cases; ++i) {
        const double q =
            centred_quadratic(p, cases + static_cast<size_t>(i) * p, mu, sigma_inverse, e.data());
        // A far-off case can underflow to 0 here; mixture_group_value then gives it the floor's
        // term instead of an infinite logarithm.
        density[i] += 100.0 * pi * std::exp(-0.5 * (q + log_det));
    }
}

double mixture_group_value(int n_cases, const double* density) {
    double l = 0.0;
    // A NaN density fails the comparison and passes through the logarithm, making the whole sum
    // NaN.
    for (int i = 0; i < n_cases; ++i)
        l += density[i] < kMixtureDensityFloor ? kFloorTerm : kLogHundred - std::log(density[i]);
    return 2.0 * l;
}

double packed_trace_product(int p, const double* d, const double* m) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
        s += d[packed_index(j, j)] * m[packed_index(j, j)];
        for (int l = 0; l < j; ++l) s += 2.0 * d[packed_index(j, l)] * m[packed_index(j, l)];
    }
    return s;
}

void mixture_component_terms(int n_cases, int p, const double* cases, const double* density,
                             const double* mu, const double* sigma_inverse, double log_det,
                             double pi, MixtureComponentTerms* out) {
    const int np = packed_size(p);
    std::vector<double> a(static_cast<size_t>(np), 0.0), av(static_cast<size_t>(p), 0.0);
    std::vector<double> e(static_cast<size_t>(p));
    out->t_sum = out->b_sum = 0.0;
    for (int i = 0; i < n_cases; ++i) {
        // The negated test skips NaN densities as well as those under the floor.
        if (!(density[i] >= kMixtureDensityFloor)) continue;
        const double q =
            centred_quadratic(p, cases + static_cast<size_t>(i) * p, mu, sigma_inverse, e.data());
        // Leaves π out, so t is defined even at π = 0; with π = 0.25 and t = 2 the case's
        // posterior weight b is 0.5.
        const double t = 100.0 * std::exp(-0.5 * (log_det + q)) / density[i];
        const double b = pi * t;
        out->t_sum += t;
        out->b_sum += b;
        for (int j = 0; j < p; ++j) {
            av[j] += b * e[j];
            for (int l = 0; l <= j; ++l) a[packed_index(j, l)] += b * e[j] * e[l];
        }
    }
    // M = W A W − B W and v = W a, W = Σ⁻¹.
    auto w = [&](int j, int l) { return sigma_inverse[packed_index(j, l)]; };
    // The loops below pass indices in either order, so both orders must reach the one stored
    // element.
    auto am = [&](int j, int l) { return a[packed_index(j, l)]; };
    out->m.assign(static_cast<size_t>(np), 0.0);
    out->v.assign(static_cast<size_t>(p), 0.0);
    for (int j = 0; j < p; ++j) {
        for (int l = 0; l <= j; ++l) {
            double s = 0.0;
            for (int r = 0; r < p; ++r)
                for (int c = 0; c < p; ++c) s += w(j, r) * am(r, c) * w(c, l);
            // Subtracts the log-determinant's share of the derivative, using the completed b_sum.
            out->m[packed_index(j, l)] = s - out->b_sum * w(j, l);
        }
        double s = 0.0;
        for (int r = 0; r < p; ++r) s += w(j, r) * av[r];
        out->v[j] = s;
    }
}

KnownMembershipTerm known_membership_term(double f, double weight_count, double nobs, double pi,
                                          double total_count) {
    KnownMembershipTerm out;
    // NaN in any tested argument also returns the defaults, with evaluable false.
    if (!std::isgreater(pi, 0.0) || !std::isgreater(total_count, 0.0) || std::isnan(f)) return out;
    out.evaluable = true;
    // With f = 0.5, weight_count = 99, nobs = 100, π = 0.5 and total_count = 200, value is (49.5 +
    // 138.63)/200 ≈ 0.941 and d_pi is −2.
    out.value = (f * weight_count - 2.0 * nobs * std::log(pi)) / total_count;
    out.d_pi = -2.0 * nobs / (pi * total_count);
    return out;
}

}  // namespace pelox::evaluate
