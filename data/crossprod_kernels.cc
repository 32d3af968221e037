// Cross-product kernels over column blocks and single observations.
#include "data/crossprod_kernels.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/blas_vectors.h"
#include "numeric/vector_unit.h"
#include "packed_index.h"

using pelox::numeric::add_scaled_vector_into;
using pelox::numeric::vector_unit;
using pelox::numeric::VectorUnit;

namespace pelox::data {

namespace {

constexpr uint64_t kMissingTopBits = 0xFFFF000000000000ull;

bool top_bits_missing(double x) {
    return (std::bit_cast<uint64_t>(x) & kMissingTopBits) == kMissingTopBits;
}

// The cross-products are summed tile by tile: kTileLeft columns i against
// 2·L columns k (L the lanes of a vector register), every pair with its own
// running sum.  Row by row the tile adds left[j,i]·right[j,k] to each of its
// sums, so every sum still adds its products in row order, from zero,
// exactly as one pair at a time would; only the pairs are interleaved.
// Products are rounded before they are added (no fused multiply-add: the
// build forbids contraction), so any vector width gives the bits of scalar
// code.
constexpr int kTileLeft = 4;
// Scratch rows are padded to a multiple of the widest tile.
constexpr int kMaxTileRight = 16;

template <int L>
struct Vec {
    typedef double type __attribute__((vector_size(L * sizeof(double))));
};

// sums[m][c] = Σ_j left[m][j] · panel[j·width + c], c < 2L, j in row order.
template <int L, int Left>
inline __attribute__((always_inline)) void tile_sums(const double* const* left, const double* panel,
                                                     int width, int r,
                                                     double sums[][kMaxTileRight]) {
    using V = typename Vec<L>::type;
    V a[Left][2];
#pragma GCC unroll 4
    for (int m = 0; m < Left; ++m) a[m][0] = a[m][1] = V{};
    const double* l[Left];
#pragma GCC unroll 4
    for (int m = 0; m < Left; ++m) l[m] = left[m];
    for (int j = 0; j < r; ++j) {
        V p0, p1;
        std::memcpy(&p0, panel + static_cast<long>(j) * width, sizeof p0);
        std::memcpy(&p1, panel + static_cast<long>(j) * width + L, sizeof p1);
#pragma GCC unroll 4
        for (int m = 0; m < Left; ++m) {
            const double v = l[m][j];  // broadcast over the lanes
            a[m][0] += v * p0;
            a[m][1] += v * p1;
        }
    }
#pragma GCC unroll 4
    for (int m = 0; m < Left; ++m) {
        std::memcpy(sums[m], &a[m][0], sizeof(V));
        std::memcpy(sums[m] + L, &a[m][1], sizeof(V));
    }
}

// sscp(k,i) += Σ_j left_i[j]·right_k[j] for every pair i <= k < n, and
// sums[i] += Σ_j left_i[j]·1, where rows holds the right-hand columns row by
// row: width columns, column n all ones (x·1 is x exactly, so the sums are
// those of a plain row-order loop), zeros past it.
template <int L>
inline __attribute__((always_inline)) void tiled_products(const double* const* left,
                                                          const double* rows, int width, int n,
                                                          int r, double* sums, double* sscp) {
    constexpr int kRight = 2 * L;
    double t[kTileLeft][kMaxTileRight];
    auto store = [&](int i, int k0, int k_end, const double* tile_row) {
        for (int k = i > k0 ? i : k0; k < k_end; ++k) {
            if (k == n) {
                sums[i] += tile_row[k - k0];
            } else {
                sscp[packed_index(k, i)] += tile_row[k - k0];
            }
        }
    };
    for (int k0 = 0; k0 <= n; k0 += kRight) {
        const double* panel = rows + k0;
        const int k_end = k0 + kRight < n + 1 ? k0 + kRight : n + 1;
        const int i_end = k_end < n ? k_end : n;
        int i0 = 0;
        for (; i0 + kTileLeft <= i_end; i0 += kTileLeft) {
            tile_sums<L, kTileLeft>(left + i0, panel, width, r, t);
            for (int m = 0; m < kTileLeft; ++m) store(i0 + m, k0, k_end, t[m]);
        }
        for (; i0 < i_end; ++i0) {
            tile_sums<L, 1>(left + i0, panel, width, r, t);
            store(i0, k0, k_end, t[0]);
        }
    }
}

__attribute__((target("avx512f"))) void tiled_products_avx512(const double* const* left,
                                                              const double* rows, int width, int n,
                                                              int r, double* sums, double* sscp) {
    tiled_products<8>(left, rows, width, n, r, sums, sscp);
}

__attribute__((target("avx2"))) void tiled_products_avx2(const double* const* left,
                                                         const double* rows, int width, int n,
                                                         int r, double* sums, double* sscp) {
    tiled_products<4>(left, rows, width, n, r, sums, sscp);
}

void tiled_products_plain(const double* const* left, const double* rows, int width, int n, int r,
                          double* sums, double* sscp) {
    tiled_products<2>(left, rows, width, n, r, sums, sscp);
}

// Per-thread scratch: the block row by row, and the left column addresses.
struct Scratch {
    std::vector<double> rows;
    std::vector<const double*> left;
};
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Copies rows 0..r-1 of the block into scratch row by row: the n columns,
// a column of ones, zeros up to width (a multiple of the widest tile).  With
// a shift, each value x is first centred in the block: x becomes shift - x.
int copy_rows(double* block, int n, int r, int stride, const double* shift, Scratch& s) {
    const int width = (n + 1 + kMaxTileRight - 1) / kMaxTileRight * kMaxTileRight;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(r);
    if (s.rows.size() < size) s.rows.resize(size);
    for (int j = 0; j < r; ++j) {
        double* row = s.rows.data() + static_cast<long>(j) * width;
        row[n] = 1.0;
        for (int k = n + 1; k < width; ++k) row[k] = 0.0;
    }
    for (int k = 0; k < n; ++k) {
        double* col = block + static_cast<long>(k) * stride;
        double* out = s.rows.data() + k;
        if (shift != nullptr) {
            const double c = shift[k];
            for (int j = 0; j < r; ++j) out[static_cast<long>(j) * width] = col[j] = c - col[j];
        } else {
            for (int j = 0; j < r; ++j) out[static_cast<long>(j) * width] = col[j];
        }
    }
    return width;
}

void add_all_products(const double* const* left, const double* rows, int width, int n, int r,
                      double* sums, double* sscp) {
    switch (vector_unit()) {
        case VectorUnit::Avx512:
            tiled_products_avx512(left, rows, width, n, r, sums, sscp);
            break;
        case VectorUnit::Avx2:
            tiled_products_avx2(left, rows, width, n, r, sums, sscp);
            break;
        case VectorUnit::Plain:
            tiled_products_plain(left, rows, width, n, r, sums, sscp);
            break;
    }
}

}  // namespace

void block_cross_products(const double* block, int n, int r, int stride, double* sums,
                          double* sscp) {
    // Without a shift nothing is written to the block.
    block_cross_products(const_cast<double*>(block), n, r, stride, sums, sscp, nullptr);
}

void block_cross_products(double* block, int n, int r, int stride, double* sums, double* sscp,
                          const double* shift) {
    if (r <= 0 || n <= 0) return;
    Scratch& s = scratch();
    const int width = copy_rows(block, n, r, stride, shift, s);
    s.left.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s.left[i] = block + static_cast<long>(i) * stride;
    add_all_products(s.left.data(), s.rows.data(), width, n, r, sums, sscp);
}

void block_weighted_cross_products(double* block, int n, int r, int stride, const double* weights,
                                   double* sums, double* sscp, const double* shift) {
    if (r <= 0 || n <= 0) return;
    // The right-hand factors stay unweighted; the columns are then weighted
    // in place as the left-hand ones, so each pair gets exactly one factor w.
    Scratch& s = scratch();
    const int width = copy_rows(block, n, r, stride, shift, s);
    s.left.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double* xi = block + static_cast<long>(i) * stride;
        for (int j = 0; j < r; ++j) xi[j] = weights[j] * xi[j];
        s.left[i] = xi;
    }
    add_all_products(s.left.data(), s.rows.data(), width, n, r, sums, sscp);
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
        double* row = sscp + packed_index(i, 0);
        add_scaled_vector_into(row, row, x, i + 1, w * x[i]);
    }
    return 1;
}

}  // namespace pelox::data
