// The courses of a path diagram's links, where they bow around nodes, and
// their arrowheads.
#include "host/output/path_diagram_courses.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace pelox::host::output::diagram {

namespace {

constexpr double kBothBend = 0.15;  // bow of a covariance relative to its length
// The most a covariance bows to pass a node: its peak half its length aside.
// Enough for a factor between two correlated factors of one rank; a node
// next to an end would ask for a bend without bound.
constexpr double kMaxBend = 1.0;

// Whether p lies inside a node's shape grown by `margin` on every side.
bool inside(const Node& n, const Point& p, double margin) {
    const double a = n.w / 2.0 + margin, b = n.h / 2.0 + margin;
    const double dx = (p.x - n.x) / a, dy = (p.y - n.y) / b;
    if (n.shape == "rectangle") return std::fabs(dx) < 1.0 && std::fabs(dy) < 1.0;
    return dx * dx + dy * dy < 1.0;
}

// The bend, at least `least`, that takes the bow past every node between
// its ends on `side` of the chord (+1 its left-hand normal, -1 the right),
// or none when a node there cannot be passed within kMaxBend.  k only
// grows, so a node passed stays passed.
std::optional<double> bend_on_side(const Diagram& d, const Link& l, const Point& a, const Point& b,
                                   double side, double least) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    double k = least;
    if (!(length > 0.0)) return k;
    const double ux = dx / length, uy = dy / length;  // along the chord
    const double nx = -side * uy, ny = side * ux;     // towards the bow
    for (size_t pass = 0; pass < d.nodes.size(); ++pass) {
        bool moved = false;
        for (size_t j = 0; j < d.nodes.size(); ++j) {
            if (static_cast<int>(j) == l.from || static_cast<int>(j) == l.to) continue;
            const Node& n = d.nodes[j];
            const double along = (n.x - a.x) * ux + (n.y - a.y) * uy;
            const double aside = (n.x - a.x) * nx + (n.y - a.y) * ny;
            const double reach = std::fabs(nx) * n.w / 2 + std::fabs(ny) * n.h / 2 + kLabelGap;
            const double span = std::fabs(ux) * n.w / 2 + std::fabs(uy) * n.h / 2;
            const double t0 = (along - span) / length, t1 = (along + span) / length;
            if (!(t0 > 0.0 && t1 < 1.0)) continue;
            const double lift = std::min(2 * t0 * (1 - t0), 2 * t1 * (1 - t1)) * length;
            const double passes = k * lift;
            if (passes < aside - reach || passes > aside + reach) continue;
            k = (aside + reach) / lift;
            if (!(k <= kMaxBend)) return std::nullopt;
            moved = true;
        }
        if (!moved) break;
    }
    return k;
}

// The bow of a link from a to b: its control point stands k × |b − a|
// aside of the middle, along the left-hand normal, and the curve passes
// 2t(1 − t) of that at t, so that its peak stands k/2 × |b − a| aside.  k is
// `least` (kBothBend for a covariance, 0 for a path), or more where the
// curve would cross a node between the ends (a factor between two
// correlated factors of one rank, a path past a node in its way): enough
// that it passes that node, kLabelGap clear.  The curve lifts off the chord
// slowly near its ends, so a node there would take a bend without bound:
// the bow goes around on the left within kMaxBend, else on the right, and
// where neither side is clear it keeps `least` on the left.  Returns k,
// negative on the right.
double bow_bend(const Diagram& d, const Link& l, const Point& a, const Point& b, double least) {
    for (double side : {1.0, -1.0}) {
        if (const std::optional<double> k = bend_on_side(d, l, a, b, side, least)) return side * *k;
    }
    return least;
}

// The course of a link between two nodes: covariances bow aside so that
// they do not hide a path; a path is straight unless a node stands in its
// way.
LinkPath link_path(const Diagram& d, const Link& l) {
    const Node& from = d.nodes[l.from];
    const Node& to = d.nodes[l.to];
    LinkPath p;
    p.a = boundary(from, {to.x, to.y});
    p.b = boundary(to, {from.x, from.y});
    const double k = bow_bend(d, l, p.a, p.b, l.both ? kBothBend : 0.0);
    if (k != 0.0) {
        p.kind = LinkPath::Kind::Bow;
        p.c1 = {(p.a.x + p.b.x) / 2 - k * (p.b.y - p.a.y),
                (p.a.y + p.b.y) / 2 + k * (p.b.x - p.a.x)};
    }
    return p;
}

}  // namespace

