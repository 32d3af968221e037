// Trap-guarded BLAS level-2 and level-3 products.
#include "numeric/blas_products.h"

#include <algorithm>
#include <cstddef>

#include "numeric/blas_library.h"
#include "numeric/row_dot_products.h"

namespace pelox::numeric {

namespace {

constexpr int kUnit = 1;

// Products of fewer multiplications than this are formed inline: the BLAS
// would first set up its work space (and map memory) for them.
constexpr double kInlineProductWork = 1 << 18;

void clear_matrix(int m, int n, double* c, int ldc) {
    for (int j = 0; j < n; ++j) {
        double* column = c + static_cast<int64_t>(j) * ldc;
        std::fill(column, column + m, 0.0);
    }
}

// The `part` triangle of the n×n matrix C, diagonal included.
void clear_triangle(Triangle part, int n, double* c, int ldc) {
    for (int j = 0; j < n; ++j) {
        double* column = c + static_cast<int64_t>(j) * ldc;
        if (part == Triangle::kUpper)
            std::fill(column, column + j + 1, 0.0);
        else
            std::fill(column + j, column + n, 0.0);
    }
}

// With nothing to add (k < 1), C = beta·C needs no routine for beta 0
// (cleared) or 1.
bool nothing_to_add(int k, double beta) { return k < 1 && (beta == 0.0 || beta == 1.0); }

}  // namespace

void matrix_product(Transpose ta, Transpose tb, int m, int n, int k, double alpha, const double* a,
                    int lda, const double* b, int ldb, double beta, double* c, int ldc) {
    if (m < 1 || n < 1) return;
    if (beta == 0.0) clear_matrix(m, n, c, ldc);
    if (nothing_to_add(k, beta)) return;
    // With k = 0 the leading dimensions still have to be at least 1.
    lda = std::max(lda, 1);
    ldb = std::max(ldb, 1);
    run_blas([&] {
        blas_routines().dgemm(blas_flag(ta), blas_flag(tb), &m, &n, &k, &alpha, a, &lda, b, &ldb,
                              &beta, c, &ldc, 1, 1);
    });
}

void matrix_times_vector(Transpose t, int m, int n, double alpha, const double* a, int lda,
                         const double* x, double beta, double* y) {
    if (m < 1 || n < 1) return;
    if (beta == 0.0) std::fill(y, y + (t == Transpose::kYes ? n : m), 0.0);
    run_blas([&] {
        blas_routines().dgemv(blas_flag(t), &m, &n, &alpha, a, &lda, x, &kUnit, &beta, y, &kUnit,
                              1);
    });
}

void multiply_symmetric(int m, int n, const double* a, int lda, const double* b, int ldb, double* c,
                        int ldc) {
    if (m < 1 || n < 1) return;
    clear_matrix(m, n, c, ldc);
    const double one = 1.0, zero = 0.0;
    run_blas([&] {
        blas_routines().dsymm("L", "U", &m, &n, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
    });
}

void symmetric_rank_k(Triangle part, Transpose t, int n, int k, double alpha, const double* a,
                      int lda, double beta, double* c, int ldc) {
    if (n < 1) return;
    if (beta == 0.0) clear_triangle(part, n, c, ldc);
    if (nothing_to_add(k, beta)) return;
    lda = std::max(lda, 1);
    run_blas([&] {
        blas_routines().dsyrk(blas_flag(part), blas_flag(t), &n, &k, &alpha, a, &lda, &beta, c,
                              &ldc, 1, 1);
    });
}

void multiply_packed_symmetric(int64_t n, const double* a, const double* x, double* y) {
    if (n < 1) return;
    std::fill(y, y + n, 0.0);
    // Row i of the row-packed lower triangle is column i of the column-packed
    // upper triangle, the BLAS's 'U' storage of the same matrix.
    const int order = static_cast<int>(n);
    const double one = 1.0, zero = 0.0;
    run_blas([&] { blas_routines().dspmv("U", &order, &one, a, x, &kUnit, &zero, y, &kUnit, 1); });
}

void multiply_by_transpose(int m, int n, int k, const double* a, const double* b, double* c) {
    if (m < 1 || n < 1) return;
    if (static_cast<double>(m) * n * k < kInlineProductWork) {
        row_dot_products(m, n, k, a, b, c);
        return;
    }
    // Row-major C (m x n) is the column-major C' = B A', with A and B read
    // as the column-major k x m and k x n matrices they are.
    matrix_product(Transpose::kYes, Transpose::kNo, n, m, k, 1.0, b, k, a, k, 0.0, c, n);
}

void unpack_symmetric(int n, const double* packed, double* full) {
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k)
            full[i + static_cast<std::ptrdiff_t>(j) * n] =
                full[j + static_cast<std::ptrdiff_t>(i) * n] = packed[k];
}

}  // namespace pelox::numeric
