// Blocked inline products by a transpose.
#include "numeric/row_dot_products.h"

#include <sys/platform/x86.h>

#include <cstdint>
#include <cstring>

namespace pelox::numeric {

namespace {

// The four partial sums of one dot product, s0..s3, as the lanes of vectors
// of L lanes (one vector of four, or two of two): lane j adds the products
// of the elements j mod 4, in order, as dot_unrolled's sum s_j does.
// Products are rounded before they are added (the build forbids
// contraction), so any vector unit gives the bits of the scalar code.
constexpr int kPartialSums = 4;

template <int L>
struct Lanes {
    typedef double type __attribute__((vector_size(L * sizeof(double))));
};
typedef Lanes<2>::type Pair;

// Unaligned load (a vector of four is not returned by value: without AVX
// that would be another calling convention).
template <typename V>
inline __attribute__((always_inline)) void load_lanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

// (s0 + s1) + (s2 + s3) of the two neighbours e and f in a row of C, both
// at once, into out[0] and out[1].
inline __attribute__((always_inline)) void combine_pair(const Lanes<4>::type (&e)[1],
                                                        const Lanes<4>::type (&f)[1], double* out) {
    const Lanes<4>::type halves = __builtin_shufflevector(e[0], f[0], 0, 4, 2, 6) +
                                  __builtin_shufflevector(e[0], f[0], 1, 5, 3, 7);
    const Pair sums = __builtin_shufflevector(halves, halves, 0, 1) +
                      __builtin_shufflevector(halves, halves, 2, 3);
    std::memcpy(out, &sums, sizeof sums);
}

inline __attribute__((always_inline)) void combine_pair(const Pair (&e)[2], const Pair (&f)[2],
                                                        double* out) {
    const Pair low =
        __builtin_shufflevector(e[0], f[0], 0, 2) + __builtin_shufflevector(e[0], f[0], 1, 3);
    const Pair high =
        __builtin_shufflevector(e[1], f[1], 0, 2) + __builtin_shufflevector(e[1], f[1], 1, 3);
    const Pair sums = low + high;
    std::memcpy(out, &sums, sizeof sums);
}

template <int L>
inline __attribute__((always_inline)) double combine_one(
    const typename Lanes<L>::type (&e)[kPartialSums / L]) {
    if constexpr (L == 4)
        return (e[0][0] + e[0][1]) + (e[0][2] + e[0][3]);
    else
        return (e[0][0] + e[0][1]) + (e[1][0] + e[1][1]);
}

// Elements (r, q) of C, r < R and q < S, for the rows a + r k of A and
// b + q k of B, into c[r n + q]: each row of A read once for the S rows of
// B and each row of B once for the R rows of A.
template <int L, int R, int S>
inline __attribute__((always_inline)) void dot_block(const double* a, const double* b, int k,
                                                     double* c, int n) {
    typedef typename Lanes<L>::type V;
    constexpr int kParts = kPartialSums / L;
    V s[R][S][kParts];
#pragma GCC unroll 2
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int q = 0; q < S; ++q)
#pragma GCC unroll 2
            for (int h = 0; h < kParts; ++h) s[r][q][h] = V{};
    int l = 0;
    for (; l + kPartialSums <= k; l += kPartialSums) {
#pragma GCC unroll 2
        for (int h = 0; h < kParts; ++h) {
            V x[R], y[S];
#pragma GCC unroll 2
            for (int r = 0; r < R; ++r)
                load_lanes(x[r], a + static_cast<int64_t>(r) * k + l + h * L);
#pragma GCC unroll 2
            for (int q = 0; q < S; ++q)
                load_lanes(y[q], b + static_cast<int64_t>(q) * k + l + h * L);
#pragma GCC unroll 2
            for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
                for (int q = 0; q < S; ++q) s[r][q][h] += x[r] * y[q];
        }
    }
    // The products past the last multiple of four go to s0.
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
        if constexpr (S == 2)
            combine_pair(s[r][0], s[r][1], out);
        else
            out[0] = combine_one<L>(s[r][0]);
    }
}

// Two rows of C at a time, two columns at a time, the odd row and column
// apart.
template <int L>
inline __attribute__((always_inline)) void blocked_products(int m, int n, int k, const double* a,
                                                            const double* b, double* c) {
    const int64_t kk = k;
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        const double* ai = a + i * kk;
        double* ci = c + static_cast<int64_t>(i) * n;
        int j = 0;
        for (; j + 2 <= n; j += 2) dot_block<L, 2, 2>(ai, b + j * kk, k, ci + j, n);
        if (j < n) dot_block<L, 2, 1>(ai, b + j * kk, k, ci + j, n);
    }
    if (i < m) {
        const double* ai = a + i * kk;
        double* ci = c + static_cast<int64_t>(i) * n;
        int j = 0;
        for (; j + 2 <= n; j += 2) dot_block<L, 1, 2>(ai, b + j * kk, k, ci + j, n);
        if (j < n) dot_block<L, 1, 1>(ai, b + j * kk, k, ci + j, n);
    }
}

__attribute__((target("avx2"))) void blocked_products_avx2(int m, int n, int k, const double* a,
                                                           const double* b, double* c) {
    blocked_products<4>(m, n, k, a, b, c);
}

void blocked_products_plain(int m, int n, int k, const double* a, const double* b, double* c) {
    blocked_products<2>(m, n, k, a, b, c);
}

// AVX2 as the C library found it at start (no CPUID query, which a virtual
// machine may trap on).
bool has_avx2() {
    static const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
    return avx2;
}

}  // namespace

void row_dot_products(int m, int n, int k, const double* a, const double* b, double* c) {
    if (m < 1 || n < 1) return;
    if (has_avx2())
        blocked_products_avx2(m, n, k, a, b, c);
    else
        blocked_products_plain(m, n, k, a, b, c);
}

}  // namespace pelox::numeric
