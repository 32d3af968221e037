// Factor covariances of one level by the method of moments, and, for the
// fallback latent-variable method, the level's unique variances, factor
// covariances and the rescaling of each factor to a fixed variance or to
// the model's fixed loadings.
#include <cmath>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"

using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;

namespace pelox::start {

namespace latent {

using pelox::get_packed_index;

using pelox::packed_size;

void set_identity_packed(double* phi, int32_t m) {
    for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b <= a; ++b) phi[get_packed_index(a, b)] = a == b ? 1.0 : 0.0;
}

namespace {

// The indicators' matrix positions and the weights 1 / var of the
// indicators' standard-deviation metric; false when a moment among the
// indicators is missing.
bool indicator_weights(const double* moments, int32_t n, int32_t k, const int32_t* indicators,
                       int32_t* pos, double* weight) {
    for (int32_t i = 0; i < n; ++i)
        if (indicators[i] > 0 && indicators[i] <= k) pos[indicators[i] - 1] = i;
    for (int32_t i = 0; i < k; ++i)
        for (int32_t j = 0; j <= i; ++j)
            if (is_missing(moments[get_packed_index(pos[i], pos[j])])) return false;
    for (int32_t i = 0; i < k; ++i) {
        const double v = moments[get_packed_index(pos[i], pos[i])];
        weight[i] = std::isgreater(v, 0.0) ? 1.0 / v : 1.0;
    }
    return true;
}

}  // namespace

void factor_covariances_by_moments(const double* moments, int32_t n, int32_t k, int32_t m,
                                   const int32_t* indicators, const double* L, int32_t row_stride,
                                   int32_t column_stride, const double* theta, double tolerance,
                                   double* phi, STARTRESULT* result) {
    const int64_t pm = packed_size(m);
    Pool pool(TASKMEM);
    int32_t* pos = nullptr;
    double *T = nullptr, *U = nullptr, *col = nullptr, *M = nullptr, *weight = nullptr;
    if (!memory_request_too_large(8.0 * (3.0 * static_cast<double>(pm) + 2.0 * k) + 4.0 * k +
                                  8.0 * m * m)) {
        pos = pool.take<int32_t>(k);
        T = pool.take<double>(pm);
        U = pool.take<double>(static_cast<int64_t>(m) * m);
        col = pool.take<double>(k);
        M = pool.take<double>(pm);
        weight = pool.take<double>(k);
    }
    if (weight == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        set_identity_packed(phi, m);
        return;
    }
    if (!indicator_weights(moments, n, k, indicators, pos, weight)) {
        set_identity_packed(phi, m);
        return;
    }
    auto l = [&](int32_t i, int32_t f) {
        return L[static_cast<int64_t>(i) * row_stride + static_cast<int64_t>(f) * column_stride];
    };
    // M = (L'WL)^-1 and T = L'W(S - Theta)WL, one column of W(S - Theta)WL
    // at a time.
    for (int32_t g = 0; g < m; ++g)
        for (int32_t h = 0; h <= g; ++h) {
            double s = 0.0;
            for (int32_t i = 0; i < k; ++i) s += l(i, g) * weight[i] * l(i, h);
            M[get_packed_index(g, h)] = s;
        }
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(m, tolerance, det, M) != 0) {
        set_identity_packed(phi, m);
        return;
    }
    for (int32_t g = 0; g < m; ++g) {
        for (int32_t i = 0; i < k; ++i) {
            double s = 0.0;
            for (int32_t j = 0; j < k; ++j)
                s += (moments[get_packed_index(pos[i], pos[j])] - (i == j ? theta[i] : 0.0)) *
                     weight[j] * l(j, g);
            col[i] = weight[i] * s;
        }
        for (int32_t h = 0; h <= g; ++h) {
            double s = 0.0;
            for (int32_t i = 0; i < k; ++i) s += l(i, h) * col[i];
            T[get_packed_index(g, h)] = s;
        }
    }
    // U = M T, Phi = U M.
    for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b < m; ++b) {
            double s = 0.0;
            for (int32_t c = 0; c < m; ++c)
                s += M[get_packed_index(a, c)] * T[get_packed_index(c, b)];
            U[static_cast<int64_t>(a) * m + b] = s;
        }
    for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b <= a; ++b) {
            double s = 0.0;
            for (int32_t c = 0; c < m; ++c)
                s += U[static_cast<int64_t>(a) * m + c] * M[get_packed_index(c, b)];
            phi[get_packed_index(a, b)] = s;
        }
    // A factor without a positive variance: uncorrelated, with the repair
    // share of the variance its loadings give it at unit indicator
    // variances, k / sum_i w_i l_i^2 (1 at unit variances and loadings).
    for (int32_t f = 0; f < m; ++f) {
        if (std::isgreater(phi[get_packed_index(f, f)], 0.0)) continue;
        double s = 0.0;
        for (int32_t i = 0; i < k; ++i) s += weight[i] * l(i, f) * l(i, f);
        for (int32_t g = 0; g < m; ++g) phi[get_packed_index(f, g)] = 0.0;
        phi[get_packed_index(f, f)] =
            kRepairedFactorVariance * (std::isgreater(s, 0.0) ? k / s : 1.0);
    }
}

