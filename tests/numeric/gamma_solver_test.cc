// Log-scale gamma distribution: CDF by every method, density, quantiles.
#include "numeric/gamma_solver.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numeric/gamma_chisq.h"
#include "numeric/log_gamma.h"
#include "numeric/missing_value.h"
#include "tests/test_util.h"

using namespace pelox::numeric;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// The tail by quadrature against the direct series: the quadrature stops near 1e-13.
constexpr double kGammaSolverQuadratureRel = 1e-12;
// Quantiles by a search that stops at a relative step near 1e-9.
constexpr double kGammaSolverQuantileRel = 1e-8;

// Fills in only the request, the point, the shape and a tolerance of four machine epsilons (4 ·
// 2.22e-16). Quantile tests pass 0 for x, set p or q themselves before solving, and read the
// answer back from x.
GammaProb problem(int flags, double x, double shape) {
    GammaProb g;
    g.flags = flags;
    g.x = x;
    g.shape = shape;
    g.tolerance = 8.881784197001256e-16;
    return g;
}

TEST(GammaSolver, LogCdfReferenceValues) {
    auto g = problem(kGammaWantLogCdf, 2, 0.5);
    ASSERT_EQ(solve_gamma_problem(&g), 0);
    // For shape 1/2 the lower probability is erf(√x), so x = 2 gives the chance that a normal
    // variable lies within two standard deviations, 0.9545.
    EXPECT_NEAR_REL(g.log_p, std::log(0.9544997361036416), tol::kRounding);
    EXPECT_NEAR_REL(g.log_q, std::log(0.04550026389635842), tol::kSummation);

    // Asymptotic upper tail: Q(3, 1000) = e^(−1000)·(1 + 1000 + 1000²/2)... exactly
    // e^(−1000)·501001.
    auto far = problem(kGammaWantLogCdf, 1000, 3);
    ASSERT_EQ(solve_gamma_problem(&far), 0);
    EXPECT_NEAR_REL(far.log_q, -986.875636623927, tol::kRounding);
    EXPECT_NEAR_REL(far.log_q, std::log(501001.0) - 1000, tol::kRounding);
    // exp(-986.9) underflows to zero, so the expected log_p is exactly zero and an exact
    // comparison is possible.
    EXPECT_EQ(far.log_p, std::log1p(-std::exp(far.log_q)));
}

TEST(GammaSolver, LogCdfAgreesWithProbabilityScaleAndFarTails) {
    struct Case {
        double x, s;
    };
    // The two huge shapes sit near their mean: 200 is about 0.63 standard deviations (√1e5 ≈ 316)
    // and 5e4 about 1.12 (√2e9 ≈ 44721), so both tails are large enough for an absolute tolerance
    // to mean something.
    for (const Case c : {Case{0.3, 0.2}, Case{5, 0.7}, Case{3, 4}, Case{40, 20}, Case{15, 30},
                         Case{1e5 + 200, 1e5}, Case{2e9 + 5e4, 2e9}}) {
        auto g = problem(kGammaWantLogCdf, c.x, c.s);
        ASSERT_EQ(solve_gamma_problem(&g), 0) << c.x << ", " << c.s;
        double P, Q, d;
        ASSERT_EQ(compute_incomplete_gamma(c.x, c.s, &P, &Q, &d), kGammaOk);
        // The log-scale normal approximation for huge shapes has no
        // correction term (about 2e-12 here); everything else agrees closely.
        const double tol = g.method == kGammaMethodNormal ? 1e-10 : 1e-13;
        EXPECT_NEAR(std::exp(g.log_p), P, tol)
            << c.x << ", " << c.s << " " << gamma_method_name(g.method);
        EXPECT_NEAR(std::exp(g.log_q), Q, tol) << c.x << ", " << c.s;
    }
    // Deep tails stay finite on the log scale: P(50, 0.001) ≈ 0.001^50/50!.
    auto tiny = problem(kGammaWantLogCdf, 0.001, 50);
    ASSERT_EQ(solve_gamma_problem(&tiny), 0);
    // The series is x^50·e^(-x)/Γ(51) · (1 + x/51 + x²/(51·52) + ...). The first omitted term is
    // about 7e-15, negligible beside a logarithm near -494.
    EXPECT_NEAR_REL(tiny.log_p,
                    50 * std::log(0.001) - compute_log_gamma(51) - 0.001 +
                        std::log1p(0.001 / 51 + 0.001 * 0.001 / (51 * 52)),
                    tol::kSmallMatrix);
}

