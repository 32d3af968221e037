// The inverse of a large symmetric positive-definite matrix through LAPACK's
// blocked Cholesky factorization and inverse (DPOTRF, DPOTRI; Anderson et
// al. 1999), with the scaled pivot test of invert_packed_spd_scaled.
#pragma once

namespace pelox {

// A is column-stored in full (order n, leading dimension n); its upper
// triangle, column j holding (0..j, j), which is row j of the row-packed
// lower storage, is read and receives the inverse's upper triangle; the
// strict lower triangle is work space.  The pivot test is made on
// D^-1/2 A D^-1/2 (D the diagonal of A), so that rescaling a variable does
// not change whether A counts as singular: a pivot s ≤ max(tol, 0), or not
// finite, or a diagonal element that is not positive and finite, fails at
// its row k with the result −(k+1), det = (0, 0) and A partly overwritten.
// A factorization or inverse that overflows or meets an invalid operation
// fails the same way (at its first failing pivot, else at row n−1) rather
// than trapping.  det receives the determinant of A as (mantissa, decimal
// exponent), 1 ≤ mantissa < 10.  With `determinant_only` A is factored but
// not inverted.  Returns 0 on success.
int invert_spd_full_scaled(int n, double tol, double det[2], double* a,
                           bool determinant_only = false);

}  // namespace pelox
