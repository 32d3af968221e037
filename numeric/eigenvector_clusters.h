// Finishing steps of the symmetric eigen solver: a standard basis for the
// eigenvectors of numerically equal eigenvalues, and the removal of
// negligible elements with a sign convention.
#pragma once

namespace pelox::numeric {

// Pivot tolerance of the cluster factorisation: one unit above ten times
// the smallest normal double.
inline constexpr double kClusterPivotTol = 2.2250738585072018e-307;

// Groups neighbouring eigenvalues closer than 1.110223024625157e-13 times
// the size |d₀| + Σ(|dᵢ| + |eᵢ|) of T (t: d and e are read), chaining
// member to member, and replaces the vectors of every group of two or more
// by the rows of R of a pivoted QR factorisation of the group (rows =
// vectors): an orthonormal basis of the same subspace that does not depend
// on the basis inverse iteration produced.  scratch: 4n doubles.  Returns 1
// as soon as a group's vectors prove linearly dependent, else 0.
int canonicalize_eigenvector_clusters(int n, int m, const double* t, const double* values,
                                      double* vectors, double* scratch);

// Householder QR with column pivoting of the k×n matrix whose row i is the
// vector at list position members[i] (after LINPACK DQRDC, all columns free,
// the first of equal norms chosen).  The rows become the rows of R with
// their elements back in their own positions; pivots receives the column
// chosen at each step.  qraux, norms, row: n doubles each.  Returns the
// number of steps whose remaining column norm was at most tol.
int factor_cluster_qr_pivoted(int k, int n, const int* members, int* pivots, double tol,
                              double* vectors, double* qraux, double* norms, double* row);

// For each of m vectors of length n: elements of magnitude at most
// n·1.110223024625157e-14 become 0; then the vector is negated when its
// element sum is negative, or, when the sum is below 1.053671212772351e-08
// in magnitude, when its leading element of largest magnitude (a later one
// must be larger by more than 1.053671212772351e-08) is negative.
void zero_tiny_elements(int n, int m, double* vectors);

}  // namespace pelox::numeric
