// The sweep operator on a dense square matrix.
#include "bridge/sweep.h"

#include <vector>

namespace pelox::bridge {

void sweep_pivot(Eigen::MatrixXd& w, int k) {
    const double d = w(k, k);
    const int n = static_cast<int>(w.rows());
    // The matrix is kept by columns: the rank-one update runs down each
    // column over the rows whose w(i, k) is nonzero (the others are left
    // untouched), every element with the same expression as row by row.
    const Eigen::VectorXd b = w.col(k);
    std::vector<int> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        if (i != k && b[i] != 0.0) rows.push_back(i);
    const bool dense = static_cast<int>(rows.size()) == n - 1;
    w.row(k) /= d;
    for (int j = 0; j < n; ++j) {
        if (j == k) continue;
        const double r = w(k, j);
        double* col = w.col(j).data();
        if (dense) {
            // Vector operations, each element rounded as one at a time.
            w.col(j).head(k) -= r * b.head(k);
            w.col(j).tail(n - k - 1) -= r * b.tail(n - k - 1);
        } else {
            for (const int i : rows) col[i] -= b[i] * r;
        }
    }
    for (const int i : rows) w(i, k) = -b[i] / d;
    w(k, k) = 1.0 / d;
}

bool sweepable_pivot(double pivot, double original_diagonal, double tol) {
    return original_diagonal > 0.0 && pivot > tol * original_diagonal;
}

}  // namespace pelox::bridge
