// A stop whose curvature is flat along a direction leading far beyond the
// data's scale: the direction is found where the curvature is singular
// within its rounding there, and nowhere else.
#include "bridge/flat_direction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelox::bridge::test {
namespace {

VectorXd Vec3(double a, double b, double c) { return (VectorXd(3) << a, b, c).finished(); }

// The curvature of (l^2 + v - s)^2 + (w - 1)^2 in (l, v, w): an error
// variance v that trades against the square of its loading l keeps the
// implied variance, so that the curvature is singular along (1, -2 l, 0),
// which moves v furthest.  An identified model's curvature has no such
// direction.
MatrixXd traded_variance(double l) {
    MatrixXd h = MatrixXd::Zero(3, 3);
    h(0, 0) = 8.0 * l * l;
    h(0, 1) = h(1, 0) = 4.0 * l;
    h(1, 1) = 2.0;
    h(2, 2) = 2.0;
    return h;
}

// A working set of the three parameters without rows (which it refers to),
// started at x, bounded below by `lower` (null: no bounds).
WorkingSet started_working_set(const VectorXd& x, const double* lower = nullptr) {
    static const LinearRows no_rows = [] {
        LinearRows rows;
        rows.a = MatrixXd::Zero(0, 3);
        rows.b = VectorXd::Zero(0);
        return rows;
    }();
    WorkingSet ws(no_rows, lower, nullptr, 3, 1e-8, 1e-8);
    VectorXd start = x;
    ws.start(&start);
    return ws;
}

MatrixXd identified() { return (VectorXd(3) << 3.0, 1e-5, 2.0).finished().asDiagonal(); }

TEST(FlatDirection, FoundOnlyWhereTheCurvatureIsFlatTowardsAScaleFarBeyondTheData) {
    const uint8_t all_scales[3] = {1, 1, 1};
    const uint8_t loading_only[3] = {1, 0, 1};
    const struct {
        const char* what;
        VectorXd x;  // in the data's units
        MatrixXd h;
        const uint8_t* scales;
        int parameter;
    } cases[] = {
        {"a loading 330 sizes out, its error variance -1.1e5", Vec3(330.0, -1.1e5, 0.5),
         traded_variance(330.0), all_scales, 1},
        {"the same valley at the data's scale", Vec3(0.8, 0.36, 0.5), traded_variance(0.8),
         all_scales, -1},
        {"just within the flat limit", Vec3(30.0, -0.99 * kFlatBeyondDataScale, 0.5),
         traded_variance(30.0), all_scales, -1},
        {"far out, but the curvature is not flat", Vec3(330.0, -1.1e5, 0.5), identified(),
         all_scales, -1},
        {"flat towards a parameter that only places the means", Vec3(330.0, -1.1e5, 0.5),
         traded_variance(330.0), loading_only, -1},
        {"no parameter marked as a scale", Vec3(330.0, -1.1e5, 0.5), traded_variance(330.0),
         nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WorkingSet ws = started_working_set(c.x);
        const FlatDirection flat =
            flat_direction_beyond_data_scale(Scaling(), ws, c.x, ws.reduce(c.h), c.scales);
        EXPECT_EQ(flat.parameter, c.parameter);
        if (c.parameter >= 0) {
            EXPECT_DOUBLE_EQ(flat.size, std::fabs(c.x[c.parameter]));
            EXPECT_TRUE(has_parameter_far_beyond_data_scale(Scaling(), ws, c.x, c.scales));
        }
    }
}

// The run's scaled terms: the direction and the distance are judged in the
// data's units whatever the scaling the technique iterates in.
TEST(FlatDirection, JudgedInTheDataUnitsWhateverTheRunsScaling) {
    const VectorXd u = Vec3(330.0, -1.1e5, 0.5);
    const Scaling scaling = Scaling::from_sizes(Vec3(1.0 / 1024.0, 4096.0, 0.25));
    const VectorXd y = scaling.scaled(u);
    const MatrixXd hy = scaling.scaled_hessian(traded_variance(330.0));
    const WorkingSet ws = started_working_set(y);
    const uint8_t scales[3] = {1, 1, 1};
    const FlatDirection flat =
        flat_direction_beyond_data_scale(scaling, ws, y, ws.reduce(hy), scales);
    EXPECT_EQ(flat.parameter, 1);
    EXPECT_DOUBLE_EQ(flat.size, 1.1e5);
    EXPECT_TRUE(has_parameter_far_beyond_data_scale(scaling, ws, y, scales));
    // A bound held leaves its parameter out: the valley is closed there.
    const double lower[3] = {-kHuge, y[1], -kHuge};
    const WorkingSet held = started_working_set(y, lower);
    EXPECT_FALSE(has_parameter_far_beyond_data_scale(scaling, held, y, scales));
    EXPECT_EQ(flat_direction_beyond_data_scale(scaling, held, y, held.reduce(hy), scales).parameter,
              -1);
}

}  // namespace
}  // namespace pelox::bridge::test
