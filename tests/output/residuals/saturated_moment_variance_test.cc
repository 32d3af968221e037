// The sampling variances of saturated moments from the information over
// missing-data patterns, against closed forms: the normal-theory variances
// of complete data, and the monotone two-variable case, where the
// likelihood factors into x1 over all N observations and the regression of
// x2 on x1 over the n that have x2.
#include "output/residuals/saturated_moment_variance.h"

#include <gtest/gtest.h>

#include <cmath>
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

namespace {

// -2 ln L of the patterns' observations (up to its constant) at the moments
// theta: the packed covariances of 3 variables, then the means.
double minus_two_log_l(const std::vector<pelox::output::ObservedPattern>& patterns,
                       const std::vector<double>& theta) {
    double f = 0.0;
    for (const auto& pat : patterns) {
        const size_t q = pat.present.size();
        auto cov = [&theta](int i, int j) {
            return theta[i > j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i];
        };
        // Inverse and determinant of the present block (order 1 to 3) by
        // cofactors.
        std::vector<double> a(q * q), k(q * q);
        for (size_t i = 0; i < q; ++i)
            for (size_t j = 0; j < q; ++j) a[i * q + j] = cov(pat.present[i], pat.present[j]);
        double det = 0.0;
        if (q == 1) {
            det = a[0];
            k[0] = 1.0 / det;
        } else if (q == 2) {
            det = a[0] * a[3] - a[1] * a[2];
            k = {a[3] / det, -a[1] / det, -a[2] / det, a[0] / det};
        } else {
            for (size_t i = 0; i < 3; ++i)
                for (size_t j = 0; j < 3; ++j) {
                    const size_t i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3,
                                 j2 = (j + 2) % 3;
                    k[j * 3 + i] =
                        a[i1 * 3 + j1] * a[i2 * 3 + j2] - a[i1 * 3 + j2] * a[i2 * 3 + j1];
                }
            det = a[0] * k[0] + a[1] * k[3] + a[2] * k[6];
            for (double& x : k) x /= det;
        }
        double tr = 0.0;
        for (size_t i = 0; i < q; ++i)
            for (size_t j = 0; j < q; ++j) {
                const double di = pat.mean[i] - theta[6 + pat.present[i]];
                const double dj = pat.mean[j] - theta[6 + pat.present[j]];
                const double w =
                    pat.cov[i > j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i] + di * dj;
                tr += k[i * q + j] * w;
            }
        f += pat.count * (std::log(det) + tr);
    }
    return f;
}

}  // namespace

// The observed information is the negative Hessian of the log-likelihood
// over the patterns, at moments away from the patterns' own (where the
// means' and the covariances' blocks are linked): against central
// differences of -2 ln L / 2.  With the patterns' moments at the
// population's it is the expected information.
TEST(SaturatedMomentVariance, ObservedInformationIsTheLikelihoodsCurvature) {
    using pelox::output::ObservedPattern;
    const std::vector<ObservedPattern> patterns = {
        {{0, 1, 2}, 40.0, {0.3, -0.2, 1.1}, {2.1, 0.4, 1.2, -0.5, 0.3, 1.7}},
        {{0, 2}, 15.0, {0.1, 0.9}, {1.8, -0.2, 1.4}},
        {{1}, 9.0, {-0.6}, {0.7}}};
    const std::vector<double> theta = {2.0, 0.5, 1.0, -0.3, 0.2, 1.5, 0.2, -0.1, 1.0};
    std::vector<double> info;
    ASSERT_TRUE(pelox::output::saturated_information(3, theta.data(), theta.data() + 6, patterns,
                                                     true, info));
    ASSERT_EQ(info.size(), 45u);
    const double h = 1e-4;
    for (int e = 0; e < 9; ++e)
        for (int f = 0; f <= e; ++f) {
            auto at = [&](double de, double df) {
                std::vector<double> t = theta;
                t[e] += de;
                t[f] += df;
                return minus_two_log_l(patterns, t);
            };
            const double d2 = (at(h, h) - at(h, -h) - at(-h, h) + at(-h, -h)) / (4.0 * h * h) / 2.0;
            EXPECT_NEAR(info[e * (e + 1) / 2 + f], d2, 1e-5 * (1.0 + std::fabs(d2)))
                << e << " " << f;
        }
    // At the population's own moments the blocks part and the information
    // is the expected one.
    std::vector<ObservedPattern> at_population = patterns;
    for (auto& pat : at_population) {
        for (size_t i = 0; i < pat.present.size(); ++i) {
            pat.mean[i] = theta[6 + pat.present[i]];
            for (size_t j = 0; j <= i; ++j) {
                const int a = pat.present[i], b = pat.present[j];
                pat.cov[i * (i + 1) / 2 + j] = theta[a * (a + 1) / 2 + b];
            }
        }
    }
    std::vector<double> observed, expected;
    ASSERT_TRUE(pelox::output::saturated_information(3, theta.data(), theta.data() + 6,
                                                     at_population, true, observed));
    ASSERT_TRUE(pelox::output::saturated_information(3, theta.data(), nullptr, at_population, false,
                                                     expected));
    for (size_t k = 0; k < observed.size(); ++k)
        EXPECT_NEAR(observed[k], expected[k], tol::kMatrixChain * (1.0 + std::fabs(expected[k])))
            << k;
}
