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

// Inverts the n x n row-major matrix a in place by exchanges on its
// diagonal (Gauss-Jordan with symmetric pivoting), for matrices such as
// I - B that map variables to variables.  Each pivot is the remaining
// diagonal element with the least cancellation: its magnitude relative to
// m_k, the magnitude of the original diagonal element plus that of every
// update it received.  A pivot not above tol times its m_k is singular.
// Diagonal elements, their updates and the pivots do not change under a
// change of the variables' units (a D a D^-1, D diagonal), so neither does
// the test: a path of any size leaves a unit triangular I - B with pivots 1,
// while a loop of gain 1 leaves a pivot 0.  When no diagonal element
// passes, the matrix is inverted by invert_gauss_jordan with the same tol.
bool invert_diagonal_pivoting(int n, double* a, double tol);

}  // namespace pelox::numeric
