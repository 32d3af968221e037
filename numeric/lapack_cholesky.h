// The Cholesky routines of LAPACK (Anderson et al. 1999), one wrapper a
// routine, each run under the convention of blas_calls.h.  Matrices are
// stored by columns (element (i, j) at i + j·ld); `part` names the
// triangle that holds the matrix and receives the factor.
//
// The factorization and the inverse from it take an optional `flagged`:
// without it a floating-point fault inside the routine traps as in the
// procedure's own code; with it the routine runs masked and *flagged
// receives the code of its first fault (0 for none), for a caller that
// judges the result and reports a failure itself.
#pragma once

#include <cstdint>

#include "numeric/blas_calls.h"

namespace pelox::numeric {

// A = L L' (lower) or U'U (upper) in place (DPOTRF): 0, or k > 0 when the
// leading minor of order k is not positive definite (A partly overwritten).
int cholesky_factor(Triangle part, int n, double* a, int lda, uint32_t* flagged = nullptr);

// A^-1 in place from its factor (DPOTRI): 0, or k > 0 when the factor's
// element (k-1, k-1) is zero.  The other triangle is not touched.
int cholesky_inverse(Triangle part, int n, double* a, int lda, uint32_t* flagged = nullptr);

// Solves A X = B for the nrhs columns of b from the factor of A (DPOTRS);
// 0, or a negative argument position.
int cholesky_solve(Triangle part, int n, int nrhs, const double* factor, int ldf, double* b,
                   int ldb);

// The inverse of a triangular matrix with a diagonal of its own (not unit)
// in place (DTRTRI): 0, or k > 0 when element (k-1, k-1) is zero.  The
// other triangle is not touched.
int triangular_inverse(Triangle part, int n, double* a, int lda);

}  // namespace pelox::numeric