bool is_loop(const Link& l) { return l.from == l.to; }

Box node_box(const Node& n) { return {n.x - n.w / 2, n.y - n.h / 2, n.x + n.w / 2, n.y + n.h / 2}; }

Box outlabel_box(const Node& n) {
    return text_box(n.outlabel_at.x, n.outlabel_at.y, n.outlabel, kSmallFont, TextAnchor::Middle);
}

Point boundary(const Node& n, const Point& t) {
    const double dx = t.x - n.x, dy = t.y - n.y;
    const double a = n.w / 2.0, b = n.h / 2.0;
    double f = 1.0;
    if (dx != 0.0 || dy != 0.0) {
        if (n.shape == "rectangle")
            f = 1.0 / std::max(std::fabs(dx) / a, std::fabs(dy) / b);
        else
            f = 1.0 / std::sqrt((dx / a) * (dx / a) + (dy / b) * (dy / b));
    }
    f = std::min(f, 1.0);
    return {n.x + f * dx, n.y + f * dy};
}

// A loop out of node n in direction u (unit length): its ends stand on the
// node's outline a fifth of the node's breadth across u either side of u,
// its control points 2 × kSelfLoop out along u and kLoopFlare outside the
// ends, so that its apex stands kLoopRise out.  A narrow loop (narrow < 1)
// has its ends and its flare that much closer together, to fit between
// links that leave the node close to each other.
LinkPath loop_path(const Node& n, const Point& u, double narrow) {
    const Point across{-u.y, u.x};
    const double reach = std::fabs(u.x) * n.w / 2 + std::fabs(u.y) * n.h / 2;
    const double spread = narrow * (std::fabs(across.x) * n.w + std::fabs(across.y) * n.h) / 5;
    const double flare = narrow * kLoopFlare;
    LinkPath p;
    p.kind = LinkPath::Kind::Loop;
    p.out = u;
    p.a =
        boundary(n, {n.x + u.x * reach - across.x * spread, n.y + u.y * reach - across.y * spread});
    p.b =
        boundary(n, {n.x + u.x * reach + across.x * spread, n.y + u.y * reach + across.y * spread});
    const double lift = 2 * kSelfLoop;
    p.c1 = {p.a.x + u.x * lift - across.x * flare, p.a.y + u.y * lift - across.y * flare};
    p.c2 = {p.b.x + u.x * lift + across.x * flare, p.b.y + u.y * lift + across.y * flare};
    return p;
}

Point course(const LinkPath& p, double t) {
    const double u = 1.0 - t;
    switch (p.kind) {
        case LinkPath::Kind::Straight:
            return {p.a.x + t * (p.b.x - p.a.x), p.a.y + t * (p.b.y - p.a.y)};
        case LinkPath::Kind::Bow:
            return {u * u * p.a.x + 2 * t * u * p.c1.x + t * t * p.b.x,
                    u * u * p.a.y + 2 * t * u * p.c1.y + t * t * p.b.y};
        case LinkPath::Kind::Loop:
            break;
    }
    return {
        u * u * u * p.a.x + 3 * u * u * t * p.c1.x + 3 * u * t * t * p.c2.x + t * t * t * p.b.x,
        u * u * u * p.a.y + 3 * u * u * t * p.c1.y + 3 * u * t * t * p.c2.y + t * t * t * p.b.y};
}

Point heading(const LinkPath& p, double t) {
    if (p.kind == LinkPath::Kind::Straight) return {p.b.x - p.a.x, p.b.y - p.a.y};
    return {2 * (1 - t) * (p.c1.x - p.a.x) + 2 * t * (p.b.x - p.c1.x),
            2 * (1 - t) * (p.c1.y - p.a.y) + 2 * t * (p.b.y - p.c1.y)};
}

