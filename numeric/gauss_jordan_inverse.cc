// Gauss-Jordan inversion of a small general matrix.
#include "numeric/gauss_jordan_inverse.h"

#include <cmath>
#include <utility>
#include <vector>

namespace pelox::numeric {

bool invert_gauss_jordan(int n, double* a, double tol) {
    const size_t nn = static_cast<size_t>(n) * n;
    double largest = 0.0;
    for (size_t k = 0; k < nn; ++k)
        if (std::isgreater(std::fabs(a[k]), largest)) largest = std::fabs(a[k]);
    auto at = [n](double* m, int i, int j) -> double& { return m[static_cast<size_t>(i) * n + j]; };
    std::vector<double> inverse(nn, 0.0);
    double* inv = inverse.data();
    for (int i = 0; i < n; ++i) at(inv, i, i) = 1.0;
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::isgreater(std::fabs(at(a, i, k)), std::fabs(at(a, pivot, k)))) pivot = i;
        if (!std::isgreater(std::fabs(at(a, pivot, k)), tol * largest)) return false;
        if (pivot != k) {
            for (int j = 0; j < n; ++j) {
                std::swap(at(a, k, j), at(a, pivot, j));
                std::swap(at(inv, k, j), at(inv, pivot, j));
            }
        }
        const double d = at(a, k, k);
        for (int j = 0; j < n; ++j) {
            at(a, k, j) /= d;
            at(inv, k, j) /= d;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = at(a, i, k);
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                at(a, i, j) -= f * at(a, k, j);
                at(inv, i, j) -= f * at(inv, k, j);
            }
        }
    }
    std::copy(inverse.begin(), inverse.end(), a);
    return true;
}

}  // namespace pelox::numeric
