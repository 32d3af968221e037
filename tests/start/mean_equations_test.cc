// The mean equations' start values on small systems whose answers are known
// in closed form: intercepts take their variable's mean less the other
// terms' share, latent means the equations no intercept takes, and the
// solution follows a change of any variable's units and origin.
#include "start/mean_equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/missing_values.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

using pelox::start::mean_equation_starts;
using pelox::start::MeanEquations;

constexpr double kNone = -12345.0;  // an expected missing value

struct MeanCase {
    const char* what;
    int n;
    std::vector<std::vector<double>> columns;  // one per unknown, n each
    std::vector<double> r;                     // kNone: missing
    std::vector<double> sizes;
    std::vector<double> want;  // kNone: missing
};

MeanEquations equations(const MeanCase& c) {
    MeanEquations eq;
    eq.n = c.n;
    eq.q = static_cast<int>(c.columns.size());
    for (const auto& col : c.columns) eq.d.insert(eq.d.end(), col.begin(), col.end());
    for (const double v : c.r) eq.r.push_back(v == kNone ? missing_value() : v);
    eq.sizes = c.sizes;
    return eq;
}

TEST(MeanEquationStarts, SolvesTheCasesInClosedForm) {
    // The latent mean m of x1-x3 with loadings 1, 0.8, 1.2.
    const std::vector<double> m = {1.0, 0.8, 1.2};
    const MeanCase cases[] = {
        {"intercepts alone take the means",
         3,
         {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}},
         {5, 7, -3},
         {1, 1, 1},
         {5, 3.5, -3}},
        // x1's intercept is fixed: m takes x1's mean, the others the rest.
        {"a marker settles the latent mean",
         3,
         {m, {0, 1, 0}, {0, 0, 1}},
         {5, 7, -3},
         {1, 2, 3},
         {5, 7 - 0.8 * 5, -3 - 1.2 * 5}},
        {"a latent mean that shares every equation with an intercept is 0",
         3,
         {m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {5, 7, -3},
         {1, 1, 1},
         {0, 5, 7, -3}},
        // Weighted least squares, each equation divided by its variable's
        // size: sum (d/s) (r/s) / sum (d/s)^2.
        {"a latent mean without intercepts by weighted least squares",
         3,
         {m},
         {5, 7, -3},
         {1, 2, 4},
         {(1 * 5 / 1.0 + 0.8 * 7 / 4.0 + 1.2 * -3 / 16.0) / (1 / 1.0 + 0.64 / 4.0 + 1.44 / 16.0)}},
        {"a second intercept of a variable is 0",
         2,
         {{1, 0}, {1, 0}, {0, 1}},
         {5, 7},
         {1, 1},
         {5, 0, 7}},
        {"no mean, or no equation: missing",
         3,
         {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
         {kNone, 7, 4},
         {1, 1, 1},
         {kNone, kNone, 4}},
    };
    for (const MeanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Missing means are NaN: the kernel runs as module code does.
        std::vector<double> theta;
        {
            evaltest::TrapsOn traps;
            theta = mean_equation_starts(equations(c));
        }
        ASSERT_EQ(theta.size(), c.want.size());
        for (size_t k = 0; k < theta.size(); ++k) {
            if (c.want[k] == kNone) {
                EXPECT_TRUE(is_missing(theta[k])) << k << ": " << theta[k];
            } else {
                EXPECT_NEAR(theta[k], c.want[k],
                            tol::kSmallMatrix * std::fmax(1.0, std::fabs(c.want[k])))
                    << k;
            }
        }
    }
}

// A latent mean measured by variables in units of their own, without
// intercepts (least squares over all three): with variable j in units c_j
// times its own, its mean, its size and its loading (the latent mean is in
// x1's units) scale by c_j, c_j and c_j / c_1, and the solution by c_1.
// Unweighed, the equations would count by their units, and the latent mean
// would follow the variable with the largest.
TEST(MeanEquationStarts, LeastSquaresFollowTheUnitsOfEachVariable) {
    const double c[3] = {1e-6, 3.0, 2e5};
    MeanEquations own;
    own.n = 3;
    own.q = 1;
    own.d = {1.0, 0.8, 1.2};
    own.r = {5, 7, -3};
    own.sizes = {1.0, 2.0, 0.5};
    MeanEquations changed = own;
    for (int j = 0; j < 3; ++j) {
        changed.r[j] *= c[j];
        changed.sizes[j] *= c[j];
        changed.d[j] *= c[j] / c[0];
    }
    const double a = mean_equation_starts(own)[0], b = mean_equation_starts(changed)[0];
    EXPECT_NEAR(b / (c[0] * a), 1.0, tol::kSmallMatrix);
}

}  // namespace
}  // namespace pelox::test
