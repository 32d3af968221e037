// Normal distribution function, its logarithms, the probit and the Mills
// ratio.
#include "numeric/normal_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/missing_value.h"
#include "tests/numeric/numeric_test_support.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// One unit in the last place of a value near 1 (the midpoint rounding below).
constexpr double kOneUlp = 1.2e-16;
// Phi on the upper half against erfc: two roundings of a value near 1.
constexpr double kUpperHalfAbs = 4e-16;
// The lower tail relative to erfc, whose own error grows like x^2 eps.
constexpr double kLowerTailRel = 4e-15;
// The growth of that relative error per unit of x^2.
constexpr double kLowerTailGrowth = 2.5e-16;
// Below 1e-300 the tail is subnormal and compared absolutely.
constexpr double kSubnormalAbs = 1e-310;
// ln Phi and ln(1 - Phi) through the asymptotic series: tens of roundings.
constexpr double kLogCdfRel = 2e-14;
// The log density is two operations on exact constants.
constexpr double kLogDensityRel = 1e-16;
// The quantile's rational approximation, refined: a few roundings.
constexpr double kQuantileRel = 2e-15;
// The Newton branch far in the tail stops within about 1e-14.
constexpr double kNewtonQuantileRel = 1e-13;
// Quantile of the distribution function: the quantile's error grows as the density falls.
constexpr double kRoundTrip = 2e-14;

TEST(NormalCdf, ReferenceValuesAndExtremes) {
    EXPECT_EQ(compute_normal_cdf(0), 0.5);
    // Φ(1.96) = 0.97500210485177956…; (2 − erfc)/2 lands exactly on the
    // midpoint between the two nearest doubles and rounds to the upper one,
    // so the check allows one unit in the last place.
    EXPECT_NEAR(compute_normal_cdf(1.96), 0.9750021048517795, kOneUlp);
    EXPECT_EQ(compute_normal_cdf(-40), 0.0);
    EXPECT_EQ(compute_normal_cdf(40), 1.0);
    EXPECT_EQ(compute_normal_cdf(-1e300), 0.0);
}

TEST(NormalCdf, AgreesWithLibraryErfcInBothTails) {
    // Every region of the erf/erfc approximations.  The lower tail is
    // compared relatively; the rounding of y = x/√2 alone costs about
    // 2y²·ε there, hence the tolerance growing with x².  Subnormal results
    // keep only absolute accuracy.
    for (double x = -37.5; x <= 8.5; x += 0.0931) {
        const double want = 0.5 * std::erfc(-x * 0.7071067811865476);
        const double got = compute_normal_cdf(x);
        if (x >= 0) {
            EXPECT_NEAR(got, want, kUpperHalfAbs) << x;
        } else if (want > 1e-300) {
            EXPECT_NEAR_REL(got / want, 1.0, kLowerTailRel + kLowerTailGrowth * x * x) << x;
        } else {
            EXPECT_NEAR(got, want, kSubnormalAbs) << x;
        }
    }
}

TEST(NormalLogCdf, TailsWithoutUnderflow) {
    struct Case {
        double x, logP, logQ;
    };
    const Case cases[] = {
        {-30, -454.3212439563432, -4.906713927148187e-198},
        {3, -0.0013508099647481938, -6.607726221510349},
        {-3, -6.607726221510349, -0.0013508099647481938},
        {0.5, -0.3689464152886564, -1.1759117615936185},
        {-7, -27.384307498811076, -1.279812543886654e-12},
        {12, -1.776482112077679e-33, -75.4106730015688},
    };
    for (const auto& c : cases) {
        double lp, lq, ld;
        ASSERT_EQ(compute_normal_log_cdf(c.x, &lp, &lq, &ld), kNormalOk);
        EXPECT_NEAR(lp / c.logP, 1.0, kLogCdfRel) << c.x;
        EXPECT_NEAR(lq / c.logQ, 1.0, kLogCdfRel) << c.x;
        EXPECT_NEAR_REL(ld, -0.5 * c.x * c.x - 0.9189385332046728, kLogDensityRel);
    }
}

TEST(NormalCdf, MissingArgumentPropagatesWithoutTrapping) {
    test::FpSignalRecorder recorder;
    double p = 0, lp = 0, lq = 0, ld = 0;
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        p = compute_normal_cdf(ordinary_missing());
        compute_normal_log_cdf(ordinary_missing(), &lp, &lq, &ld);
    }),
              0);
    EXPECT_TRUE(std::isnan(p));
    EXPECT_TRUE(std::isnan(lp));
    EXPECT_TRUE(std::isnan(lq));
}

TEST(MillsRatio, ContinuedFractionAndDirectForm) {
    double r;
    EXPECT_EQ(compute_mills_ratio(5, &r), kNormalOk);
    EXPECT_NEAR_REL(r, 0.19280810471531576, tol::kRounding);
    // Large x: R(x) ≈ 1/x − 1/x³ + 3/x⁵.
    EXPECT_EQ(compute_mills_ratio(1e4, &r), kNormalOk);
    EXPECT_NEAR_REL(r, 1e-4 - 1e-12 + 3e-20, tol::kRounding);
    EXPECT_EQ(compute_mills_ratio(0, &r), kNormalOk);
    EXPECT_NEAR_REL(r, 1.2533141373155003, tol::kRounding);  // √(π/2)
    EXPECT_STREQ(normal_status_name(kNormalNotConverged), "Mills ratio did not converge");
}

TEST(NormalQuantile, ReferenceValues) {
    EXPECT_LE(std::fabs(compute_normal_quantile(0.5)), 1e-16);
    EXPECT_DIGITS(compute_normal_quantile(0.975), "1.959963984540054");
    EXPECT_NEAR_REL(compute_normal_quantile(1e-15), -7.941345326170997, kQuantileRel);
    EXPECT_NEAR_REL(compute_normal_quantile(1e-20), -9.262340089798407,
                    kNewtonQuantileRel);  // Newton branch
    EXPECT_EQ(compute_normal_quantile(0), -37.64030867301702);
    EXPECT_EQ(compute_normal_quantile(1), 7.941345326170997);
    struct Case {
        double p, x;
    };
    const Case cases[] = {
        {1e-10, -6.361340902404057}, {1e-5, -4.264890793922825},   {0.001, -3.0902323061678136},
        {0.05, -1.6448536269514726}, {0.3, -0.5244005127080408},   {0.7, 0.5244005127080407},
        {0.999, 3.090232306167813},  {0.99999, 4.264890793923841},
    };
    for (const auto& c : cases)
        EXPECT_NEAR_REL(compute_normal_quantile(c.p), c.x, tol::kRounding) << c.p;
}

TEST(NormalQuantile, InvertsTheDistributionFunction) {
    for (double x = -8.0; x <= 3.0; x += 0.0377) {
        EXPECT_NEAR(compute_normal_quantile(compute_normal_cdf(x)), x, kRoundTrip) << x;
    }
}

TEST(NormalQuantile, OutsideUnitIntervalIsMissingWithoutTrapping) {
    test::FpSignalRecorder recorder;
    double a = 0, b = 0, c = 0;
    EXPECT_EQ(recorder.run_expecting_trap([&] {
        a = compute_normal_quantile(-0.1);
        b = compute_normal_quantile(1.5);
        c = compute_normal_quantile(ordinary_missing());
    }),
              0);
    EXPECT_TRUE(is_ordinary_missing(a));
    EXPECT_TRUE(is_ordinary_missing(b));
    EXPECT_TRUE(is_ordinary_missing(c));
}

}  // namespace
}  // namespace pelox
