// The full-storage symmetric eigen solver: Householder tridiagonalization
// with accumulated transformation, and implicit QL with eigenvectors.
#include "numeric/symmetric_eigen_full.h"

#include <cmath>
#include <utility>

#include "numeric/blas_vectors.h"
#include "numeric/norm_rotation.h"

namespace pelox::numeric {
namespace {

// Element (i, k) of the column-major n×n matrix.
double& at(double* a, int n, int i, int k) { return a[static_cast<long>(k) * n + i]; }

// One Householder step on row i (i ≥ 2): the row left of the diagonal
// becomes the vector u, column i above the diagonal u/h, e[0..i) scratch for
// p, and the leading i×i block loses u q' + q u'.  Returns h, 0 when the
// row is already zero.
double reduce_row(int n, double* a, double* e, int i) {
    const int l = i - 1;
    double* row = &at(a, n, i, 0);  // stride n
    const double scale = compute_abs_sum(row, n, i);
    if (scale == 0.0) {
        e[i] = at(a, n, i, l);
        return 0.0;
    }
    double h = 0.0;
    for (int k = 0; k <= l; ++k) {
        at(a, n, i, k) /= scale;
        h += at(a, n, i, k) * at(a, n, i, k);
    }
    const double f = at(a, n, i, l);
    // The root of the sign opposite to f, so that f − g does not cancel.
    const double g = std::isless(f, 0.0) ? std::sqrt(h) : -std::sqrt(h);
    e[i] = scale * g;
    h -= f * g;
    at(a, n, i, l) = f - g;
    // p = A u / h into e[0..l]; K = u'p / 2h.
    double up = 0.0;
    for (int j = 0; j <= l; ++j) {
        at(a, n, j, i) = at(a, n, i, j) / h;
        double s = compute_dot_strided(&at(a, n, j, 0), n, row, n, j + 1);
        if (j < l) s += compute_dot_strided(&at(a, n, i, j + 1), n, &at(a, n, j + 1, j), 1, l - j);
        e[j] = s / h;
        up += e[j] * at(a, n, i, j);
    }
    const double kk = up / (h + h);
    // q = p − K u, and the rank-two update of the lower triangle.
    for (int j = 0; j <= l; ++j) {
        const double u = at(a, n, i, j);
        const double q = e[j] = e[j] - kk * u;
        for (int k = 0; k <= j; ++k) at(a, n, j, k) -= u * e[k] + q * at(a, n, i, k);
    }
    return h;
}

// Accumulates the transformations, from row 0 upward, into A.
void accumulate(int n, double* a, double* d) {
    for (int i = 0; i < n; ++i) {
        const int l = i - 1;
        if (d[i] != 0.0) {
            // Column j loses (u/h)'·column j times u (u in row i, u/h in
            // column i).
            for (int j = 0; j <= l; ++j) {
                const double g = compute_dot_strided(&at(a, n, 0, i), 1, &at(a, n, 0, j), 1, l + 1);
                add_scaled_vector_stride_x(&at(a, n, 0, j), &at(a, n, i, 0), n, l + 1, -g);
            }
        }
        d[i] = at(a, n, i, i);
        at(a, n, i, i) = 1.0;
        for (int j = 0; j <= l; ++j) at(a, n, i, j) = at(a, n, j, i) = 0.0;
    }
}

// √(1 + p²) without overflowing for large |p|.
double unit_hypot(double p) {
    const double ap = std::fabs(p);
    if (std::isgreater(ap, 1.0)) return ap * std::sqrt(1.0 + (1.0 / p) * (1.0 / p));
    return std::sqrt(1.0 + p * p);
}

// One implicit QL sweep on the block [l, m]: the shift from the leading
// 2×2 block (its change of d[l] added to f), then rotations from m − 1 up
// to l, applied to the columns of A when vectors are wanted.
void ql_sweep(int n, double* a, double* d, double* e, int l, int m, double* f, int vectors) {
    const double g0 = d[l];
    double p = (d[l + 1] - g0) / (2.0 * e[l]);
    const double r0 = unit_hypot(p);
    d[l] = e[l] / (std::isless(p, 0.0) ? p - r0 : p + r0);
    const double h0 = g0 - d[l];
    for (int i = l + 1; i < n; ++i) d[i] -= h0;
    *f += h0;
    p = d[m];
    double c = 1.0, s = 0.0;
    for (int i = m - 1; i >= l; --i) {
        const double g = c * e[i];
        const double h = c * p;
        // The cosine and sine from the larger element, so that no square
        // overflows.
        if (std::isgreaterequal(std::fabs(p), std::fabs(e[i]))) {
            c = e[i] / p;
            const double r = std::sqrt(c * c + 1.0);
            e[i + 1] = s * p * r;
            s = c / r;
            c = 1.0 / r;
        } else {
            c = p / e[i];
            const double r = std::sqrt(c * c + 1.0);
            e[i + 1] = s * e[i] * r;
            s = 1.0 / r;
            c = c / r;
        }
        p = c * d[i] - s * g;
        d[i + 1] = h + s * (c * g + s * d[i]);
        // Columns i + 1 and i: (c·z₊ + s·z, c·z − s·z₊).
        if (vectors) apply_plane_rotation(&at(a, n, 0, i + 1), 1, &at(a, n, 0, i), 1, n, c, s);
    }
    e[l] = s * p;
    d[l] = c * p;
}

// Decreasing order by selection; the first largest wins a tie.
void sort_decreasing(int n, double* a, double* d, int vectors) {
    for (int j = 0; j + 1 < n; ++j) {
        int k = j;
        for (int i = j + 1; i < n; ++i)
            if (std::isgreater(d[i], d[k])) k = i;
        if (k == j) continue;
        std::swap(d[j], d[k]);
        if (vectors)
            for (int r = 0; r < n; ++r) std::swap(at(a, n, r, j), at(a, n, r, k));
    }
}

}  // namespace

void tridiagonalize_full(int n, double* A, double* d, double* e) {
    for (int i = n - 1; i >= 1; --i) {
        if (i == 1) {
            e[1] = at(A, n, 1, 0);
            d[1] = 0.0;
            continue;
        }
        d[i] = reduce_row(n, A, e, i);
    }
    if (n < 1) return;
    d[0] = 0.0;
    e[0] = 0.0;
    accumulate(n, A, d);
}

int tridiagonal_ql_full(int n, double* A, double* d, double* e, int vectors) {
    for (int i = 1; i < n; ++i) e[i - 1] = e[i];
    if (n >= 1) e[n - 1] = 0.0;
    double f = 0.0, tst = 0.0;
    for (int l = 0; l < n; ++l) {
        tst = std::fmax(tst, kFullQlTolerance * (std::fabs(d[l]) + std::fabs(e[l])));
        // The split point: e[n − 1] = 0 ends the search.  Quiet comparisons:
        // a NaN never counts as small, so it runs out of iterations.
        int m = l;
        while (m < n - 1 && !std::islessequal(std::fabs(e[m]), tst)) ++m;
        if (m > l) {
            int iterations = 0;
            do {
                if (iterations == kFullQlMaxIterations) return ~l;
                ++iterations;
                ql_sweep(n, A, d, e, l, m, &f, vectors);
            } while (!std::islessequal(std::fabs(e[l]), tst));
        }
        d[l] += f;
    }
    sort_decreasing(n, A, d, vectors);
    return 0;
}

}  // namespace pelox::numeric
