// Distances between segments, polylines and filled polygons, against
// their closed forms.
#include "host/output/plane_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/tolerances.h"

namespace pelox::host::output {
namespace {

// Distances of a few units from coordinates of a few units: a few
// roundings of those.
constexpr double kPlaneTolerance = 10 * test::kKernelTol;

// Each expected value can be worked out by hand. The box spans x from 0 to 4 and y from 0 to 2,
// with y growing downwards, so "below" means a larger y.
TEST(PlaneGeometry, DistancesBetweenStrokes) {
    const Stroke box = box_stroke({0, 0, 4, 2});
    struct Case {
        const char* what;
        Stroke a, b;
        double expected;
    };
    // A closed stroke counts as filled: a line or box wholly inside one is at distance 0 although
    // the outlines never meet. In the corner case, (7,6) lies 3 right of and 4 below the corner
    // (4,2), which gives 5.
    const Case cases[] = {
        {"crossing lines", polyline({{-1, -1}, {1, 1}}), polyline({{-1, 1}, {1, -1}}), 0.0},
        {"parallel lines 3 apart", polyline({{0, 0}, {5, 0}}), polyline({{1, 3}, {4, 3}}), 3.0},
        {"end to end, a 3-4-5 triangle", polyline({{0, 0}, {1, 1}}), polyline({{4, 5}, {9, 5}}),
         5.0},
        {"a line that passes through the box", polyline({{-2, 1}, {6, 1}}), box, 0.0},
        {"a line inside the box", polyline({{1, 1}, {2, 1}}), box, 0.0},
        {"a box inside a triangle", box_stroke({1, 1, 2, 2}), polygon({{0, 0}, {10, 0}, {0, 10}}),
         0.0},
        {"a line 1.5 below the box", polyline({{-3, 3.5}, {9, 3.5}}), box, 1.5},
        {"a corner nearest: 3-4-5 off the box's corner", polyline({{7, 6}, {9, 8}}), box, 5.0},
        {"a bent polyline round the box", polyline({{-1, -1}, {5, -1}, {5, 3}}), box, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(distance(c.a, c.b), c.expected, kPlaneTolerance);
        // Swapping the arguments also swaps which shape contains the other, so containment has to
        // be found from either side.
        EXPECT_NEAR(distance(c.b, c.a), c.expected, kPlaneTolerance);
    }
}

// The limit doubles as the result when no stroke lies nearer, so a caller can't tell "none" from
// "exactly at the limit".
TEST(PlaneGeometry, NearestStopsAtItsLimit) {
    const Stroke line = polyline({{0, 0}, {10, 0}});
    // The nearer stroke comes second, at 2 against 7, so stopping at the first one under the limit
    // would fail.
    const std::vector<Stroke> others = {polyline({{0, 7}, {10, 7}}), polyline({{0, -2}, {10, -2}})};
    EXPECT_NEAR(nearest(line, others, 100.0), 2.0, kPlaneTolerance);
    EXPECT_EQ(nearest(line, others, 1.0), 1.0) << "nothing nearer than the limit";
    // With no strokes at all the limit comes back unchanged.
    EXPECT_EQ(nearest(line, {}, 4.0), 4.0);
}

}  // namespace
}  // namespace pelox::host::output
