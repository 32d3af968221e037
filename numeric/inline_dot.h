// Inline dot product, scaled addition and decimal-determinant accumulation
// shared by the packed factorizations and the kernels (no BLAS call, no
// control-word switch).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

namespace pelox::numeric {

// Σ x[i]·y[i] with four partial sums: vectorises without reassociation
// flags; the last bits depend on n, not on alignment.
inline double dot_unrolled(const double* x, const double* y, int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    for (; i < n; ++i) s0 += x[i] * y[i];
    return (s0 + s1) + (s2 + s3);
}

// y[i] += a·x[i] for i < n, y and x not overlapping: four elements a step
// as two vectors of two (the compiler does not pair them by itself at
// -O2); every element takes the same roundings, the product's and the
// sum's, as one at a time.
inline void axpy_unrolled(double* __restrict y, const double* __restrict x, double a, int n) {
    typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
    const Pair av = {a, a};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Pair x0, x1, y0, y1;
        std::memcpy(&x0, x + i, sizeof x0);
        std::memcpy(&x1, x + i + 2, sizeof x1);
        std::memcpy(&y0, y + i, sizeof y0);
        std::memcpy(&y1, y + i + 2, sizeof y1);
        y0 += av * x0;
        y1 += av * x1;
        std::memcpy(y + i, &y0, sizeof y0);
        std::memcpy(y + i + 2, &y1, sizeof y1);
    }
    for (; i < n; ++i) y[i] += a * x[i];
}

// Brings a nonzero decimal mantissa into 1 ≤ |mantissa| < 10, adjusting the
// exponent (det = mantissa × 10^exponent).  A mantissa of 0, or one that is
// not finite, is left as it is: no power of ten brings it into the range,
// and the loops would never end.  A finite nonzero one takes at most some
// 330 steps either way.
inline void renormalize_decimal(double* mantissa, double* exponent) {
    if (*mantissa == 0.0 || !std::isfinite(*mantissa)) return;
    while (std::fabs(*mantissa) < 1.0) {
        *mantissa *= 10.0;
        *exponent -= 1.0;
    }
    while (std::fabs(*mantissa) >= 10.0) {
        *mantissa /= 10.0;
        *exponent += 1.0;
    }
}

// Multiplies the decimal determinant by a finite nonzero d without
// renormalising.  A factor so large that mantissa·d could overflow is taken
// as (d/10)·10.
inline void scale_decimal(double* mantissa, double* exponent, double d) {
    if (std::fabs(d) > DBL_MAX / 16) {
        d /= 10.0;
        *exponent += 1.0;
    }
    *mantissa *= d;
}

}  // namespace pelox::numeric
