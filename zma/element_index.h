// The element-index rule of the storage types: where a(i, j) is stored among
// a matrix's doubles, and which part of a row or column may be nonzero.
#pragma once

#include <cstdint>

#include "packed_index.h"

namespace pelox::zma {

inline constexpr int64_t kIndexOutside = -1;  // a structural zero
inline constexpr int64_t kIndexInvalid = -2;  // not a storage type

// Stored position of (i, j), rows and columns from 0.
constexpr int64_t zma_index(char type, int nrows, int ncols, int i, int j) {
    switch (type) {
        case 'b':
            return i > j ? i - j : j - i;
        case 'c':
            return static_cast<int64_t>(j) * nrows + i;
        case 'd':
            return i == j ? i : kIndexOutside;
        case 'l':
            return j > i ? kIndexOutside : pelox::packed_index(i, j);
        case 'r':
            return static_cast<int64_t>(i) * ncols + j;
        case 's': {
            const int64_t p = i > j ? i : j;
            const int64_t q = i > j ? j : i;
            return pelox::packed_index(p, q);
        }
        case 'u':
            return i > j ? kIndexOutside : pelox::packed_index(j, i);
        default:
            return kIndexInvalid;
    }
}

// The range of row (rc 'r') or column (otherwise) `index` that a writer must
// cover (rw 'w': over all lines every stored double is written once at
// least) or in which elements may be nonzero (any other rw).
constexpr void zma_line_range(char type, int nrows, int ncols, char rc, int index, char rw,
                              int* first, int* last) {
    const int width = rc == 'r' ? ncols : nrows;
    *first = index;
    *last = index;
    switch (type) {
        case 'b':
            *first = 0;
            *last = rw == 'w' ? 0 : width - 1;
            break;
        case 's':
            *first = 0;
            *last = rw == 'w' ? index : width - 1;
            break;
        case 'c':
        case 'r':
            *first = 0;
            *last = width - 1;
            break;
        case 'l':
            if (rc == 'r') {
                *first = 0;
            } else {
                *last = nrows - 1;
            }
            break;
        case 'u':
            if (rc == 'c') {
                *first = 0;
            } else {
                *last = ncols - 1;
            }
            break;
        default:
            break;
    }
}

}  // namespace pelox::zma
