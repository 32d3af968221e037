// Blocked inline products by a transpose.
#include "numeric/row_dot_products.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/vector_unit.h"

namespace pelox::numeric {

namespace {

// Every element of C is formed from the four partial sums s0..s3 of
// dot_unrolled: s_j adds the products of the elements j mod 4 in order,
// those past the last multiple of four go to s0, and the element is
// (s0 + s1) + (s2 + s3).  The kernels below keep these sums in the lanes of
// vectors, one lane a sum of one element; products are rounded before they
// are added (the build forbids contraction), so every lane takes the
// rounding steps of the scalar code, on any vector unit.
constexpr int kPartialSums = 4;

typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

// Unaligned load (a quad is not returned by value: without AVX that would
// be another calling convention).
template <typename V>
inline __attribute__((always_inline)) void load_lanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

// The baseline kernel: an element's sums in two pairs, (s0, s1) and
// (s2, s3), and the elements (r, q), r < R and q < S, of the rows a + r k
// of A and b + q k of B formed together into c[r n + q], so that each row
// is loaded once for two elements.
template <int R, int S>
inline __attribute__((always_inline)) void pair_block(const double* a, const double* b, int k,
                                                      double* c, int n) {
    Pair s[R][S][2];
#pragma GCC unroll 2
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int q = 0; q < S; ++q) s[r][q][0] = s[r][q][1] = Pair{};
    int l = 0;
    for (; l + kPartialSums <= k; l += kPartialSums) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            Pair x[R], y[S];
#pragma GCC unroll 2
            for (int r = 0; r < R; ++r)
                load_lanes(x[r], a + static_cast<int64_t>(r) * k + l + 2 * h);
#pragma GCC unroll 2
            for (int q = 0; q < S; ++q)
                load_lanes(y[q], b + static_cast<int64_t>(q) * k + l + 2 * h);
#pragma GCC unroll 2
            for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
                for (int q = 0; q < S; ++q) s[r][q][h] += x[r] * y[q];
        }
    }
    for (; l < k; ++l)
#pragma GCC unroll 2
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
            for (int q = 0; q < S; ++q)
                s[r][q][0][0] +=
                    a[static_cast<int64_t>(r) * k + l] * b[static_cast<int64_t>(q) * k + l];
#pragma GCC unroll 2
    for (int r = 0; r < R; ++r) {
        double* out = c + static_cast<int64_t>(r) * n;
        if constexpr (S == 2) {
            // Both neighbours at once: (s0 + s1, s0' + s1') + (s2 + s3, s2' + s3').
            const Pair(&e)[2] = s[r][0];
            const Pair(&f)[2] = s[r][1];
            const Pair low = __builtin_shufflevector(e[0], f[0], 0, 2) +
                             __builtin_shufflevector(e[0], f[0], 1, 3);
            const Pair high = __builtin_shufflevector(e[1], f[1], 0, 2) +
                              __builtin_shufflevector(e[1], f[1], 1, 3);
            const Pair sums = low + high;
            std::memcpy(out, &sums, sizeof sums);
        } else {
            const Pair(&e)[2] = s[r][0];
            out[0] = (e[0][0] + e[0][1]) + (e[1][0] + e[1][1]);
        }
    }
}

// Two rows of C at a time, two columns at a time, the odd row and column
// apart.
void pair_products(int m, int n, int k, const double* a, const double* b, double* c) {
    const int64_t kk = k;
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const double* ai = a + i * kk;
        double* ci = c + static_cast<int64_t>(i) * n;
        int j = 0;
        for (; j + 2 <= n; j += 2) pair_block<2, 2>(ai, b + j * kk, k, ci + j, n);
        if (j < n) pair_block<2, 1>(ai, b + j * kk, k, ci + j, n);
    }
    if (i < m) {
        const double* ai = a + i * kk;
        double* ci = c + static_cast<int64_t>(i) * n;
        int j = 0;
        for (; j + 2 <= n; j += 2) pair_block<1, 2>(ai, b + j * kk, k, ci + j, n);
        if (j < n) pair_block<1, 1>(ai, b + j * kk, k, ci + j, n);
    }
}

// With AVX2, and rows enough to pay for a copy of B, the lanes run along a
// row of C instead: the rows of B become the columns of a panel (its row l
// holding element l of every row of B), and a quad of four neighbours in a
// row of C takes one product for each of them at a time.  Each of the four
// sums is a quad of its own, and the element's (s0 + s1) + (s2 + s3) is
// taken lane by lane: no lane ever meets another.
constexpr int kPanelMinRows = 4;

