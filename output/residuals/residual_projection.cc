/*
 * Carries the derivatives of model moments through to a model's information and to the variances
 * of its residuals. One routine replaces the parameters' columns by orthonormal ones that span the
 * same space, and its result has the same layout as the derivatives, so it can stand in for them
 * in the other two. Those two share the product Delta' A, one closing it with Delta into the
 * information, the other combining it with V and Gamma. Nothing is kept between calls.
 */
#include "output/residuals/residual_projection.h"

#include <cmath>
#include <cstddef>

#include "core/data/missing.h"
#include "numeric/orthonormal_basis.h"
#include "packed_index.h"

namespace pelox::output {

namespace {

// A variance at or below this fraction of the saturated estimate's is the
// rounding of their difference (the terms cancel to about 50 ulps).
constexpr double kVarianceRounding = 1.110223024625157e-14;

// Packed storage holds one triangle, so the larger index goes first: (1, 3) and (3, 1) read the
// same element.
double packed_at(const std::vector<double>& a, int64_t i, int64_t j) {
    return a[pelox::packed_index(i > j ? i : j, i > j ? j : i)];
}

// B = Delta' A (m x count, row-major).
std::vector<double> delta_t_a(const MomentDerivatives& delta, const std::vector<double>& a) {
    const int64_t n = delta.count;
    const int32_t m = delta.m;
    // The layout is transposed against delta's: element (k, e) is at k * n + e here, but at e * m
    // + k in delta.
    std::vector<double> b(static_cast<size_t>(m * n), 0.0);
    for (int64_t f = 0; f < n; ++f) {
        const double* d = delta.row(f);
        for (int64_t e = 0; e < n; ++e) {
            const double x = packed_at(a, f, e);
            // A zero element, such as those linking means and covariances in an expected
            // information, saves a pass over the m parameters.
            if (x == 0.0) continue;
            for (int32_t k = 0; k < m; ++k) b[static_cast<size_t>(k * n + e)] += d[k] * x;
        }
    }
    return b;
}

// A column whose part beyond the others' is at most this fraction of its
// length depends on them.
constexpr double kDependentColumn = 1e-12;

}  // namespace

int32_t orthonormal_moment_basis(const std::vector<const MomentDerivatives*>& groups,
                                 const std::vector<int32_t>& dropped,
                                 std::vector<MomentDerivatives>& basis) {
    int64_t total = 0;
    int32_t m = 0;
    for (const MomentDerivatives* g : groups) {
        total += g->count;
        // The last group's m is used for all, so the groups must agree on it; with no groups it
        // stays 0 and the result is rank 0.
        m = g->m;
    }
    // Stacked columns, column-major, orthonormal to the rounding.
    pelox::numeric::OrthonormalBasis basis_columns(kDependentColumn);
    std::vector<double> col(static_cast<size_t>(total));
    for (int32_t k = 0; k < m; ++k) {
        // The flags may be fewer than the parameters: a column past their end is kept.
        if (k < static_cast<int32_t>(dropped.size()) && dropped[k] != 0) continue;
        // Groups are stacked in order, so with counts 3 and 2 the second group's rows are 3 and 4;
        // the copy back below relies on the same order.
        int64_t at = 0;
        for (const MomentDerivatives* g : groups)
            for (int64_t e = 0; e < g->count; ++e) col[at++] = g->row(e)[k];
        basis_columns.add(col);
    }
    const std::vector<std::vector<double>>& kept = basis_columns.vectors();
    const auto r = static_cast<int32_t>(kept.size());
    basis.assign(groups.size(), MomentDerivatives{});
    int64_t at = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        MomentDerivatives& b = basis[g];
        b.count = groups[g]->count;
        // Each group gets the common rank as its m, even where its own rows have a lower one.
        b.m = r;
        b.rows.assign(static_cast<size_t>(b.count * r), 0.0);
        for (int64_t e = 0; e < b.count; ++e, ++at)
            for (int32_t k = 0; k < r; ++k) b.rows[static_cast<size_t>(e * r + k)] = kept[k][at];
    }
    return r;
}

