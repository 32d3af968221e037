// Huber-type case weights against closed forms: the chi-square cut-off and
// consistency factor, the tail clamp, and one reweighting iteration of four
// observations that all lie inside the cut-off.
#include "evaluate/robust_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

namespace {

// The moment change from weights printed with six decimals.
constexpr double kPrintedChange = 1e-6;

// Published chi-square quantiles are given to six decimals.
constexpr double kTableAbs = 1e-6;

TEST(RobustWeights, CutoffAndConsistencyFactor) {
    // c = 1/(1 − α) for df = 2: E = exp(−q/2)(1 + q/2) = α(1 + q/2), so
    // α·q + 2(1 − E) = 2(1 − α).
    const struct {
        int df;
        double q, c;
    } cases[] = {{2, 5.991465, 1.0 / 0.95}, {6, 12.591587, 1.022250}};
    for (const auto& k : cases) {
        RobustCutoff cut;
        ASSERT_EQ(robust_cutoff(0.05, k.df, &cut), 0) << k.df;
        EXPECT_NEAR(cut.q, k.q, kTableAbs) << k.df;
        EXPECT_NEAR(cut.r, std::sqrt(k.q), kTableAbs) << k.df;
        EXPECT_NEAR(cut.c, k.c, kTableAbs) << k.df;
    }
    RobustCutoff cut;
    EXPECT_EQ(robust_cutoff(0.05, 0, &cut), -1);
}

TEST(RobustWeights, TailProportionIsClampedIntoTheOpenInterval) {
    EXPECT_EQ(clamp_robust_tail(0.0), 1e-8);
    EXPECT_EQ(clamp_robust_tail(1.0), 0.99999999);
    EXPECT_EQ(clamp_robust_tail(0.05), 0.05);
    // The clamped extremes still give a cut-off.
    RobustCutoff cut;
    EXPECT_EQ(robust_cutoff(clamp_robust_tail(0.0), 3, &cut), 0);
    EXPECT_EQ(robust_cutoff(clamp_robust_tail(1.0), 3, &cut), 0);
}

TEST(RobustWeights, WeightsInsideAndOutsideTheRadius) {
    RobustCutoff cut;
    ASSERT_EQ(robust_cutoff(0.05, 2, &cut), 0);
    EXPECT_EQ(robust_mean_weight(0.5 * cut.r, cut), 1.0);
    EXPECT_EQ(robust_cov_weight(0.5 * cut.r, cut), cut.c);
    EXPECT_NEAR(robust_mean_weight(4.0 * cut.r, cut), 0.25, tol::kRounding);
    EXPECT_NEAR(robust_cov_weight(4.0 * cut.r, cut), cut.c / 16.0, tol::kRounding);
    // e'Ae with A = [[2, 1], [1, 3]] and e = (1, 2): 2 + 4 + 12 = 18.
    const double a[] = {2, 1, 3}, e[] = {1, 2}, zero[] = {0, 0};
    EXPECT_NEAR(packed_distance(2, a, e), std::sqrt(18.0), tol::kRounding);
    EXPECT_EQ(packed_distance(2, a, zero), 0.0);
}

TEST(RobustWeights, OneIterationWithoutOutliers) {
    // Four cases (±1, ±1) about the start means (0.5, 0) with S = I: every
    // squared distance (1.25 or 3.25) is inside q = 5.99, so the means are
    // the plain means and the covariance is c times the cross-products about
    // the start means over N.
    RobustCutoff cut;
    ASSERT_EQ(robust_cutoff(0.05, 2, &cut), 0);
    const double start[] = {0.5, 0.0}, inverse[] = {1, 0, 1};
    RobustMomentSums sums(2, start, inverse, cut, 4.0);
    const double xs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& x : xs) sums.add(x, 1.0);
    double means[2], cov[3];
    sums.finish(means, cov);
    EXPECT_NEAR(means[0], 0.0, tol::kRounding);
    EXPECT_NEAR(means[1], 0.0, tol::kRounding);
    EXPECT_NEAR(cov[0], 1.315789, kTableAbs);
    EXPECT_NEAR(cov[1], 0.0, tol::kRounding);
    EXPECT_NEAR(cov[2], 1.052632, kTableAbs);
    // Change: means moved by 0.5, covariance by (0.315789, 0, 0.052632).
    const double k = 0.25 + 0.315789 * 0.315789 + 0.052632 * 0.052632;
    EXPECT_NEAR(robust_moment_change(2, means, cov, start, inverse), std::sqrt(k / 5.0),
                kPrintedChange);
}

