// The statistics rule of every estimate table: t, two-sided p and the
// confidence limits of an estimate, with the special missing values that
// stand where no number can.
#include "output/estimates/estimate_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/data/missing.h"
#include "numeric/fp_guard.h"
#include "numeric/normal_dist.h"
#include "tests/tolerances.h"

using pelox::core::decode_missing_kind;
using pelox::core::make_missing_underscore;
using pelox::output::compute_estimate_statistics;
using pelox::output::EstimateStatistics;

namespace tol = pelox::test::tol;

namespace {

// The procedure runs with floating-point traps on.
struct TrapsOn {
    // The default member initializer runs before the constructor body, so this holds the control
    // word from before the traps go on.
    uint32_t saved = pelox::numeric::get_fp_control_word();
    TrapsOn() { pelox::numeric::set_fp_control_word(pelox::numeric::kTrapControlWord); }
    // Runs on any exit from a test, including an early return or an exception, so later tests get
    // back the control word they would have had.
    ~TrapsOn() { pelox::numeric::set_fp_control_word(saved); }
};

// Normal quantiles at 97.5% and 95%.
constexpr double kZ95 = 1.9599639845400538;
constexpr double kZ90 = 1.6448536269514722;
// About four and a half units in the last place for values between 1 and 2, so there is room for
// rounding but not for a different formula.
constexpr double kExactTol = 1e-15;

enum class Cell { Number, Underscore, Dot, I, M };

Cell kind_of(double x) {
    if (!is_missing(x)) return Cell::Number;
    // Letter missing values have the code 3 plus the letter's distance from A: .I is 3 + 8 = 11
    // and .M is 3 + 12 = 15.
    switch (decode_missing_kind(x)) {
        case 1:
            return Cell::Underscore;
        case 2:
            return Cell::Dot;
        case 3 + ('I' - 'A'):
            return Cell::I;
        case 3 + ('M' - 'A'):
            return Cell::M;
        default:
            return Cell::Number;  // any other code fails the comparison below
    }
}

TEST(EstimateStatistics, EstimateOfOneWithStandardErrorOneHalf) {
    TrapsOn traps;
    const EstimateStatistics s = compute_estimate_statistics(1.0, 0.5, kZ95, true);
    // Exact equality holds because 1.0, 0.5 and their quotient 2.0 are all exact in binary.
    EXPECT_EQ(s.t, 2.0);
    // 2 (1 - Phi(2)) = erfc(2 / sqrt 2).
    EXPECT_NEAR(s.p, std::erfc(2.0 / std::sqrt(2.0)), kExactTol);
    EXPECT_NEAR(s.p, 0.04550026389635842, kExactTol);
    // The limits are e - z s and e + z s: 1 - 1.959964 * 0.5 = 0.020018 and 1 + 0.979982 =
    // 1.979982.
    EXPECT_NEAR(s.lower, 0.020018007729973086, kExactTol);
    EXPECT_NEAR(s.upper, 1.979981992270027, kExactTol);
}

TEST(EstimateStatistics, NegativeTValueHasTheSameTwoSidedP) {
    TrapsOn traps;
    const EstimateStatistics s = compute_estimate_statistics(-1.0, 0.5, kZ95, true);
    EXPECT_EQ(s.t, -2.0);
    // The same number as for t = 2: p depends on the size of t and not on its sign.
    EXPECT_NEAR(s.p, 0.04550026389635842, kExactTol);
}

TEST(EstimateStatistics, SpecialMissingValuesWhereNoNumberCanStand) {
    TrapsOn traps;
    struct Case {
        const char* what;
        double e, s;
        Cell t, p, lower, upper;
    } cases[] = {
        {"positive estimate, zero standard error", 2.5, 0.0, Cell::I, Cell::Number, Cell::Dot,
         Cell::Dot},
        {"negative estimate, zero standard error", -2.5, 0.0, Cell::M, Cell::Number, Cell::Dot,
         Cell::Dot},
        {"zero estimate, zero standard error", 0.0, 0.0, Cell::Dot, Cell::Dot, Cell::Dot,
         Cell::Dot},
        {"fixed value", 1.0, make_missing_underscore(), Cell::Underscore, Cell::Underscore,
         Cell::Underscore, Cell::Underscore},
        {"missing estimate", missing_value(), 0.5, Cell::Dot, Cell::Dot, Cell::Dot, Cell::Dot},
        {"missing standard error", 1.0, missing_value(), Cell::Dot, Cell::Dot, Cell::Dot,
         Cell::Dot},
        {"negative standard error", 1.0, -0.5, Cell::Dot, Cell::Dot, Cell::Dot, Cell::Dot},
    };
    // kind_of reduces a result to its kind, so this loop tests which missing value appears and not
    // the number in a Number cell. The case text in the failure message names the row.
    for (const Case& c : cases) {
        const EstimateStatistics s = compute_estimate_statistics(c.e, c.s, kZ95, true);
        EXPECT_EQ(kind_of(s.t), c.t) << c.what;
        EXPECT_EQ(kind_of(s.p), c.p) << c.what;
        EXPECT_EQ(kind_of(s.lower), c.lower) << c.what;
        EXPECT_EQ(kind_of(s.upper), c.upper) << c.what;
    }
    // A zero standard error of a nonzero estimate: the p value is 0.
    EXPECT_EQ(compute_estimate_statistics(2.5, 0.0, kZ95, true).p, 0.0);
    // The table above could only say that p is a number; its value for the negative estimate is
    // pinned here.
    EXPECT_EQ(compute_estimate_statistics(-2.5, 0.0, kZ95, true).p, 0.0);
}

TEST(EstimateStatistics, LimitsBeyondTheLargestDoubleAreMissingNotATrap) {
    TrapsOn traps;
    // The half width 1.96 * 1e308 is over the largest double, about 1.8e308. Both limits are
    // expected to be missing, even though the lower one, about -0.96e308, would be in range.
    const EstimateStatistics s = compute_estimate_statistics(1e308, 1e308, kZ95, true);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(kind_of(s.lower), Cell::Dot);
    EXPECT_EQ(kind_of(s.upper), Cell::Dot);
    // A huge estimate over a tiny standard error: t stays finite or missing.
    const EstimateStatistics u = compute_estimate_statistics(1e308, 1e-300, kZ95, true);
    // The true quotient is 1e608, far out of range. The test accepts either the .I of a positive
    // infinite t or a finite replacement.
    EXPECT_TRUE(kind_of(u.t) == Cell::I || std::isfinite(u.t));
}

TEST(EstimateStatistics, LimitsNotWantedDoNotApply) {
    TrapsOn traps;
    // With the last argument false the missing quantile must not spoil t. The limits become
    // underscore, which means not applicable, and not the dot of a failed computation.
    const EstimateStatistics s = compute_estimate_statistics(1.0, 0.5, missing_value(), false);
    EXPECT_EQ(s.t, 2.0);
    EXPECT_EQ(kind_of(s.lower), Cell::Underscore);
    EXPECT_EQ(kind_of(s.upper), Cell::Underscore);
}

TEST(EstimateStatistics, HalfAlphaOfAlphaPointOneGivesTheNinetyPercentQuantile) {
    TrapsOn traps;
    // The confidence option holds half the requested alpha.
    const double v = 0.1 / 2.0;
    EXPECT_NEAR((1.0 - 2.0 * v) * 100.0, 90.0, tol::kMatrixChain);
    // The quantile of the lower tail 0.05 is negative, about -1.645, so the sign is turned to get
    // the positive multiplier of the standard error.
    const double z = -pelox::numeric::compute_normal_quantile(v);
    EXPECT_NEAR(z, kZ90, kExactTol);
    const EstimateStatistics s = compute_estimate_statistics(1.0, 0.5, z, true);
    // With z = 1.644854 the half width is 0.822427, so the limits are about 0.177573 and 1.822427.
    EXPECT_NEAR(s.lower, 1.0 - 0.5 * kZ90, kExactTol);
    EXPECT_NEAR(s.upper, 1.0 + 0.5 * kZ90, kExactTol);
}

}  // namespace
