// The LM statistic of releasing an active bound and its display rule.
#include "output/lmtest/lm_boundary_test.h"

#include <gtest/gtest.h>

#include "tests/tolerances.h"

using pelox::output::boundary_lm;
using pelox::output::BoundaryLm;

namespace tol = pelox::test::tol;

namespace {

// N/2 v g^2 for the table's cases, relative to 1 + LM: the case values are written with about ten
// digits.
constexpr double kLmRel = 1e-9;

TEST(BoundaryLm, StatisticChangeAndDisplayRule) {
    struct Case {
        double g, v, n, f;
        double lm, change;
        bool shown;
    };
    // LM = N/2 v g^2 and change = -v g; shown below 100 or below 100 N F.
    const Case cases[] = {
        {0.0, 2.0, 300.0, 0.1, 0.0, 0.0, true},
        {-0.1, 2.0, 300.0, 0.1, 3.0, 0.2, true},
        {0.5, 399.96, 200.0, 0.5, 9999.0, -199.98, true},
        {0.5, 400.0, 200.0, 0.5, 10000.0, -200.0, false},
        {1.0, 99.99, 2.0, 0.0, 99.99, -99.99, true},
        {1.0, 1.0, 200.0, 0.0, 100.0, -1.0, false},
    };
    for (const Case& c : cases) {
        const BoundaryLm b = boundary_lm(c.g, c.v, c.n, c.f);
        EXPECT_NEAR(b.lm, c.lm, kLmRel * (1.0 + c.lm)) << c.g << " " << c.v;
        EXPECT_NEAR(b.change, c.change, tol::kMatrixChain) << c.g << " " << c.v;
        EXPECT_EQ(b.shown, c.shown) << c.lm;
    }
}

}  // namespace
