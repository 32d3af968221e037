// Root-free Cholesky factorization A = L D L' of a packed symmetric matrix
// (unit lower L, diagonal D, no pivoting) and the inverse formed from it.
#pragma once

namespace pelox::numeric {

// In place: below the diagonal l(i,j), on the diagonal d(i).  x = tol ×
// (largest stored magnitude); the result is 1 when x is not positive (zero
// matrix, tol ≤ 0 or NaN) with nothing changed, i + 1 for the first row i
// with |d(i)| < x (or NaN; rows after i unchanged), 0 on success.  Negative
// d(i) are accepted: the matrix may be indefinite.
int factor_ldlt_packed(double* a, int n, double tol);

// Z = A⁻¹ = L'⁻¹ D⁻¹ L⁻¹ into the packed array z from a factor of a
// successful factor_ldlt_packed; rows from the last to the first, each from
// the diagonal leftwards.
void invert_from_ldlt_packed(const double* f, double* z, int n);

}  // namespace pelox::numeric
