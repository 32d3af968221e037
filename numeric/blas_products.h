// Matrix products over the BLAS (levels 2 and 3) for the large symmetric
// matrices of the weighted least-squares methods: general and symmetric
// matrix products and packed symmetric matrix-vector products.  Every call
// runs under the trap guard of fp_guard.h, so a fault inside the BLAS stops
// the step as it would in the procedure's own code.  Matrices are stored by
// columns (element (i,j) at i + j·ld).
#pragma once

#include <cstdint>

namespace pelox {

// Whether a product takes a matrix as stored or its transpose.
enum class Transpose : int32_t { kNo = 0, kYes = 1 };
const char* transpose_name(Transpose t);

// C = op(A)·op(B): op(A) is m×k, op(B) is k×n, C is m×n and is
// overwritten.  Nothing for m, n < 1; C is cleared for k < 1.
void multiply_matrices(Transpose ta, Transpose tb, int m, int n, int k, const double* a, int lda,
                       const double* b, int ldb, double* c, int ldc);

// C = A·B for the symmetric A of order m, of which only the upper triangle
// (column j holding (0..j, j)) is read, and the m×n matrix B; C (m×n) is
// overwritten.  Nothing for m, n < 1.
void multiply_symmetric(int m, int n, const double* a, int lda, const double* b, int ldb, double* c,
                        int ldc);

// The upper triangle (column j holding rows 0..j) of C = A·A' for the n×k
// matrix A; C (n×n) is overwritten there, its strict lower triangle is not
// touched.  Nothing for n < 1; zeros for k < 1.
void rank_k_update(int n, int k, const double* a, int lda, double* c, int ldc);

// y = A·x for the row-packed symmetric A of order n (element (i,j), j ≤ i,
// at i(i+1)/2 + j); y is overwritten and must not overlap x.
void multiply_packed_symmetric(int64_t n, const double* a, const double* x, double* y);

}  // namespace pelox
