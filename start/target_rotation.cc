// The orthogonal rotation of loadings towards a target.
#include "start/target_rotation.h"

#include <cmath>
#include <vector>

#include "numeric/symmetric_eigen.h"
#include "packed_index.h"

namespace pelox::start {

namespace {

// Eigenvalues of C'C are used down to this fraction of the largest.
constexpr double kEpsilon = 1.110223024625157e-16;
// The largest eigenvalue must lie above this.
constexpr double kTinyEigenvalue = 1.491668147e-154;

}  // namespace

void rotate_towards_target(int32_t p, int32_t k, double* L, const double* T) {
    if (p <= 0 || k <= 0) return;
    const size_t kk = static_cast<size_t>(k) * k;
    // C = L'T, row a and column b at C[a k + b].
    std::vector<double> C(kk);
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = 0; b < k; ++b) {
            double s = 0.0;
            for (int32_t i = 0; i < p; ++i)
                s += L[static_cast<size_t>(a) * p + i] * T[static_cast<size_t>(b) * p + i];
            C[static_cast<size_t>(a) * k + b] = s;
        }
    std::vector<double> X(static_cast<size_t>(pelox::packed_size(k)));
    for (int32_t a = 0; a < k; ++a)
        for (int32_t b = 0; b <= a; ++b) {
            double s = 0.0;
            for (int32_t g = 0; g < k; ++g)
                s += C[static_cast<size_t>(g) * k + a] * C[static_cast<size_t>(g) * k + b];
            X[pelox::packed_index(a, b)] = s;
        }
    // Eigenvalues w and vectors V (vector i at V[i k]) of C'C.
    std::vector<double> w(static_cast<size_t>(k)), V(kk), work(static_cast<size_t>(9) * k);
    const int rc = pelox::numeric::compute_symmetric_eigen_packed(k, X.data(), w.data(), k,
                                                                  V.data(), work.data());
    if (rc < 0 || !std::isgreater(w[0], kTinyEigenvalue)) return;
    const double t = w[0] * kEpsilon;
    int32_t counted = 0;
    for (int32_t i = 0; i < k; ++i) {
        if (std::isgreater(w[i], t))
            w[i] = 1.0 / std::sqrt(w[i]), ++counted;
        else
            w[i] = 0.0;
    }
    if (counted == 0) return;
    // K = V diag(w) V' = (C'C)^-1/2, then R = C K (column j at R[j k]).
    std::vector<double> K(kk), R(kk);
    for (int32_t b = 0; b < k; ++b)
        for (int32_t j = 0; j < k; ++j) {
            double s = 0.0;
            for (int32_t i = 0; i < k; ++i)
                s += V[static_cast<size_t>(i) * k + b] * w[i] * V[static_cast<size_t>(i) * k + j];
            K[static_cast<size_t>(j) * k + b] = s;
        }
    for (int32_t j = 0; j < k; ++j)
        for (int32_t a = 0; a < k; ++a) {
            double s = 0.0;
            for (int32_t b = 0; b < k; ++b)
                s += C[static_cast<size_t>(a) * k + b] * K[static_cast<size_t>(j) * k + b];
            R[static_cast<size_t>(j) * k + a] = s;
        }
    // L R, row by row.
    std::vector<double> row(static_cast<size_t>(k));
    for (int32_t i = 0; i < p; ++i) {
        for (int32_t j = 0; j < k; ++j) {
            double s = 0.0;
            for (int32_t g = 0; g < k; ++g)
                s += L[static_cast<size_t>(g) * p + i] * R[static_cast<size_t>(j) * k + g];
            row[j] = s;
        }
        for (int32_t j = 0; j < k; ++j) L[static_cast<size_t>(j) * p + i] = row[j];
    }
}

}  // namespace pelox::start
