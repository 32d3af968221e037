// Incomplete gamma function, chi-square probabilities and quantiles, and the
// gamma log density.
#include "numeric/gamma_chisq.h"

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

// Series and continued fractions of the incomplete gamma function, summed to machine precision over
// up to hundreds of terms.
constexpr double kSeriesRel = 1e-13;
// The corrected normal approximation far out at a shape of 1e9: its truncation.
constexpr double kApproximationTail = 1e-9;
// Quantiles are found by a search that stops at a relative step near 1e-8.
constexpr double kGammaChisqQuantileRel = 1e-7;

// Checks both tails and the density x^(s−1)·e^(−x)/Γ(s) for shapes below and above 1 and for x on
// either side of the shape. For x = 0.5, s = 3 the density is 0.25 · e^(−0.5) / 2 ≈ 0.0758.
TEST(IncompleteGamma, AgainstHighPrecisionValues) {
    // Reference values from 40-digit quadrature-free evaluations.
    struct Case {
        double x, s, P, Q, density;
    };
    const Case cases[] = {
        {2, 0.5, 0.9544997361036416, 0.04550026389635842, 0.05399096651318805},  // shifted shape
        {0.5, 3, 0.014387677966970687, 0.9856123220330293, 0.07581633246407918},
        {10, 3, 0.9972306042844884, 0.002769395715511576, 0.0022699964881242427},
        {100, 50, 0.9999999882154993, 1.1784500720979422e-08, 6.115710817594367e-09},
        {30, 60, 9.251868804915057e-07, 0.9999990748131196, 9.534457173824755e-07},
        {0.001, 0.2, 0.273530102033034, 0.7264698979669659, 54.66044932098524},
        {5, 0.2, 0.9996442275550733, 0.0003557724449267047, 0.00040500378210192595},
        {0.7, 0.5, 0.7632764293621426, 0.23672357063785737, 0.33486511469016705},
        {200, 120, 0.9999999995994839, 4.0051601990802923e-10, 1.6499109399381555e-10},
    };
    for (const auto& c : cases) {
        double P, Q, d;
        ASSERT_EQ(compute_incomplete_gamma(c.x, c.s, &P, &Q, &d), kGammaOk);
        // The smaller tail is computed directly and is accurate relatively.
        const bool lower_small = c.P < c.Q;
        // Taking a small tail as 1 minus the other would lose its digits: at (100, 50) Q is about
        // 1.2e-8, so a rounding of 1e-16 in P would already be a relative error near 1e-8, far
        // above the 1e-13 allowed.
        EXPECT_NEAR_REL(lower_small ? P : Q, lower_small ? c.P : c.Q, kSeriesRel)
            << c.x << ", " << c.s;
        EXPECT_NEAR(lower_small ? Q : P, lower_small ? c.Q : c.P, tol::kRounding);
        EXPECT_NEAR_REL(d, c.density, kSeriesRel) << c.x << ", " << c.s;
    }
}

