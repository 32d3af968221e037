// Generalized inverses of a symmetric matrix, for covariance matrices of
// estimates whose information matrix is singular.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace pelox::bridge {

struct GeneralizedInverse {
    Eigen::MatrixXd inverse;
    int rank = 0;
    bool indefinite = false;     // a pivot or eigenvalue below -tol (relative)
    std::vector<int> dependent;  // kind 1: the pivots skipped as dependent
    // Kind 1: the smallest ratio of a swept pivot to its original diagonal.
    double least_pivot_ratio = 0.0;
};

// Kind 4, the Moore-Penrose inverse taken in correlation form: with
// D = diag(a) and R = D^-1/2 a D^-1/2, G = D^-1/2 R^+ D^-1/2, where R^+ comes
// from the symmetric eigendecomposition of R and eigenvalues of magnitude at
// most tol times the largest magnitude count as zero (Golub & Van Loan 2013,
// section 5.5.4).  A parameter's units are arbitrary, so the rank and G must
// not depend on them: rescaling parameter i by c_i rescales row and column i
// of G by 1/c_i and leaves the rank alone.  G is the inverse of a when a is
// nonsingular, and otherwise a symmetric reflexive g-inverse (a G a = a,
// G a G = G), the Moore-Penrose inverse in the metric that D sets.  A zero
// or non-finite diagonal element is left unscaled.
GeneralizedInverse scaled_moore_penrose_inverse(const Eigen::MatrixXd& a, double tol);

// Kind 1, a g2-inverse by the sweep operator in pivot order (Goodnight 1979):
// a pivot at most tol times its original diagonal element (or a non-positive
// one) is not swept, and its row and column of the inverse are zero.  The
// test is relative to the pivot's own diagonal, so the same pivots are
// chosen whatever the parameters' units.
GeneralizedInverse sweep_g2_inverse(const Eigen::MatrixXd& a, double tol);

}  // namespace pelox::bridge
