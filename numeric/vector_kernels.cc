// Element-wise vector kernels.  The maximum searches compare quietly
// (std::isgreater), so a NaN-coded missing value never traps and never wins
// a comparison.
#include "numeric/vector_kernels.h"

#include <cmath>
#include <cstring>

namespace pelox::numeric {

void multiply_vectors_elementwise(double* z, const double* x, const double* y, int n) {
    for (int i = 0; i < n; ++i) z[i] = x[i] * y[i];
}

void add_scalar_to_vector(double* out, const double* x, int n, double a) {
    for (int i = 0; i < n; ++i) out[i] = a + x[i];
}

void scale_vector_into(double* y, const double* x, int n, double a) {
    for (int i = 0; i < n; ++i) y[i] = a * x[i];
}

// Multiplying by 0 does not clear the elements: a NaN or an infinity in x becomes or stays NaN.
void scale_vector(int n, double a, double* x, int incx) {
    // The index is widened before the product, so that k·incx is not computed in int.
    for (int k = 0; k < n; ++k) x[static_cast<long>(k) * incx] *= a;
}

double sum_vector(const double* x, int n) {
    if (n < 1) return 0.0;
    // Four partial sums let the loop vectorise without reassociation flags.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    // With n = 10 the blocks start at 0 and 4, and elements 8 and 9 are left for the loop below.
    for (; i + 4 <= n; i += 4) {
        s0 += x[i];
        s1 += x[i + 1];
        s2 += x[i + 2];
        s3 += x[i + 3];
    }
    for (; i < n; ++i) s0 += x[i];
    // The parentheses fix the order of the additions; regrouping them can change the last bits.
    return (s0 + s1) + (s2 + s3);
}

void gather_strided(double* dst, const double* src, int step, int n) {
    for (int i = 0; i < n; ++i)
        std::memcpy(dst + i, src + static_cast<long>(i) * step, sizeof(double));
}

// Elements of dst between the steps keep their values.
void scatter_strided(double* dst, int step, const double* src, int n) {
    for (int i = 0; i < n; ++i)
        std::memcpy(dst + static_cast<long>(i) * step, src + i, sizeof(double));
}

int find_max_index(const double* x, int n) {
    if (n < 2) return 0;
    int best = 0;
    double m = x[0];
    for (int i = 1; i < n; ++i) {
        // Strictly greater, so a tie keeps the earlier index: {3, 5, 5} gives 1.
        if (std::isgreater(x[i], m)) {
            m = x[i];
            best = i;
        }
    }
    return best;
}

int find_max_abs_index(int n, const double* x, int incx) {
    // x is not read here, and an empty vector gives the same 0 as a single element.
    if (n < 2) return 0;
    int best = 0;
    double m = std::fabs(x[0]);
    for (int k = 1; k < n; ++k) {
        const double v = std::fabs(x[static_cast<long>(k) * incx]);
        if (std::isgreater(v, m)) {
            m = v;
            // Counts steps, not array offsets: with incx = 3 a maximum at x[6] gives 2.
            best = k;
        }
    }
    return best;
}

double compute_max_abs_strided(const double* x, int incx, int n) {
    if (n < 1) return 0.0;
    double m = std::fabs(x[0]);
    for (int k = 1; k < n; ++k) {
        const double v = std::fabs(x[static_cast<long>(k) * incx]);
        if (std::isgreater(v, m)) m = v;
    }
    return m;
}

}  // namespace pelox::numeric
