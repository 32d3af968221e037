// The inverse of a large symmetric positive-definite matrix in full storage
// through LAPACK's blocked Cholesky factorization (Anderson et al. 1999),
// with pivot tests made in correlation form, so that the units of the
// variables do not decide whether the matrix counts as singular.
#pragma once

namespace pelox::numeric {

// A is column-stored in full (order n, leading dimension n); its upper
// triangle, column j holding (0..j, j), which is row j of the row-packed
// lower storage, is read and receives the inverse's upper triangle; the
// strict lower triangle is work space.  The pivot test is made on
// D^-1/2 A D^-1/2 (D the diagonal of A), so that rescaling a variable does
// not change whether A counts as singular: a pivot s ≤ max(tol, 0), or not
// finite, or a diagonal element that fails scalable_diagonal, fails at
// its row k with the result −(k+1), det = (0, 0) and A partly overwritten.
// A factorization or inverse that overflows or meets an invalid operation
// fails the same way (at its first failing pivot, else at row n−1) rather
// than trapping.  det receives the determinant of A as (mantissa, decimal
// exponent), 1 ≤ mantissa < 10.  With `determinant_only` A is factored but
// not inverted.  Returns 0 on success.
// Factor and inverse through DPOTRF and DPOTRI, the scaled pivot test of
// invert_packed_spd_scaled.
int invert_spd_full_scaled(int n, double tol, double det[2], double* a,
                           bool determinant_only = false);

// The inverse of a symmetric positive-definite A of order n given in the
// lower triangle of a (column major, leading dimension n), written over a
// in full, with ln|A|: A = L L' (DPOTRF), L^-1 (DTRTRI), L^-T L^-1 (DSYRK
// through `work`, n x n doubles).  A counts as singular when a diagonal
// element fails invertible_diagonal or some L_ii^2 <= rel_tol a_ii;
// false then, with a partly overwritten.  With `log_scale` (n powers of
// two) the log-determinant is that of D A D, D = diag(log_scale), each
// ln(L_ii log_scale_i) exact in the product: a change of the variables'
// units by powers of two that log_scale follows leaves it bit for bit.
bool invert_spd_lower(int n, double* a, double rel_tol, double* log_det, double* work,
                      const double* log_scale = nullptr);

}  // namespace pelox::numeric
