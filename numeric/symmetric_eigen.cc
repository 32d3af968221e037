// Symmetric eigen solver driver and the packed tridiagonal reduction.
#include "numeric/symmetric_eigen.h"

#include <cmath>
#include <new>

#include "numeric/blas_vectors.h"
#include "numeric/eigenvector_clusters.h"
#include "numeric/machine_constants.h"
#include "numeric/matrix_vector.h"
#include "numeric/tridiag_eigenvalues.h"
#include "numeric/tridiag_eigenvectors.h"
#include "packed_index.h"

namespace pelox::numeric {

// Solves the packed symmetric eigenproblem in stages that share the caller's work array, and names
// the resulting codes. Householder steps reduce the matrix to a tridiagonal kept in the first 3n
// doubles of work, leaving their vectors in a. Implicit QL then finds the eigenvalues, with
// bisection on a saved copy if it fails. Eigenvectors are computed for the tridiagonal first and
// need a intact until they are transformed back.
const char* symmetric_eigen_code_name(int code) {
    switch (code) {
        case kEigenOk:
            return "ok";
        case kEigenBisectionUsed:
            return "bisection used after QL failed";
        case kEigenDependentCluster:
            return "linearly dependent eigenvector cluster";
        case kEigenBadArguments:
            return "bad arguments";
        case -10:
            return "weak eigenvector growth (0.01)";
        case -20:
            return "weak eigenvector growth (0.0001)";
        case -30:
            return "very weak eigenvector growth";
        // These are sums of kEigenBisectionUsed and a growth code: −1 + −10 = −11.
        case -11:
            return "bisection used; weak eigenvector growth (0.01)";
        case -21:
            return "bisection used; weak eigenvector growth (0.0001)";
        case -31:
            return "bisection used; very weak eigenvector growth";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kTinyScale = kSafeMinimum;

inline double* packed_row(double* a, int i) { return a + packed_size(i); }

}  // namespace

void tridiagonalize_packed(int n, double* a, double* work) {
    double* d = work;
    double* e = work + n;
    double* e2 = work + 2 * n;
    // Rows go from last to first because step i rewrites the leading i×i block that later steps
    // reduce. Entries of d and e below i are free until then and hold u and p.
    for (int i = n - 1; i >= 0; --i) {
        double* ri = packed_row(a, i);
        const int l = i;
        double scale = 0.0;
        double H = 0.0;
        for (int k = 0; k < l; ++k) {
            d[k] = ri[k];
            scale += std::fabs(d[k]);
        }
        if (l == 0 || scale <= kTinyScale) {
            e[i] = e2[i] = 0.0;
        } else {
            double h = 0.0;
            for (int k = 0; k < l; ++k) {
                // Dividing by the magnitude sum keeps the squares from overflowing.
                d[k] /= scale;
                h += d[k] * d[k];
            }
            e2[i] = scale * scale * h;
            const double f = d[l - 1];
            // The sign opposite to f makes f − g add magnitudes, without cancellation. Row (3, 4)
            // gives scale 7, h = 25/49, g = −5/7, so e[i] = −5 and H = 45/49.
            const double g = std::isgreaterequal(f, 0.0) ? -std::sqrt(h) : std::sqrt(h);
            e[i] = scale * g;
            H = h - f * g;
            d[l - 1] = f - g;
            // u differs from the scaled row only in its last element, so this one store leaves
            // scale·u in the row.
            ri[l - 1] = scale * d[l - 1];
            if (l > 1) {
                // p = A u / H on the leading block, then q = p − K u with
                // K = u'p / 2H, and A ← A − u q' − q u'.
                double F = 0.0;
                for (int j = 0; j < l; ++j) {
                    e[j] = compute_packed_row_dot(packed_row(a, j), j, d, l) / H;
                    F += e[j] * d[j];
                }
                const double K = F / (H + H);
                for (int k = 0; k < l; ++k) {
                    // Row k needs q only up to index k, so p can turn into q in place as the rows
                    // are updated.
                    e[k] -= K * d[k];
                    double* rk = packed_row(a, k);
                    add_scaled_vector(rk, e, k + 1, -d[k]);
                    add_scaled_vector(rk, d, k + 1, -e[k]);
                }
            }
        }
        // The diagonal, already updated by the steps for later rows, must be saved before its slot
        // takes scale·√H.
        d[i] = ri[i];
        ri[i] = scale * std::sqrt(H);
    }
}

int compute_symmetric_eigen_packed(int n, double* a, double* values, int m, double* vectors,
                                   double* work) {
    if (n < 1 || m < 0 || m > n || a == nullptr || values == nullptr || work == nullptr ||
        (m > 0 && vectors == nullptr)) {
        return kEigenBadArguments;
    }
    // A missing value or infinity has no eigen decomposition, and its
    // comparisons would trap.
    const long size = packed_size(n);
    for (long k = 0; k < size; ++k) {
        if (!std::isfinite(a[k])) return kEigenBadArguments;
    }

    double* t = work;
    int* block_index = reinterpret_cast<int*>(work + 3 * n);
    // The block tags live in the doubles work[3n..4n), so int objects are created there before
    // use.
    for (int i = 0; i < n; ++i) new (block_index + i) int(0);
    double* scratch = work + 4 * n;
    double* saved = work + 5 * n;

    tridiagonalize_packed(n, a, t);
    for (int k = 0; k < 3 * n; ++k) saved[k] = t[k];

    int result = kEigenOk;
    if (compute_tridiag_eigenvalues_ql(n, t, values, block_index, scratch) != 0) {
        result = kEigenBisectionUsed;
        // QL alters e2, so it is restored first. Bisection's 2n doubles of scratch then run over
        // the start of saved, which is no longer needed.
        for (int k = 0; k < 3 * n; ++k) t[k] = saved[k];
        compute_tridiag_eigenvalues_bisect(n, n, 0.0, t, values, block_index, scratch);
    }
    if (m < 1) return result;

    // Codes add up: bisection −1 with growth −20 returns −21.
    result += compute_tridiag_eigenvectors(n, m, t, values, block_index, vectors, scratch);
    back_transform_eigenvectors(n, m, a, vectors);
    if (m > 1 && canonicalize_eigenvector_clusters(n, m, t, values, vectors, scratch) != 0) {
        return kEigenDependentCluster;
    }
    zero_tiny_elements(n, m, vectors);
    return result;
}

}  // namespace pelox::numeric
