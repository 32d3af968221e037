// Distances between the strokes of a drawing: open polylines (a course
// sampled along its length) and filled polygons (an arrowhead, a box).
#pragma once

#include <cmath>
#include <vector>

#include "host/output/label_placement.h"

namespace pelox::host::output {

// A stroke as drawn: a polyline through its points, or, filled, the
// polygon they enclose; with its bounds.
struct Stroke {
    std::vector<Point> points;
    bool filled = false;
    Box bounds;
};
// The smallest box that holds the points.
Box bounds_of(const std::vector<Point>& points);
Stroke polyline(std::vector<Point> points);
Stroke polygon(std::vector<Point> points);
Stroke box_stroke(const Box& b);

// The distance from p to the segment ab.
double point_to_segment(const Point& p, const Point& a, const Point& b);
// The distance between segments ab and cd: 0 where they cross or touch.
double segment_distance(const Point& a, const Point& b, const Point& c, const Point& d);
// The distance between two strokes: 0 where their lines cross or touch, or
// where a filled one holds a point of the other; `limit` where they stand
// that far apart or farther (the segments whose bounds stand that far off
// are passed over).
double distance(const Stroke& a, const Stroke& b, double limit = INFINITY);
// The least distance between a stroke and any of `others`; `limit` when
// none is nearer (strokes whose bounds stand farther off are passed over,
// which keeps a search among many strokes cheap).
double nearest(const Stroke& a, const std::vector<Stroke>& others, double limit);

}  // namespace pelox::host::output
