// Scaled Euclidean norm and plane rotations.
#include "numeric/norm_rotation.h"

#include <cmath>

#include "numeric/blas_vectors.h"
#include "numeric/vector_kernels.h"

namespace pelox::numeric {

double compute_norm2(int n, int incx, const double* x) {
    if (n < 1) return 0.0;
    const double c = incx == 1 ? compute_max_abs(x, n) : compute_max_abs_strided(x, incx, n);
    if (c == 0.0) return 0.0;
    // An infinite element makes the norm infinite; scaling by it would give
    // ∞·0, an invalid operation.
    if (std::isinf(c)) return c;
    const double d = std::isgreater(c, 1.0) ? std::sqrt(c) : c;
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const double v = x[static_cast<long>(k) * incx];
        // d + |v| == d: v cannot change the sum; skip the division, which
        // could underflow.
        if (d + std::fabs(v) == d) continue;
        const double r = v / c;
        if (1.0 + r == 1.0) continue;
        s += r * r;
    }
    return c * std::sqrt(s);
}

void apply_plane_rotation(double* x, int incx, double* y, int incy, int n, double c, double s) {
    for (int k = 0; k < n; ++k) {
        double& xk = x[static_cast<long>(k) * incx];
        double& yk = y[static_cast<long>(k) * incy];
        const double u = xk;
        const double v = yk;
        xk = c * u + s * v;
        yk = c * v - s * u;
    }
}

void rotate_vectors(int n, int incx, int incy, double c, double s, double* x, double* y) {
    if (s == 0.0 || n < 1) return;
    long ix = incx < 0 ? static_cast<long>(1 - n) * incx : 0;
    long iy = incy < 0 ? static_cast<long>(1 - n) * incy : 0;
    if (c == 0.0) {
        for (int k = 0; k < n; ++k, ix += incx, iy += incy) {
            const double u = x[ix];
            x[ix] = y[iy];
            y[iy] = -u;
        }
        return;
    }
    for (int k = 0; k < n; ++k, ix += incx, iy += incy) {
        const double u = x[ix];
        const double v = y[iy];
        x[ix] = c * u + s * v;
        y[iy] = c * v - s * u;
    }
}

}  // namespace pelox::numeric
