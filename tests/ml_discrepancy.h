// The normal-theory maximum likelihood discrepancy of model moments to
// given moments, from dense Cholesky factors: the closed form a reported
// fit function is checked against.
#pragma once

#include <cmath>
#include <vector>

namespace pelox::test {

using DenseMatrix = std::vector<std::vector<double>>;

// The lower Cholesky factor of the leading n x n block of `a` (any matrix
// indexed a[i][j], only its lower triangle read); false when that block is
// not positive definite.
template <class Matrix>
bool cholesky_factor(const Matrix& a, int n, DenseMatrix& l) {
    l.assign(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(s > 0.0)) return false;
                l[i][i] = std::sqrt(s);
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    return true;
}

// F_ML = ln|Sigma| - ln|S| + tr(S Sigma^-1) - p, plus (m - mu)' Sigma^-1
// (m - mu) when both mean vectors are given (Joreskog 1967); NaN when S or
// Sigma is not positive definite.
template <class Matrix>
double ml_discrepancy(const Matrix& s, const Matrix& sigma, int p, const double* m = nullptr,
                      const double* mu = nullptr) {
    DenseMatrix ls, lg;
    if (!cholesky_factor(s, p, ls) || !cholesky_factor(sigma, p, lg)) return NAN;
    // Solves lg y = b by forward substitution and returns y'y.
    auto squared_solution = [&](const std::vector<double>& b) {
        std::vector<double> y(p);
        double sum = 0.0;
        for (int i = 0; i < p; ++i) {
            double v = b[i];
            for (int k = 0; k < i; ++k) v -= lg[i][k] * y[k];
            y[i] = v / lg[i][i];
            sum += y[i] * y[i];
        }
        return sum;
    };
    double f = -p;
    for (int i = 0; i < p; ++i) f += 2.0 * (std::log(lg[i][i]) - std::log(ls[i][i]));
    // tr(Sigma^-1 S) = the sum of squares of Lg^-1 Ls, column by column.
    for (int c = 0; c < p; ++c) {
        std::vector<double> column(p);
        for (int i = 0; i < p; ++i) column[i] = ls[i][c];
        f += squared_solution(column);
    }
    if (m != nullptr && mu != nullptr) {
        std::vector<double> d(p);
        for (int i = 0; i < p; ++i) d[i] = m[i] - mu[i];
        f += squared_solution(d);
    }
    return f;
}

}  // namespace pelox::test
