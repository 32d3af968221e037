// Noncentral chi-square: log CDF by series and quadrature, density,
// quantiles and the RMSEA noncentrality search.
#include "numeric/noncentral_chisq.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numeric/gamma_chisq.h"
#include "numeric/missing_value.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// Quadrature of the noncentral density stops at a relative change near 1e-9.
constexpr double kNoncentralChisqQuadratureRel = 1e-8;
// The density against a central difference of the distribution function.
constexpr double kSlopeRel = 1e-7;
// Quantiles by a search whose relative stopping step is 1e-8, plus its last rounding.
constexpr double kCentralQuantileRel = 1.1e-8;
// A noncentral quantile from a probability printed with 16 digits: the search's stopping step near
// 1e-8.
constexpr double kNoncentralChisqQuantileRel = 1e-7;
// The RMSEA noncentrality search stops at a step below 1e-7 p max(lambda, 1); the secant's last
// step leaves far less.
constexpr double kNoncentralityRel = 1e-9;

NcChisqProb problem(int flags, double x, double df, double ncp) {
    NcChisqProb r;
    r.flags = flags;
    r.x = x;
    r.df = df;
    r.ncp = ncp;
    r.tolerance = 8.881784197001256e-16;
    return r;
}

TEST(NoncentralChisq, LogCdfReferenceValues) {
    // 40-digit Poisson-mixture sums.
    auto series = problem(kNcWantLogCdf, 12, 10, 5);
    ASSERT_EQ(solve_noncentral_chisq(&series), 0);
    EXPECT_NEAR_REL(std::exp(series.log_p), 0.3555892159221704, tol::kSummation);

    auto upper = problem(kNcWantLogCdf, 700, 10, 600);  // quadrature of [x, ∞)
    ASSERT_EQ(solve_noncentral_chisq(&upper), 0);
    EXPECT_EQ(upper.lower_tail, 0);
    EXPECT_NEAR_REL(upper.log_q, -3.2951728003964553, kNoncentralChisqQuadratureRel);

    auto lower = problem(kNcWantLogCdf, 100, 3, 800);  // quadrature of [0, x]
    ASSERT_EQ(solve_noncentral_chisq(&lower), 0);
    EXPECT_EQ(lower.lower_tail, 1);
    EXPECT_NEAR_REL(lower.log_p, -172.03040895045197, kNoncentralChisqQuadratureRel);
}

TEST(NoncentralChisq, CentralCaseAndSeriesAgainstQuadrature) {
    auto central = problem(kNcWantLogCdf, 2, 2, 0);
    ASSERT_EQ(solve_noncentral_chisq(&central), 0);
    EXPECT_NEAR_REL(central.log_p, std::log1p(-std::exp(-1.0)), tol::kRounding);

    // Above λ = 500 the CDF comes from quadrature; the mixture series,
    // called directly, is an independent method at the same point.
    for (double x : {520.0, 600.0, 700.0, 800.0}) {
        auto quad = problem(kNcWantLogCdf, x, 7, 600);
        ASSERT_EQ(solve_noncentral_chisq(&quad), 0);
        auto series = problem(kNcWantLogCdf, x, 7, 600);
        ASSERT_EQ(sum_noncentral_chisq_series(&series), 0);
        EXPECT_NEAR_REL(quad.log_p, series.log_p, kNoncentralChisqQuadratureRel) << x;
        EXPECT_NEAR_REL(quad.log_q, series.log_q, kNoncentralChisqQuadratureRel) << x;
    }
}

TEST(NoncentralChisq, DensityIntegratesToTheCdf) {
    // d/dx P(X ≤ x) = density: compare a central difference of the CDF.
    for (double df : {1.0, 3.0, 10.0}) {
        const double x = 9.0, ncp = 4.0, h = 1e-4;
        auto d = problem(kNcWantLogDensity, x, df, ncp);
        ASSERT_EQ(solve_noncentral_chisq(&d), 0);
        pelox::test::expect_gradient(
            "density at df " + std::to_string(df),
            [&](const std::vector<double>& at) {
                auto p = problem(kNcWantLogCdf, at[0], df, ncp);
                EXPECT_EQ(solve_noncentral_chisq(&p), 0);
                return std::exp(p.log_p);
            },
            {x}, {std::exp(d.log_density)},
            {h, pelox::test::StepScale::Plain, kSlopeRel, pelox::test::Agreement::Relative});
    }
    auto c = problem(kNcWantLogDensity, 3, 4, 0);
    ASSERT_EQ(solve_noncentral_chisq(&c), 0);
    EXPECT_NEAR_REL(c.log_density, std::log(3.0 / 4.0) - 1.5,
                    tol::kRounding);  // χ²₄ density x e^(−x/2)/4
}

