// Cross-product kernels over column blocks and single observations.
#include "data/crossprod_kernels.h"

#include <bit>
#include <cstdint>

#include "numeric/blas_wrappers.h"

namespace pelox {

namespace {

constexpr uint64_t kMissingTopBits = 0xFFFF000000000000ull;

bool top_bits_missing(double x) { return (std::bit_cast<uint64_t>(x) & kMissingTopBits) == kMissingTopBits; }

constexpr int packed(int k, int i) { return k * (k + 1) / 2 + i; }

// sscp(k,i) += Σ_j x[j,i]·x[j,k] for k = i+1 .. n-1.  Four columns at a
// time: xi is loaded once for four sums, and the four running sums are
// independent, so the adds overlap instead of waiting on one another.  Each
// sum still adds its products in row order, so the result is the same, bit
// for bit, as one column at a time.
void add_column_products(const double* block, int i, int n, int r, int stride, double* sscp) {
    const double* xi = block + static_cast<long>(i) * stride;
    int k = i + 1;
    for (; k + 4 <= n; k += 4) {
        const double* x0 = block + static_cast<long>(k) * stride;
        const double* x1 = x0 + stride;
        const double* x2 = x1 + stride;
        const double* x3 = x2 + stride;
        double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
        for (int j = 0; j < r; ++j) {
            const double v = xi[j];
            c0 += v * x0[j];
            c1 += v * x1[j];
            c2 += v * x2[j];
            c3 += v * x3[j];
        }
        sscp[packed(k, i)] += c0;
        sscp[packed(k + 1, i)] += c1;
        sscp[packed(k + 2, i)] += c2;
        sscp[packed(k + 3, i)] += c3;
    }
    for (; k < n; ++k) {
        const double* xk = block + static_cast<long>(k) * stride;
        double c = 0.0;
        for (int j = 0; j < r; ++j) c += xi[j] * xk[j];
        sscp[packed(k, i)] += c;
    }
}

}  // namespace

void block_center(double* block, int n, int r, int stride, const double* shift) {
    for (int k = 0; k < n; ++k) {
        double* col = block + static_cast<long>(k) * stride;
        for (int j = 0; j < r; ++j) col[j] = shift[k] - col[j];
    }
}

void block_cross_products(const double* block, int n, int r, int stride, double* sums, double* sscp) {
    if (r <= 0) return;
    for (int i = 0; i < n; ++i) {
        const double* xi = block + static_cast<long>(i) * stride;
        double s = 0.0, ss = 0.0;
        for (int j = 0; j < r; ++j) {
            s += xi[j];
            ss += xi[j] * xi[j];
        }
        sums[i] += s;
        sscp[packed(i, i)] += ss;
        add_column_products(block, i, n, r, stride, sscp);
    }
}

void block_weighted_cross_products(double* block, int n, int r, int stride, const double* weights, double* sums,
                                   double* sscp) {
    if (r <= 0) return;
    for (int i = 0; i < n; ++i) {
        double* xi = block + static_cast<long>(i) * stride;
        double s = 0.0, ss = 0.0;
        for (int j = 0; j < r; ++j) {
            const double x = xi[j];
            const double wx = weights[j] * x;
            xi[j] = wx;
            s += wx;
            ss += wx * x;
        }
        sums[i] += s;
        sscp[packed(i, i)] += ss;
        // Column i is weighted now and the later columns are not yet: each
        // pair gets exactly one factor w.
        add_column_products(block, i, n, r, stride, sscp);
    }
}

int has_missing_pattern(const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (top_bits_missing(values[i])) return 1;
    }
    return 0;
}

int add_weighted_outer_product(const double* x, int n, double w, double* sscp) {
    if (has_missing_pattern(x, n) || top_bits_missing(w) || w == 0.0) return 0;
    for (int i = 0; i < n; ++i) {
        if (x[i] == 0.0) continue;
        double* row = sscp + packed(i, 0);
        add_scaled_vector_into(row, row, x, i + 1, w * x[i]);
    }
    return 1;
}

}  // namespace pelox
