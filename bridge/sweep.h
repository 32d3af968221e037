// The sweep operator on a dense square matrix, one pivot at a time: the
// g2-inverse of the covariance and the table of linear dependences share it.
#pragma once

#include <Eigen/Dense>

namespace pelox::bridge {

// Sweeps w in place on pivot k (Goodnight 1979), with d = w(k, k) nonzero:
//     w(k, k) <- 1 / d
//     w(k, j) <- w(k, j) / d                      j != k
//     w(i, k) <- -w(i, k) / d                     i != k
//     w(i, j) <- w(i, j) - w(i, k) (w(k, j) / d)  i, j != k
// A symmetric A swept on a set S of pivots (U the rest) holds A_SS^-1 on
// S x S, A_SS^-1 A_SU on S x U, -A_US A_SS^-1 on U x S and the Schur
// complement A_UU - A_US A_SS^-1 A_SU on U x U.  Sweeping the same pivot
// again undoes the sweep: w comes back up to rounding.  A row whose
// w(i, k) is zero is left untouched.  Whether a pivot is large enough to
// sweep is the caller's test (sweepable_pivot).
void sweep_pivot(Eigen::MatrixXd& w, int k);

// Whether a pivot may be swept: its original diagonal element must be
// positive and the pivot above tol times that element, so that a pivot
// the earlier sweeps have all but cancelled (a linearly dependent row)
// stays unswept.  Both must be numbers: the comparisons are ordered, and
// an ordered comparison of a NaN traps while the module runs.
bool sweepable_pivot(double pivot, double original_diagonal, double tol);

}  // namespace pelox::bridge