namespace {

// Column f of Lambda (I x F, factor by factor) times g; row and column f of
// Phi divided by g (its diagonal by g^2), so that Lambda Phi Lambda' stays.
void rescale_column(double* lambda, int32_t I, int32_t F, double* phi, int32_t f, double g) {
    for (int32_t k = 0; k < I; ++k) lambda[static_cast<int64_t>(f) * I + k] *= g;
    for (int32_t h = 0; h < F; ++h)
        if (h != f) phi[get_packed_index(f, h)] /= g;
    phi[get_packed_index(f, f)] /= g * g;
}

// Rescaling: each factor to its fixed variance, else to its fixed
// loadings (the geometric mean of their ratios to the estimates).
void rescale_level(const RAMFORM& form, const int32_t* positions, int32_t I, int32_t F,
                   const int32_t* indicators, const int32_t* factors, double* lambda, double* phi) {
    for (int32_t f = 0; f < F; ++f) {
        bool done = false;
        const SPARSEBLOCK& pii = form.pii;
        for (int32_t x = 0; x < pii.fixed_count; ++x) {
            const FIXEDENTRY& fe = pii.fixed_entries[x];
            if (fe.row != fe.column) continue;
            int32_t a, b;
            covariance_positions(form, RAM_PII, fe.row, fe.column, positions, &a, &b);
            if (factors[a] != f + 1) continue;
            const double v = fe.value, pff = phi[get_packed_index(f, f)];
            // The estimate and the fixed value are both in the factor's
            // units: the guard is on their ratio.
            if (!is_missing(v) && v != pff && std::isgreater(v, 0.0) &&
                !std::isless(pff, v * kTinyRatio) && !std::isless(v, pff * kTinyRatio)) {
                rescale_column(lambda, I, F, phi, f, std::sqrt(pff / v));
                done = true;
            }
            break;
        }
        if (done) continue;
        double product = 1.0;
        int32_t count = 0;
        for_each_path_entry(form, positions, [&](const PathEntry& pe) {
            if (pe.free || factors[pe.source] != f + 1) return;
            const int32_t k = indicators[pe.target];
            if (k <= 0 || k > I || is_missing(pe.value)) return;
            const double l = lambda[static_cast<int64_t>(f) * I + (k - 1)];
            if (!std::isgreater(std::fabs(l), kTinyProduct)) return;
            product *= pe.value / l;
            ++count;
        });
        if (count > 0 && std::isgreater(std::fabs(product), kTinyProduct)) {
            const double g = std::pow(std::fabs(product), 1.0 / count);
            rescale_column(lambda, I, F, phi, f, std::isless(product, 0.0) ? -g : g);
        }
    }
}

}  // namespace

int estimate_level_covariances(const RAMFORM& form, const double* moments, const int32_t* positions,
                               int32_t n, int32_t I, int32_t F, const int32_t* indicators,
                               const int32_t* factors, double* lambda, double* phi,
                               double tolerance, STARTRESULT* result) {
    Pool pool(TASKMEM);
    const int64_t pf = packed_size(F);
    double* M = pool.take<double>(pf);
    double* theta = pool.take<double>(I);
    if (theta == nullptr) {
        // Without room for the cross-product inverse the level cannot go on.
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    // M = (Lambda' Lambda)^-1.
    for (int32_t g = 0; g < F; ++g)
        for (int32_t h = 0; h <= g; ++h)
            M[get_packed_index(g, h)] =
                pelox::numeric::compute_dot_strided(lambda + static_cast<int64_t>(g) * I, 1,
                                                    lambda + static_cast<int64_t>(h) * I, 1, I);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(F, tolerance, det, M) != 0) return -5;

    const int32_t free_count = unique_variance_pattern(form, positions, indicators, I, theta);
    if (free_count > 0 &&
        estimate_unique_variances_ls(moments, n, I, F, indicators, lambda, theta, tolerance,
                                     result) != UniqueVarianceOutcome::kDone)
        for (int32_t k = 0; k < I; ++k) theta[k] = 0.0;
    bound_unique_variances(form, I, theta);
    factor_covariances_by_moments(moments, n, I, F, indicators, lambda, 1, I, theta, tolerance, phi,
                                  result);
    rescale_level(form, positions, I, F, indicators, factors, lambda, phi);
    return 0;
}

}  // namespace latent

}  // namespace pelox::start
