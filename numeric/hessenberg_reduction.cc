// Householder reflectors and the Hessenberg reduction of a general matrix.
#include "numeric/hessenberg_reduction.h"

#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/norm_rotation.h"

namespace pelox::numeric {

double generate_reflector(int n, double* alpha, double* x, int incx) {
    if (n <= 1) return 0.0;
    double xnorm = compute_norm2(n - 1, incx, x);
    if (xnorm == 0.0) return 0.0;
    double beta = -std::copysign(compute_hypot(*alpha, xnorm), *alpha);
    // Below this, beta would lose accuracy in tau and v: scale up first.
    constexpr double kSafeMin = kGeSafeMin / kGeUnitRoundoff;
    int rescaled = 0;
    if (std::fabs(beta) < kSafeMin) {
        const double up = 1.0 / kSafeMin;
        do {
            ++rescaled;
            for (int k = 0; k < n - 1; ++k) x[k * incx] *= up;
            beta *= up;
            *alpha *= up;
        } while (std::fabs(beta) < kSafeMin);
        xnorm = compute_norm2(n - 1, incx, x);
        beta = -std::copysign(compute_hypot(*alpha, xnorm), *alpha);
    }
    const double tau = (beta - *alpha) / beta;
    const double f = 1.0 / (*alpha - beta);
    for (int k = 0; k < n - 1; ++k) x[k * incx] *= f;
    for (int k = 0; k < rescaled; ++k) beta *= kSafeMin;
    *alpha = beta;
    return tau;
}

void reduce_to_hessenberg(int n, int ilo, int ihi, int lda, double* a, double* tau) {
    for (int i = ilo; i + 1 < ihi; ++i) {
        // v = (1, a(i+2 .. ihi-1, i)), acting on rows/columns i+1 .. ihi-1.
        const int len = ihi - i - 1;
        double* alpha = &a[(i + 1) * lda + i];
        double* x = len > 1 ? &a[(i + 2) * lda + i] : alpha;
        const double t = generate_reflector(len, alpha, x, lda);
        tau[i] = t;
        if (t == 0.0) continue;
        const double beta = *alpha;
        *alpha = 1.0;
        auto v = [&](int k) { return a[(i + 1 + k) * lda + i]; };
        // From the right: rows [0, ihi), columns i+1 .. ihi-1.
        for (int r = 0; r < ihi; ++r) {
            double w = 0.0;
            for (int k = 0; k < len; ++k) w += a[r * lda + i + 1 + k] * v(k);
            w *= t;
            for (int k = 0; k < len; ++k) a[r * lda + i + 1 + k] -= w * v(k);
        }
        // From the left: rows i+1 .. ihi-1, columns [i+1, n).
        for (int c = i + 1; c < n; ++c) {
            double w = 0.0;
            for (int k = 0; k < len; ++k) w += v(k) * a[(i + 1 + k) * lda + c];
            w *= t;
            for (int k = 0; k < len; ++k) a[(i + 1 + k) * lda + c] -= w * v(k);
        }
        *alpha = beta;
    }
}

}  // namespace pelox::numeric
