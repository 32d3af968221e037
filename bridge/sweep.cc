// The sweep operator on a dense square matrix.
#include "bridge/sweep.h"

namespace pelox::bridge {

void sweep_pivot(Eigen::MatrixXd& w, int k) {
    const double d = w(k, k);
    const int n = static_cast<int>(w.rows());
    w.row(k) /= d;
    for (int i = 0; i < n; ++i) {
        if (i == k) continue;
        const double b = w(i, k);
        if (b == 0.0) continue;
        w.row(i) -= b * w.row(k);
        w(i, k) = -b / d;
    }
    w(k, k) = 1.0 / d;
}

bool sweepable_pivot(double pivot, double original_diagonal, double tol) {
    return original_diagonal > 0.0 && pivot > tol * original_diagonal;
}

}  // namespace pelox::bridge
