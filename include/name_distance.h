// How far apart two names are as typed: the optimal string alignment
// distance without regard to ASCII case (an insertion, a deletion, a
// substitution or a swap of two neighbouring letters each counts one), and
// the typing errors a name of a given length may hold and still be taken
// for another.  The host's notes on misspelt keywords and the procedure's
// messages on misspelt variables judge "near" alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pelox {

inline char name_distance_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline size_t name_distance(std::string_view a, std::string_view b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost =
                name_distance_upper(a[i - 1]) == name_distance_upper(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && name_distance_upper(a[i - 1]) == name_distance_upper(b[j - 2]) &&
                name_distance_upper(a[i - 2]) == name_distance_upper(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// One typing error in a short name, one more for every three letters beyond.
inline size_t allowed_name_errors(size_t length) { return std::max<size_t>(1, (length + 1) / 3); }

}  // namespace pelox
