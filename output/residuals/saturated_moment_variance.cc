#include "output/residuals/saturated_moment_variance.h"

#include <cstddef>

#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::output {

namespace {

// Pivots at or below this (on the unit-diagonal scale) count as singular.
constexpr double kInformationTol = 1e-12;

using Dense = std::vector<double>;

// The inverse of the covariance matrix of the present variables, full
// storage q x q; false when it is not positive definite.
bool present_inverse(const double* sigma, const std::vector<int32_t>& present, Dense& k) {
    const int q = static_cast<int>(present.size());
    std::vector<double> a(static_cast<size_t>(pelox::packed_size(q)));
    for (int i = 0; i < q; ++i)
        for (int j = 0; j <= i; ++j)
            a[pelox::packed_index(i, j)] = sigma[pelox::packed_index(present[i], present[j])];
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(q, kInformationTol, det, a.data()) != 0)
        return false;
    k.assign(static_cast<size_t>(q) * q, 0.0);
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j)
            k[static_cast<size_t>(i) * q + j] =
                a[pelox::packed_index(i > j ? i : j, i > j ? j : i)];
    return true;
}

// For the observed information of a pattern with moments W about mu (W =
// its covariances plus d d', d its means less mu's): A = K (2 W - Sigma) K
// and u = K d.  The expected information is the same with W = Sigma, where
// A = K and u = 0.
void observed_terms(const ObservedPattern& pattern, const double* mu, const Dense& k, Dense& a,
                    Dense& u) {
    const int q = static_cast<int>(pattern.present.size());
    auto at = [q](Dense& m, int i, int j) -> double& { return m[static_cast<size_t>(i) * q + j]; };
    Dense d(q), w(static_cast<size_t>(q) * q), kw(static_cast<size_t>(q) * q, 0.0);
    for (int i = 0; i < q; ++i) d[i] = pattern.mean[i] - mu[pattern.present[i]];
    // 2 W - Sigma = 2 (cov + d d') - Sigma, and K Sigma = I.
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j)
            at(w, i, j) = 2.0 * (pattern.cov[pelox::packed_index(i > j ? i : j, i > j ? j : i)] +
                                 d[i] * d[j]);
    for (int i = 0; i < q; ++i)
        for (int l = 0; l < q; ++l)
            for (int j = 0; j < q; ++j)
                at(kw, i, j) += k[static_cast<size_t>(i) * q + l] * at(w, l, j);
    a.assign(static_cast<size_t>(q) * q, 0.0);
    for (int i = 0; i < q; ++i)
        for (int l = 0; l < q; ++l)
            for (int j = 0; j < q; ++j)
                at(a, i, j) += at(kw, i, l) * k[static_cast<size_t>(l) * q + j];
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j) at(a, i, j) -= k[static_cast<size_t>(i) * q + j];
    u.assign(q, 0.0);
    for (int i = 0; i < q; ++i)
        for (int j = 0; j < q; ++j) u[i] += k[static_cast<size_t>(i) * q + j] * d[j];
}

// Adds count times the pattern's information to info (packed over the
// covariance elements, then the means).  For covariance elements ab and cd
// it is 1/2 tr(E_ab A E_cd K), E the symmetric unit matrices; for means a
// and b K_ab; for mean a and covariance cd (K E_cd u)_a.
void add_pattern(int p, const std::vector<int32_t>& present, const Dense& k, const Dense& a,
                 const Dense& u, double count, std::vector<double>& info) {
    const int q = static_cast<int>(present.size());
    const int64_t c = pelox::packed_size(p);
    auto kk = [&k, q](int i, int j) { return k[static_cast<size_t>(i) * q + j]; };
    auto aa = [&a, q](int i, int j) { return a[static_cast<size_t>(i) * q + j]; };
    const bool linked = !u.empty();
    for (int x = 0; x < q; ++x) {
        for (int y = 0; y <= x; ++y) {
            const int64_t xy = pelox::packed_index(present[x], present[y]);
            for (int s = 0; s < q; ++s) {
                for (int t = 0; t <= s; ++t) {
                    const int64_t st = pelox::packed_index(present[s], present[t]);
                    if (st > xy) continue;
                    // tr(e_i e_j' A e_l e_m' K) = A_jl K_mi over the terms of
                    // E_xy and E_st.
                    double v = aa(y, s) * kk(t, x);
                    if (x != y) v += aa(x, s) * kk(t, y);
                    if (s != t) v += aa(y, t) * kk(s, x);
                    if (x != y && s != t) v += aa(x, t) * kk(s, y);
                    info[pelox::packed_index(xy, st)] += 0.5 * count * v;
                }
            }
            info[pelox::packed_index(c + present[x], c + present[y])] += count * kk(x, y);
            if (!linked) continue;
            // (K E_xy u)_m = K_mx u_y + K_my u_x (once where x = y).
            for (int m = 0; m < q; ++m) {
                double v = kk(m, x) * u[y];
                if (x != y) v += kk(m, y) * u[x];
                info[pelox::packed_index(c + present[m], xy)] += count * v;
            }
        }
    }
}

}  // namespace

bool saturated_information(int p, const double* sigma, const double* mu,
                           const std::vector<ObservedPattern>& patterns, bool observed,
                           std::vector<double>& info) {
    const int64_t c = pelox::packed_size(p);
    info.assign(static_cast<size_t>(pelox::packed_size(c + p)), 0.0);
    Dense k, a, u;
    for (const ObservedPattern& pattern : patterns) {
        if (pattern.count <= 0.0 || pattern.present.empty()) continue;
        if (!present_inverse(sigma, pattern.present, k)) return false;
        if (observed) {
            observed_terms(pattern, mu, k, a, u);
            add_pattern(p, pattern.present, k, a, u, pattern.count, info);
        } else {
            add_pattern(p, pattern.present, k, k, {}, pattern.count, info);
        }
    }
    return true;
}

bool invert_saturated_information(int64_t n, std::vector<double>& info) {
    double det[2];
    return pelox::numeric::invert_packed_spd_scaled(static_cast<int>(n), kInformationTol, det,
                                                    info.data()) == 0;
}

bool saturated_moment_variances(int p, const double* sigma,
                                const std::vector<ObservedPattern>& patterns,
                                std::vector<double>& variances) {
    variances.clear();
    const int64_t n = pelox::packed_size(p) + p;
    std::vector<double> info;
    if (!saturated_information(p, sigma, nullptr, patterns, false, info) ||
        !invert_saturated_information(n, info))
        return false;
    variances.resize(static_cast<size_t>(n));
    for (int64_t e = 0; e < n; ++e) variances[e] = info[pelox::packed_index(e, e)];
    return true;
}

}  // namespace pelox::output
