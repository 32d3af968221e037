// Index rule of row-packed lower symmetric storage: element (i, j), j ≤ i,
// at i(i+1)/2 + j.
#pragma once

namespace pelox {

// Position of (i, j) or (j, i), zero-based; 32-bit arithmetic, so
// max(i, j) must not exceed 46340.
constexpr int get_packed_index(int i, int j) {
    const int hi = i > j ? i : j;
    const int lo = i > j ? j : i;
    return lo + hi * (hi + 1) / 2;
}

}  // namespace pelox
