#include "output/residuals/saturated_moment_variance.h"

#include <cstddef>

#include "numeric/cholesky_packed.h"
#include "packed_index.h"

namespace pelox::output {

namespace {

// Pivots at or below this (on the unit-diagonal scale) count as singular.
constexpr double kInformationTol = 1e-12;

// The inverse of the covariance matrix of the present variables, full
// storage q x q; false when it is not positive definite.
bool present_inverse(const double* sigma, const std::vector<int32_t>& present,
                     std::vector<double>& k) {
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

// Adds count times the pattern's information to the covariance block
// (packed over the p(p+1)/2 covariance elements) and the mean block.
// For elements ab and cd the information is 1/2 tr(K E_ab K E_cd), E the
// symmetric unit matrices, K the inverse of the present covariances.
void add_pattern(const std::vector<int32_t>& present, const std::vector<double>& k, double count,
                 std::vector<double>& cov_info, std::vector<double>& mean_info) {
    const int q = static_cast<int>(present.size());
    auto kk = [&k, q](int i, int j) { return k[static_cast<size_t>(i) * q + j]; };
    for (int a = 0; a < q; ++a) {
        for (int b = 0; b <= a; ++b) {
            const int64_t ab = pelox::packed_index(present[a], present[b]);
            for (int c = 0; c < q; ++c) {
                for (int d = 0; d <= c; ++d) {
                    const int64_t cd = pelox::packed_index(present[c], present[d]);
                    if (cd > ab) continue;
                    // tr(K e_x e_y' K e_u e_v') = K_yu K_vx over the terms of
                    // E_ab and E_cd.
                    double t = kk(b, c) * kk(d, a);
                    if (a != b) t += kk(a, c) * kk(d, b);
                    if (c != d) t += kk(b, d) * kk(c, a);
                    if (a != b && c != d) t += kk(a, d) * kk(c, b);
                    cov_info[pelox::packed_index(ab, cd)] += 0.5 * count * t;
                }
            }
            mean_info[pelox::packed_index(present[a], present[b])] += count * kk(a, b);
        }
    }
}

}  // namespace

bool saturated_moment_variances(int p, const double* sigma,
                                const std::vector<ObservedPattern>& patterns,
                                std::vector<double>& variances) {
    variances.clear();
    const int64_t c = pelox::packed_size(p);
    std::vector<double> cov_info(static_cast<size_t>(pelox::packed_size(c)), 0.0);
    std::vector<double> mean_info(static_cast<size_t>(c), 0.0);
    std::vector<double> k;
    for (const ObservedPattern& pattern : patterns) {
        if (pattern.count <= 0.0 || pattern.present.empty()) continue;
        if (!present_inverse(sigma, pattern.present, k)) return false;
        add_pattern(pattern.present, k, pattern.count, cov_info, mean_info);
    }
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(static_cast<int>(c), kInformationTol, det,
                                                 cov_info.data()) != 0 ||
        pelox::numeric::invert_packed_spd_scaled(p, kInformationTol, det, mean_info.data()) != 0)
        return false;
    variances.resize(static_cast<size_t>(c + p));
    for (int64_t e = 0; e < c; ++e) variances[e] = cov_info[pelox::packed_index(e, e)];
    for (int i = 0; i < p; ++i) variances[c + i] = mean_info[pelox::packed_index(i, i)];
    return true;
}

}  // namespace pelox::output
