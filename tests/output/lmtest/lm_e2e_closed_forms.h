// What several LM end-to-end tests share: the closed-form score statistic
// of the chain x1 -> x4 -> x2 on the Holzinger-Swineford data, and the
// lookup of a variable among an LM matrix's labels.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {

// N r^2(x1, x2 | x4) from the 301 rows of the data (N = 300 under
// VARDEF=DF): the score statistic of every one-parameter way to join x1
// and x2 in the chain x1 -> x4 -> x2.
inline double chain_partial_correlation_score(const std::vector<std::vector<double>>& rows) {
    const int col[3] = {0, 1, 3};  // x1, x2, x4
    double m[3] = {0, 0, 0}, s[3][3] = {};
    for (const auto& v : rows)
        for (int i = 0; i < 3; ++i) m[i] += v[col[i]] / 301.0;
    for (const auto& v : rows)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s[i][j] += (v[col[i]] - m[i]) * (v[col[j]] - m[j]) / 300.0;
    auto r = [&](int a, int b) { return s[a][b] / std::sqrt(s[a][a] * s[b][b]); };
    const double partial = (r(0, 1) - r(0, 2) * r(1, 2)) /
                           std::sqrt((1 - r(0, 2) * r(0, 2)) * (1 - r(1, 2) * r(1, 2)));
    return 300.0 * partial * partial;
}

// The index of a name among a matrix's row or column labels, or -1.
inline int label_index(const nlohmann::json& labels, const std::string& name) {
    for (size_t k = 0; k < labels.size(); ++k)
        if (labels[k] == name) return static_cast<int>(k);
    return -1;
}

}  // namespace pelox::test
