// The ML, GLS and ULS kernels against closed forms.
#include "evaluate/discrepancy_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

namespace {

// A central difference with step 1e-6 along one direction of a function of order one: truncation
// near 1e-12, rounding eps / h near 1e-10.
constexpr double kCentralDifference = 1e-8;

// Closed forms are evaluated to a few ulps; the published digits carry 7.
constexpr double kPrintedDigitsTol = 5e-8;

struct KernelCase {
    int32_t kind;
    double want;  // F for S = [[2,1],[1,2]], Sigma = I (ML with -ln|S| - p)
};

TEST(DiscrepancyKernels, ClosedFormsAtIdentitySigma) {
    evaltest::TrapsOn traps;
    const double s[3] = {2.0, 1.0, 2.0};
    const double sigma[3] = {1.0, 0.0, 1.0};
    const double s_inv[3] = {2.0 / 3, -1.0 / 3, 2.0 / 3};
    const double log_det_s = std::log(3.0);
    for (const KernelCase& c : {KernelCase{DISC_ML, 0.9013877}, KernelCase{DISC_GLS, 0.2222222},
                                KernelCase{DISC_ULS, 2.0}}) {
        DiscrepancyState st;
        ASSERT_EQ(prepare_discrepancy(c.kind, 2, s, nullptr, sigma, nullptr, false, s_inv, st),
                  EVAL_OK);
        const double f = c.kind == DISC_ML ? st.value - log_det_s - 2 : st.value;
        EXPECT_NEAR(f, c.want, kPrintedDigitsTol) << discrepancy_kind_name(c.kind);
    }
}

TEST(DiscrepancyKernels, MlIsZeroAtSigmaEqualS) {
    evaltest::TrapsOn traps;
    const double s[6] = {2.0, 0.5, 3.0, -0.4, 0.2, 1.5};
    const double m[3] = {1.0, 2.0, 3.0};
    DiscrepancyState st;
    ASSERT_EQ(prepare_discrepancy(DISC_ML, 3, s, m, s, m, true, nullptr, st), EVAL_OK);
    double det[2];
    std::vector<double> copy(s, s + 6);
    ASSERT_EQ(pelox::numeric::invert_packed_spd(3, 0.0, det, copy.data()), 0);
    const double log_det_s = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    EXPECT_NEAR(st.value - log_det_s - 3, 0.0, tol::kSummation);
}

TEST(DiscrepancyKernels, MeanTermIsMahalanobisDistance) {
    // Sigma = diag(1, 4), e = (1, 2): e'Sigma^-1 e = 1 + 1 = 2 for every kind
    // whose W is Sigma^-1 (ML) or S^-1 = Sigma^-1 (GLS at S = Sigma).
    const double sigma[3] = {1.0, 0.0, 4.0};
    const double w[3] = {1.0, 0.0, 0.25};
    const double m[2] = {1.0, 2.0}, mu[2] = {0.0, 0.0};
    DiscrepancyState ml, gls, uls;
    ASSERT_EQ(prepare_discrepancy(DISC_ML, 2, sigma, m, sigma, mu, true, nullptr, ml), EVAL_OK);
    ASSERT_EQ(prepare_discrepancy(DISC_GLS, 2, sigma, m, sigma, mu, true, w, gls), EVAL_OK);
    ASSERT_EQ(prepare_discrepancy(DISC_ULS, 2, sigma, m, sigma, mu, true, nullptr, uls), EVAL_OK);
    EXPECT_NEAR(ml.value - std::log(4.0) - 2.0, 2.0, tol::kSummation);
    EXPECT_NEAR(gls.value, 2.0, tol::kSummation);
    EXPECT_NEAR(uls.value, 5.0, tol::kSummation);
}

TEST(DiscrepancyKernels, RobustStepHasNoMeanTermInItsValue) {
    // Sigma = diag(1, 4), S = Sigma, e = (1, 2): the robust step's value is
    // ln|Sigma| + p without the mean term; its covariance gradient is the
    // derivative of that value, and the mean derivatives still enter.
    const double sigma[3] = {1.0, 0.0, 4.0};
    const double m[2] = {1.0, 2.0}, mu[2] = {0.0, 0.0};
    DiscrepancyState st;
    ASSERT_EQ(prepare_discrepancy(DISC_ROBUST_ML, 2, sigma, m, sigma, mu, true, nullptr, st),
              EVAL_OK);
    EXPECT_NEAR(st.value, std::log(4.0) + 2.0, tol::kSummation);
    const double d_mu[2] = {1.0, 0.0};
    EXPECT_NEAR(discrepancy_gradient(st, nullptr, d_mu), -2.0, tol::kSummation);  // −2 (Σ⁻¹e)_1
    // A covariance direction: central differences of the value.
    const double s[3] = {1.5, 0.3, 3.0};
    const double d_sigma[3] = {0.2, 0.1, -0.3};
    DiscrepancyState at;
    ASSERT_EQ(prepare_discrepancy(DISC_ROBUST_ML, 2, s, m, sigma, mu, true, nullptr, at), EVAL_OK);
    pelox::test::expect_gradient(
        "robust step along a covariance direction",
        [&](const std::vector<double>& t) {
            double moved[3];
            for (int k = 0; k < 3; ++k) moved[k] = sigma[k] + t[0] * d_sigma[k];
            DiscrepancyState there;
            EXPECT_EQ(prepare_discrepancy(DISC_ROBUST_ML, 2, s, m, moved, mu, true, nullptr, there),
                      EVAL_OK);
            return there.value;
        },
        {0.0}, {discrepancy_gradient(at, d_sigma, nullptr)},
        {1e-6, pelox::test::StepScale::Plain, kCentralDifference,
         pelox::test::Agreement::Absolute});
    EXPECT_STREQ(discrepancy_kind_name(DISC_ROBUST_ML), "robust ML");
}

TEST(DiscrepancyKernels, NonPositiveDefiniteSigmaCannotBeEvaluated) {
    evaltest::TrapsOn traps;
    const double s[3] = {2.0, 1.0, 2.0};
    const double cases[][3] = {{1.0, 2.0, 1.0}, {0.0, 0.0, 0.0}, {-1.0, 0.0, 1.0}, {1.0, 1.0, 1.0}};
    for (const auto& sigma : cases) {
        DiscrepancyState st;
        EXPECT_EQ(prepare_discrepancy(DISC_ML, 2, s, nullptr, sigma, nullptr, false, nullptr, st),
                  EVAL_NOT_EVALUABLE);
    }
}

// The rounding of an ML value in closed form: p eps kappa_F(R), where for
// a 2 x 2 correlation rho kappa_F = (2 + 2 rho^2) / (1 - rho^2), whatever
// the units of the two variables.
TEST(DiscrepancyKernels, MlValueRoundingFollowsTheConditionInCorrelationForm) {
    evaltest::TrapsOn traps;
    const double eps = std::numeric_limits<double>::epsilon();
    for (const double rho : {0.0, 0.5, 0.999999}) {
        for (const double a : {1e-3, 1.0, 1e4}) {
            const double b = 1.0 / a;
            const double sigma[3] = {a * a, rho * a * b, b * b};
            const double d = a * a * b * b * (1.0 - rho * rho);
            const double inverse[3] = {b * b / d, -rho * a * b / d, a * a / d};
            const double want = 2.0 * eps * (2.0 + 2.0 * rho * rho) / (1.0 - rho * rho);
            EXPECT_NEAR(ml_value_rounding(2, sigma, inverse), want, 1e-9 * want)
                << "rho " << rho << " a " << a;
        }
    }
}

// At a perfect fit (Sigma = S, ln|S| found by another factorization) the
// computed ML value stays within that rounding as S comes near singular,
// where the rounding outgrows a fixed tolerance: S = A A' + delta I for a
// rank-one A of three variables in unlike units.
TEST(DiscrepancyKernels, MlValueAtAPerfectFitStaysWithinItsRounding) {
    evaltest::TrapsOn traps;
    const double units[3] = {1e-2, 1.0, 50.0};
    const double a[3] = {0.9, -0.7, 0.8};
    double worst = 0.0;
    for (double delta = 1.0; delta >= 1e-11; delta /= 10.0) {
        double s[6];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                s[pelox::packed_index(i, j)] =
                    units[i] * units[j] * (a[i] * a[j] + (i == j ? delta : 0.0));
        DiscrepancyState st;
        ASSERT_EQ(prepare_discrepancy(DISC_ML, 3, s, nullptr, s, nullptr, false, nullptr, st),
                  EVAL_OK);
        double det[2];
        std::vector<double> copy(s, s + 6);
        ASSERT_EQ(pelox::numeric::invert_packed_spd(3, 0.0, det, copy.data()), 0);
        const double log_det_s = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
        const double bound = ml_value_rounding(3, s, st.w.data());
        EXPECT_LE(std::fabs(st.value - log_det_s - 3.0), bound) << "delta " << delta;
        worst = std::max(worst, bound);
    }
    EXPECT_GT(worst, 1e-8);  // the fixed tolerance of a group value
}

// A ULS value at a perfect fit (Sigma = S but for the rounding of forming it
// as D R D, D the deviations) stays below its rounding, in variables whose
// units differ by up to 1e12, where a floor of a fixed fraction of the mean
// variance squared took values in the hundreds for 0.  The largest moment
// one part in 1e12 away from the fit gives a value above it, one part in
// 1e15 (within its rounding) one below.  The rounding grows with the
// moments as the value does: c^2 for moments c times as large.
TEST(DiscrepancyKernels, UlsValueAtAPerfectFitStaysWithinItsRounding) {
    evaltest::TrapsOn traps;
    constexpr int kP = 4;
    const double sd[kP] = {3.7e-5, 1.3, 2.2e4, 9.1e7};
    const double r[kP][kP] = {{1.0, 0.31, -0.42, 0.27},
                              {0.31, 1.0, 0.18, -0.5},
                              {-0.42, 0.18, 1.0, 0.36},
                              {0.27, -0.5, 0.36, 1.0}};
    const double m[kP] = {2.1e-4, -3.3, 1.7e5, 4.4e8};
    double s[10], sigma[10];
    for (int i = 0; i < kP; ++i)
        for (int j = 0; j <= i; ++j) {
            const int64_t k = pelox::packed_index(i, j);
            s[k] = sd[i] * r[i][j] * sd[j];
            sigma[k] = (s[k] / (sd[i] * sd[j])) * sd[i] * sd[j];
        }
    double mu[kP];
    for (int i = 0; i < kP; ++i) mu[i] = (m[i] / sd[i]) * sd[i];
    const double rounding = uls_value_rounding(kP, s, m);
    DiscrepancyState st;
    ASSERT_EQ(prepare_discrepancy(DISC_ULS, kP, s, m, sigma, mu, true, nullptr, st), EVAL_OK);
    EXPECT_LE(st.value, rounding);
    const int64_t largest = pelox::packed_index(kP - 1, kP - 1);
    for (const auto& [relative, above] : {std::pair{1e-12, true}, std::pair{1e-15, false}}) {
        double off[10];
        std::copy(s, s + 10, off);
        off[largest] *= 1.0 + relative;
        ASSERT_EQ(prepare_discrepancy(DISC_ULS, kP, s, m, off, m, true, nullptr, st), EVAL_OK);
        EXPECT_EQ(st.value > rounding, above) << relative;
    }
    constexpr double kPowerOfTwo = 1024.0;
    double scaled[10];
    for (int k = 0; k < 10; ++k) scaled[k] = kPowerOfTwo * s[k];
    EXPECT_EQ(uls_value_rounding(kP, scaled, nullptr),
              kPowerOfTwo * kPowerOfTwo * uls_value_rounding(kP, s, nullptr));
}

// The gradient read through a cover (the variables whose rows and columns
// hold a Sigma_k's nonzeros) is the one read over the whole matrix: a
// loading-like Sigma_k in one variable's row and column, an error
// covariance, and a factor covariance over two groups of variables, for
// every kind, with means.
TEST(DiscrepancyKernels, GradientThroughACoverIsTheWholeGradient) {
    evaltest::TrapsOn traps;
    constexpr int kP = 5;
    constexpr double kSumOrderTol = 1e-13;
    const double s[15] = {2.0, 0.5, 3.0, -0.4, 0.2, 1.5, 0.3, 0.1,
                          0.2, 1.8, 0.2, -0.3, 0.4, 0.5, 2.2};
    const double sigma[15] = {1.8, 0.4, 2.6, -0.2, 0.3, 1.7, 0.2, 0.2,
                              0.1, 1.6, 0.1, -0.2, 0.3, 0.6, 2.0};
    const double m[kP] = {1.0, 2.0, 3.0, 0.5, -1.0}, mu[kP] = {0.8, 2.1, 2.7, 0.4, -0.9};
    std::vector<double> s_inv(s, s + 15);
    double det[2];
    ASSERT_EQ(pelox::numeric::invert_packed_spd(kP, 0.0, det, s_inv.data()), 0);
    struct Derivative {
        const char* name;
        std::vector<int32_t> cover;
        std::vector<std::pair<int, int>> nonzeros;
    };
    const Derivative cases[] = {
        {"one variable", {2}, {{2, 0}, {2, 1}, {2, 2}, {3, 2}, {4, 2}}},
        {"error covariance", {3}, {{3, 1}}},
        {"two groups", {0, 1}, {{3, 0}, {4, 0}, {3, 1}, {4, 1}, {1, 0}}},
    };
    const double d_mu[kP] = {0.0, 0.3, 0.0, -0.2, 0.0};
    for (int32_t kind : {DISC_ML, DISC_GLS, DISC_ULS}) {
        DiscrepancyState st;
        ASSERT_EQ(prepare_discrepancy(kind, kP, s, m, sigma, mu, true, s_inv.data(), st), EVAL_OK);
        for (const Derivative& d : cases) {
            std::vector<double> d_sigma(15, 0.0);
            double x = 0.7;
            for (const auto& [i, j] : d.nonzeros) d_sigma[i * (i + 1) / 2 + j] = x += 0.4;
            const double whole = discrepancy_gradient(st, d_sigma.data(), d_mu);
            EXPECT_NEAR(discrepancy_gradient_covered(st, d_sigma.data(), d_mu, d.cover), whole,
                        kSumOrderTol * std::fmax(1.0, std::fabs(whole)))
                << discrepancy_kind_name(kind) << ", " << d.name;
        }
    }
}

}  // namespace
