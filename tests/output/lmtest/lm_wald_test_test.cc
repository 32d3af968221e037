// The stepwise Wald test against the Wald statistics of the dropped sets
// computed directly, b_S' V_SS^-1 b_S; and its pre-check, which parameters
// can be tested and when one of them makes the test necessary.
#include "output/lmtest/lm_wald_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "host/data/sweep_matrix.h"
#include "packed_index.h"
#include "tests/tolerances.h"

using namespace pelox::output;

namespace tol = pelox::test::tol;

namespace {

using pelox::packed_index;

// The Wald chi-square of the parameters in `set`, by Gaussian elimination.
double wald_of(const std::vector<double>& v, const std::vector<double>& b,
               const std::vector<int>& set) {
    const size_t k = set.size();
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1));
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < k; ++j) a[i][j] = v[packed_index(set[i], set[j])];
        a[i][k] = b[set[i]];
    }
    for (size_t c = 0; c < k; ++c)
        for (size_t r = c + 1; r < k; ++r) {
            const double f = a[r][c] / a[c][c];
            for (size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
        }
    std::vector<double> x(k);
    for (size_t r = k; r-- > 0;) {
        double s = a[r][k];
        for (size_t j = r + 1; j < k; ++j) s -= a[r][j] * x[j];
        x[r] = s / a[r][r];
    }
    double w = 0.0;
    for (size_t i = 0; i < k; ++i) w += b[set[i]] * x[i];
    return w;
}

struct WaldRun {
    std::vector<WaldStep> steps;
    std::vector<double> v;  // after the call
};

WaldRun run(const std::vector<double>& estimates, std::vector<double> v, double critical,
            const std::vector<int32_t>& active = {}) {
    const auto n = static_cast<int32_t>(estimates.size());
    v.resize(static_cast<size_t>(pelox::packed_size(n + 1)), 7.0);  // the border's room
    std::vector<int32_t> status(n);
    std::vector<double> sweep(2 * (n + 1));
    std::vector<char> pivots(n + 1);
    const WaldWork work{status.data(), sweep.data(), sweep.data() + n + 1, pivots.data()};
    WaldRun r;
    r.steps = stepwise_wald(estimates.data(), v.data(), n, active.empty() ? nullptr : active.data(),
                            critical, 1e-12, &pelox::host::data::sweep_symmetric_packed, work);
    r.v = v;
    return r;
}

// Each step drops the parameter that adds least to the joint statistic:
// every cumulative ChiSq is the Wald statistic of the set dropped so far,
// and no other candidate would have added less.  V and its border row come
// back as they went in.
TEST(StepwiseWald, StepsAreTheSmallestJointIncrements) {
    const std::vector<double> v = {1.0, 0.3, 2.0, -0.2, 0.5, 1.5, 0.1, -0.4, 0.2, 0.8};
    const std::vector<double> b = {0.9, 1.1, -0.5, 0.6};
    const WaldRun r = run(b, v, 3.841458820694124);
    ASSERT_EQ(r.steps.size(), 4u);
    std::vector<int> dropped;
    double previous = 0.0;
    for (size_t k = 0; k < r.steps.size(); ++k) {
        const WaldStep& s = r.steps[k];
        for (int j = 0; j < 4; ++j) {
            bool taken = false;
            for (int d : dropped) taken = taken || d == j;
            if (taken || j == s.parameter) continue;
            std::vector<int> other = dropped;
            other.push_back(j);
            EXPECT_GT(wald_of(v, b, other) - previous, s.increment - 1e-12) << k << " " << j;
        }
        dropped.push_back(s.parameter);
        EXPECT_EQ(s.df, static_cast<int32_t>(k + 1));
        EXPECT_NEAR(s.chisq, wald_of(v, b, dropped), tol::kMatrixChain);
        EXPECT_NEAR(s.increment, s.chisq - previous, tol::kMatrixChain);
        previous = s.chisq;
    }
    for (size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(r.v[k], v[k], tol::kSummation) << k;
    for (size_t k = v.size(); k < r.v.size(); ++k) EXPECT_EQ(r.v[k], 7.0) << k;
}

// Ties go to the lower index; an increment equal to the critical value is
// taken and a larger one ends the test.
TEST(StepwiseWald, TiesAndTheCriticalValue) {
    const std::vector<double> identity = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
    struct Case {
        std::vector<double> b;
        double critical;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {{-1.0, 1.0, 3.0}, 3.84, {0, 1}}, {{2.0, 1.0, 3.0}, 4.0, {1, 0}},
        {{2.0, 1.0, 3.0}, 3.99, {1}},     {{0.5, 0.1, 0.2}, 3.84, {1, 2, 0}},
        {{5.0, 6.0, 7.0}, 3.84, {}},
    };
    for (const Case& c : cases) {
        const WaldRun r = run(c.b, identity, c.critical);
        ASSERT_EQ(r.steps.size(), c.order.size()) << c.critical;
        for (size_t k = 0; k < c.order.size(); ++k)
            EXPECT_EQ(r.steps[k].parameter, c.order[k]) << k;
    }
}

// A parameter held at an active bound is never dropped; the others are
// tested with it held, and every pivot is swept back afterwards.
TEST(StepwiseWald, ActiveBoundParametersAreHeld) {
    const std::vector<double> v = {1.0, 0.5, 2.0, 0.0, 0.0, 1.0};
    const WaldRun r = run({0.1, 0.2, 0.3}, v, 3.84, {1, 0, 0});
    ASSERT_EQ(r.steps.size(), 2u);
    for (const WaldStep& s : r.steps) EXPECT_NE(s.parameter, 0);
    // Parameter 1 given parameter 0: b1 - v10/v00 b0 = 0.15, variance 1.75.
    EXPECT_EQ(r.steps[0].parameter, 1);
    EXPECT_NEAR(r.steps[0].increment, 0.15 * 0.15 / 1.75, tol::kRounding);
    for (size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(r.v[k], v[k], tol::kRounding) << k;
    // Held at a bound, every parameter: nothing to drop.
    EXPECT_TRUE(run({0.1, 0.2, 0.3}, v, 3.84, {1, 1, 1}).steps.empty());
}

// A critical value whose square root is exact.
constexpr double kCritical = 4.0;

struct Case {
    const char* name;
    double estimate;
    double stderr_;
    bool needed;
};

TEST(WaldTestNeeded, OneParameterCases) {
    const double tiny = kWaldScaleGuard / 2.0;
    const Case cases[] = {
        {"significant", 1.0, 0.1, false},
        {"not significant", 0.1, 0.1, true},
        {"exactly at the critical value counts as not significant", 2.0, 1.0, true},
        {"missing standard error is skipped", 0.0, missing_value(), false},
        {"missing estimate is skipped", missing_value(), 1.0, false},
        {"standard error about zero is skipped", 0.0, tiny, false},
        {"standard error negligible beside the estimate is skipped", 1e300, 1e140, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wald_test_needed(&c.estimate, &c.stderr_, 1, kCritical), c.needed) << c.name;
    }
}

TEST(WaldTestNeeded, AnyParameterOfTheListDecides) {
    const double est[] = {5.0, 4.0, 0.2};
    const double se[] = {1.0, 1.0, 1.0};
    EXPECT_FALSE(wald_test_needed(est, se, 2, kCritical));
    EXPECT_TRUE(wald_test_needed(est, se, 3, kCritical));
    EXPECT_FALSE(wald_test_needed(est, se, 0, kCritical));
}

}  // namespace
