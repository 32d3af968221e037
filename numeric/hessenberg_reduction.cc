// Householder reflectors and the Hessenberg reduction of a general matrix.
#include "numeric/hessenberg_reduction.h"

#include <algorithm>
#include <cmath>

#include "numeric/dense_auxiliaries.h"
#include "numeric/general_eigen_constants.h"
#include "numeric/matrix_vector.h"
#include "numeric/norm_rotation.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {

double generate_reflector(int n, double* alpha, double* x, int incx) {
    if (n <= 1) return 0.0;
    double xnorm = compute_norm2(n - 1, incx, x);
    if (xnorm == 0.0) return 0.0;
    double beta = -std::copysign(compute_hypot(*alpha, xnorm), *alpha);
    // A beta this small would overflow 1 / (alpha - beta): scale up first.
    int rescaled = 0;
    if (std::fabs(beta) <= kGeSafeMin) {
        do {
            ++rescaled;
            scale_vector(n - 1, kReflectorRescale, x, incx);
            beta *= kReflectorRescale;
            *alpha *= kReflectorRescale;
        } while (std::fabs(beta) <= kGeSafeMin);
        xnorm = compute_norm2(n - 1, incx, x);
        beta = -std::copysign(compute_hypot(*alpha, xnorm), *alpha);
    }
    const double tau = (beta - *alpha) / beta;
    scale_vector(n - 1, 1.0 / (*alpha - beta), x, incx);
    for (int k = 0; k < rescaled; ++k) beta /= kReflectorRescale;
    *alpha = beta;
    return tau;
}

void apply_reflector(int side, int m, int n, const double* v, int incv, double tau, double* c,
                     int ldc, double* work) {
    if (tau == 0.0) return;
    if (side == kReflectLeft) {
        // work = C' v, then C -= tau v work'.
        multiply_matrix_vector(1, m, n, 1.0, c, ldc, v, incv, 0.0, work, 1);
        for (int i = 0; i < m; ++i) {
            const double f = tau * v[i * incv];
            for (int j = 0; j < n; ++j) c[i * ldc + j] -= f * work[j];
        }
    } else if (side == kReflectRight) {
        // work = C v, then C -= tau work v'.
        multiply_matrix_vector(0, m, n, 1.0, c, ldc, v, incv, 0.0, work, 1);
        for (int i = 0; i < m; ++i) {
            const double f = tau * work[i];
            for (int j = 0; j < n; ++j) c[i * ldc + j] -= f * v[j * incv];
        }
    }
}

int reduce_to_hessenberg(int n, int ilo, int ihi, int lda, double* a, double* tau, double* work) {
    if (n == 0) return kHessenbergOk;
    if (n < 0) return kHessenbergBadOrder;
    if (ilo < 0 || ilo > n) return kHessenbergBadLow;
    if (ihi < ilo || ihi > n) return kHessenbergBadHigh;
    if (lda < n) return kHessenbergBadStride;
    for (int i = 0; i < ilo; ++i) tau[i] = 0.0;
    for (int i = std::max(ihi - 1, 0); i < n - 1; ++i) tau[i] = 0.0;
    for (int i = ilo; i + 1 < ihi; ++i) {
        // v = (1, a(i+2 .. ihi-1, i)), acting on rows/columns i+1 .. ihi-1.
        const int len = ihi - i - 1;
        double* alpha = &a[(i + 1) * lda + i];
        tau[i] = generate_reflector(len, alpha, &a[std::min(i + 2, n - 1) * lda + i], lda);
        if (tau[i] == 0.0) continue;
        const double beta = *alpha;
        *alpha = 1.0;
        // From the right: rows [0, ihi), columns i+1 .. ihi-1; from the
        // left: rows i+1 .. ihi-1, columns [i+1, n).
        apply_reflector(kReflectRight, ihi, len, alpha, lda, tau[i], &a[i + 1], lda, work);
        apply_reflector(kReflectLeft, len, n - i - 1, alpha, lda, tau[i], &a[(i + 1) * lda + i + 1],
                        lda, work);
        *alpha = beta;
    }
    return kHessenbergOk;
}

}  // namespace pelox::numeric
