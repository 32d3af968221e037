// Loadings of one level of the primary latent-variable method when free
// loadings share parameters: the instrumental-variable moment equations of
// every non-reference indicator form one least-squares system whose
// unknowns are the distinct loading parameters, so that loadings of one
// parameter receive one estimate.
#include <algorithm>
#include <cmath>

#include "core/memory_pools.h"
#include "core/missing.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"

int estimate_loadings_pooled(const RAMFORM* form, int32_t n, int32_t k, int32_t m, int32_t D,
                             const int32_t* indicators, const int32_t* factors,
                             const double* moments, const int32_t* positions, double* L, double* M,
                             double tolerance, STARTRESULT* result) {
    using pelox::get_packed_index;
    using pelox::packed_size;
    const int64_t e = static_cast<int64_t>(k - m) * (k - m - 1);  // most equations possible
    if (e < D || D == 0) return -1;
    const double request = 8.0 * (static_cast<double>(D) * e + std::max<double>(k, e)) + 16.0 * n +
                           48.0 + 4.0 * k * m + 8.0 * D + 8.0 * std::max(D, m);
    latent::Pool pool(TASKMEM);
    const int64_t km = static_cast<int64_t>(k) * m;
    double *X = nullptr, *y = nullptr, *N = nullptr, *h = nullptr, *R = nullptr, *bvec = nullptr;
    int32_t *P = nullptr, *zeros = nullptr, *frees = nullptr, *refnum = nullptr, *refof = nullptr,
            *z = nullptr, *ipos = nullptr;
    if (!memory_request_too_large(request)) {
        X = pool.doubles(static_cast<int64_t>(D) * e);
        y = X ? pool.doubles(std::max<int64_t>(k, e)) : nullptr;
        N = y ? pool.doubles(packed_size(D)) : nullptr;
        h = N ? pool.doubles(D) : nullptr;
        R = h ? pool.doubles(static_cast<int64_t>(m) * m) : nullptr;
        bvec = R ? pool.doubles(m) : nullptr;
        P = bvec ? pool.ints(km) : nullptr;
        zeros = P ? pool.ints(k) : nullptr;
        frees = zeros ? pool.ints(k) : nullptr;
        refnum = frees ? pool.ints(k) : nullptr;
        refof = refnum ? pool.ints(m) : nullptr;
        z = refof ? pool.ints(m) : nullptr;
        ipos = z ? pool.ints(k) : nullptr;
    }
    if (ipos == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    for (int32_t i = 0; i < n; ++i)
        if (indicators[i] > 0 && indicators[i] <= k) ipos[indicators[i] - 1] = i;
    auto S = [&](int32_t a, int32_t b) { return moments[get_packed_index(ipos[a], ipos[b])]; };
    auto cell = [&](int32_t i, int32_t f) { return static_cast<int64_t>(i) * m + f; };

    latent::loading_parameter_pattern(*form, positions, k, m, indicators, factors, P);
    const int rc = latent::choose_reference_indicators(k, m, L, zeros, frees, refnum, refof, z);
    if (rc != 0) return rc;
    for (int32_t r = 0; r < m; ++r) {
        const int32_t i = refof[r];
        for (int32_t f = 0; f < m; ++f) {
            if (is_missing(L[cell(i, f)])) {
                L[cell(i, f)] = 1.0;
                P[cell(i, f)] = 0;
            }
        }
    }

    // The distinct parameters left, numbered 1, 2, ... in row order.
    int32_t Dp = 0;
    for (int64_t x = 0; x < km; ++x) {
        if (P[x] <= 0) continue;
        const int32_t id = P[x];
        ++Dp;
        for (int64_t w = x; w < km; ++w)
            if (P[w] == id) P[w] = -Dp;
    }
    for (int64_t x = 0; x < km; ++x) P[x] = -P[x];  // numbers positive again, others 0
    int64_t E = 0;
    for (int32_t t = 0; t < k; ++t)
        if (refnum[t] == 0 && frees[t] > 0) E += k - m - 1;
    if (E < Dp || Dp == 0) return -1;
    for (int32_t r = 0; r < m; ++r)
        for (int32_t f = 0; f < m; ++f) R[cell(r, f)] = L[cell(refof[r], f)];

    // One equation per indicator and instrument: S[t, j] = sum over the
    // references z of the coefficient of z times S[z, j].
    int64_t row = 0;
    for (int32_t t = 0; t < k; ++t) {
        if (refnum[t] != 0 || frees[t] <= 0) continue;
        for (int32_t j = 0; j < k; ++j) {
            if (j == t || refnum[j] != 0) continue;
            double target = S(t, j);
            for (int32_t zi = 0; zi < k; ++zi) {
                const int32_t r = refnum[zi];
                if (r == 0) continue;
                const double s = S(zi, j);
                const int32_t q = P[cell(t, r - 1)];
                if (q > 0) X[row * Dp + (q - 1)] = s;
                const double w = L[cell(t, r - 1)];
                if (!is_missing(w)) target -= w * s;
            }
            y[row] = target;
            ++row;
        }
    }
    for (int32_t a = 0; a < Dp; ++a) {
        for (int32_t b = 0; b <= a; ++b)
            N[get_packed_index(a, b)] =
                pelox::compute_dot_strided(X + a, Dp, X + b, Dp, static_cast<int>(E));
        h[a] = pelox::compute_dot_strided(X + a, Dp, y, 1, static_cast<int>(E));
    }
    double logdet = 0.0;
    if (pelox::factor_cholesky_packed(Dp, tolerance, &logdet, N) != 0) return -3;
    if (pelox::solve_lower_packed(Dp, 1, N, h) != 0) return -4;

    for (int32_t t = 0; t < k; ++t) {
        if (refnum[t] != 0 || frees[t] <= 0) continue;
        for (int32_t r = 0; r < m; ++r) {
            const int32_t q = P[cell(t, r)];
            bvec[r] = q > 0 ? h[q - 1] : L[cell(t, r)];
        }
        for (int32_t col = 0; col < m; ++col) {
            double s = 0.0;
            for (int32_t r = 0; r < m; ++r) s += bvec[r] * R[cell(r, col)];
            L[cell(t, col)] = s;
        }
    }
    return latent::invert_loading_cross_products(k, m, L, M, tolerance) ? 0 : 99;
}
