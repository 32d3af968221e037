// Trap-guarded BLAS level-2 and level-3 products.
#include "numeric/blas_products.h"

#include <algorithm>

#include "numeric/blas_wrappers.h"
#include "numeric/fp_guard.h"

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc);
void dspmv_(const char* uplo, const int* n, const double* alpha, const double* ap, const double* x,
            const int* incx, const double* beta, double* y, const int* incy);
}

namespace pelox {

namespace {

const char* blas_flag(Transpose t) { return t == Transpose::kYes ? "T" : "N"; }

// C (m×n) cleared: the products are called with beta = 0, which some BLAS
// builds still apply to what C held (0·NaN).
void clear_matrix(int m, int n, double* c, int ldc) {
    for (int j = 0; j < n; ++j) {
        double* column = c + static_cast<int64_t>(j) * ldc;
        std::fill(column, column + m, 0.0);
    }
}

}  // namespace

const char* transpose_name(Transpose t) {
    switch (t) {
        case Transpose::kNo:
            return "as stored";
        case Transpose::kYes:
            return "transposed";
    }
    return "unknown";
}

void multiply_matrices(Transpose ta, Transpose tb, int m, int n, int k, const double* a, int lda,
                       const double* b, int ldb, double* c, int ldc) {
    if (m < 1 || n < 1) return;
    clear_matrix(m, n, c, ldc);
    if (k < 1) return;
    numeric_init();
    const double one = 1.0, zero = 0.0;
    run_trap_guarded([&] {
        dgemm_(blas_flag(ta), blas_flag(tb), &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
        return 0;
    });
}

void multiply_symmetric(int m, int n, const double* a, int lda, const double* b, int ldb, double* c,
                        int ldc) {
    if (m < 1 || n < 1) return;
    clear_matrix(m, n, c, ldc);
    numeric_init();
    const double one = 1.0, zero = 0.0;
    run_trap_guarded([&] {
        dsymm_("L", "U", &m, &n, &one, a, &lda, b, &ldb, &zero, c, &ldc);
        return 0;
    });
}

void rank_k_update(int n, int k, const double* a, int lda, double* c, int ldc) {
    if (n < 1) return;
    for (int j = 0; j < n; ++j) {
        double* column = c + static_cast<int64_t>(j) * ldc;
        std::fill(column, column + j + 1, 0.0);
    }
    if (k < 1) return;
    numeric_init();
    const double one = 1.0, zero = 0.0;
    run_trap_guarded([&] {
        dsyrk_("U", "N", &n, &k, &one, a, &lda, &zero, c, &ldc);
        return 0;
    });
}

void multiply_packed_symmetric(int64_t n, const double* a, const double* x, double* y) {
    if (n < 1) return;
    std::fill(y, y + n, 0.0);
    numeric_init();
    // Row i of the row-packed lower triangle is column i of the column-packed
    // upper triangle, the BLAS's 'U' storage of the same matrix.
    const int order = static_cast<int>(n), inc = 1;
    const double one = 1.0, zero = 0.0;
    run_trap_guarded([&] {
        dspmv_("U", &order, &one, a, x, &inc, &zero, y, &inc);
        return 0;
    });
}

}  // namespace pelox
