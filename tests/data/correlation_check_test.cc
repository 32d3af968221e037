// The check that correlations read as input can be those of some data,
// against matrices whose eigenvalues are known in closed form.
#include "data/correlation_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelox::data {
namespace {

// SINGULAR='s default.
constexpr double kTol = 1.053671212772351e-08;
// The smallest eigenvalue found by bisection, against its closed form.
constexpr double kEigenTol = 1e-12;

struct Case {
    const char* what;
    int n;
    std::vector<double> r;  // packed lower triangle, row by row
    CorrelationVerdict verdict;
    int row, column;  // the pair out of range
    double value;     // its correlation, or the smallest eigenvalue
    int leading;
};

TEST(CorrelationCheck, VerdictsOnMatricesOfKnownSpectrum) {
    const Case cases[] = {
        // Equicorrelation rho among n: eigenvalues 1 + (n-1) rho and 1 - rho.
        {"equicorrelated 0.5", 3, {1, 0.5, 1, 0.5, 0.5, 1}, CORRELATIONS_VALID, 0, 0, 0, 0},
        // Equicorrelation -0.6 among 3: 1 + 2(-0.6) = -0.2, every pair in range.
        {"equicorrelated -0.6",
         3,
         {1, -0.6, 1, -0.6, -0.6, 1},
         CORRELATIONS_INDEFINITE,
         0,
         0,
         -0.2,
         3},
        // x1, x2 correlated 1 + 5e-13: singular within the tolerance.
        {"rounded perfect pair", 2, {1, 1 + 5e-13, 1}, CORRELATIONS_VALID, 0, 0, 0, 0},
        // Two pairs out of range: the larger one is named.
        {"two pairs beyond 1",
         3,
         {1, 1.2, 1, 0.1, -1.7, 1},
         CORRELATION_OUT_OF_RANGE,
         2,
         1,
         -1.7,
         0},
        // A zero-variance variable (zero row) and a valid pair.
        {"zero row", 3, {1, 0.3, 1, 0, 0, 0}, CORRELATIONS_VALID, 0, 0, 0, 0},
        // x1 uncorrelated, then x2-x4 equicorrelated -0.6: the block of
        // x1-x3 is valid (eigenvalues 1, 0.4, 1.6), that of x1-x4 is not.
        {"indefinite from the fourth variable",
         4,
         {1, 0, 1, 0, -0.6, 1, 0, -0.6, -0.6, 1},
         CORRELATIONS_INDEFINITE,
         0,
         0,
         -0.2,
         4},
        // 0.9, 0.9, -0.9 among x1-x3 (eigenvalues 1.9, 1.9, -0.8), then a
        // fifth and a fourth variable uncorrelated with them.
        {"indefinite among the first three of five",
         5,
         {1, 0.9, 1, 0.9, -0.9, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         CORRELATIONS_INDEFINITE,
         0,
         0,
         -0.8,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CorrelationCheck got = check_correlation_matrix(c.n, c.r.data(), kTol);
        EXPECT_EQ(got.verdict, c.verdict) << correlation_verdict_name(got.verdict);
        if (c.verdict == CORRELATION_OUT_OF_RANGE) {
            EXPECT_EQ(got.row, c.row);
            EXPECT_EQ(got.column, c.column);
            EXPECT_EQ(got.value, c.value);
        } else if (c.verdict == CORRELATIONS_INDEFINITE) {
            EXPECT_NEAR(got.value, c.value, kEigenTol);
            EXPECT_EQ(got.leading, c.leading);
        }
    }
}

}  // namespace
}  // namespace pelox::data
