// The ranking of missing-data patterns (how many are shown) and of the
// lowest coverages.
#include "output/diagnostics/pattern_ranking.h"

#include <gtest/gtest.h>

#include "core/data/missing.h"

using pelox::output::kDefaultPatternThreshold;
using pelox::output::lowest_coverages;
using pelox::output::PatternRanking;
using pelox::output::rank_patterns;

namespace {

TEST(PatternRanking, ShownPatternsFollowTheThresholdAndTheMinimum) {
    const struct {
        std::vector<double> proportions;
        int32_t n_max;
        int32_t shown;
    } cases[] = {
        // Twelve patterns, ten ranked; the walk stops at 0.03 (0.05 is not
        // below the threshold): six shown.
        {{0.40, 0.20, 0.10, 0.08, 0.06, 0.05, 0.03, 0.02, 0.02, 0.01, 0.01, 0.01}, 10, 6},
        // The walk stops at the first 0.04, but five is the minimum.
        {{0.50, 0.30, 0.10, 0.04, 0.04, 0.03}, 10, 5},
        // Equal proportions below the threshold never stop the walk.
        {{0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01}, 10, 7},
        {{0.2, 0.1, 0.01}, 10, 3},
        // MAXMISSPAT= below five bounds the minimum too.
        {{0.40, 0.01, 0.01, 0.01}, 2, 2},
    };
    for (const auto& c : cases) {
        std::vector<double> freq;
        for (double p : c.proportions) freq.push_back(p * 100.0);
        const PatternRanking r = rank_patterns(freq, 100.0, c.n_max, kDefaultPatternThreshold);
        EXPECT_EQ(r.shown, c.shown) << c.proportions.size() << " patterns";
        EXPECT_LE(r.index.size(), static_cast<size_t>(c.n_max));
    }
}

TEST(PatternRanking, EqualFrequenciesKeepTheirListOrder) {
    const PatternRanking r = rank_patterns({3, 7, 7, 1, 7}, 25, 4, kDefaultPatternThreshold);
    EXPECT_EQ(r.index, (std::vector<int32_t>{1, 2, 4, 0}));
    EXPECT_DOUBLE_EQ(r.proportion[0], 7.0 / 25.0);
}

TEST(PatternRanking, LowestCoveragesStopAtFullCoverage) {
    const double m = missing_value();
    // Ascending, ties in order, missing values skipped, at most k.
    EXPECT_EQ(lowest_coverages({0.9, 0.8, m, 0.8, 1.0, 0.95}, 3), (std::vector<int32_t>{1, 3, 0}));
    // Full coverage ends the list.
    EXPECT_EQ(lowest_coverages({1.0, 0.7, 1.0}, 3), (std::vector<int32_t>{1}));
    EXPECT_TRUE(lowest_coverages({1.0, 1.0}, 2).empty());
}

}  // namespace
