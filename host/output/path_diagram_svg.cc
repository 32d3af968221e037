// Path diagrams as SVG: the links' courses, their labels placed clear of
// every node and every other label, and the page around them.
#include "host/output/path_diagram_svg.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/output/label_placement.h"
#include "host/output/path_diagram_layout.h"
#include "host/output/render.h"
#include "host/output/svg_parts.h"

namespace pelox::host::output {
namespace {

using diagram::Diagram;
using diagram::kFontSize;
using diagram::kSmallFont;
using diagram::Link;
using diagram::Node;
using svg::px;
using svg::var_text;

constexpr double kMargin = 20.0;
constexpr double kTitleHeight = 30.0;
constexpr double kFitRowHeight = 16.0;
constexpr double kFitGap = 30.0;
// A variance is a cubic loop out of its node: the inner control points
// stand 2 × kSelfLoop out from the node and kLoopFlare outside the loop's
// ends, so that the apex rises 3/4 of 2 × kSelfLoop.
constexpr double kSelfLoop = 18.0;
constexpr double kLoopFlare = 6.0;
constexpr double kLoopRise = 1.5 * kSelfLoop;
constexpr double kBothBend = 0.15;  // bow of a covariance relative to its length
// The most a covariance bows to pass a node: its peak half its length aside.
// Enough for a factor between two correlated factors of one rank; a node
// next to an end would ask for a bend without bound.
constexpr double kMaxBend = 1.0;
// Labels keep kLabelGap from everything else; their preferred places lie
// kLabelOffset from their link, a little more, so that a place beside the
// link is not lost to rounding.
constexpr double kLabelGap = 2.0;
constexpr double kLabelOffset = 3.0;
// Where along its link a label is tried, in order.
constexpr double kAlong[] = {0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8};

std::string text_element(const Point& at, const std::string& s, double size, TextAnchor anchor) {
    return svg::text_element(at.x, at.y, s, size, text_anchor_name(anchor));
}

// The drawn course of a link: a loop out of a node from a to b through the
// cubic's control points c1 and c2, a straight arrow from a to b, or a
// quadratic bow from a to b through c1.
struct LinkPath {
    enum class Kind { Loop, Straight, Bow };
    Kind kind = Kind::Straight;
    Point a, b, c1, c2;
    Point out;  // a loop's direction away from its node (unit length)
};

bool is_loop(const Link& l) { return l.from == l.to; }

// Where the segment from a node's centre towards t leaves its shape.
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

// The point at t (0 to 1) along a course, and the direction of travel there.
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

// Points along a course, its ends included, close enough together that a
// node or a loop it passes holds some of them.
constexpr int kCourseSteps = 64;
std::vector<Point> course_points(const LinkPath& p) {
    std::vector<Point> out;
    for (int k = 0; k <= kCourseSteps; ++k) out.push_back(course(p, k / double(kCourseSteps)));
    return out;
}

// The courses of the links between two nodes, in link order; loops are
// left in their default state here.
std::vector<LinkPath> straight_and_bowed(const Diagram& d) {
    std::vector<LinkPath> paths(d.links.size());
    for (size_t k = 0; k < d.links.size(); ++k)
        if (!is_loop(d.links[k])) paths[k] = link_path(d, d.links[k]);
    return paths;
}

// The pairs of a link and a node it does not join whose shape the link's
// course enters.
int node_crossings(const Diagram& d) {
    const std::vector<LinkPath> paths = straight_and_bowed(d);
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

Box bounds(const std::vector<Point>& points) {
    Box b{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Point& q : points) {
        b.left = std::min(b.left, q.x);
        b.top = std::min(b.top, q.y);
        b.right = std::max(b.right, q.x);
        b.bottom = std::max(b.bottom, q.y);
    }
    return b;
}

Box loop_box(const LinkPath& p) { return bounds(course_points(p)); }

Box node_box(const Node& n) { return {n.x - n.w / 2, n.y - n.h / 2, n.x + n.w / 2, n.y + n.h / 2}; }

Point outlabel_at(const Node& n) { return {n.x, n.y + n.h / 2 + diagram::kOutlabelDrop}; }

Box outlabel_box(const Node& n) {
    const Point at = outlabel_at(n);
    return text_box(at.x, at.y, n.outlabel, kSmallFont, TextAnchor::Middle);
}

// The directions a variance's loop may take, the first preferred: above
// the node, below it, to either side, the corners, then the eight
// directions between those.
constexpr double kCos45 = 0.70710678118654752;
constexpr double kCos22 = 0.92387953251128674, kSin22 = 0.38268343236508977;
constexpr Point kLoopDirections[] = {{0, -1},
                                     {0, 1},
                                     {-1, 0},
                                     {1, 0},
                                     {-kCos45, -kCos45},
                                     {kCos45, -kCos45},
                                     {-kCos45, kCos45},
                                     {kCos45, kCos45},
                                     {-kSin22, -kCos22},
                                     {kSin22, -kCos22},
                                     {-kSin22, kCos22},
                                     {kSin22, kCos22},
                                     {-kCos22, -kSin22},
                                     {kCos22, -kSin22},
                                     {-kCos22, kSin22},
                                     {kCos22, kSin22}};

// The loops tried, in order: every direction at full width, then every
// direction at half width.
std::vector<std::pair<double, Point>> loop_choices() {
    std::vector<std::pair<double, Point>> out;
    for (double narrow : {1.0, 0.5})
        for (const Point& u : kLoopDirections) out.emplace_back(narrow, u);
    return out;
}

double cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double point_to_segment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether segments ab and cd cross or come within `gap` of each other.
bool segments_meet(const Point& a, const Point& b, const Point& c, const Point& d, double gap) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return std::min({point_to_segment(a, c, d), point_to_segment(b, c, d),
                     point_to_segment(c, a, b), point_to_segment(d, a, b)}) < gap;
}

// Whether a course crosses a loop or comes within kLabelGap of it.
bool meets_loop(const std::vector<Point>& course, const std::vector<Point>& loop,
                const Box& loop_bounds) {
    for (size_t i = 1; i < course.size(); ++i) {
        const Box segment = bounds({course[i - 1], course[i]}).grown(kLabelGap);
        if (!segment.overlaps(loop_bounds)) continue;
        for (size_t j = 1; j < loop.size(); ++j) {
            if (segments_meet(course[i - 1], course[i], loop[j - 1], loop[j], kLabelGap))
                return true;
        }
    }
    return false;
}

// Gives every variance its loop: of the loops above, the first that
// no link crosses or touches and that keeps clear of the other nodes
// and of the loops placed before it; where none is clear, the one with the
// fewest such conflicts.  A loop above a node that a path leaves upwards,
// or on the end of a covariance, would make the path or the covariance read
// as part of the loop.
void place_loops(const Diagram& d, std::vector<LinkPath>* paths) {
    std::vector<std::vector<Point>> courses(d.links.size());
    for (size_t k = 0; k < d.links.size(); ++k)
        if (!is_loop(d.links[k])) courses[k] = course_points((*paths)[k]);
    std::vector<Box> placed;
    for (size_t k = 0; k < d.links.size(); ++k) {
        if (!is_loop(d.links[k])) continue;
        const size_t own = static_cast<size_t>(d.links[k].from);
        const Node& n = d.nodes[own];
        int fewest = -1;
        for (const auto& [narrow, u] : loop_choices()) {
            if (fewest == 0) break;
            const LinkPath p = loop_path(n, u, narrow);
            const std::vector<Point> loop = course_points(p);
            const Box box = bounds(loop).grown(kLabelGap);
            int conflicts = 0;
            for (const std::vector<Point>& c : courses)
                conflicts += !c.empty() && meets_loop(c, loop, box) ? 1 : 0;
            for (size_t j = 0; j < d.nodes.size(); ++j) {
                if (j == own) continue;
                conflicts += box.overlaps(node_box(d.nodes[j])) ? 1 : 0;
                if (!d.nodes[j].outlabel.empty())
                    conflicts += box.overlaps(outlabel_box(d.nodes[j])) ? 1 : 0;
            }
            for (const Box& b : placed) conflicts += box.overlaps(b) ? 1 : 0;
            if (fewest < 0 || conflicts < fewest) {
                fewest = conflicts;
                (*paths)[k] = p;
            }
        }
        placed.push_back(loop_box((*paths)[k]));
    }
}

std::vector<LinkPath> link_paths(const Diagram& d) {
    std::vector<LinkPath> paths = straight_and_bowed(d);
    place_loops(d, &paths);
    return paths;
}

// +1 or -1: the side of the course where a label goes first, as the sign of
// the left-hand normal (dy, -dx): above a straight link (left of a vertical
// one), outside the bend of a bow.
double preferred_side(const LinkPath& p) {
    const Point d = heading(p, 0.5);
    if (p.kind == LinkPath::Kind::Bow) {
        const Point mid{(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2};
        const double outward = d.y * (p.c1.x - mid.x) - d.x * (p.c1.y - mid.y);
        return outward >= 0 ? 1.0 : -1.0;
    }
    if (d.x != 0.0) return d.x > 0 ? 1.0 : -1.0;
    return d.y < 0 ? 1.0 : -1.0;
}

// The places tried for the centre of a w × h label, best first: beyond a
// loop's apex, then beside the loop; beside a link, on its preferred side
// from the middle outwards, then on the other side.
std::vector<Point> label_centres(const LinkPath& p, double w, double h) {
    if (p.kind == LinkPath::Kind::Loop) {
        const Point u = p.out, across{-u.y, u.x};
        const Point base{(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2};
        const double half = std::hypot(p.b.x - p.a.x, p.b.y - p.a.y) / 2;
        // Half the label's extent along u and across it.
        const double along = std::fabs(u.x) * w / 2 + std::fabs(u.y) * h / 2;
        const double side = std::fabs(across.x) * w / 2 + std::fabs(across.y) * h / 2;
        const double apex = kLoopRise + kLabelOffset + along;
        const double beside = half + kLoopFlare + kLabelOffset + side;
        const double mid = kLoopRise / 2;
        return {{base.x + u.x * apex, base.y + u.y * apex},
                {base.x + u.x * mid + across.x * beside, base.y + u.y * mid + across.y * beside},
                {base.x + u.x * mid - across.x * beside, base.y + u.y * mid - across.y * beside}};
    }
    std::vector<Point> out;
    const double first = preferred_side(p);
    for (double side : {first, -first}) {
        for (double t : kAlong) {
            const Point at = course(p, t);
            const Point d = heading(p, t);
            const double length = std::hypot(d.x, d.y);
            if (!(length > 0.0)) {
                out.push_back(at);
                continue;
            }
            const double nx = side * d.y / length, ny = -side * d.x / length;
            // Far enough along the normal that the box clears the course.
            const double off = std::fabs(nx) * w / 2 + std::fabs(ny) * h / 2 + kLabelOffset;
            out.push_back({at.x + nx * off, at.y + ny * off});
        }
    }
    return out;
}

Box label_box(const Link& l) {
    return text_box(l.label_at.x, l.label_at.y, l.label, kSmallFont, TextAnchor::Middle);
}

// What the nodes take on the drawing: their shapes, outlabels and loops.
std::vector<Box> node_parts(const Diagram& d, const std::vector<LinkPath>& paths) {
    std::vector<Box> parts;
    for (const Node& n : d.nodes) {
        parts.push_back(node_box(n));
        if (!n.outlabel.empty()) parts.push_back(outlabel_box(n));
    }
    for (size_t k = 0; k < d.links.size(); ++k)
        if (is_loop(d.links[k])) parts.push_back(loop_box(paths[k]));
    return parts;
}

// Gives every labelled link the place of its label: clear of the nodes,
// their outlabels and loops and of the labels placed before it.  The loops'
// labels go first (they have the fewest good places), then the paths', then
// the covariances'.
void place_labels(Diagram* d, const std::vector<LinkPath>& paths) {
    LabelPlacer placer(kLabelGap);
    for (const Box& b : node_parts(*d, paths)) placer.block(b);
    for (LinkPath::Kind kind :
         {LinkPath::Kind::Loop, LinkPath::Kind::Straight, LinkPath::Kind::Bow}) {
        for (size_t k = 0; k < d->links.size(); ++k) {
            Link& l = d->links[k];
            const LinkPath& p = paths[k];
            if (p.kind != kind || l.label.empty()) continue;
            const double w = text_width(l.label, kSmallFont), h = text_height(kSmallFont);
            const Point c = placer.place(label_centres(p, w, h), w, h);
            l.label_at = {c.x, baseline_for_centre(c.y, kSmallFont)};
        }
    }
}

void shift(Point* p, double dx, double dy) {
    p->x += dx;
    p->y += dy;
}

// Moves the drawing to the page below `top`; returns its extent, loops,
// outlabels and labels included, as (width, height).
std::pair<double, double> place_on_page(Diagram* d, std::vector<LinkPath>* paths, double top) {
    std::vector<Box> parts = node_parts(*d, *paths);
    for (const Link& l : d->links)
        if (!l.label.empty()) parts.push_back(label_box(l));
    if (parts.empty()) return {0.0, 0.0};
    Box all = parts.front();
    for (const Box& b : parts) {
        all.left = std::min(all.left, b.left);
        all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right);
        all.bottom = std::max(all.bottom, b.bottom);
    }
    const double dx = kMargin - all.left, dy = top - all.top;
    for (Node& n : d->nodes) {
        n.x += dx;
        n.y += dy;
    }
    for (Link& l : d->links) shift(&l.label_at, dx, dy);
    for (LinkPath& p : *paths) {
        for (Point* q : {&p.a, &p.b, &p.c1, &p.c2}) shift(q, dx, dy);
    }
    return {all.width(), all.height()};
}

std::string node_svg(const Node& n) {
    const std::string style = " fill=\"white\" stroke=\"black\" stroke-width=\"1.2\"";
    std::string s;
    if (n.shape == "rectangle") {
        s = "<rect x=\"" + px(n.x - n.w / 2) + "\" y=\"" + px(n.y - n.h / 2) + "\" width=\"" +
            px(n.w) + "\" height=\"" + px(n.h) + "\"" + style + "/>";
    } else if (n.shape == "triangle") {
        s = "<polygon points=\"" + px(n.x) + "," + px(n.y - n.h / 2) + " " + px(n.x + n.w / 2) +
            "," + px(n.y + n.h / 2) + " " + px(n.x - n.w / 2) + "," + px(n.y + n.h / 2) + "\"" +
            style + "/>";
    } else {
        s = "<ellipse cx=\"" + px(n.x) + "\" cy=\"" + px(n.y) + "\" rx=\"" + px(n.w / 2) +
            "\" ry=\"" + px(n.h / 2) + "\"" + style + "/>";
    }
    s += text_element({n.x, n.y + 4.0}, n.label, kFontSize, TextAnchor::Middle);
    if (!n.outlabel.empty())
        s += text_element(outlabel_at(n), n.outlabel, kSmallFont, TextAnchor::Middle);
    return s;
}

std::string xy(const Point& p) { return px(p.x) + "," + px(p.y); }

std::string link_svg(const Link& l, const LinkPath& p) {
    const std::string dash = l.priority == 2 ? " stroke-dasharray=\"5 3\"" : "";
    const std::string ends = l.both ? " marker-start=\"url(#pd-arrow-start)\"" : "";
    const std::string stroke = "\" fill=\"none\" stroke=\"black\"" + dash + ends;
    switch (p.kind) {
        case LinkPath::Kind::Loop:
            return "<path d=\"M" + xy(p.a) + " C" + xy(p.c1) + " " + xy(p.c2) + " " + xy(p.b) +
                   stroke + " marker-end=\"url(#pd-arrow)\"/>";
        case LinkPath::Kind::Bow:
            return "<path d=\"M" + xy(p.a) + " Q" + xy(p.c1) + " " + xy(p.b) + stroke +
                   " marker-end=\"url(#pd-arrow)\"/>";
        case LinkPath::Kind::Straight:
            break;
    }
    return "<line x1=\"" + px(p.a.x) + "\" y1=\"" + px(p.a.y) + "\" x2=\"" + px(p.b.x) +
           "\" y2=\"" + px(p.b.y) + "\" stroke=\"black\"" + dash +
           " marker-end=\"url(#pd-arrow)\"/>";
}

// The fit statistics beside the diagram: (label, value) rows.
std::vector<std::pair<std::string, std::string>> fit_rows(const Graph& graph) {
    std::vector<std::pair<std::string, std::string>> fit;
    for (int k = 1; k <= 24; ++k) {
        const std::string label = var_text(graph, "FitStatLab" + std::to_string(k));
        if (label.empty()) continue;
        fit.emplace_back(label, var_text(graph, "FitStatVal" + std::to_string(k)));
    }
    return fit;
}

// The opening of the drawing: its size, title for readers, arrow heads and
// white ground.
std::string svg_opening(const Graph& graph, double width, double height) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) +
                      "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " +
                      px(height) + "\" role=\"img\">";
    svg += "<title>" + escape_html(graph.description.empty() ? graph.name : graph.description) +
           "</title>";
    svg +=
        "<defs><marker id=\"pd-arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
        "markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\"/></marker>"
        "<marker id=\"pd-arrow-start\" viewBox=\"0 0 10 10\" refX=\"0\" refY=\"5\" "
        "markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M10,0 L0,5 L10,10 z\"/></marker></defs>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + px(width) + "\" height=\"" + px(height) +
           "\" fill=\"white\"/>";
    return svg;
}

}  // namespace

