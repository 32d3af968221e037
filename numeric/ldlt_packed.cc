// Root-free Cholesky factorization and inverse on packed storage.
#include "numeric/ldlt_packed.h"

#include <cmath>

#include "numeric/blas_vectors.h"
#include "packed_index.h"

namespace pelox::numeric {

namespace {

inline long row_start(int i) { return packed_size(i); }

}  // namespace

int factor_ldlt_packed(double* a, int n, double tol) {
    const double x = tol * compute_max_abs(a, static_cast<int>(row_start(n)));
    // A non-positive threshold (zero matrix, tol ≤ 0) would accept a zero
    // pivot and divide by it.
    if (!std::isgreater(x, 0.0)) return 1;
    for (int i = 0; i < n; ++i) {
        double* ri = a + row_start(i);
        for (int j = 0; j < i; ++j) {
            const double* rj = a + row_start(j);
            double s = ri[j];
            for (int k = 0; k < j; ++k) s -= ri[k] * rj[k] * (a + row_start(k))[k];
            ri[j] = s / rj[j];
        }
        double d = ri[i];
        for (int k = 0; k < i; ++k) d -= (a + row_start(k))[k] * ri[k] * ri[k];
        ri[i] = d;
        if (!std::isgreaterequal(std::fabs(d), x)) return i + 1;
    }
    return 0;
}

void invert_from_ldlt_packed(const double* f, double* z, int n) {
    if (n <= 0) return;
    for (long k = 0; k < row_start(n); ++k) z[k] = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        double* zi = z + row_start(i);
        for (int j = i; j >= 0; --j) {
            double s = j == i ? 1.0 / f[row_start(i) + i] : 0.0;
            // Σ_{k>j} l(k,j)·Z(k,i): Z(k,i) is Z(i,k) of this row for k ≤ i
            // and element (k,i) of a row already done for k > i.
            for (int k = n - 1; k > j; --k) {
                const double zki = k <= i ? zi[k] : z[row_start(k) + i];
                s -= f[row_start(k) + j] * zki;
            }
            zi[j] = s;
        }
    }
}

}  // namespace pelox::numeric
