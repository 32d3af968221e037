// The sweep operator and least-squares coefficients through it.
#include "numeric/sweep.h"

#include <cmath>

#include "numeric/blas_vectors.h"
#include "packed_index.h"

namespace pelox::numeric {

namespace {

inline long row_start(int i) { return packed_size(i); }

}  // namespace

int sweep_packed_symmetric(int n, double* a, double* work, int m, double* B, double tol) {
    int rejected = 0;
    for (int c = 0; c < n; ++c) {
        double* rc = a + row_start(c);
        for (int j = 0; j < c; ++j) work[j] = rc[j];
        for (int i = c; i < n; ++i) work[i] = a[row_start(i) + c];
        const double d = work[c];

        // Quiet test: a NaN pivot is rejected, and so is a zero or negative
        // one even when the caller's tolerance is not positive.
        if (!(std::isgreaterequal(d, tol) && d > 0.0)) {
            for (int j = 0; j <= c; ++j) rc[j] = 0.0;
            for (int i = c + 1; i < n; ++i) a[row_start(i) + c] = 0.0;
            for (int k = 0; k < m; ++k) B[static_cast<long>(k) * n + c] = 0.0;
            ++rejected;
            continue;
        }

        // Swept rows (i < c) gain +w_i w_j/d, unswept rows lose it, so the
        // swept block stays +A_SS⁻¹ and the matrix stays symmetric.
        for (int i = 0; i < n; ++i) {
            if (i == c) continue;
            const double alpha = i > c ? -work[i] / d : work[i] / d;
            double* ri = a + row_start(i);
            add_scaled_vector_into(ri, ri, work, i + 1, alpha);
        }
        for (int j = 0; j < c; ++j) rc[j] = -work[j] / d;
        rc[c] = 1.0 / d;
        for (int i = c + 1; i < n; ++i) a[row_start(i) + c] = work[i] / d;

        for (int k = 0; k < m; ++k) {
            double* y = B + static_cast<long>(k) * n;
            const double f = y[c];
            add_scaled_vector_into(y, y, work, n, -(f / d));
            y[c] = f / d;
        }
    }
    return rejected;
}

int sweep_projected_matrix(int n, int m, const double* X, const double* Y, double* B,
                           double* work) {
    double* xtx = work;
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k <= j; ++k) {
            xtx[row_start(j) + k] =
                compute_dot(X + static_cast<long>(j) * n, X + static_cast<long>(k) * n, n);
        }
    }
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k < m; ++k) {
            B[static_cast<long>(j) * m + k] =
                compute_dot(X + static_cast<long>(k) * n, Y + static_cast<long>(j) * n, n);
        }
    }
    return sweep_packed_symmetric(m, xtx, work + row_start(m), m, B, kSweepTolerance);
}

}  // namespace pelox::numeric
