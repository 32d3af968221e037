// The smallest eigenvalue of a row-packed symmetric matrix, for the checks
// that ask only whether a matrix is positive (semi)definite and by how much
// it misses.
#pragma once

namespace pelox::numeric {

// The smallest eigenvalue of the row-packed symmetric a of order n:
// Householder reduction to tridiagonal form, then bisection for the one
// smallest value.  a is overwritten by the Householder information.  False
// when n < 1, a holds a NaN, or the bisection finds nothing.
bool smallest_eigenvalue_packed(int n, double* a, double* lambda);

}  // namespace pelox::numeric
