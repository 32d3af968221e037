// The univariate LM statistic and the ranking of a set's candidates.
#include "output/lmtest/lm_statistic.h"

#include <gtest/gtest.h>

#include "core/data/missing.h"
#include "output/lmtest/lm_rank_table.h"
#include "output/lmtest/lm_records.h"

using namespace pelox::output;

namespace {

constexpr double kTol = 1.053671212772351e-08;

// One free parameter with information h and one candidate: D is the Schur
// complement icc - b^2 / h; LM = N/2 g^2 / D, change = -g / D.
TEST(UnivariateLm, SchurComplementClosedForm) {
    const double h_inverse[1] = {1.0 / 4.0};
    const double b[1] = {1.0};
    const LmValue v = univariate_lm(-0.3, b, 2.0, h_inverse, 1, 300.0, kTol);
    ASSERT_FALSE(v.singular);
    const double d = 2.0 - 1.0 / 4.0;
    EXPECT_DOUBLE_EQ(v.change, 0.3 / d);
    EXPECT_DOUBLE_EQ(v.lm, 150.0 * 0.09 / d);
    // Without free parameters D = icc.
    const LmValue w = univariate_lm(-0.3, nullptr, 2.0, nullptr, 0, 300.0, kTol);
    EXPECT_DOUBLE_EQ(w.lm, 150.0 * 0.09 / 2.0);
}

TEST(UnivariateLm, SingularAndNegligibleCases) {
    const double h_inverse[1] = {1.0 / 4.0};
    // A candidate that duplicates the free parameter: b = h, icc = h.
    const double dup[1] = {4.0};
    EXPECT_TRUE(univariate_lm(0.1, dup, 4.0, h_inverse, 1, 300.0, kTol).singular);
    // An element that enters no moment: g = 0 and icc = 0.
    const double none[1] = {0.0};
    EXPECT_TRUE(univariate_lm(0.0, none, 0.0, h_inverse, 1, 300.0, kTol).singular);
    // A statistic below the negligible level is 0, and so is the change.
    const LmValue tiny = univariate_lm(1e-20, none, 1.0, h_inverse, 1, 2.0, kTol);
    EXPECT_FALSE(tiny.singular);
    EXPECT_EQ(tiny.lm, 0.0);
    EXPECT_EQ(tiny.change, 0.0);
}

LmSet one_region_set(const std::vector<double>& lm, const std::vector<int32_t>& status) {
    LmSet s;
    s.regions.resize(2);
    LmRegion& r = s.regions[1];
    r.rows = 1;
    r.columns = static_cast<int32_t>(lm.size());
    r.computed = true;
    r.lm = lm;
    r.change.assign(lm.size(), 0.5);
    r.status = status;
    return s;
}

TEST(RankLmSet, OrderTiesCutOffAndStatuses) {
    const double m = missing_value();
    const LmSet s =
        one_region_set({3.0, 5.0, 3.0, kLmNegligible, 7.0, 9.0, m, 8.0},
                       {LMSTAT_CANDIDATE, LMSTAT_CANDIDATE, LMSTAT_CANDIDATE, LMSTAT_CANDIDATE, 4,
                        LMSTAT_MASKED, LMSTAT_SINGULAR, LMSTAT_MASKED_SINGULAR});
    const uint8_t mask[2] = {0, 1};
    LmRankEntry e[3];
    int64_t testable = 0;
    EXPECT_EQ(rank_lm_set(s, mask, 3, e, &testable), 3);
    // Candidates 0..3, the singular and the masked singular one; not the
    // parameter or the masked candidate.
    EXPECT_EQ(testable, 6);
    EXPECT_EQ(e[0].column, 1);
    // Equal statistics: the element met later goes first.
    EXPECT_EQ(e[1].column, 2);
    EXPECT_EQ(e[2].column, 0);
    const uint8_t none[2] = {0, 0};
    EXPECT_EQ(rank_lm_set(s, none, 3, e, &testable), 0);
    EXPECT_EQ(testable, 0);
}

TEST(RankLmSet, OnlyANegligibleStatisticRanksNothing) {
    const LmSet s = one_region_set({kLmNegligible}, {LMSTAT_CANDIDATE});
    const uint8_t mask[2] = {0, 1};
    LmRankEntry e[10];
    int64_t testable = 0;
    EXPECT_EQ(rank_lm_set(s, mask, 10, e, &testable), 0);
    EXPECT_EQ(testable, 1);
}

}  // namespace
