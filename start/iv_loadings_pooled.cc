// Loadings of one level of the primary latent-variable method when free
// loadings share parameters: the instrumental-variable moment equations of
// every non-reference indicator form one least-squares system whose
// unknowns are the distinct loading parameters, so that loadings of one
// parameter receive one estimate.
#include <algorithm>
#include <cmath>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;

namespace pelox::start {

namespace {

using pelox::get_packed_index;

// Work areas of the pooled system: E equations in D unknowns.
struct PooledWork {
    double* X = nullptr;  // E x D row-major
    double* y = nullptr;  // the right sides (at least k)
    double* N = nullptr;  // normal equations (packed order D)
    double* h = nullptr;  // X'y, then the solution
    double* R = nullptr;  // m x m: the references' loadings
    double* b = nullptr;  // m: one indicator's coefficients on the references
};

// The work areas and the reference arrays, in the order of the pool's
// blocks; false when memory is short.
bool allocate_work(latent::Pool& pool, int32_t n, int32_t k, int32_t m, int32_t D, int64_t e,
                   PooledWork* w, latent::LevelReferences* refs) {
    const double request = 8.0 * (static_cast<double>(D) * e + std::max<double>(k, e)) + 16.0 * n +
                           48.0 + 4.0 * k * m + 8.0 * D + 8.0 * std::max(D, m);
    if (memory_request_too_large(request)) return false;
    w->X = pool.take<double>(static_cast<int64_t>(D) * e);
    w->y = pool.take<double>(std::max<int64_t>(k, e));
    w->N = pool.take<double>(pelox::packed_size(D));
    w->h = pool.take<double>(D);
    w->R = pool.take<double>(static_cast<int64_t>(m) * m);
    w->b = pool.take<double>(m);
    if (w->b == nullptr || !latent::allocate_level_references(pool, k, m, refs)) return false;
    refs->position = pool.take<int32_t>(k);
    return refs->position != nullptr;
}

// The distinct parameters of the free loadings left, numbered 1, 2, ... in
// row order in the pattern (k x m cells), which keeps 0 elsewhere; returns
// their count.
int32_t number_free_parameters(int64_t km, int32_t* P) {
    int32_t Dp = 0;
    for (int64_t x = 0; x < km; ++x) {
        if (P[x] <= 0) continue;
        const int32_t id = P[x];
        ++Dp;
        for (int64_t w = x; w < km; ++w)
            if (P[w] == id) P[w] = -Dp;
    }
    for (int64_t x = 0; x < km; ++x) P[x] = -P[x];  // numbers positive again, others 0
    return Dp;
}

// Whether indicator t has loadings to estimate: no reference, a free one.
bool estimated(const latent::LevelReferences& refs, int32_t t) {
    return refs.reference_number[t] == 0 && refs.free_count[t] > 0;
}

// One equation per estimated indicator t and instrument j: S[t, j] = sum
// over the references z of the coefficient of z times S[z, j], with the
// fixed coefficients moved to the right; rows of X over Dp unknowns.  Each
// equation is divided by sd(t) sd(j), its units, so that the fit does not
// depend on the indicators' units.
void stack_equations(const double* moments, const latent::LevelReferences& refs, int32_t k,
                     int32_t m, int32_t Dp, const double* L, const PooledWork& w) {
    auto S = [&](int32_t a, int32_t b) {
        return moments[get_packed_index(refs.position[a], refs.position[b])];
    };
    auto cell = [&](int32_t i, int32_t f) { return static_cast<int64_t>(i) * m + f; };
    int64_t row = 0;
    for (int32_t t = 0; t < k; ++t) {
        if (!estimated(refs, t)) continue;
        for (int32_t j = 0; j < k; ++j) {
            if (j == t || refs.reference_number[j] != 0) continue;
            double target = S(t, j);
            for (int32_t zi = 0; zi < k; ++zi) {
                const int32_t r = refs.reference_number[zi];
                if (r == 0) continue;
                const double s = S(zi, j);
                const int32_t q = refs.pattern[cell(t, r - 1)];
                if (q > 0) w.X[row * Dp + (q - 1)] = s;
                const double l = L[cell(t, r - 1)];
                if (!is_missing(l)) target -= l * s;
            }
            w.y[row] = target;
            const double units =
                startwork::ratio_unit(S(t, t), 1.0) * startwork::ratio_unit(S(j, j), 1.0);
            for (int32_t q = 0; q < Dp; ++q) w.X[row * Dp + q] /= units;
            w.y[row] /= units;
            ++row;
        }
    }
}

}  // namespace

LoadingOutcome estimate_loadings_pooled(const RAMFORM* form, int32_t n, int32_t k, int32_t m,
                                        int32_t D, const int32_t* indicators,
                                        const int32_t* factors, const double* moments,
                                        const int32_t* positions, double* L, double* M,
                                        double tolerance, STARTRESULT* result) {
    const int64_t e = static_cast<int64_t>(k - m) * (k - m - 1);  // most equations possible
    if (e < D || D == 0) return LoadingOutcome::kTooFewIndicators;
    latent::Pool pool(TASKMEM);
    PooledWork w;
    latent::LevelReferences refs;
    if (!allocate_work(pool, n, k, m, D, e, &w, &refs)) {
        result->slot[START_NO_MEMORY] = 1;
        return LoadingOutcome::kNoMemory;
    }
    const int64_t km = static_cast<int64_t>(k) * m;
    auto cell = [&](int32_t i, int32_t f) { return static_cast<int64_t>(i) * m + f; };
    const LoadingOutcome chosen =
        latent::choose_level_references(*form, positions, n, k, m, indicators, factors, L, refs);
    if (chosen != LoadingOutcome::kDone) return chosen;
    latent::fix_reference_scales(m, refs, L, true, w.R);
    const int32_t Dp = number_free_parameters(km, refs.pattern);
    int64_t E = 0;
    for (int32_t t = 0; t < k; ++t)
        if (estimated(refs, t)) E += k - m - 1;
    if (E < Dp || Dp == 0) return LoadingOutcome::kTooFewIndicators;

    stack_equations(moments, refs, k, m, Dp, L, w);
    for (int32_t a = 0; a < Dp; ++a) {
        for (int32_t b = 0; b <= a; ++b)
            w.N[get_packed_index(a, b)] =
                pelox::numeric::compute_dot_strided(w.X + a, Dp, w.X + b, Dp, static_cast<int>(E));
        w.h[a] = pelox::numeric::compute_dot_strided(w.X + a, Dp, w.y, 1, static_cast<int>(E));
    }
    const startwork::SpdSolve solved = startwork::solve_spd_equilibrated(Dp, tolerance, w.N, w.h);
    if (solved == startwork::SpdSolve::kNotPositiveDefinite)
        return LoadingOutcome::kNotPositiveDefinite;
    if (solved == startwork::SpdSolve::kSolveFailed) return LoadingOutcome::kSolveFailed;

    // The loadings of each estimated indicator: its coefficients on the
    // references times the references' loadings.
    for (int32_t t = 0; t < k; ++t) {
        if (!estimated(refs, t)) continue;
        for (int32_t r = 0; r < m; ++r) {
            const int32_t q = refs.pattern[cell(t, r)];
            w.b[r] = q > 0 ? w.h[q - 1] : L[cell(t, r)];
        }
        for (int32_t col = 0; col < m; ++col) {
            double s = 0.0;
            for (int32_t r = 0; r < m; ++r) s += w.b[r] * w.R[cell(r, col)];
            L[cell(t, col)] = s;
        }
    }
    return latent::invert_loading_cross_products(k, m, L, M, tolerance)
               ? LoadingOutcome::kDone
               : LoadingOutcome::kSingularCrossProducts;
}

}  // namespace pelox::start
