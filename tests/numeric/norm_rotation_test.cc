// Scaled norm and plane rotations.
#include "numeric/norm_rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/test_util.h"

using pelox::numeric::apply_plane_rotation;
using pelox::numeric::compute_norm2;
using pelox::numeric::rotate_vectors;

namespace tol = pelox::test::tol;

namespace pelox {
namespace {

// A square root of a correctly rounded sum of squares: two roundings.
constexpr double kTwoRoundings = 4e-16;

TEST(Norm2, ClosedFormsAndExtremeScales) {
    struct Case {
        std::vector<double> x;
        int n, inc;
        double want;
    };
    const Case cases[] = {
        {{3, 4}, 2, 1, 5.0},
        {{0, 0, 0}, 3, 1, 0.0},
        {{1e-20, 1}, 2, 1, 1.0},
        {{}, 0, 1, 0.0},
        {{-7.25}, 1, 1, 7.25},
        {{3, 99, 4}, 2, 2, 5.0},
        {{3e200, 4e200}, 2, 1, 5e200},       // squares would overflow
        {{3e-200, 4e-200}, 2, 1, 5e-200},    // squares would underflow
        {{0, 0, -1e-310, 0}, 4, 1, 1e-310},  // single nonzero, subnormal: exact
    };
    for (const auto& c : cases) {
        EXPECT_NEAR_REL(compute_norm2(c.n, c.inc, c.x.data()), c.want, kTwoRoundings) << c.want;
    }
    const double inf[2] = {1.0, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(compute_norm2(2, 1, inf), inf[1]);
}

TEST(PlaneRotation, QuarterTurnsAndIdentity) {
    double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
    apply_plane_rotation(x, 1, y, 1, 3, 0.0, 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(x[i], i + 4.0);
        EXPECT_EQ(y[i], -(i + 1.0));
    }
    // s = 0 does nothing whatever c is.
    rotate_vectors(3, 1, 1, -1.0, 0.0, x, y);
    EXPECT_EQ(x[0], 4.0);
    EXPECT_EQ(y[0], -1.0);
    // c = 0: swap with y negated.
    rotate_vectors(3, 1, 1, 0.0, 1.0, x, y);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(x[i], -(i + 1.0));
        EXPECT_EQ(y[i], -(i + 4.0));
    }
}

TEST(PlaneRotation, NegativeStrideWalksBackwards) {
    // With incx = −1 the pairs are (x[2], y[0]), (x[1], y[1]), (x[0], y[2]).
    double x[3] = {1, 2, 3}, y[3] = {10, 20, 30};
    const double c = 0.6, s = 0.8;
    rotate_vectors(3, -1, 1, c, s, x, y);
    const double xs[3] = {1, 2, 3}, ys[3] = {10, 20, 30};
    for (int k = 0; k < 3; ++k) {
        const double u = xs[2 - k], v = ys[k];
        EXPECT_NEAR_REL(x[2 - k], c * u + s * v, tol::kRounding);
        EXPECT_NEAR_REL(y[k], c * v - s * u, tol::kRounding);
    }
}

}  // namespace
}  // namespace pelox