constexpr int kCourseSteps = 64;
std::vector<Point> course_points(const LinkPath& p) {
    std::vector<Point> out;
    for (int k = 0; k <= kCourseSteps; ++k) out.push_back(course(p, k / double(kCourseSteps)));
    return out;
}

std::vector<LinkPath> straight_and_bowed(const Diagram& d) {
    std::vector<LinkPath> paths(d.links.size());
    for (size_t k = 0; k < d.links.size(); ++k)
        if (!is_loop(d.links[k])) paths[k] = link_path(d, d.links[k]);
    return paths;
}

int node_crossings(const Diagram& d, const std::vector<LinkPath>& paths) {
    int count = 0;
    for (size_t k = 0; k < d.links.size(); ++k) {
        const Link& l = d.links[k];
        if (is_loop(l)) continue;
        const std::vector<Point> points = course_points(paths[k]);
        for (size_t j = 0; j < d.nodes.size(); ++j) {
            if (static_cast<int>(j) == l.from || static_cast<int>(j) == l.to) continue;
            for (const Point& q : points) {
                if (inside(d.nodes[j], q, 0.0)) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

namespace {

// Which side of the line through a and b the point c lies on: +1, -1, or 0
// on it.
int side_of(const Point& a, const Point& b, const Point& c) {
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross > 0.0 ? 1 : cross < 0.0 ? -1 : 0;
}

bool shares_a_node(const Link& a, const Link& b) {
    return a.from == b.from || a.from == b.to || a.to == b.from || a.to == b.to;
}

}  // namespace

int link_crossings(const Diagram& d, const std::vector<LinkPath>& paths) {
    int count = 0;
    for (size_t k = 0; k < d.links.size(); ++k) {
        const LinkPath& p = paths[k];
        if (p.kind != LinkPath::Kind::Straight || is_loop(d.links[k])) continue;
        for (size_t j = k + 1; j < d.links.size(); ++j) {
            const LinkPath& q = paths[j];
            if (q.kind != LinkPath::Kind::Straight || is_loop(d.links[j]) ||
                shares_a_node(d.links[k], d.links[j]))
                continue;
            // Each segment's ends on opposite sides of the other's line.
            if (side_of(p.a, p.b, q.a) * side_of(p.a, p.b, q.b) < 0 &&
                side_of(q.a, q.b, p.a) * side_of(q.a, q.b, p.b) < 0)
                ++count;
        }
    }
    return count;
}

std::vector<Stroke> arrowheads(const Link& l, const LinkPath& p) {
    // The directions of travel at the ends: along the chord of a straight
    // link, towards and from the nearest control point of a curve.
    Point first{p.b.x - p.a.x, p.b.y - p.a.y}, last = first;
    if (p.kind == LinkPath::Kind::Bow) {
        first = {p.c1.x - p.a.x, p.c1.y - p.a.y};
        last = {p.b.x - p.c1.x, p.b.y - p.c1.y};
    } else if (p.kind == LinkPath::Kind::Loop) {
        first = {p.c1.x - p.a.x, p.c1.y - p.a.y};
        last = {p.b.x - p.c2.x, p.b.y - p.c2.y};
    }
    // A head at `tip` pointing along `towards`.
    auto head = [](const Point& tip, const Point& towards) {
        const double length = std::hypot(towards.x, towards.y);
        if (!(length > 0.0)) return polygon({tip});
        const double ux = towards.x / length, uy = towards.y / length;
        const Point base{tip.x - ux * kArrowLength, tip.y - uy * kArrowLength};
        return polygon({tip,
                        {base.x - uy * kArrowHalfWidth, base.y + ux * kArrowHalfWidth},
                        {base.x + uy * kArrowHalfWidth, base.y - ux * kArrowHalfWidth}});
    };
    std::vector<Stroke> out{head(p.b, last)};
    if (l.both) out.push_back(head(p.a, {-first.x, -first.y}));
    return out;
}

std::vector<Stroke> link_ink(const Link& l, const LinkPath& p) {
    std::vector<Stroke> out = arrowheads(l, p);
    out.insert(out.begin(), polyline(course_points(p)));
    return out;
}

}  // namespace pelox::host::output::diagram
