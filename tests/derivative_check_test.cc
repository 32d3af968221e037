// The derivative-check harness itself: a right derivative passes, a wrong
// one fails under its name, the step and agreement rules are the stated
// ones, and only the selected pairs are compared.
#include "tests/derivative_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>

namespace pelox::test {
namespace {

// f(x, y) = x^2 sin(y), with gradient (2 x sin y, x^2 cos y).
double f(const Vec& v) { return v[0] * v[0] * std::sin(v[1]); }
Vec gradient(const Vec& v) { return {2 * v[0] * std::sin(v[1]), v[0] * v[0] * std::cos(v[1])}; }

const DerivativeRule kRule{};

TEST(DerivativeCheck, ClosedFormGradientAndJacobianPass) {
    const Vec x = {1.5, -2.0};
    expect_gradient("x^2 sin y", f, x, gradient(x), kRule);
    // The Hessian as the Jacobian of the gradient.
    const double s = std::sin(x[1]), c = std::cos(x[1]);
    const double h[2][2] = {{2 * s, 2 * x[0] * c}, {2 * x[0] * c, -x[0] * x[0] * s}};
    expect_jacobian("Hessian of x^2 sin y", gradient, x,
                    [&](size_t i, size_t j) { return h[i][j]; },
                    {1e-5, StepScale::WithX, tol::kFiniteDifference2, Agreement::Relative});
}

TEST(DerivativeCheck, WrongDerivativeFailsUnderItsName) {
    const Vec x = {1.5, -2.0};
    Vec wrong = gradient(x);
    wrong[1] *= 1.001;
    EXPECT_NONFATAL_FAILURE(expect_gradient("x^2 sin y", f, x, wrong, kRule),
                            "x^2 sin y: d[0]/dx[1]");
    // A pair left out of the comparison is not checked.
    expect_jacobian(
        "x^2 sin y", [](const Vec& v) { return Vec{f(v)}; }, x,
        [&](size_t, size_t j) { return wrong[j]; }, kRule, [](size_t, size_t j) { return j == 0; });
}

TEST(DerivativeCheck, StepAndAgreementRules) {
    EXPECT_EQ(difference_step({1e-6, StepScale::WithX}, -4.0), 4e-6);
    EXPECT_EQ(difference_step({1e-6, StepScale::WithX}, 0.5), 1e-6);
    EXPECT_EQ(difference_step({1e-6, StepScale::Plain}, -4.0), 1e-6);
    const struct {
        Agreement agreement;
        double analytic, difference;
        bool agrees;
    } cases[] = {
        {Agreement::Absolute, 100.0, 100.0 + 2e-6, false},
        {Agreement::Relative, 100.0, 100.0 + 2e-6, true},    // 1e-6 x 100
        {Agreement::Relative, 0.01, 0.01 + 2e-6, false},     // 1e-6 x max(1, 0.01)
        {Agreement::Proportional, 0.01, 0.01 + 2e-9, true},  // 1e-6 x 0.01
        {Agreement::Proportional, 0.01, 0.01 + 2e-8, false},
    };
    for (const auto& c : cases) {
        const DerivativeRule rule{1e-6, StepScale::WithX, 1e-6, c.agreement};
        EXPECT_EQ(static_cast<bool>(derivative_agrees(c.analytic, c.difference, rule)), c.agrees)
            << agreement_name(c.agreement) << " " << c.analytic << " " << c.difference;
    }
}

}  // namespace
}  // namespace pelox::test
