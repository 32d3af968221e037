// The rankings behind the missing-pattern and coverage tables: the most
// frequent patterns with the cut of the shown ones, and the lowest
// coverages.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::output {

// Defaults of MAXMISSPAT= and TMISSPAT=, and the fewest patterns shown when
// that many are ranked.
inline constexpr int32_t kDefaultMaxPatterns = 10;
inline constexpr double kDefaultPatternThreshold = 0.05;
inline constexpr int32_t kMinPatternsShown = 5;
// Two values closer than this count as equal.
inline constexpr double kRankTiny = 2.2250738585072014e-308;

struct PatternRanking {
    std::vector<int32_t> index;  // patterns kept, most frequent first (ties: list order)
    std::vector<double> proportion;
    int32_t shown = 0;  // the leading entries shown
};

// Keeps the n_max most frequent patterns (frequency over `total`), an equal
// frequency after those kept before it; shows them up to the first one,
// from the second on, whose proportion is below `threshold` and differs
// from its predecessor's, but at least min(n_max, 5).
PatternRanking rank_patterns(const std::vector<double>& frequency, double total, int32_t n_max,
                             double threshold);

// The positions of the at most k smallest values in ascending order (equal
// values keep their order; missing values are skipped), cut before the
// first value equal to 1 (full coverage).
std::vector<int32_t> lowest_coverages(const std::vector<double>& values, int32_t k);

}  // namespace pelox::output
