// Distances between segments, polylines and filled polygons.
#include "host/output/plane_geometry.h"

#include <algorithm>
#include <cmath>

namespace pelox::host::output {

namespace {

// Measures how close the strokes of a drawing come to one another. Points are made into strokes
// that carry their bounds, and the distance search uses those bounds to skip far-off pairs before
// it measures segment against segment. The limit a caller passes is both the cut-off and the
// largest answer, so a search over many strokes hands its best result so far to the next
// measurement. Strokes must be built by the functions here, or have their bounds set, for the
// skipping to be right.
double cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A lower bound of the distance between two boxes, cheap enough to pass
// over what stands far off: the larger of their gaps across and down.
double box_gap(const Box& a, const Box& b) {
    // Boxes 3 apart across and 4 apart down give 4, though their corners are 5 apart.
    return std::max({0.0, a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom});
}

Box segment_bounds(const Point& p, const Point& q) {
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// Whether p lies inside the polygon (even-odd rule).
bool holds(const Stroke& s, const Point& p) {
    if (!s.filled || s.points.size() < 3) return false;
    if (p.x < s.bounds.left || p.x > s.bounds.right || p.y < s.bounds.top || p.y > s.bounds.bottom)
        return false;
    bool in = false;
    const std::vector<Point>& v = s.points;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        // An edge counts only if its ends lie on different sides of p's height, so a level edge is
        // skipped and the division below never meets a zero.
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
    }
    return in;
}

// The stroke's segments: between consecutive points, and for a polygon
// from the last point back to the first.
size_t segment_count(const Stroke& s) {
    // A lone point counts as one segment of zero length, which lets it be measured like a line.
    if (s.points.size() < 2) return s.points.empty() ? 0 : 1;
    return s.points.size() - (s.filled ? 0 : 1);
}
const Point& segment_end(const Stroke& s, size_t k) {
    return s.points[s.points.size() < 2 ? 0 : (k + 1) % s.points.size()];
}

}  // namespace

Box bounds_of(const std::vector<Point>& points) {
    if (points.empty()) return {};
    Box b{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& q : points) {
        b.left = std::min(b.left, q.x);
        b.top = std::min(b.top, q.y);
        b.right = std::max(b.right, q.x);
        b.bottom = std::max(b.bottom, q.y);
    }
    return b;
}

Stroke polyline(std::vector<Point> points) {
    Stroke s;
    // Taken before the move below empties the argument.
    s.bounds = bounds_of(points);
    s.points = std::move(points);
    return s;
}

Stroke polygon(std::vector<Point> points) {
    Stroke s = polyline(std::move(points));
    s.filled = true;
    return s;
}

Stroke box_stroke(const Box& b) {
    return polygon({{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}});
}

double point_to_segment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // Held to 0..1 so that the nearest point stays on the segment: from (5,3) to (0,0)-(4,0),
    // 20/16 becomes 1 and the distance is measured to (4,0). A segment of zero length is measured
    // from a.
    const double t =
        length2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    const double ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

double segment_distance(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    // Opposite signs mean ends on either side of the other line. Touching or collinear segments
    // give a zero here and are left to the end-point distances below.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return 0.0;
    return std::min({point_to_segment(a, c, d), point_to_segment(b, c, d),
                     point_to_segment(c, a, b), point_to_segment(d, a, b)});
}

double distance(const Stroke& a, const Stroke& b, double limit) {
    if (a.points.empty() || b.points.empty()) return limit;
    if (box_gap(a.bounds, b.bounds) >= limit) return limit;
    // One point of each is enough: a stroke partly inside a polygon also crosses its edge, which
    // the loops find.
    if (holds(a, b.points.front()) || holds(b, a.points.front())) return 0.0;
    double best = limit;
    for (size_t i = 0; i < segment_count(a); ++i) {
        const Point &p = a.points[i], &q = segment_end(a, i);
        const Box pq = segment_bounds(p, q);
        if (box_gap(pq, b.bounds) >= best) continue;
        for (size_t j = 0; j < segment_count(b); ++j) {
            const Point &r = b.points[j], &t = segment_end(b, j);
            if (box_gap(pq, segment_bounds(r, t)) >= best) continue;
            best = std::min(best, segment_distance(p, q, r, t));
            if (best == 0.0) return 0.0;
        }
    }
    return best;
}

double nearest(const Stroke& a, const std::vector<Stroke>& others, double limit) {
    double best = limit;
    // Once best is 0, the remaining calls return at the bounds test.
    for (const Stroke& o : others) best = distance(a, o, best);
    return best;
}

}  // namespace pelox::host::output
