// Moore-Penrose (in correlation form) and sweep-based g2 inverses.
#include "bridge/ginv.h"

#include <cmath>
#include <limits>

#include "bridge/sweep.h"

namespace pelox::bridge {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// 1/sqrt|a_ii|, the scaling that gives a a unit diagonal; 1 where the
// diagonal is zero or not a number, so that such a row stays as it is.
VectorXd unit_diagonal_scaling(const MatrixXd& a) {
    const int n = static_cast<int>(a.rows());
    VectorXd s = VectorXd::Ones(n);
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(a(i, i));
        if (d > 0.0 && std::isfinite(d)) s[i] = 1.0 / std::sqrt(d);
    }
    return s;
}

}  // namespace

GeneralizedInverse scaled_moore_penrose_inverse(const MatrixXd& a, double tol) {
    GeneralizedInverse r;
    const int n = static_cast<int>(a.rows());
    r.inverse = MatrixXd::Zero(n, n);
    if (n == 0) return r;
    // Judged on the correlation form: with the largest eigenvalue as the
    // yardstick, parameters in small units would otherwise look like null
    // directions of the information.
    const VectorXd s = unit_diagonal_scaling(a);
    const MatrixXd scaled = s.asDiagonal() * a * s.asDiagonal();
    Eigen::SelfAdjointEigenSolver<MatrixXd> eig(scaled);
    if (eig.info() != Eigen::Success) {
        r.indefinite = true;
        return r;
    }
    const VectorXd& lam = eig.eigenvalues();
    const double big = lam.cwiseAbs().maxCoeff();
    const double cut = tol * big;
    VectorXd inv = VectorXd::Zero(n);
    for (int i = 0; i < n; ++i) {
        if (lam[i] < -cut) r.indefinite = true;
        if (std::fabs(lam[i]) > cut && big > 0.0) {
            inv[i] = 1.0 / lam[i];
            ++r.rank;
        }
    }
    r.inverse = s.asDiagonal() *
                (eig.eigenvectors() * inv.asDiagonal() * eig.eigenvectors().transpose()) *
                s.asDiagonal();
    r.inverse = 0.5 * (r.inverse + r.inverse.transpose());
    return r;
}

GeneralizedInverse sweep_g2_inverse(const MatrixXd& a, double tol) {
    GeneralizedInverse r;
    const int n = static_cast<int>(a.rows());
    MatrixXd w = a;
    std::vector<bool> swept(n, false);
    r.least_pivot_ratio = std::numeric_limits<double>::infinity();
    for (int k = 0; k < n; ++k) {
        const double d = w(k, k);
        const double orig = a(k, k);
        if (!sweepable_pivot(d, orig, tol)) {
            if (d < -tol * std::fabs(orig)) r.indefinite = true;
            r.dependent.push_back(k);
            continue;
        }
        r.least_pivot_ratio = std::fmin(r.least_pivot_ratio, d / orig);
        // The swept block becomes the inverse of its part of a.
        sweep_pivot(w, k);
        swept[k] = true;
        ++r.rank;
    }
    r.inverse = MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (swept[i] && swept[j]) r.inverse(i, j) = w(i, j);
        }
    }
    r.inverse = 0.5 * (r.inverse + r.inverse.transpose());
    return r;
}

}  // namespace pelox::bridge
