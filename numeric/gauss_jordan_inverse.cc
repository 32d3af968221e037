// Gauss-Jordan inversion of a small general matrix.
#include "numeric/gauss_jordan_inverse.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace pelox::numeric {

// Both routines overwrite a row-major matrix with its inverse. The diagonal one works inside a and
// keeps a copy of the input; when no remaining diagonal element is acceptable, it restores that
// copy and hands over to the partial-pivoting one. That one reduces a to the identity, repeats
// each row operation on a separate identity matrix, and copies the result back only on success.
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
        // The negated comparison also rejects a NaN pivot and, since 0 > 0 is false, an all-zero
        // matrix.
        if (!std::isgreater(std::fabs(at(a, pivot, k)), tol * largest)) return false;
        if (pivot != k) {
            for (int j = 0; j < n; ++j) {
                std::swap(at(a, k, j), at(a, pivot, j));
                std::swap(at(inv, k, j), at(inv, pivot, j));
            }
        }
        // A copy is needed because the loop overwrites the pivot itself at j = k.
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
    // Row swaps were applied to both matrices, so no reordering remains.
    std::copy(inverse.begin(), inverse.end(), a);
    return true;
}

bool invert_diagonal_pivoting(int n, double* a, double tol) {
    const size_t nn = static_cast<size_t>(n) * n;
    const std::vector<double> original(a, a + nn);
    auto at = [n, a](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
    std::vector<double> magnitude(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) magnitude[static_cast<size_t>(i)] = std::fabs(at(i, i));
    std::vector<char> pivoted(static_cast<size_t>(n), 0);
    for (int step = 0; step < n; ++step) {
        // The remaining diagonal element largest relative to its magnitude;
        // unordered comparisons pass over a missing one.
        int k = -1;
        double best = 0.0;
        for (int i = 0; i < n; ++i) {
            const double m = magnitude[static_cast<size_t>(i)];
            // With tol nonnegative, a zero m fails here too, so the ratio below never divides by
            // zero.
            if (pivoted[static_cast<size_t>(i)] || !std::isgreater(std::fabs(at(i, i)), tol * m))
                continue;
            const double ratio = std::fabs(at(i, i)) / m;
            if (k < 0 || std::isgreater(ratio, best)) {
                k = i;
                best = ratio;
            }
        }
        // Earlier exchanges have already altered a, so the fallback must start from the saved
        // input.
        if (k < 0) {
            std::copy(original.begin(), original.end(), a);
            return invert_gauss_jordan(n, a, tol);
        }
        pivoted[static_cast<size_t>(k)] = 1;
        // The exchange of x_k and y_k in y = a x.
        const double d = at(k, k);
        for (int j = 0; j < n; ++j)
            if (j != k) at(k, j) = -at(k, j) / d;
        // Substitutes the solved x_k into the other rows. For rows (2, 1) and (1, 1), the first
        // pivot 2 gives a01 = -0.5, a11 = 1 - 0.5 = 0.5 and a10 = 0.5.
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = at(i, k);
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) {
                if (j == k || at(k, j) == 0.0) continue;
                const double update = f * at(k, j);
                at(i, j) += update;
                // Magnitudes add where values may cancel: 1 - 0.5 leaves 0.5 against 1.5, a ratio
                // of 1/3.
                if (i == j) magnitude[static_cast<size_t>(i)] += std::fabs(update);
            }
            at(i, k) = f / d;
        }
        at(k, k) = 1.0 / d;
    }
    // After n exchanges every x and y have traded places at their own index, so a holds the
    // inverse unpermuted.
    return true;
}

}  // namespace pelox::numeric
