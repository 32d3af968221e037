// Least-squares unique variances of the indicators of one level whose
// loadings are known: the diagonal of S - Theta must equal the diagonal of
// its projection onto the space the loadings span, H (S - Theta) H with
// H = L (L'L)^-1 L'.  That is the linear system (I - H*H) theta = b,
// b(k) = S(k,k) - h(k)' S h(k), with * the elementwise product.
#include <cmath>

#include "core/memory_pools.h"
#include "core/missing.h"
#include "numeric/blas_vectors.h"
#include "numeric/bunch_kaufman.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "start/latent_levels.h"

namespace latent {

namespace {

// The loadings span the whole indicator space when H is this close to I.
constexpr double kSpanTolerance = 1.491668147e-154;
// Unique variances of indicators whose loadings span their whole space.
constexpr double kSpanningUniqueVariance = 0.1;

}  // namespace

int unique_variances_kernel(const double* moments, int32_t n, int32_t I, int32_t F,
                            const int32_t* indicator_numbers, const double* L, int32_t row_stride,
                            int32_t column_stride, const double* M, double* theta, double tolerance,
                            STARTRESULT* result) {
    using pelox::get_packed_index;
    using pelox::packed_size;
    const int64_t P = packed_size(I);
    const double request =
        static_cast<double>(I) * 32.0 + 2.0 * static_cast<double>(P) * 8.0 + 48.0;
    Pool pool(TASKMEM);
    double* info = nullptr;
    double* H = nullptr;
    double* A = nullptr;
    double* b = nullptr;
    double* v = nullptr;
    double* x = nullptr;
    int32_t* pivots = nullptr;
    int32_t* pos = nullptr;
    if (!memory_request_too_large(request)) {
        info = pool.doubles(pelox::kBkInfoSize);
        H = info ? pool.doubles(P) : nullptr;
        A = H ? pool.doubles(P) : nullptr;
        b = A ? pool.doubles(I) : nullptr;
        v = b ? pool.doubles(I > F ? I : F) : nullptr;
        x = v ? pool.doubles(I) : nullptr;
        pivots = x ? pool.ints(I) : nullptr;
        pos = pivots ? pool.ints(I) : nullptr;
    }
    if (pos == nullptr) {
        result->slot[START_NO_MEMORY] = 1;
        return kStartNoMemory;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t m = indicator_numbers[i];
        if (m > 0 && m <= I) pos[m - 1] = i;
    }
    auto l = [&](int32_t k, int32_t f) {
        return L[static_cast<int64_t>(k) * row_stride + static_cast<int64_t>(f) * column_stride];
    };

    // H = L M L'.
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
    double distance = 0.0;
    for (int32_t k = 0; k < I; ++k)
        for (int32_t j = 0; j <= k; ++j) {
            const double d = H[get_packed_index(k, j)] - (j == k ? 1.0 : 0.0);
            distance += d * d;
        }
    if (!std::isgreater(distance, kSpanTolerance)) {
        for (int32_t k = 0; k < I; ++k)
            if (is_missing(theta[k])) theta[k] = kSpanningUniqueVariance;
        return 0;
    }

    // Right-hand side and system matrix.
    auto s_ii = [&](int32_t a, int32_t c) { return moments[get_packed_index(pos[a], pos[c])]; };
    for (int32_t k = 0; k < I; ++k) {
        double q = 0.0;
        for (int32_t a = 0; a < I; ++a) {
            const double ha = H[get_packed_index(k, a)];
            q += ha * ha * s_ii(a, a);
            for (int32_t c = 0; c < a; ++c) q += 2.0 * ha * H[get_packed_index(k, c)] * s_ii(a, c);
        }
        b[k] = s_ii(k, k) - q;
        for (int32_t j = 0; j <= k; ++j) {
            const double h = H[get_packed_index(k, j)];
            A[get_packed_index(k, j)] = (j == k ? 1.0 : 0.0) - h * h;
        }
    }

    int32_t fixed = 0;
    for (int32_t k = 0; k < I; ++k)
        if (!is_missing(theta[k])) ++fixed;
    if (fixed == I) return 0;

    if (fixed == 0) {
        if (pelox::factor_bunch_kaufman_packed(I, tolerance, info, A, pivots) != 0) return 1;
        pelox::solve_bunch_kaufman_packed(I, 1, 1, A, b, pivots);
        for (int32_t k = 0; k < I; ++k) theta[k] = b[k];
        return 0;
    }

    // Some fixed: move them to the right side and solve the normal equations
    // of the free unknowns over all rows.
    auto a_full = [&](int32_t r, int32_t c) { return A[get_packed_index(r, c)]; };
    for (int32_t k = 0; k < I; ++k)
        for (int32_t j = 0; j < I; ++j)
            if (!is_missing(theta[j])) b[k] -= a_full(k, j) * theta[j];
    int32_t* free_index = pivots;  // reused: the free indicators in index order
    int32_t nf = 0;
    for (int32_t k = 0; k < I; ++k)
        if (is_missing(theta[k])) free_index[nf++] = k;
    // N overwrites H (the projection is no longer needed); r goes into x.
    double* N = H;
    for (int32_t a = 0; a < nf; ++a) {
        for (int32_t c = 0; c <= a; ++c) {
            double s = 0.0;
            for (int32_t k = 0; k < I; ++k)
                s += a_full(k, free_index[a]) * a_full(k, free_index[c]);
            N[get_packed_index(a, c)] = s;
        }
        double r = 0.0;
        for (int32_t k = 0; k < I; ++k) r += a_full(k, free_index[a]) * b[k];
        x[a] = r;
    }
    double logdet = 0.0;
    if (pelox::factor_cholesky_packed(nf, tolerance, &logdet, N) != 0) return 2;
    if (pelox::solve_lower_packed(nf, 1, N, x) != 0) return 3;
    for (int32_t a = 0; a < nf; ++a) theta[free_index[a]] = x[a];
    for (int32_t k = 0; k < I; ++k)
        if (std::isless(theta[k], 0.0)) theta[k] = 0.0;
    return 0;
}

}  // namespace latent

int estimate_unique_variances_ls(const double* moments, int32_t n, int32_t I, int32_t F,
                                 const int32_t* indicator_numbers, const double* L, const double* M,
                                 double* theta, double tolerance, STARTRESULT* result) {
    return latent::unique_variances_kernel(moments, n, I, F, indicator_numbers, L, 1, I, M, theta,
                                           tolerance, result);
}