std::string render_path_diagram_svg(const Graph& graph, const Document& doc) {
    const Table* data = graph.data_refs.empty() ? nullptr : doc.data_object(graph.data_refs[0].id);
    if (data == nullptr) return placeholder_graph_svg(graph, doc);
    Diagram d = diagram::read_diagram(*data);
    if (!diagram::lay_out(&d, var_text(graph, "_pdalg"), &node_crossings))
        return placeholder_graph_svg(graph, doc);
    std::vector<LinkPath> paths = link_paths(d);
    place_labels(&d, paths);

    const std::string title = var_text(graph, "_TitleText");
    const double top = kMargin + (title.empty() ? 0.0 : kTitleHeight);
    const auto [diagram_w, diagram_h] = place_on_page(&d, &paths, top);
    const std::vector<std::pair<std::string, std::string>> fit = fit_rows(graph);
    double fit_w = 0;
    for (const auto& [label, value] : fit)
        fit_w =
            std::max(fit_w, text_width(label, kSmallFont) + text_width(value, kSmallFont) + 24.0);
    const double fit_x = kMargin + diagram_w + kFitGap;
    const double width = kMargin + diagram_w + (fit.empty() ? 0.0 : kFitGap + fit_w) + kMargin;
    const double height =
        std::max(top + diagram_h, top + kFitRowHeight * static_cast<double>(fit.size())) + kMargin;
    const double title_w = text_width(title, kFontSize + 2) + 2 * kMargin;
    const double total_w = std::max(width, title_w);

    std::string svg = svg_opening(graph, total_w, height);
    if (!title.empty())
        svg += text_element({total_w / 2, kMargin + 8.0}, title, kFontSize + 2, TextAnchor::Middle);
    for (size_t k = 0; k < d.links.size(); ++k) svg += link_svg(d.links[k], paths[k]);
    for (const diagram::Node& n : d.nodes) svg += node_svg(n);
    // The labels last: nothing drawn later can cover them.
    for (const diagram::Link& l : d.links)
        if (!l.label.empty())
            svg += text_element(l.label_at, l.label, kSmallFont, TextAnchor::Middle);
    for (size_t k = 0; k < fit.size(); ++k) {
        const double y = top + kFitRowHeight * static_cast<double>(k + 1);
        svg += text_element({fit_x, y}, fit[k].first, kSmallFont, TextAnchor::Start);
        svg += text_element({fit_x + fit_w, y}, fit[k].second, kSmallFont, TextAnchor::End);
    }
    svg += "</svg>";
    return svg;
}

void register_path_diagram_renderer() {
    register_graph_renderer("Vetr.Pelox.Graphics.PathDiagram", &render_path_diagram_svg);
}

}  // namespace pelox::host::output