TEST(GammaSolver, QuadratureMatchesSeriesAndFractions) {
    struct Case {
        double x, s;
    };
    for (const Case c : {Case{30, 3}, Case{12, 0.4}, Case{80, 50}, Case{7, 7}}) {
        auto direct = problem(kGammaWantLogCdf, c.x, c.s);
        direct.tolerance = 1e-14;
        ASSERT_EQ(compute_gamma_log_cdf(&direct), 0);
        // The copy carries over x, shape and the 1e-14 tolerance, so both methods work on the same
        // problem.
        auto quad = direct;
        ASSERT_EQ(integrate_gamma_tail(&quad), 0) << c.x << ", " << c.s;
        EXPECT_NEAR_REL(quad.log_q, direct.log_q, kGammaSolverQuadratureRel) << c.x << ", " << c.s;
        EXPECT_NEAR_REL(quad.log_density, direct.log_density, tol::kSmallMatrix)
            << c.x << ", " << c.s;
    }
}

TEST(GammaSolver, ZeroArgumentAndDensity) {
    auto g = problem(kGammaWantLogCdf, 0, 0.5);
    ASSERT_EQ(solve_gamma_problem(&g), 0);
    // With shape below 1 the density is unbounded at zero. The log-CDF request reports infinities
    // as ±DBL_MAX, so the results stay finite numbers.
    EXPECT_EQ(g.log_density, DBL_MAX);
    EXPECT_EQ(g.log_p, -DBL_MAX);
    EXPECT_EQ(g.log_q, 0.0);
    auto d = problem(kGammaWantLogDensity, 0, 0.5);
    ASSERT_EQ(solve_gamma_problem(&d), 0);
    // The same point asked for its density alone gives a missing value instead of DBL_MAX.
    EXPECT_TRUE(is_ordinary_missing(d.log_density));
    auto both = problem(kGammaWantLogCdf | kGammaWantLogDensity, 3, 2);
    ASSERT_EQ(solve_gamma_problem(&both), 0);
    // Γ(2) = 1, so the density at shape 2 is x·e^(-x).
    EXPECT_NEAR_REL(both.log_density, std::log(3.0) - 3, tol::kRounding);
}

TEST(GammaSolver, QuantilesFromEitherTail) {
    auto median = problem(kGammaWantQuantileP, 0, 1);
    median.p = 0.5;
    ASSERT_EQ(solve_gamma_problem(&median), 0);
    // Shape 1 is the exponential distribution: 1 - e^(-x) = 0.5 at x = ln 2.
    EXPECT_NEAR_REL(median.x, std::log(2.0), kGammaSolverQuantileRel);

    auto far = problem(kGammaWantQuantileQ, 0, 1);
    // Here Q = e^(-x), so x is about 690.8. The matching p would round to 1 in a double, so this
    // point can be given only through q.
    far.q = 1e-300;
    ASSERT_EQ(solve_gamma_problem(&far), 0);
    EXPECT_NEAR_REL(far.x, 300 * std::log(10.0), kGammaSolverQuantileRel);

    // Chi-square 0.95 point on 5 df: gamma(2.5) at 0.5·11.0704976935.
    auto chi = problem(kGammaWantQuantileP, 0, 2.5);
    chi.p = 0.95;
    ASSERT_EQ(solve_gamma_problem(&chi), 0);
    // A chi-square variable on 5 df is twice a gamma(2.5) one, hence the doubling.
    EXPECT_NEAR_REL(2 * chi.x, 11.070497693516351, kGammaSolverQuantileRel);
    auto chi_q = problem(kGammaWantQuantileQ, 0, 2.5);
    chi_q.q = 0.05;
    ASSERT_EQ(solve_gamma_problem(&chi_q), 0);
    EXPECT_NEAR_REL(2 * chi_q.x, 11.070497693516351, kGammaSolverQuantileRel);
}

TEST(GammaSolver, BadRequests) {
    auto g = problem(16, 2, 3);
    const double tol = g.tolerance;
    EXPECT_EQ(solve_gamma_problem(&g), 1);
    // A refused request must leave the caller's tolerance as it was.
    EXPECT_EQ(g.tolerance, tol);
    EXPECT_EQ(g.floor, 0.0);
    auto zero = problem(0, 2, 3);
    EXPECT_EQ(solve_gamma_problem(&zero), 1);
    auto neg = problem(kGammaWantLogCdf, -1, 3);
    EXPECT_EQ(solve_gamma_problem(&neg), 1);
    // A shape can be positive and still be refused for being too small.
    auto shape = problem(kGammaWantLogCdf, 1, 1e-10);
    EXPECT_EQ(solve_gamma_problem(&shape), 1);
    auto p = problem(kGammaWantQuantileP, 0, 2);
    // A lower probability this close to 1 is refused, whereas the upper-tail request above accepts
    // q = 1e-300.
    p.p = 0.99999999;
    EXPECT_EQ(solve_gamma_problem(&p), 1);
    EXPECT_STREQ(gamma_method_name(kGammaMethodUpperFraction), "upper continued fraction");
}

}  // namespace
}  // namespace pelox