// The change of the moments in the data's units (means over the standard
// deviations, covariances over their products) is the same whatever the
// units of each variable: measured in the numbers' own units the change of
// data times 0.001 met the criterion after one iteration.
TEST(RobustWeights, MomentChangeIsTheSameInAnyUnits) {
    const double means[] = {1.2, -0.4}, previous_means[] = {1.0, -0.5};
    const double cov[] = {2.1, 0.3, 0.9}, previous_cov[] = {2.0, 0.25, 1.0};
    const double sd[] = {1.5, 0.8};
    const double own = robust_moment_change(2, means, cov, previous_means, previous_cov, sd);
    // By hand: (0.2/1.5, 0.1/0.8) and (0.1/2.25, 0.05/1.2, -0.1/0.64).
    const double k = std::pow(0.2 / 1.5, 2) + std::pow(0.1 / 0.8, 2) + std::pow(0.1 / 2.25, 2) +
                     std::pow(0.05 / 1.2, 2) + std::pow(0.1 / 0.64, 2);
    EXPECT_NEAR(own, std::sqrt(k / 5.0), 1e-15);
    const double units[][2] = {{1e-3, 1e-3}, {1e-6, 1e-6}, {41000.0, 0.0073}};
    for (const auto& c : units) {
        const double m[] = {means[0] * c[0], means[1] * c[1]};
        const double pm[] = {previous_means[0] * c[0], previous_means[1] * c[1]};
        const double v[] = {cov[0] * c[0] * c[0], cov[1] * c[0] * c[1], cov[2] * c[1] * c[1]};
        const double pv[] = {previous_cov[0] * c[0] * c[0], previous_cov[1] * c[0] * c[1],
                             previous_cov[2] * c[1] * c[1]};
        const double s[] = {sd[0] * c[0], sd[1] * c[1]};
        EXPECT_NEAR(robust_moment_change(2, m, v, pm, pv, s), own, 1e-14 * own) << c[0];
    }
}

TEST(RobustWeights, CaseWeightCountsLikeRepeatedObservations) {
    // An outlying case with weight 2 moves the moments as the same case
    // given twice does.
    RobustCutoff cut;
    ASSERT_EQ(robust_cutoff(0.05, 2, &cut), 0);
    const double start[] = {0, 0}, inverse[] = {1, 0, 1};
    const double xs[3][2] = {{1, 0}, {0, 1}, {6, 6}};
    RobustMomentSums weighted(2, start, inverse, cut, 4.0), repeated(2, start, inverse, cut, 4.0);
    weighted.add(xs[0], 1.0);
    weighted.add(xs[1], 1.0);
    weighted.add(xs[2], 2.0);
    for (int k : {0, 1, 2, 2}) repeated.add(xs[k], 1.0);
    double m1[2], c1[3], m2[2], c2[3];
    weighted.finish(m1, c1);
    repeated.finish(m2, c2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(m1[i], m2[i], tol::kSummation);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c1[i], c2[i], tol::kSummation);
    // The outlier is downweighted: distance 6√2 > r, so w1 = r/(6√2).
    const double w = cut.r / (6.0 * std::sqrt(2.0));
    EXPECT_NEAR(m1[0], (1.0 + 2.0 * w * 6.0) / (2.0 + 2.0 * w), tol::kSummation);
}

}  // namespace