// Shape 0 puts the whole mass at zero, so P is 1 for x = 3. At x = 0 the density is 1 for shape 1
// and 0 for larger shapes, because of the factor x^(s−1).
TEST(IncompleteGamma, SpecialArgumentsAndFailures) {
    double P, Q, d;
    EXPECT_EQ(compute_incomplete_gamma(3, 0, &P, &Q, &d), kGammaOk);
    EXPECT_EQ(P, 1.0);
    EXPECT_EQ(Q, 0.0);
    EXPECT_EQ(compute_incomplete_gamma(0, 1, &P, &Q, &d), kGammaOk);
    EXPECT_EQ(Q, 1.0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(compute_incomplete_gamma(0, 2.5, &P, &Q, &d), kGammaOk);
    EXPECT_EQ(d, 0.0);
    test::FpSignalRecorder recorder;  // a missing argument must not trap
    // On failure the outputs are overwritten, both tails with the marker and the density with 0,
    // so a caller cannot mistake old values for results. The chi-square quantile behaves
    // differently and leaves its output alone.
    for (auto [x, s] : {std::pair{-1.0, 2.0},
                        {1.0, -0.5},
                        {ordinary_missing(), 2.0},
                        {1.0, ordinary_missing()}}) {
        int rc = kGammaOk;
        EXPECT_EQ(
            recorder.run_expecting_trap([&] { rc = compute_incomplete_gamma(x, s, &P, &Q, &d); }),
            0);
        EXPECT_EQ(rc, kGammaFailed);
        EXPECT_EQ(P, kGammaFailureMarker);
        EXPECT_EQ(Q, kGammaFailureMarker);
        EXPECT_EQ(d, 0.0);
    }
    EXPECT_STREQ(gamma_status_name(kGammaFailed), "bad argument or no convergence");
}

// The standard deviation is √1e9 ≈ 31623, so the first point lies only 0.03 deviations above the
// mean and P is just over one half.
TEST(IncompleteGamma, HugeShapes) {
    double P, Q, d;
    // Near the mean: the corrected normal approximation.
    ASSERT_EQ(compute_incomplete_gamma(1e9 + 1000, 1e9, &P, &Q, &d), kGammaOk);
    EXPECT_NEAR(P, 0.5126177592296393, kApproximationTail);
    EXPECT_NEAR_REL(d, 1.260934374929937e-05, kApproximationTail);
    // Far above: the upper fraction, whose value underflows.
    ASSERT_EQ(compute_incomplete_gamma(2e9, 1e9, &P, &Q, &d), kGammaOk);
    // The logarithm of Q is about 1e9 · (ln 2 − 1) ≈ −3.1e8, far below the range of a double, so
    // exact zero and one are expected. The lower case below gives about −1.9e8 for P.
    EXPECT_EQ(Q, 0.0);
    EXPECT_EQ(P, 1.0);
    // Far below: the lower fraction.
    ASSERT_EQ(compute_incomplete_gamma(0.5e9, 1e9, &P, &Q, &d), kGammaOk);
    EXPECT_EQ(P, 0.0);
    EXPECT_EQ(Q, 1.0);
}

// This function returns its value directly and has no status, so a negative statistic or negative
// degrees of freedom come back as the missing value. Zero degrees of freedom is valid: all the
// mass is at zero and the upper tail at 10 is 0.
TEST(ChisqUpperProb, ReferenceValuesAndMissing) {
    EXPECT_NEAR_REL(compute_chisq_upper_prob(3.841458820694124, 1), 0.05000000000000006,
                    tol::kSummation);
    EXPECT_EQ(compute_chisq_upper_prob(0, 5), 1.0);
    EXPECT_EQ(compute_chisq_upper_prob(10, 0), 0.0);
    EXPECT_EQ(compute_chisq_upper_prob(std::numeric_limits<double>::infinity(), 3), 0.0);
    EXPECT_TRUE(is_ordinary_missing(compute_chisq_upper_prob(-1, 5)));
    EXPECT_TRUE(is_ordinary_missing(compute_chisq_upper_prob(1, -2)));
    // Two degrees of freedom: Q = e^(−x/2).
    for (double x : {0.1, 1.0, 7.5, 60.0, 1400.0}) {
        // The last point gives e^(−700) ≈ 1e-304, close to the smallest normal double, and must
        // still be accurate relatively.
        EXPECT_NEAR_REL(compute_chisq_upper_prob(x, 2), std::exp(-x / 2), tol::kSummation) << x;
    }
}

// Upper 5% points. With two degrees of freedom the quantile has a closed form, −2 · ln 0.05 ≈
// 5.9915, which matches the table.
TEST(ChisqQuantile, FitStatisticCriticalValues) {
    struct Case {
        double df;
        const char* x;
    };
    const Case cases[] = {{1, "3.841458820694126"},   {2, "5.991464547107982"},
                          {5, "11.070497693516351"},  {10, "18.307038053275146"},
                          {20, "31.410432844230925"}, {50, "67.5048065495412"}};
    for (const auto& c : cases) {
        // A quantile cannot be negative, so an output that was never written fails the comparison.
        double x = -1;
        ASSERT_EQ(compute_chisq_quantile(0.95, c.df, &x), kGammaOk) << c.df;
        EXPECT_NEAR_REL(x, std::strtod(c.x, nullptr), kGammaChisqQuantileRel) << c.df;
    }
}

TEST(ChisqQuantile, AcrossProbabilitiesAndDegreesOfFreedom) {
    struct Case {
        double p, df, x;
    };
    // The tolerance is relative because the quantiles span more than five decades. For one degree
    // of freedom and small p the quantile is about π·p²/2, which gives 1.57e-4 at p = 0.01.
    const Case cases[] = {
        {0.01, 1, 0.00015708785790970197}, {0.01, 4, 0.2971094805065319},
        {0.01, 30, 14.953456528455439},    {0.1, 1, 0.015790774093431225},
        {0.1, 4, 1.0636232167792241},      {0.1, 30, 20.599234614585345},
        {0.5, 1, 0.4549364231195728},      {0.5, 4, 3.356693980033321},
        {0.5, 30, 29.336031516661585},     {0.9, 1, 2.705543454095415},
        {0.9, 4, 7.779440339734859},       {0.9, 30, 40.256023738711804},
        {0.95, 0.5, 2.4202322748895253},   {0.95, 3, 7.81472790325118},
    };
    for (const auto& c : cases) {
        double x = -1;
        ASSERT_EQ(compute_chisq_quantile(c.p, c.df, &x), kGammaOk) << c.p << ", " << c.df;
        EXPECT_NEAR_REL(x, c.x, kGammaChisqQuantileRel) << c.p << ", " << c.df;
    }
}

// Refused are a probability too close to 1, negative or missing, and degrees of freedom that are
// too large, not positive or missing. The 42 put in beforehand shows that the output was not
// written.
TEST(ChisqQuantile, RefusedArgumentsLeaveOutputAlone) {
    struct Case {
        double p, df;
    };
    test::FpSignalRecorder recorder;  // a missing argument must not trap
    for (const Case& c :
         {Case{0.9999999999999, 3}, Case{0.5, 1e14}, Case{-0.1, 3}, Case{0.5, 0}, Case{0.5, -2},
          Case{ordinary_missing(), 3}, Case{0.5, ordinary_missing()}}) {
        double x = 42;
        int rc = kGammaOk;
        EXPECT_EQ(recorder.run_expecting_trap([&] { rc = compute_chisq_quantile(c.p, c.df, &x); }),
                  0);
        EXPECT_EQ(rc, kGammaFailed) << c.p << ", " << c.df;
        EXPECT_EQ(x, 42.0);
    }
    double x = 42;
    // Probability 0 is a valid argument, unlike the negative one above, and its quantile is the
    // lower end of the range.
    EXPECT_EQ(compute_chisq_quantile(0, 7, &x), kGammaOk);
    EXPECT_EQ(x, 0.0);
}

// At x = 0 the status is OK even where the density is 0 and has no finite logarithm. The result is
// then the missing value, so callers must test the value as well as the status.
TEST(GammaLogDensity, BranchesAndEdges) {
    double ld;
    ASSERT_EQ(compute_gamma_log_density(0, 2, &ld), kGammaOk);
    EXPECT_TRUE(is_ordinary_missing(ld));
    ASSERT_EQ(compute_gamma_log_density(0, 1, &ld), kGammaOk);
    EXPECT_EQ(ld, 0.0);
    ASSERT_EQ(compute_gamma_log_density(3, 2, &ld), kGammaOk);
    // Γ(2) = 1, so the log density is ln x − x, here about −1.901.
    EXPECT_NEAR_REL(ld, std::log(3.0) - 3, tol::kRounding);
    ASSERT_EQ(compute_gamma_log_density(50, 50, &ld), kGammaOk);  // Stirling form
    // With x equal to the shape, the value is −½·ln(2π·50) − 1/600 ≈ −2.8766.
    EXPECT_NEAR_REL(ld, -2.876616680365729, tol::kSummation);
    ASSERT_EQ(compute_gamma_log_density(45, 50, &ld), kGammaOk);
    EXPECT_NEAR_REL(ld, -3.039281947599218, tol::kSummation);
    EXPECT_EQ(compute_gamma_log_density(-1, 2, &ld), kGammaFailed);
    // Shape 0 is refused here, although the incomplete gamma function accepts it.
    EXPECT_EQ(compute_gamma_log_density(1, 0, &ld), kGammaFailed);
    test::FpSignalRecorder recorder;
    int rc = kGammaOk;
    EXPECT_EQ(recorder.run_expecting_trap(
                  [&] { rc = compute_gamma_log_density(ordinary_missing(), 2, &ld); }),
              0);
    EXPECT_EQ(rc, kGammaFailed);
}

}  // namespace
}  // namespace pelox