void add_model_information(const MomentDerivatives& delta, const std::vector<double>& a,
                           std::vector<double>& info) {
    const int64_t n = delta.count;
    const int32_t m = delta.m;
    const std::vector<double> b = delta_t_a(delta, a);
    // A is symmetric, so the lower triangle is enough: 6 sums for m = 3. They are added to what
    // info holds, so the caller sizes and clears it, and groups can accumulate.
    for (int32_t k = 0; k < m; ++k)
        for (int32_t l = 0; l <= k; ++l) {
            double t = 0.0;
            for (int64_t e = 0; e < n; ++e)
                t += b[static_cast<size_t>(k * n + e)] * delta.row(e)[l];
            info[pelox::packed_index(k, l)] += t;
        }
}

std::vector<double> projected_residual_variances(const MomentDerivatives& delta, const double* v,
                                                 const std::vector<double>& a,
                                                 const std::vector<double>& gamma) {
    const int64_t n = delta.count;
    const int32_t m = delta.m;
    const std::vector<double> b = delta_t_a(delta, a);
    // P = V B (m x count): Q = I - Delta P.
    std::vector<double> pm(static_cast<size_t>(m * n), 0.0);
    for (int32_t k = 0; k < m; ++k)
        for (int32_t l = 0; l < m; ++l) {
            const double x = v[pelox::packed_index(k > l ? k : l, k > l ? l : k)];
            if (x == 0.0) continue;
            for (int64_t e = 0; e < n; ++e)
                pm[static_cast<size_t>(k * n + e)] += x * b[static_cast<size_t>(l * n + e)];
        }
    // PG = P Gamma (m x count) and H = P Gamma P' (m x m).
    std::vector<double> pg(static_cast<size_t>(m * n), 0.0);
    for (int32_t k = 0; k < m; ++k)
        for (int64_t f = 0; f < n; ++f) {
            const double x = pm[static_cast<size_t>(k * n + f)];
            if (x == 0.0) continue;
            for (int64_t e = 0; e < n; ++e)
                pg[static_cast<size_t>(k * n + e)] += x * packed_at(gamma, f, e);
        }
    // Widening m before the product keeps the size out of 32-bit arithmetic.
    std::vector<double> h(static_cast<size_t>(m) * m, 0.0);
    for (int32_t k = 0; k < m; ++k)
        for (int32_t l = 0; l < m; ++l) {
            double t = 0.0;
            for (int64_t e = 0; e < n; ++e)
                t += pg[static_cast<size_t>(k * n + e)] * pm[static_cast<size_t>(l * n + e)];
            h[static_cast<size_t>(k) * m + l] = t;
        }
    // (Q Gamma Q')_ee = Gamma_ee - 2 d_e' PG_e + d_e' H d_e.
    std::vector<double> out(static_cast<size_t>(n));
    // Only the diagonal is formed, never the count x count Q. Gamma's symmetry makes the two cross
    // terms equal, hence the 2. With one moment, d = 2, A = 1, V = 1/4 and Gamma = 1, P is 0.5,
    // cross 1 and quad 1, so the variance is 1 - 2 + 1 = 0 and is reported missing.
    for (int64_t e = 0; e < n; ++e) {
        const double* d = delta.row(e);
        const double g = gamma[pelox::packed_index(e, e)];
        double cross = 0.0, quad = 0.0;
        for (int32_t k = 0; k < m; ++k) {
            if (d[k] == 0.0) continue;
            cross += d[k] * pg[static_cast<size_t>(k * n + e)];
            for (int32_t l = 0; l < m; ++l) quad += d[k] * h[static_cast<size_t>(k) * m + l] * d[l];
        }
        const double var = g - 2.0 * cross + quad;
        // The limit scales with the sizes of the terms, not their difference, since cancellation
        // leaves an error of that order. The comparison is false for NaN, so a NaN variance also
        // becomes missing, as does a negative one.
        out[e] = std::isgreater(var, kVarianceRounding *
                                         (std::fabs(g) + 2.0 * std::fabs(cross) + std::fabs(quad)))
                     ? var
                     : missing_value();
    }
    return out;
}

}  // namespace pelox::output
