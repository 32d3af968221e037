// The cell rule of the effect tables: fixed effects, failed variances,
// infinite t values, p values and the printed limits.
#include "output/derived/effect_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/data/missing.h"
#include "tests/tolerances.h"

using pelox::core::decode_missing_kind;
using pelox::output::effect_cell_statistics;
using pelox::output::EffectCell;
using pelox::output::kLimitCellWidth;

namespace tol = pelox::test::tol;

namespace {

constexpr double kZ = 1.959963984540054;

TEST(EffectStatistics, CellRule) {
    // A fixed effect: everything ._ and no limit text.
    EffectCell fixed = effect_cell_statistics(0.5, 0, 1, 0.04, kZ);
    EXPECT_EQ(decode_missing_kind(fixed.se), 1);
    EXPECT_EQ(decode_missing_kind(fixed.upper), 1);
    EXPECT_EQ(std::string(fixed.left, kLimitCellWidth), std::string(kLimitCellWidth, ' '));
    // The evaluator failed: ordinary missing values.
    EffectCell failed = effect_cell_statistics(0.5, 1, 0, 0.04, kZ);
    EXPECT_EQ(decode_missing_kind(failed.se), 2);
    EXPECT_EQ(decode_missing_kind(failed.p), 2);
    // The ordinary case: t = 0.5 / 0.2, two-sided p, limits est -/+ z SE.
    EffectCell plain = effect_cell_statistics(0.5, 0, 0, 0.04, kZ);
    EXPECT_DOUBLE_EQ(plain.se, 0.2);
    EXPECT_DOUBLE_EQ(plain.t, 2.5);
    EXPECT_NEAR(plain.p, 0.012419330651552318, tol::kRounding);
    EXPECT_DOUBLE_EQ(plain.lower, 0.5 - kZ * 0.2);
    // A standard error below |estimate| times the smallest normal double:
    // .I / .M and p 0; no limits.
    EffectCell inf = effect_cell_statistics(-1e300, 0, 0, 1e-20, kZ);
    EXPECT_EQ(decode_missing_kind(inf.t), 3 + ('M' - 'A'));
    EXPECT_EQ(inf.p, 0.0);
    EXPECT_EQ(decode_missing_kind(inf.lower), 2);
    // A zero variance has no standard error at all.
    EffectCell zero = effect_cell_statistics(0.5, 0, 0, 0.0, kZ);
    EXPECT_EQ(decode_missing_kind(zero.se), 2);
    EXPECT_EQ(decode_missing_kind(zero.t), 2);
}

}  // namespace
