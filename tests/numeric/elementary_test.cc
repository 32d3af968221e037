// Exponential with cut-offs and its overflow signal, e^x − 1, ln(1 + x),
// and power-of-two scaling.
#include "numeric/elementary.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>

#include "numeric/fp_guard.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The reduced exponential: a few roundings, plus the growth with |x| below.
constexpr double kExpBaseRel = 1e-15;
// The rounded n ln 2 adds about this per unit of |x|.
constexpr double kExpGrowthRel = 1.5e-16;
// The largest finite exponential against its value printed to six digits.
constexpr double kLargestExpRel = 1e-5;
// e^x - 1 on either side of the switch to the series: a few roundings.
constexpr double kExpm1Rel = 2e-15;
// ln(1 + x): correctly rounded but for one rounding.
constexpr double kLog1pRel = 2e-16;

using test::FpSignalRecorder;

TEST(ComputeExp, AgreesWithLibraryExponential) {
    // g = x − n·ln 2 is formed with one rounded constant and one rounded
    // product, so the relative error grows by about 1e-16 per unit of |x|.
    for (double x = -708.0; x <= 709.0; x += 0.7321) {
        EXPECT_NEAR_REL(compute_exp(x), std::exp(x), kExpBaseRel + kExpGrowthRel * std::fabs(x))
            << x;
    }
    for (double x : {0.5, -0.5, 1e-5, -3e-10, 1.0, 2.302585092994046}) {
        EXPECT_NEAR_REL(compute_exp(x), std::exp(x), 4 * tol::kEps) << x;
    }
}

TEST(ComputeExp, CutOffs) {
    const double under = compute_exp(-708.4);
    EXPECT_EQ(under, 0.0);
    EXPECT_FALSE(std::signbit(under));
    EXPECT_EQ(compute_exp(1e-21), 1.0);
    EXPECT_EQ(compute_exp(-1e-21), 1.0);
    const double top = compute_exp(709.78);
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_NEAR_REL(top, 1.79282e308, kLargestExpRel);
    EXPECT_TRUE(std::isnan(compute_exp(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ComputeExp, OverflowReachesTheHandlerAndReturnsNoValue) {
    FpSignalRecorder recorder;
    // Beyond the cut-off: the software overflow exception, then (traps
    // masked) the infinity of a real overflow.
    {
        test::ControlWordScope masked(kMaskedControlWord);
        EXPECT_EQ(compute_exp(709.79), std::numeric_limits<double>::infinity());
    }
    EXPECT_EQ(recorder.raises_of(kFloatOverflow), 1);
    // With traps on the handler sees the raise, and if it lets execution go
    // on, the hardware overflow traps: no value reaches the caller.
    double got = 0;
    EXPECT_EQ(recorder.run_expecting_trap([&] { got = compute_exp(709.79); }), FPE_FLTOVF);
    EXPECT_EQ(recorder.raises_of(kFloatOverflow), 2);
    EXPECT_EQ(got, 0.0);
    // Just below the cut-off the final scaling itself overflows.
    EXPECT_EQ(recorder.run_expecting_trap([&] { got = compute_exp(709.782712893384); }),
              FPE_FLTOVF);
    EXPECT_EQ(recorder.raises(), 2);
}

TEST(ComputeExpm1, AccurateOnBothSidesOfTheSwitch) {
    for (double x : {1e-300, -1e-12, 3e-7, 0.005, -0.0099, 0.01, 0.0100001, -0.5, 2.0}) {
        EXPECT_NEAR_REL(compute_expm1(x), std::expm1(x), kExpm1Rel) << x;
    }
}

TEST(ComputeLog1p, AccurateOnBothSidesOfTheSwitch) {
    for (double x : {1e-300, -1e-12, 3e-7, 0.03, -0.03125, 0.03125, 0.0313, -0.5, 7.0}) {
        EXPECT_NEAR_REL(compute_log1p(x), std::log1p(x), kLog1pRel) << x;
    }
}

TEST(PowerOfTwo, SplitAndScale) {
    struct Split {
        double x, fraction;
        int exponent;
    };
    for (const Split& c :
         {Split{8, 0.5, 4}, Split{0, 0, 0}, Split{-3, -0.75, 2}, Split{0.1, 0.8, -3}}) {
        int e = 99;
        EXPECT_EQ(split_fraction_exponent(c.x, &e), c.fraction) << c.x;
        EXPECT_EQ(e, c.exponent) << c.x;
    }
    EXPECT_EQ(scale_by_power_of_two(3, 4), 48.0);
    EXPECT_EQ(scale_by_power_of_two(-0.75, -2), -0.1875);
    EXPECT_EQ(scale_by_power_of_two(1, -1100), 0.0);
    EXPECT_EQ(scale_by_power_of_two(-1, -1100), 0.0);
    EXPECT_EQ(scale_by_power_of_two(0.0, 5000), 0.0);
    EXPECT_TRUE(std::signbit(scale_by_power_of_two(-0.0, 7)));
    EXPECT_EQ(scale_by_power_of_two(-0.0, 7), 0.0);
    FpSignalRecorder recorder;
    EXPECT_EQ(recorder.run_expecting_trap([] { scale_by_power_of_two(1, 1024); }), FPE_FLTOVF);
}

// The nearest power of two on the logarithmic scale: the switch lies at
// 2^e sqrt 2; numbers that are not positive and finite give 1, and the
// extremes stay within the normal doubles (and their reciprocals).
TEST(PowerOfTwo, NearestOnTheLogarithmicScale) {
    const double below = std::nextafter(M_SQRT2, 0.0);
    const struct {
        double x, nearest;
    } cases[] = {{1.0, 1.0},
                 {below, 1.0},
                 {M_SQRT2, 2.0},
                 {0.7, 0.5},
                 {0.75, 1.0},
                 {3e-3, std::ldexp(1.0, -8)},
                 {1e3, 1024.0},
                 {0.0, 1.0},
                 {-4.0, 1.0},
                 {NAN, 1.0},
                 {INFINITY, 1.0},
                 {1e-320, std::ldexp(1.0, -1021)},
                 {1.7e308, std::ldexp(1.0, 1021)}};
    for (const auto& c : cases) EXPECT_EQ(nearest_power_of_two(c.x), c.nearest) << c.x;
}

}  // namespace
}  // namespace pelox