TEST(NoncentralChisq, Quantiles) {
    auto central_q = problem(kNcWantQuantileQ, 0, 1, 0);
    central_q.q = 0.05;
    ASSERT_EQ(solve_noncentral_chisq(&central_q), 0);
    EXPECT_NEAR_REL(central_q.x, 3.841458820694124, kCentralQuantileRel);

    auto central_p = problem(kNcWantQuantileP, 0, 1, 0);
    central_p.p = 0.95;
    ASSERT_EQ(solve_noncentral_chisq(&central_p), 0);
    EXPECT_NEAR_REL(central_p.x, 3.841458820694124, kCentralQuantileRel);

    auto nc_p = problem(kNcWantQuantileP, 0, 10, 5);
    nc_p.p = 0.35558921592217;
    ASSERT_EQ(solve_noncentral_chisq(&nc_p), 0);
    EXPECT_NEAR_REL(nc_p.x, 12.0, kNoncentralChisqQuantileRel);

    auto nc_q = problem(kNcWantQuantileQ, 0, 10, 5);
    nc_q.q = 1 - 0.3555892159221704;
    ASSERT_EQ(solve_noncentral_chisq(&nc_q), 0);
    EXPECT_NEAR_REL(nc_q.x, 12.0, kNoncentralChisqQuantileRel);

    auto refused = problem(kNcWantQuantileP, 0, 10, 5);
    refused.p = 0.99999999;
    EXPECT_EQ(solve_noncentral_chisq(&refused), 1);
}

TEST(NoncentralChisq, BadRequests) {
    auto flags = problem(16, 3, 2, 1);
    EXPECT_EQ(solve_noncentral_chisq(&flags), 1);
    auto zero_x = problem(kNcWantLogCdf, 0, 2, 1);
    EXPECT_NE(solve_noncentral_chisq(&zero_x), 0);
    auto missing = problem(kNcWantLogCdf, ordinary_missing(), 2, 1);
    EXPECT_NE(solve_noncentral_chisq(&missing), 0);
}

TEST(RmseaNoncentrality, ConfidenceLimitSearches) {
    struct Case {
        double x, df, p, ncp;
    };
    // Roots of P(X ≤ x; df, λ) = p from 40-digit mixture sums.
    const Case cases[] = {
        {10, 10, 0.5, 0.6995720694613858},
        {100, 50, 0.95, 25.32394118734536},
        {100, 50, 0.05, 82.45769877497474},
    };
    for (const auto& c : cases) {
        NcChisqProb r;
        r.x = c.x;
        r.df = c.df;
        r.p = c.p;
        r.tolerance = 8.881784197001256e-16;
        ASSERT_EQ(find_rmsea_noncentrality(&r), 0) << c.x << ", " << c.df << ", " << c.p;
        // The search stops when a step is below 1e-7·p·max(λ, 1); the
        // secant's last step leaves far less error than that.
        EXPECT_NEAR_REL(r.ncp, c.ncp, kNoncentralityRel) << c.x << ", " << c.df << ", " << c.p;
    }
}

TEST(RmseaNoncentrality, NoSolutionCases) {
    NcChisqProb r;
    r.x = 5;
    r.df = 10;
    r.p = 0.95;  // central P(χ²₁₀ ≤ 5) ≈ 0.109 < p
    EXPECT_EQ(find_rmsea_noncentrality(&r), 1);
    EXPECT_TRUE(is_ordinary_missing(r.ncp));
    r.p = 0.9999999999995;
    EXPECT_EQ(find_rmsea_noncentrality(&r), 1);
    EXPECT_EQ(r.ncp, DBL_MAX);
    NcChisqProb bad;
    bad.x = -1;
    bad.df = 10;
    bad.p = 0.5;
    bad.ncp = 7;
    EXPECT_EQ(find_rmsea_noncentrality(&bad), 1);
    EXPECT_EQ(bad.ncp, 7.0);  // untouched
    // x at the central p-quantile, exactly: λ = 0.
    NcChisqProb exact;
    exact.x = 2;
    exact.df = 2;
    double P, Q, d;
    compute_incomplete_gamma(1, 1, &P, &Q, &d);
    exact.p = P;
    EXPECT_EQ(find_rmsea_noncentrality(&exact), 0);
    EXPECT_EQ(exact.ncp, 0.0);
}

}  // namespace
}  // namespace pelox