// The panel of the n rows of B (k elements each), w columns (n rounded up
// to a multiple of four), four columns a step.  The columns past n repeat
// B's last row: the lanes that compute with them do what a real element
// does, so they can raise no floating-point exception of their own.
inline __attribute__((always_inline)) void fill_panel(int n, int k, const double* b, int w,
                                                      double* panel) {
    for (int j = 0; j < w; j += 4) {
        const double* r[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) r[q] = b + static_cast<int64_t>(j + q < n ? j + q : n - 1) * k;
        for (int l = 0; l < k; ++l) {
            const Quad v = {r[0][l], r[1][l], r[2][l], r[3][l]};
            std::memcpy(panel + static_cast<int64_t>(l) * w + j, &v, sizeof v);
        }
    }
}

// 4G neighbours of a row of C from the row ai of A and the panel's columns
// from `panel` on; the first `count` of them are stored from out.
template <int G>
inline __attribute__((always_inline)) void panel_group(const double* ai, const double* panel, int w,
                                                       int k, double* out, int count) {
    Quad s[kPartialSums][G];
#pragma GCC unroll 4
    for (int h = 0; h < kPartialSums; ++h)
#pragma GCC unroll 3
        for (int g = 0; g < G; ++g) s[h][g] = Quad{};
    const int64_t stride = w;
    int l = 0;
    for (; l + kPartialSums <= k; l += kPartialSums) {
#pragma GCC unroll 4
        for (int h = 0; h < kPartialSums; ++h) {
            const double v = ai[l + h];
            const Quad x = {v, v, v, v};
            const double* row = panel + (l + h) * stride;
#pragma GCC unroll 3
            for (int g = 0; g < G; ++g) {
                Quad y;
                load_lanes(y, row + 4 * g);
                s[h][g] += x * y;
            }
        }
    }
    for (; l < k; ++l) {
        const double v = ai[l];
        const Quad x = {v, v, v, v};
        const double* row = panel + l * stride;
#pragma GCC unroll 3
        for (int g = 0; g < G; ++g) {
            Quad y;
            load_lanes(y, row + 4 * g);
            s[0][g] += x * y;
        }
    }
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) {
        const Quad sums = (s[0][g] + s[1][g]) + (s[2][g] + s[3][g]);
        const int left = count - 4 * g;
        if (left >= 4) {
            std::memcpy(out + 4 * g, &sums, sizeof sums);
        } else if (left > 0) {
            // The last neighbours of the row; the lanes past them are dropped.
            const Pair low = __builtin_shufflevector(sums, sums, 0, 1);
            if (left >= 2)
                std::memcpy(out + 4 * g, &low, sizeof low);
            else
                out[4 * g] = low[0];
            if (left == 3) out[4 * g + 2] = sums[2];
        }
    }
}

// The panel, kept per thread from one product to the next.
std::vector<double>& panel_scratch() {
    thread_local std::vector<double> panel;
    return panel;
}

// Twelve neighbours at a time (twelve quads of sums fit the sixteen
// registers with the row's element and a product), then eight or four.
__attribute__((target("avx2"))) void panel_products(int m, int n, int k, const double* a,
                                                    const double* b, double* c) {
    const int w = (n + 3) / 4 * 4;
    std::vector<double>& scratch = panel_scratch();
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(k);
    if (scratch.size() < size) scratch.resize(size);
    double* const panel = scratch.data();
    fill_panel(n, k, b, w, panel);
    for (int i = 0; i < m; ++i) {
        const double* ai = a + static_cast<int64_t>(i) * k;
        double* ci = c + static_cast<int64_t>(i) * n;
        int j = 0;
        for (; j + 12 <= w; j += 12) panel_group<3>(ai, panel + j, w, k, ci + j, n - j);
        if (j + 8 <= w)
            panel_group<2>(ai, panel + j, w, k, ci + j, n - j);
        else if (j < w)
            panel_group<1>(ai, panel + j, w, k, ci + j, n - j);
    }
}

}  // namespace

void row_dot_products(int m, int n, int k, const double* a, const double* b, double* c) {
    if (m < 1 || n < 1) return;
    if (m >= kPanelMinRows && k > 0 && vector_unit() != VectorUnit::Plain)
        panel_products(m, n, k, a, b, c);
    else
        pair_products(m, n, k, a, b, c);
}

}  // namespace pelox::numeric
