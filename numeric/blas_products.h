// Matrix products over the BLAS (levels 2 and 3), one wrapper a routine,
// each run under the convention of blas_calls.h; and the row-major product
// by a transpose that the information kernels form inline when small.
// Matrices are stored by columns (element (i, j) at i + j·ld).  An output
// taken with beta = 0 is cleared first: some BLAS builds still apply beta
// to what it held (0·NaN).
#pragma once

#include <cstdint>

#include "numeric/blas_calls.h"

namespace pelox::numeric {

// C = alpha·op(A)·op(B) + beta·C (DGEMM): op(A) is m×k, op(B) is k×n, C is
// m×n.  Nothing for m, n < 1; for k < 1 only C is scaled.
void matrix_product(Transpose ta, Transpose tb, int m, int n, int k, double alpha, const double* a,
                    int lda, const double* b, int ldb, double beta, double* c, int ldc);

// y = alpha·op(A)·x + beta·y for the m×n matrix A (DGEMV), unit strides.
// Nothing for m, n < 1.
void matrix_times_vector(Transpose t, int m, int n, double alpha, const double* a, int lda,
                         const double* x, double beta, double* y);

// C = A·B for the symmetric A of order m, of which only the upper triangle
// (column j holding (0..j, j)) is read, and the m×n matrix B (DSYMM, A on
// the left); C (m×n) is overwritten.  Nothing for m, n < 1.
void multiply_symmetric(int m, int n, const double* a, int lda, const double* b, int ldb, double* c,
                        int ldc);

// The `part` triangle of C = alpha·op(A)·op(A)' + beta·C (DSYRK): op(A) is
// n×k (A itself, or A' for the k×n matrix A); the other triangle of C is
// not touched.  Nothing for n < 1; for k < 1 only the triangle is scaled.
void symmetric_rank_k(Triangle part, Transpose t, int n, int k, double alpha, const double* a,
                      int lda, double beta, double* c, int ldc);

// y = A·x for the row-packed symmetric A of order n (element (i,j), j ≤ i,
// at i(i+1)/2 + j) (DSPMV); y is overwritten and must not overlap x.
void multiply_packed_symmetric(int64_t n, const double* a, const double* x, double* y);

// C = A B' for row-major A (m x k), B (n x k) and C (m x n): every element
// of C is the dot product of a row of A and a row of B.  DGEMM, or inline
// dot products for a small product; nothing for m or n < 1, zeros for
// k < 1.
void multiply_by_transpose(int m, int n, int k, const double* a, const double* b, double* c);

// The full n x n matrix of a symmetric one in row-packed lower storage
// (element (i, j), j <= i, at i(i+1)/2 + j), for the products; being
// symmetric, it reads the same by rows and by columns.
void unpack_symmetric(int n, const double* packed, double* full);

}  // namespace pelox::numeric
