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
        for (int k = i + 1; k < n; ++k) {
            const double* xk = block + static_cast<long>(k) * stride;
            double c = 0.0;
            for (int j = 0; j < r; ++j) c += xi[j] * xk[j];
            sscp[packed(k, i)] += c;
        }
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
        for (int k = i + 1; k < n; ++k) {
            const double* xk = block + static_cast<long>(k) * stride;
            double c = 0.0;
            for (int j = 0; j < r; ++j) c += xi[j] * xk[j];
            sscp[packed(k, i)] += c;
        }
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
