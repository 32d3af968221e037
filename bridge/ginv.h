// Generalized inverses of a symmetric matrix, for covariance matrices of
// estimates whose information matrix is singular.
#pragma once

#include <vector>

#include <Eigen/Dense>

namespace pelox::bridge {

struct GeneralizedInverse {
    Eigen::MatrixXd inverse;
    int rank = 0;
    bool indefinite = false;      // a pivot or eigenvalue below -tol (relative)
    std::vector<int> dependent;   // kind 1: the pivots skipped as dependent
};

// Kind 4, the Moore-Penrose inverse from the symmetric eigendecomposition:
// eigenvalues of magnitude at most tol times the largest magnitude count as
// zero (Golub & Van Loan 2013, section 5.5.4).
GeneralizedInverse moore_penrose_inverse(const Eigen::MatrixXd& a, double tol);

// Kind 1, a g2-inverse by the sweep operator in pivot order (Goodnight 1979):
// a pivot at most tol times its original diagonal element (or a non-positive
// one) is not swept, and its row and column of the inverse are zero.
GeneralizedInverse sweep_g2_inverse(const Eigen::MatrixXd& a, double tol);

}  // namespace pelox::bridge
