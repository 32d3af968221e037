// The sampling variances of saturated moments from the information over
// missing-data patterns, against closed forms: the normal-theory variances
// of complete data, and the monotone two-variable case, where the
// likelihood factors into x1 over all N observations and the regression of
// x2 on x1 over the n that have x2.
#include "output/residuals/saturated_moment_variance.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/tolerances.h"

using pelox::output::saturated_moment_variances;

namespace tol = pelox::test::tol;

namespace {

TEST(SaturatedMomentVariance, CompleteDataGiveTheNormalTheoryVariances) {
    // Packed [[2, .5, -.3], [.5, 1, .2], [-.3, .2, 1.5]], N = 50.
    const double sigma[] = {2.0, 0.5, 1.0, -0.3, 0.2, 1.5};
    const double n = 50.0;
    std::vector<double> v;
    ASSERT_TRUE(saturated_moment_variances(3, sigma, {{{0, 1, 2}, n}}, v));
    ASSERT_EQ(v.size(), 9u);
    const double diag[] = {2.0, 1.0, 1.5};
    int e = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j, ++e)
            EXPECT_NEAR(v[e], (diag[i] * diag[j] + sigma[e] * sigma[e]) / n, tol::kMatrixChain)
                << i << j;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[6 + i], diag[i] / n, tol::kMatrixChain);
}

TEST(SaturatedMomentVariance, MonotoneMissingness) {
    const double s11 = 2.0, s12 = 0.8, s22 = 1.5, big_n = 100.0, n = 60.0;
    const double beta = s12 / s11, resid = s22 - beta * s12, rho2 = s12 * s12 / (s11 * s22);
    const double sigma[] = {s11, s12, s22};
    std::vector<double> v;
    ASSERT_TRUE(saturated_moment_variances(2, sigma, {{{0}, big_n - n}, {{0, 1}, n}}, v));
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v[0], 2.0 * s11 * s11 / big_n, tol::kMatrixChain);
    EXPECT_NEAR(v[1], s11 * resid / n + 2.0 * beta * beta * s11 * s11 / big_n, tol::kMatrixChain);
    EXPECT_NEAR(v[2],
                2.0 * resid * resid / n + 4.0 * beta * beta * s11 * resid / n +
                    2.0 * beta * beta * beta * beta * s11 * s11 / big_n,
                tol::kMatrixChain);
    EXPECT_NEAR(v[3], s11 / big_n, tol::kMatrixChain);
    EXPECT_NEAR(v[4], s22 * (1.0 - rho2) / n + rho2 * s22 / big_n, tol::kMatrixChain);
}

TEST(SaturatedMomentVariance, UnusableCovariancesOrPatterns) {
    std::vector<double> v;
    // Not positive definite.
    const double singular[] = {1.0, 1.0, 1.0};
    EXPECT_FALSE(saturated_moment_variances(2, singular, {{{0, 1}, 10.0}}, v));
    EXPECT_TRUE(v.empty());
    // x2 never observed: its moments carry no information.
    const double sigma[] = {1.0, 0.2, 1.0};
    EXPECT_FALSE(saturated_moment_variances(2, sigma, {{{0}, 10.0}}, v));
}

}  // namespace
