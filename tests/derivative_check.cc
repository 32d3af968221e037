// Central differences and the comparison of analytic derivatives with them.
#include "tests/derivative_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace pelox::test {

const char* step_scale_name(StepScale s) {
    switch (s) {
        case StepScale::Plain:
            return "plain";
        case StepScale::WithX:
            return "with x";
    }
    return "?";
}

const char* agreement_name(Agreement a) {
    switch (a) {
        case Agreement::Absolute:
            return "absolute";
        case Agreement::Relative:
            return "relative";
        case Agreement::Proportional:
            return "proportional";
    }
    return "?";
}

// Under WithX the step grows with |xj| but never drops below rule.step: with step 1e-6, xj = -200
// gives 2e-4, while xj = 0.5 or 0 gives 1e-6, so the divisor does not vanish at zero.
double difference_step(const DerivativeRule& rule, double xj) {
    if (rule.step_scale == StepScale::Plain) return rule.step;
    return rule.step * (std::fabs(xj) > 1.0 ? std::fabs(xj) : 1.0);
}

// Evaluates f twice, at xj + h and xj - h, with the other variables held fixed. x is taken by
// value, so the caller's point stays unchanged; j must be a valid index into it.
Vec central_difference(const std::function<Vec(const Vec&)>& f, Vec x, size_t j,
                       const DerivativeRule& rule) {
    const double xj = x[j];
    const double h = difference_step(rule, xj);
    x[j] = xj + h;
    const Vec up = f(x);
    x[j] = xj - h;
    const Vec down = f(x);
    Vec d(up.size());
    for (size_t i = 0; i < d.size() && i < down.size(); ++i) d[i] = (up[i] - down[i]) / (2 * h);
    return d;
}

::testing::AssertionResult derivative_agrees(double analytic, double difference,
                                             const DerivativeRule& rule) {
    // Absolute keeps tol as it is. With tol 1e-6 and a difference of 50, Relative allows 5e-5, and
    // for differences below 1 in size it stays at 1e-6. Proportional has no such floor, so a
    // difference of 0 demands an exact match.
    double bound = rule.tol;
    if (rule.agreement == Agreement::Relative)
        bound = rule.tol * std::fmax(1.0, std::fabs(difference));
    else if (rule.agreement == Agreement::Proportional)
        bound = rule.tol * std::fabs(difference);
    const double gap = std::fabs(analytic - difference);
    // A NaN on either side makes this comparison false and so ends in failure.
    if (gap <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "analytic " << analytic << ", central difference " << difference << " (differ by "
           << gap << " > " << bound << ", " << agreement_name(rule.agreement) << " " << rule.tol
           << ")";
}

void expect_jacobian(const std::string& what, const std::function<Vec(const Vec&)>& f, const Vec& x,
                     const std::function<double(size_t i, size_t j)>& analytic,
                     const DerivativeRule& rule,
                     const std::function<bool(size_t i, size_t j)>& compared) {
    for (size_t j = 0; j < x.size(); ++j) {
        const Vec d = central_difference(f, x, j, rule);
        for (size_t i = 0; i < d.size(); ++i) {
            // An empty compared selects every entry. The test comes before analytic is called, so
            // analytic need not handle excluded pairs.
            if (compared && !compared(i, j)) continue;
            EXPECT_TRUE(derivative_agrees(analytic(i, j), d[i], rule))
                << what << ": d[" << i << "]/dx[" << j << "]";
        }
    }
}

// Treats f as a function with one output, so the Jacobian has a single row and analytic is indexed
// by variable alone; it needs an entry for each element of x.
void expect_gradient(const std::string& what, const std::function<double(const Vec&)>& f,
                     const Vec& x, const Vec& analytic, const DerivativeRule& rule) {
    expect_jacobian(
        what, [&](const Vec& y) { return Vec{f(y)}; }, x,
        [&](size_t, size_t j) { return analytic[j]; }, rule);
}

Vec fd_gradient(const std::function<double(const Vec&)>& f, Vec x, double h) {
    const DerivativeRule rule{h, StepScale::WithX};
    Vec g(x.size());
    // Each pass perturbs a fresh copy of x, so steps do not accumulate across variables.
    for (size_t j = 0; j < x.size(); ++j)
        g[j] = central_difference([&](const Vec& y) { return Vec{f(y)}; }, x, j, rule)[0];
    return g;
}

}  // namespace pelox::test
