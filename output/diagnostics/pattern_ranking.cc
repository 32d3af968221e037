// Ranking missing-data patterns and coverages.
#include "output/diagnostics/pattern_ranking.h"

#include <algorithm>
#include <cmath>

#include "core/data/missing.h"

namespace pelox::output {

// Selects the leading entries for the missing-data tables by insertion into short sorted lists,
// working on positions so that callers can get back to their own data. Patterns are ranked by
// falling frequency and coverages by rising value, and in both an equal value goes after those
// already kept.
PatternRanking rank_patterns(const std::vector<double>& frequency, double total, int32_t n_max,
                             double threshold) {
    PatternRanking r;
    n_max = std::min<int32_t>(n_max, static_cast<int32_t>(frequency.size()));
    if (n_max <= 0) return r;
    std::vector<double> kept;
    for (size_t i = 0; i < frequency.size(); ++i) {
        // With n_max 2 and frequencies 5, 8, 8, the 5 is pushed out and the index becomes 1, 2.
        size_t m = 0;
        while (m < kept.size() && !(frequency[i] - kept[m] > kRankTiny)) ++m;
        if (m >= static_cast<size_t>(n_max)) continue;
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(m), frequency[i]);
        r.index.insert(r.index.begin() + static_cast<std::ptrdiff_t>(m), static_cast<int32_t>(i));
        if (static_cast<int32_t>(kept.size()) > n_max) {
            kept.pop_back();
            r.index.pop_back();
        }
    }
    for (double f : kept) r.proportion.push_back(total > 0.0 ? f / total : 0.0);
    int32_t stop = static_cast<int32_t>(kept.size());
    for (size_t k = 1; k < r.proportion.size(); ++k) {
        if (std::isless(r.proportion[k], threshold) &&
            std::fabs(r.proportion[k] - r.proportion[k - 1]) > kRankTiny) {
            stop = static_cast<int32_t>(k);
            break;
        }
    }
    // Since n_max was capped at the number of patterns, the minimum cannot exceed what was kept. A
    // cut after 2 of 6 ranked patterns still shows 5.
    r.shown = std::max(stop, std::min(n_max, kMinPatternsShown));
    return r;
}

std::vector<int32_t> lowest_coverages(const std::vector<double>& values, int32_t k) {
    std::vector<int32_t> kept;
    if (k <= 0) return kept;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (is_missing(v)) continue;
        size_t m = 0;
        while (m < kept.size() && !std::isgreater(values[kept[m]], v)) ++m;
        if (m >= static_cast<size_t>(k)) continue;
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(m), static_cast<int32_t>(i));
        if (static_cast<int32_t>(kept.size()) > k) kept.pop_back();
    }
    // The values are ascending, so the cut removes a tail and leaves no gaps.
    size_t n = 0;
    while (n < kept.size() && std::fabs(values[kept[n]] - 1.0) > kRankTiny) ++n;
    kept.resize(n);
    return kept;
}

}  // namespace pelox::output
