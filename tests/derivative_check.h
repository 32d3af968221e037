// The one harness for checking analytic derivatives: a test names the
// derivative, gives the function, the point and the analytic values, and
// says how the step is taken and how close the two must be; the harness
// forms central differences (f(x + h e_j) - f(x - h e_j)) / 2h, whose
// truncation error is O(h^2 f''') and rounding error O(eps |f| / h), and
// reports every derivative that disagrees by its name.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tolerances.h"

namespace pelox::test {

using Vec = std::vector<double>;

// The step along coordinate j: h itself, or h max(1, |x_j|) so that it
// stays a relative step for large coordinates.
enum class StepScale { Plain, WithX };
// How close analytic a and difference d must be: |a - d| <= tol, or
// <= tol max(1, |d|), or <= tol |d|.
enum class Agreement { Absolute, Relative, Proportional };

struct DerivativeRule {
    double step = 1e-6;
    StepScale step_scale = StepScale::WithX;
    double tol = tol::kFiniteDifference;
    Agreement agreement = Agreement::Relative;
};

const char* step_scale_name(StepScale s);
const char* agreement_name(Agreement a);

// The step the rule takes along a coordinate at value xj.
double difference_step(const DerivativeRule& rule, double xj);

// Central differences of every component of f along coordinate j.
Vec central_difference(const std::function<Vec(const Vec&)>& f, Vec x, size_t j,
                       const DerivativeRule& rule);

// Whether analytic and difference agree under the rule; the failure says by
// how much.
::testing::AssertionResult derivative_agrees(double analytic, double difference,
                                             const DerivativeRule& rule);

// Every derivative d f_i / d x_j of a vector function at x against
// analytic(i, j), for the pairs `compared` selects (all when it is empty).
// Failures name `what` and the pair.
void expect_jacobian(const std::string& what, const std::function<Vec(const Vec&)>& f, const Vec& x,
                     const std::function<double(size_t i, size_t j)>& analytic,
                     const DerivativeRule& rule,
                     const std::function<bool(size_t i, size_t j)>& compared = {});

// The gradient of a scalar function at x against analytic.
void expect_gradient(const std::string& what, const std::function<double(const Vec&)>& f,
                     const Vec& x, const Vec& analytic, const DerivativeRule& rule);

// Central-difference gradient of f at x with step h max(1, |x_i|): a
// reference value for tests that build other quantities from derivatives.
Vec fd_gradient(const std::function<double(const Vec&)>& f, Vec x, double h = 1e-6);

}  // namespace pelox::test
