// Dense products of the BLAS and the Cholesky routines of LAPACK on
// column-major matrices (element (i, j) at i + j * ld), each call under the
// trap guard of fp_guard.h with the BLAS single-threaded, so that the
// results do not depend on the number of threads.  The factors are lower
// triangular.
#pragma once

namespace pelox {

// The full n x n matrix of a symmetric one in row-packed lower storage
// (element (i, j), j <= i, at i(i+1)/2 + j); being symmetric, it reads the
// same by rows and by columns.
void unpack_symmetric(int n, const double* packed, double* full);

// A = L L' in place (LAPACK DPOTRF, lower): 0, or k > 0 when the leading
// minor of order k is not positive definite (A partly overwritten).
int cholesky_factor_lower(int n, double* a, int lda);
// L^-1 in place of the lower triangular L in a (DTRTRI, lower, not unit):
// 0, or k > 0 when L(k-1, k-1) is zero.  The strict upper triangle of a is
// not touched.
int triangular_inverse_lower(int n, double* a, int lda);
// Solves L L' X = B for the nrhs columns of b (DPOTRS).
void cholesky_solve_lower(int n, int nrhs, const double* l, int ldl, double* b, int ldb);

// The inverse of a symmetric positive-definite A of order n given in the
// lower triangle of a (column major, leading dimension n), written over a
// in full, with ln|A|: A = L L' (DPOTRF), L^-1 (DTRTRI), L^-T L^-1 (DSYRK
// through `work`, n x n doubles).  The pivots are judged in correlation
// form, so that the units of the variables do not decide: A counts as
// singular when a diagonal element is not positive and finite or some
// L_ii^2 <= rel_tol a_ii; false then, with a partly overwritten.
bool invert_spd_lower(int n, double* a, double rel_tol, double* log_det, double* work);

// C = alpha op(A) op(B) + beta C, C m x n (DGEMM); op(X) is X' when the
// flag is set.  With k = 0 only C is scaled.
void matrix_product(bool transpose_a, bool transpose_b, int m, int n, int k, double alpha,
                    const double* a, int lda, const double* b, int ldb, double beta, double* c,
                    int ldc);
// y = alpha op(A) x + beta y, A m x n (DGEMV).
void matrix_times_vector(bool transpose, int m, int n, double alpha, const double* a, int lda,
                         const double* x, double beta, double* y);

}  // namespace pelox
