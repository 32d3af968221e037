// Index rule of row-packed lower symmetric storage: element (i, j), j ≤ i,
// at i(i+1)/2 + j.  Header-only and without dependencies, so that the
// optimizer module and the host can use it too.
#pragma once

#include <cstdint>

namespace pelox {

// Number of elements of the packed lower triangle of order n, n(n+1)/2, in
// 64-bit arithmetic.
constexpr int64_t packed_size(int64_t n) { return n * (n + 1) / 2; }

// Position of (i, j) or (j, i), zero-based, in 64-bit arithmetic.
constexpr int64_t packed_index(int64_t i, int64_t j) {
    return i >= j ? packed_size(i) + j : packed_size(j) + i;
}

// Position of (i, j) or (j, i), zero-based; 32-bit result, so max(i, j)
// must not exceed 46340.
constexpr int get_packed_index(int i, int j) { return static_cast<int>(packed_index(i, j)); }

}  // namespace pelox
