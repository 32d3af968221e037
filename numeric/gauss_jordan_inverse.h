// The inverse of a small general matrix by Gauss-Jordan elimination.
#pragma once

namespace pelox::numeric {

// Inverts the n x n row-major matrix a in place, with partial pivoting.  A
// pivot whose magnitude is not above tol times the largest magnitude of a
// makes the matrix singular: false, with a partly eliminated.  Unordered
// comparisons throughout: a missing (NaN) element raises no
// invalid-operation trap; a missing pivot makes the matrix singular, while
// one met only in elimination reaches the inverse as NaN.
bool invert_gauss_jordan(int n, double* a, double tol);

}  // namespace pelox::numeric
