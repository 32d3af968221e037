// Balancing of a general matrix: isolation of eigenvalues by permutation,
// then scaling of the remaining block by powers of 10.
#include "numeric/general_balance.h"

#include <cmath>
#include <utility>

#include "numeric/vector_kernels.h"

namespace pelox::numeric {
namespace {

// Exchanges rows and columns j and m: columns over rows [0, l), rows over
// columns [k, n).
void exchange(double* a, int lda, int n, int j, int m, int k, int l) {
    if (j == m) return;
    for (int i = 0; i < l; ++i) std::swap(a[i * lda + j], a[i * lda + m]);
    for (int i = k; i < n; ++i) std::swap(a[j * lda + i], a[m * lda + i]);
}

// A NaN counts as nonzero, so it never lets a row or column pass as empty.
bool nonzero(double v) { return !(v == 0.0); }

// The largest j in [0, l) whose row is zero off the diagonal within [0, l).
int find_empty_row(const double* a, int lda, int l) {
    for (int j = l - 1; j >= 0; --j) {
        bool empty = true;
        for (int i = 0; i < l && empty; ++i)
            if (i != j && nonzero(a[j * lda + i])) empty = false;
        if (empty) return j;
    }
    return -1;
}

// The smallest j in [k, l) whose column is zero off the diagonal within
// rows [k, l).
int find_empty_column(const double* a, int lda, int k, int l) {
    for (int j = k; j < l; ++j) {
        bool empty = true;
        for (int i = k; i < l && empty; ++i)
            if (i != j && nonzero(a[i * lda + j])) empty = false;
        if (empty) return j;
    }
    return -1;
}

// One scaling pass over the block [k, l); true when some row was scaled.
bool scaling_pass(double* a, int lda, int n, int k, int l, double* scale) {
    constexpr double kRadix = 10.0;
    constexpr double kRadixSquared = 100.0;
    // A pass scales only when the row and column norms improve by 5 %.
    constexpr double kImprovement = 0.95;
    bool changed = false;
    for (int i = k; i < l; ++i) {
        double c = 0.0;
        double r = 0.0;
        for (int j = k; j < l; ++j) {
            if (j == i) continue;
            c += std::fabs(a[j * lda + i]);
            r += std::fabs(a[i * lda + j]);
        }
        // A norm that is 0 has nothing to balance; one that is infinite or
        // not a number would never be brought within a power of the radix
        // of the other (the loops below would not end).
        if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
        double f = 1.0;
        const double s = c + r;
        double g = r / kRadix;
        while (c < g) {
            f *= kRadix;
            c *= kRadixSquared;
        }
        g = r * kRadix;
        while (c >= g) {
            f /= kRadix;
            c /= kRadixSquared;
        }
        if ((c + r) / f < kImprovement * s) {
            scale[i] *= f;
            const double inv = 1.0 / f;
            for (int j = k; j < n; ++j) a[i * lda + j] *= inv;
            for (int j = 0; j < l; ++j) a[j * lda + i] *= f;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

int balance_general_matrix(int job, int n, int lda, int* ilo, int* ihi, double* scale, double* a) {
    if (static_cast<unsigned>(job) > 3u) return -1;
    if (n < 0) return -2;
    if (lda < n) return -3;
    int k = 0;
    int l = n;
    if (n == 0) {
        *ilo = 0;
        *ihi = 0;
        return 0;
    }
    if (job == 0) {
        for (int i = 0; i < n; ++i) scale[i] = 1.0;
        *ilo = 0;
        *ihi = n;
        return 0;
    }
    if (job != 2) {
        for (;;) {
            const int j = find_empty_row(a, lda, l);
            if (j < 0) break;
            const int m = l - 1;
            scale[m] = j;
            exchange(a, lda, n, j, m, k, l);
            if (l == 1) {
                *ilo = 0;
                *ihi = 0;
                return 0;
            }
            --l;
        }
        for (;;) {
            const int j = find_empty_column(a, lda, k, l);
            if (j < 0) break;
            scale[k] = j;
            exchange(a, lda, n, j, k, k, l);
            ++k;
        }
    }
    for (int i = k; i < l; ++i) scale[i] = 1.0;
    if (job != 1) {
        while (scaling_pass(a, lda, n, k, l, scale)) {
        }
    }
    *ilo = k;
    *ihi = l;
    return 0;
}

int back_transform_balancing(int job, int side, int n, int m, int ilo, int ihi, int ldv,
                             const double* scale, double* v) {
    if (static_cast<unsigned>(job) > 3u) return -1;
    if (side != 'r' && side != 'l') return -2;
    if (n < 0) return -3;
    if (m < 0) return -4;
    if (ilo < 0 || ilo > n) return -5;
    if (ihi < ilo || ihi > n) return -6;
    if (ldv < n) return -7;
    if (job == 0 || n == 0 || m == 0) return 0;
    if (job >= 2)
        for (int i = ilo; i < ihi; ++i)
            scale_vector(m, side == 'r' ? scale[i] : 1.0 / scale[i], v + i * ldv, 1);
    if (job == 2) return 0;
    // The exchanges in the reverse of the order the balancing made them.
    for (int ii = 0; ii < n; ++ii) {
        if (ii >= ilo && ii < ihi) continue;
        const int i = ii < ilo ? ilo - 1 - ii : ii;
        const int k = static_cast<int>(scale[i]);
        if (k == i) continue;
        for (int j = 0; j < m; ++j) std::swap(v[i * ldv + j], v[k * ldv + j]);
    }
    return 0;
}

}  // namespace pelox::numeric
