// Trap-guarded level-2 and level-3 BLAS and LAPACK Cholesky calls.
#include "numeric/blas_dense.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "numeric/blas_wrappers.h"
#include "numeric/fp_guard.h"

// The routines' Fortran interfaces; the trailing lengths are those of the
// character arguments (always one character here).
extern "C" {
// Runs dense products and Cholesky-based solves and inverses by passing column-major arrays to
// Fortran routines. Each call goes through guarded, which starts the BLAS before it enters the
// trap guard. The wrappers return early on empty dimensions, so the routines see orders of at
// least 1. invert_spd_lower chains several of these steps and depends on their order, since they
// reuse the same two buffers.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             size_t, size_t);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda,
             double* b, const int* ldb, int* info, size_t);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t, size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc, size_t,
            size_t);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, size_t);
}

namespace pelox {

namespace {

// Fortran takes its arguments by address, so the vector stride of 1 needs an object to point to.
constexpr int kUnit = 1;

template <class Call>
auto guarded(Call&& call) {
    numeric_init();
    return run_trap_guarded(call);
}

const char* transpose_flag(bool t) { return t ? "T" : "N"; }

// Lower triangle of C = alpha A'A + beta C, A k x n (DSYRK, transposed).
void gram_update_lower(int n, int k, double alpha, const double* a, int lda, double beta, double* c,
                       int ldc) {
    // With k below 1 there is still work to do unless beta is 1, because C has to be scaled.
    if (n < 1 || (k < 1 && beta == 1.0)) return;
    lda = std::max(lda, 1);
    guarded([&] {
        dsyrk_("L", "T", &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
        return 0;
    });
}

}  // namespace

// k steps through the packed lower rows while each value is written to both mirror positions. For
// n = 2, packed 4, 2, 3 becomes 4, 2, 2, 3. The output must not overlap the input.
void unpack_symmetric(int n, const double* packed, double* full) {
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k)
            full[i + static_cast<std::ptrdiff_t>(j) * n] =
                full[j + static_cast<std::ptrdiff_t>(i) * n] = packed[k];
}

// An empty matrix counts as factored and gives 0.
int cholesky_factor_lower(int n, double* a, int lda) {
    if (n < 1) return 0;
    return guarded([&] {
        int info = 0;
        dpotrf_("L", &n, a, &lda, &info, 1);
        return info;
    });
}

int triangular_inverse_lower(int n, double* a, int lda) {
    if (n < 1) return 0;
    return guarded([&] {
        int info = 0;
        dtrtri_("L", "N", &n, a, &lda, &info, 1, 1);
        return info;
    });
}

// l must already hold the factor that cholesky_factor_lower leaves, not the original matrix; b is
// overwritten with the solution.
void cholesky_solve_lower(int n, int nrhs, const double* l, int ldl, double* b, int ldb) {
    if (n < 1 || nrhs < 1) return;
    guarded([&] {
        int info = 0;
        dpotrs_("L", &n, &nrhs, l, &ldl, b, &ldb, &info, 1);
        return info;
    });
}

// Uses work twice: its first n elements hold the original diagonal until the pivots are judged,
// then the whole array takes the inverse factor. It must therefore not overlap a. On a false
// result log_det is 0.
bool invert_spd_lower(int n, double* a, double rel_tol, double* log_det, double* work) {
    *log_det = 0.0;
    if (n < 1) return true;
    const auto at = [n](int i, int j) { return i + static_cast<std::ptrdiff_t>(j) * n; };
    for (int i = 0; i < n; ++i) {
        const double d = a[at(i, i)];
        // isgreater is false for a NaN without raising the invalid flag, so NaN is rejected here
        // along with zero and negative values.
        if (!std::isgreater(d, 0.0) || !std::isfinite(d)) return false;
        // Saved now because the factorization overwrites the diagonal that the pivot test compares
        // against.
        work[i] = d;
    }
    if (cholesky_factor_lower(n, a, n) != 0) return false;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double l = a[at(i, i)];
        // For the matrix with diagonal 4, 2 and off-diagonal 2, L has diagonal 2, 1. The second
        // pivot keeps 1 of the original 2, a ratio of 0.5 to be compared with rel_tol. The log
        // determinant is 2 (ln 2 + ln 1) = ln 4.
        if (!std::isgreater(l * l, rel_tol * work[i])) return false;
        sum += std::log(l);
    }
    *log_det = 2.0 * sum;
    // A successful factorization leaves a positive diagonal, so the inversion meets no zero pivot.
    triangular_inverse_lower(n, a, n);
    // L^-1 with its strict upper triangle cleared, then the product.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) work[at(i, j)] = i >= j ? a[at(i, j)] : 0.0;
    // beta is 0, so the old contents of a do not enter the product. Only the lower triangle is
    // written, and the loop below mirrors it.
    gram_update_lower(n, n, 1.0, work, n, 0.0, a, n);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a[at(j, i)] = a[at(i, j)];
    return true;
}

void matrix_product(bool transpose_a, bool transpose_b, int m, int n, int k, double alpha,
                    const double* a, int lda, const double* b, int ldb, double beta, double* c,
                    int ldc) {
    // k is not tested here, since an empty inner dimension must still scale C by beta.
    if (m < 1 || n < 1) return;
    // With k = 0 the leading dimensions still have to be at least 1.
    lda = std::max(lda, 1);
    ldb = std::max(ldb, 1);
    guarded([&] {
        dgemm_(transpose_flag(transpose_a), transpose_flag(transpose_b), &m, &n, &k, &alpha, a,
               &lda, b, &ldb, &beta, c, &ldc, 1, 1);
        return 0;
    });
}

// x and y are contiguous. Without transposition x has n elements and y has m; with it the lengths
// swap.
void matrix_times_vector(bool transpose, int m, int n, double alpha, const double* a, int lda,
                         const double* x, double beta, double* y) {
    // When either dimension is empty y is left as it is, without scaling by beta.
    if (m < 1 || n < 1) return;
    guarded([&] {
        dgemv_(transpose_flag(transpose), &m, &n, &alpha, a, &lda, x, &kUnit, &beta, y, &kUnit, 1);
        return 0;
    });
}

}  // namespace pelox
