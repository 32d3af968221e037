// Least-squares unique variances of the indicators of one level whose
// loadings are known: the diagonal of S - Theta must equal the diagonal of
// its projection onto the space the loadings span, H (S - Theta) H with
// H = L (L'L)^-1 L'.  That is the linear system (I - H*H) theta = b,
// b(k) = S(k,k) - h(k)' S h(k), with * the elementwise product.  The fit is
// made in the metric of unit indicator variances (S, L and theta scaled by
// the indicators' standard deviations) and scaled back, so that it does not
// depend on the indicators' units.
#include <cmath>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "numeric/blas_vectors.h"
#include "numeric/bunch_kaufman.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"

using pelox::core::memory_request_too_large;
using pelox::core::TASKMEM;

namespace pelox::start {

namespace latent {

namespace {

// The loadings span the whole indicator space when H is this close to I.
constexpr double kSpanTolerance = 1.491668147e-154;
// Unique variances of indicators whose loadings span their whole space, as
// a share of each indicator's variance.
constexpr double kSpanningUniqueVariance = 0.1;

using pelox::get_packed_index;

// Work areas of the kernel in its task pool.
struct Work {
    double* info = nullptr;
    double* H = nullptr;        // the projection, packed order I; later the normal equations
    double* A = nullptr;        // I - H*H, packed order I
    double* b = nullptr;        // I
    double* v = nullptr;        // max(I, F)
    double* x = nullptr;        // I
    int32_t* pivots = nullptr;  // I; later the free indicators
    int32_t* pos = nullptr;     // matrix position of indicator k
    double* sd = nullptr;       // I: standard deviation of indicator k (1 when not positive)
    double* Ls = nullptr;       // I x F row-major: the loadings over sd
    double* Ms = nullptr;       // (Ls'Ls)^-1, packed order F
};

// Every area or none: false when memory is short.
bool allocate_work(Pool& pool, int32_t I, int32_t F, Work* w) {
    const int64_t P = pelox::packed_size(I);
    const double request = static_cast<double>(I) * 40.0 + 2.0 * static_cast<double>(P) * 8.0 +
                           8.0 * (static_cast<double>(I) * F + pelox::packed_size(F)) + 48.0;
    if (memory_request_too_large(request)) return false;
    w->info = pool.take<double>(pelox::numeric::kBkInfoSize);
    w->H = pool.take<double>(P);
    w->A = pool.take<double>(P);
    w->b = pool.take<double>(I);
    w->v = pool.take<double>(I > F ? I : F);
    w->x = pool.take<double>(I);
    w->pivots = pool.take<int32_t>(I);
    w->pos = pool.take<int32_t>(I);
    w->sd = pool.take<double>(I);
    w->Ls = pool.take<double>(static_cast<int64_t>(I) * F);
    w->Ms = pool.take<double>(pelox::packed_size(F));
    return w->Ms != nullptr;
}

// H = L M L' (packed order I), v of F doubles as work; the loading of
// indicator k on factor f at L[k * row_stride + f * column_stride].
void projection(int32_t I, int32_t F, const double* L, int32_t row_stride, int32_t column_stride,
                const double* M, double* v, double* H) {
    auto l = [&](int32_t k, int32_t f) {
        return L[static_cast<int64_t>(k) * row_stride + static_cast<int64_t>(f) * column_stride];
    };
    for (int32_t k = 0; k < I; ++k) {
        for (int32_t g = 0; g < F; ++g) {
            double s = 0.0;
            for (int32_t h = 0; h < F; ++h) s += M[get_packed_index(g, h)] * l(k, h);
            v[g] = s;
        }
        for (int32_t j = 0; j <= k; ++j) {
            double s = 0.0;
            for (int32_t g = 0; g < F; ++g) s += l(j, g) * v[g];
            H[get_packed_index(k, j)] = s;
        }
    }
}

// Whether H is the identity to within kSpanTolerance (squared distance).
bool spans_every_indicator(const double* H, int32_t I) {
    double distance = 0.0;
    for (int32_t k = 0; k < I; ++k)
        for (int32_t j = 0; j <= k; ++j) {
            const double d = H[get_packed_index(k, j)] - (j == k ? 1.0 : 0.0);
            distance += d * d;
        }
    return !std::isgreater(distance, kSpanTolerance);
}

// The system (I - H*H) theta = b with b(k) = S(k,k) - h(k)' S h(k), S the
// indicators' correlation-scaled moments.
void unique_variance_system(const double* moments, int32_t I, const Work& w) {
    auto s_ii = [&](int32_t a, int32_t c) {
        return moments[get_packed_index(w.pos[a], w.pos[c])] / (w.sd[a] * w.sd[c]);
    };
    for (int32_t k = 0; k < I; ++k) {
        double q = 0.0;
        for (int32_t a = 0; a < I; ++a) {
            const double ha = w.H[get_packed_index(k, a)];
            q += ha * ha * s_ii(a, a);
            for (int32_t c = 0; c < a; ++c)
                q += 2.0 * ha * w.H[get_packed_index(k, c)] * s_ii(a, c);
        }
        w.b[k] = s_ii(k, k) - q;
        for (int32_t j = 0; j <= k; ++j) {
            const double h = w.H[get_packed_index(k, j)];
            w.A[get_packed_index(k, j)] = (j == k ? 1.0 : 0.0) - h * h;
        }
    }
}

// Some unique variances fixed: they move to the right side, and the
// normal equations of the free ones over all rows are solved; negative
// results become 0.
UniqueVarianceOutcome solve_with_fixed(int32_t I, double* theta, double tolerance, const Work& w) {
    auto a_full = [&](int32_t r, int32_t c) { return w.A[get_packed_index(r, c)]; };
    for (int32_t k = 0; k < I; ++k)
        for (int32_t j = 0; j < I; ++j)
            if (!is_missing(theta[j])) w.b[k] -= a_full(k, j) * theta[j];
    int32_t* free_index = w.pivots;  // reused: the free indicators in index order
    int32_t nf = 0;
    for (int32_t k = 0; k < I; ++k)
        if (is_missing(theta[k])) free_index[nf++] = k;
    // N overwrites H (the projection is no longer needed); r goes into x.
    double* N = w.H;
    for (int32_t a = 0; a < nf; ++a) {
        for (int32_t c = 0; c <= a; ++c) {
            double s = 0.0;
            for (int32_t k = 0; k < I; ++k)
                s += a_full(k, free_index[a]) * a_full(k, free_index[c]);
            N[get_packed_index(a, c)] = s;
        }
        double r = 0.0;
        for (int32_t k = 0; k < I; ++k) r += a_full(k, free_index[a]) * w.b[k];
        w.x[a] = r;
    }
    // The system is in the standardized metric already: its size is
    // meaningful, and a system near zero is singular.
    double logdet = 0.0;
    if (pelox::numeric::factor_cholesky_packed(nf, tolerance, &logdet, N) != 0)
        return UniqueVarianceOutcome::kCholeskyFailed;
    if (pelox::numeric::solve_lower_packed(nf, 1, N, w.x) != 0)
        return UniqueVarianceOutcome::kSolveFailed;
    for (int32_t a = 0; a < nf; ++a) theta[free_index[a]] = w.x[a];
    for (int32_t k = 0; k < I; ++k)
        if (std::isless(theta[k], 0.0)) theta[k] = 0.0;
    return UniqueVarianceOutcome::kDone;
}

// The indicators' standard deviations, the loadings over them and the
// inverse of their cross products; the fixed unique variances over the
// variances.  False when the scaled loadings' cross products are singular.
bool standardize(const double* moments, int32_t I, int32_t F, const double* L, int32_t row_stride,
                 int32_t column_stride, double tolerance, double* theta, const Work& w) {
    for (int32_t k = 0; k < I; ++k) {
        const double v = moments[get_packed_index(w.pos[k], w.pos[k])];
        w.sd[k] = !is_missing(v) && std::isgreater(v, 0.0) ? std::sqrt(v) : 1.0;
        for (int32_t f = 0; f < F; ++f)
            w.Ls[static_cast<int64_t>(k) * F + f] =
                L[static_cast<int64_t>(k) * row_stride + static_cast<int64_t>(f) * column_stride] /
                w.sd[k];
        if (!is_missing(theta[k])) theta[k] /= w.sd[k] * w.sd[k];
    }
    return invert_loading_cross_products(I, F, w.Ls, w.Ms, tolerance);
}

// The fit in the standardized metric: theta on entry holds the fixed
// values (scaled) and missing for the free ones.
UniqueVarianceOutcome standardized_unique_variances(const double* moments, int32_t I, int32_t F,
                                                    double* theta, double tolerance,
                                                    const Work& w) {
    projection(I, F, w.Ls, F, 1, w.Ms, w.v, w.H);
    // As many factors as indicators with invertible cross products span
    // the whole space, whatever rounding leaves in H.
    if (F >= I || spans_every_indicator(w.H, I)) {
        for (int32_t k = 0; k < I; ++k)
            if (is_missing(theta[k])) theta[k] = kSpanningUniqueVariance;
        return UniqueVarianceOutcome::kDone;
    }
    unique_variance_system(moments, I, w);
    int32_t fixed = 0;
    for (int32_t k = 0; k < I; ++k)
        if (!is_missing(theta[k])) ++fixed;
    if (fixed == I) return UniqueVarianceOutcome::kDone;
    if (fixed > 0) return solve_with_fixed(I, theta, tolerance, w);
    if (pelox::numeric::factor_bunch_kaufman_packed(I, tolerance, w.info, w.A, w.pivots) != 0)
        return UniqueVarianceOutcome::kIndefiniteFailed;
    pelox::numeric::solve_bunch_kaufman_packed(I, 1, 1, w.A, w.b, w.pivots);
    for (int32_t k = 0; k < I; ++k) theta[k] = w.b[k];
    return UniqueVarianceOutcome::kDone;
}

}  // namespace

UniqueVarianceOutcome unique_variances_kernel(const double* moments, int32_t n, int32_t I,
                                              int32_t F, const int32_t* indicator_numbers,
                                              const double* L, int32_t row_stride,
                                              int32_t column_stride, double* theta,
                                              double tolerance, STARTRESULT* result) {
    Pool pool(TASKMEM);
    Work w;
    if (!allocate_work(pool, I, F, &w)) {
        result->slot[START_NO_MEMORY] = 1;
        return UniqueVarianceOutcome::kNoMemory;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t m = indicator_numbers[i];
        if (m > 0 && m <= I) w.pos[m - 1] = i;
    }
    const UniqueVarianceOutcome outcome =
        standardize(moments, I, F, L, row_stride, column_stride, tolerance, theta, w)
            ? standardized_unique_variances(moments, I, F, theta, tolerance, w)
            : UniqueVarianceOutcome::kCholeskyFailed;
    for (int32_t k = 0; k < I; ++k)
        if (!is_missing(theta[k])) theta[k] *= w.sd[k] * w.sd[k];
    return outcome;
}

}  // namespace latent

const char* unique_variance_outcome_name(UniqueVarianceOutcome outcome) {
    switch (outcome) {
        case UniqueVarianceOutcome::kDone:
            return "done";
        case UniqueVarianceOutcome::kIndefiniteFailed:
            return "indefinite factorization failed";
        case UniqueVarianceOutcome::kCholeskyFailed:
            return "Cholesky factorization failed";
        case UniqueVarianceOutcome::kSolveFailed:
            return "solve failed";
        case UniqueVarianceOutcome::kNoMemory:
            return "out of memory";
    }
    return "unknown";
}

UniqueVarianceOutcome estimate_unique_variances_ls(const double* moments, int32_t n, int32_t I,
                                                   int32_t F, const int32_t* indicator_numbers,
                                                   const double* L, double* theta, double tolerance,
                                                   STARTRESULT* result) {
    return latent::unique_variances_kernel(moments, n, I, F, indicator_numbers, L, 1, I, theta,
                                           tolerance, result);
}

}  // namespace pelox::start
