// The places of a path diagram's outlabels and link labels.
#include "host/output/path_diagram_labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pelox::host::output::diagram {

namespace {

// An outlabel stands this far from its node's outline.
constexpr double kOutlabelGap = kOutlabelDrop - 0.8 * kSmallFont;
// A label's preferred places lie kLabelOffset from its link, a little more
// than kLabelGap, so that a place beside the link is not lost to rounding.
constexpr double kLabelOffset = 3.0;
// Where along its link a label is tried first, in order.
constexpr double kAlong[] = {0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8};
// Farther places, tried when those are taken: these distances beside the
// course, at steps of kAlongStep from the middle outwards.
constexpr double kFartherOffsets[] = {kLabelOffset, 6.0, 10.0, 15.0, 21.0, 28.0};
constexpr double kAlongStep = 0.05;
constexpr int kAlongSteps = 9;
// Around a loop: these turns from its direction (in degrees), at these
// distances beyond its apex.
constexpr double kLoopTurns[] = {0.0, 25.0, -25.0, 50.0, -50.0, 75.0, -75.0, 100.0, -100.0};
constexpr double kLoopOffsets[] = {0.0, 5.0, 10.0, 16.0, 24.0};
// How much nearer its own course a label stands than any other link or
// label: more than the rounding of the drawn coordinates.
constexpr double kNearer = 1.5;
// How much nearer it stands where it can: enough that it reads as its own
// in any sans-serif font, whose glyphs rise and fall a few pixels beyond
// the box measured here.  A place that keeps kNearer but not this is taken
// only where none better is found.
constexpr double kComfortablyNearer = 4.0;
// How much farther from any other link than from its own the middle of a
// label stands where it can.
constexpr double kCentreNearer = 1.3;
// The weight of a fault that breaks a rule, against one for a link or
// label within kComfortablyNearer: more than a label can have of those.
constexpr int kBrokenRule = 1 << 16;
// Faults are counted no further than this, so that their sum stays an int.
constexpr int kCountedFaults = 1 << 30;

Box box_at(const Point& c, double w, double h) {
    return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

Point box_centre(const Box& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

// The places tried for the centre of a node's outlabel, best first.
std::vector<Point> outlabel_places(const Node& n) {
    const double w = text_width(n.outlabel, kSmallFont), h = text_height(kSmallFont);
    const double below = n.y + n.h / 2 + kOutlabelGap + h / 2;
    const double above = n.y - n.h / 2 - kOutlabelGap - h / 2;
    const double beside = n.w / 2 + kOutlabelGap + w / 2;
    return {{n.x, below},           {n.x, above},           {n.x + beside, n.y},
            {n.x - beside, n.y},    {n.x + n.w / 2, below}, {n.x - n.w / 2, below},
            {n.x + n.w / 2, above}, {n.x - n.w / 2, above}};
}

Point anchor_of(const Point& centre) {
    return {centre.x, baseline_for_centre(centre.y, kSmallFont)};
}

// What the links put on the page, in link order; loops left empty unless
// `loops` (they are not placed before the outlabels).
std::vector<std::vector<Stroke>> links_ink(const Diagram& d, const std::vector<LinkPath>& paths,
                                           bool loops) {
    std::vector<std::vector<Stroke>> out(d.links.size());
    for (size_t k = 0; k < d.links.size(); ++k)
        if (loops || !is_loop(d.links[k])) out[k] = link_ink(d.links[k], paths[k]);
    return out;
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

// The centre of a w × h label `off` beyond a loop's apex, turned by
// `degrees` from the loop's direction about the middle of its ends.
Point around_loop(const LinkPath& p, double w, double h, double degrees, double off) {
    const double turn = degrees * std::numbers::pi / 180.0;
    const Point u{p.out.x * std::cos(turn) - p.out.y * std::sin(turn),
                  p.out.x * std::sin(turn) + p.out.y * std::cos(turn)};
    const Point base{(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2};
    // Half the label's extent along u.
    const double along = std::fabs(u.x) * w / 2 + std::fabs(u.y) * h / 2;
    const double reach = kLoopRise + kLabelOffset + off + along;
    return {base.x + u.x * reach, base.y + u.y * reach};
}

// The centre of a w × h label beside a course at t, on `side`, `off` clear
// of the course there.
Point beside_course(const LinkPath& p, double w, double h, double t, double side, double off) {
    const Point at = course(p, t);
    const Point d = heading(p, t);
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0.0)) return at;
    const double nx = side * d.y / length, ny = -side * d.x / length;
    // Far enough along the normal that the box clears the course by off.
    const double reach = std::fabs(nx) * w / 2 + std::fabs(ny) * h / 2 + off;
    return {at.x + nx * reach, at.y + ny * reach};
}

// The places tried for the centre of a w × h label, best first: beyond a
// loop's apex, then beside the loop, then farther round and farther off;
// beside a link, on its preferred side from the middle outwards, then on
// the other side, then at every step along it, farther off.
std::vector<Point> label_centres(const LinkPath& p, double w, double h) {
    std::vector<Point> out;
    if (p.kind == LinkPath::Kind::Loop) {
        const Point u = p.out, across{-u.y, u.x};
        const Point base{(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2};
        const double half = std::hypot(p.b.x - p.a.x, p.b.y - p.a.y) / 2;
        const double side = std::fabs(across.x) * w / 2 + std::fabs(across.y) * h / 2;
        const double beside = half + kLoopFlare + kLabelOffset + side;
        const double mid = kLoopRise / 2;
        out = {around_loop(p, w, h, 0.0, 0.0),
               {base.x + u.x * mid + across.x * beside, base.y + u.y * mid + across.y * beside},
               {base.x + u.x * mid - across.x * beside, base.y + u.y * mid - across.y * beside}};
        for (double off : kLoopOffsets)
            for (double degrees : kLoopTurns) out.push_back(around_loop(p, w, h, degrees, off));
        return out;
    }
    const double first = preferred_side(p);
    for (double side : {first, -first})
        for (double t : kAlong) out.push_back(beside_course(p, w, h, t, side, kLabelOffset));
    for (double off : kFartherOffsets) {
        for (int k = 0; k <= kAlongSteps; ++k) {
            for (double t : {0.5 - k * kAlongStep, 0.5 + k * kAlongStep}) {
                for (double side : {first, -first})
                    out.push_back(beside_course(p, w, h, t, side, off));
                if (k == 0) break;
            }
        }
    }
    return out;
}

// A label placed, and its distance from its own course (0 for an
// outlabel, whose own is the node it stands at).
struct Placed {
    Box box;
    double own = 0.0;
};

// The faults of a label of link k at a centre, weighed and counted up to
// `bound`: kBrokenRule for its own course or an arrowhead of its link
// within kLabelGap, for each other link that comes within kLabelGap or no
// kNearer farther than its own course, and for each placed label no
// kNearer farther than the farther of the two labels' own courses; one for
// each other link or placed label that keeps kNearer but not
// kComfortablyNearer.
int label_faults(size_t k, const Stroke& label, const std::vector<Stroke>& own,
                 const std::vector<std::vector<Stroke>>& ink, const std::vector<Placed>& placed,
                 int bound) {
    int faults = 0;
    const double own_course = distance(label, own.front());
    if (own_course < kLabelGap) faults += kBrokenRule;
    const std::vector<Stroke> heads(own.begin() + 1, own.end());
    if (nearest(label, heads, kLabelGap) < kLabelGap) faults += kBrokenRule;
    // What stands within `comfort` but no nearer than `clear` costs one.
    auto weigh = [&](double apart, double clear, double comfort) {
        return apart < clear ? kBrokenRule : apart < comfort ? 1 : 0;
    };
    const double clear = std::max(kLabelGap, own_course + kNearer);
    const double comfort = own_course + kComfortablyNearer;
    // A reader takes a label for the link nearest its middle: that link is
    // its own where it can be, by kCentreNearer at the least.
    const Stroke middle = polyline({box_centre(label.bounds), box_centre(label.bounds)});
    const double own_middle = distance(middle, own.front());
    for (size_t j = 0; j < ink.size() && faults < bound; ++j) {
        if (j == k || ink[j].empty()) continue;
        faults += weigh(nearest(label, ink[j], comfort), clear, comfort);
        if (nearest(middle, ink[j], own_middle * kCentreNearer) < own_middle * kCentreNearer)
            ++faults;
    }
    for (size_t j = 0; j < placed.size() && faults < bound; ++j) {
        const double farther = std::max(own_course, placed[j].own);
        const double apart = std::max(kLabelGap, farther + kNearer);
        const double at = distance(label, box_stroke(placed[j].box), farther + kComfortablyNearer);
        faults += weigh(at, apart, farther + kComfortablyNearer);
    }
    return faults;
}

}  // namespace

Box loop_label_box(const Link& l, const LinkPath& p) {
    const double w = text_width(l.label, kSmallFont), h = text_height(kSmallFont);
    return box_at(around_loop(p, w, h, 0.0, 0.0), w, h);
}

int place_outlabels(Diagram* d, const std::vector<LinkPath>& paths) {
    const std::vector<std::vector<Stroke>> ink = links_ink(*d, paths, false);
    std::vector<Box> placed;
    int unclear = 0;
    for (size_t k = 0; k < d->nodes.size(); ++k) {
        Node& n = d->nodes[k];
        if (n.outlabel.empty()) continue;
        const double w = text_width(n.outlabel, kSmallFont), h = text_height(kSmallFont);
        int fewest = -1;
        for (const Point& c : outlabel_places(n)) {
            const Box box = box_at(c, w, h);
            const Box room = box.grown(kLabelGap);
            const Stroke text = box_stroke(box);
            int conflicts = 0;
            for (const std::vector<Stroke>& link : ink)
                conflicts += !link.empty() && nearest(text, link, kLabelGap) < kLabelGap ? 1 : 0;
            for (size_t j = 0; j < d->nodes.size(); ++j)
                conflicts += j != k && room.overlaps(node_box(d->nodes[j])) ? 1 : 0;
            for (const Box& b : placed) conflicts += room.overlaps(b) ? 1 : 0;
            if (fewest < 0 || conflicts < fewest) {
                fewest = conflicts;
                n.outlabel_at = anchor_of(c);
            }
            if (fewest == 0) break;
        }
        unclear += fewest > 0 ? 1 : 0;
        placed.push_back(outlabel_box(n));
    }
    return unclear;
}

int place_link_labels(Diagram* d, const std::vector<LinkPath>& paths) {
    const std::vector<std::vector<Stroke>> ink = links_ink(*d, paths, true);
    LabelPlacer placer(kLabelGap);
    std::vector<Placed> placed;
    for (const Node& n : d->nodes) {
        placer.block(node_box(n));
        if (!n.outlabel.empty()) {
            placer.block(outlabel_box(n));
            placed.push_back({outlabel_box(n), 0.0});
        }
    }
    for (size_t k = 0; k < d->links.size(); ++k)
        if (is_loop(d->links[k])) placer.block(bounds_of(course_points(paths[k])));
    int unclear = 0;
    for (LinkPath::Kind kind :
         {LinkPath::Kind::Loop, LinkPath::Kind::Straight, LinkPath::Kind::Bow}) {
        for (size_t k = 0; k < d->links.size(); ++k) {
            Link& l = d->links[k];
            const LinkPath& p = paths[k];
            if (p.kind != kind || l.label.empty()) continue;
            const double w = text_width(l.label, kSmallFont), h = text_height(kSmallFont);
            auto faults = [&](const Point& c, int bound) {
                return label_faults(k, box_stroke(box_at(c, w, h)), ink[k], ink, placed,
                                    std::min(bound, kCountedFaults));
            };
            const Point c = placer.place(label_centres(p, w, h), w, h, faults);
            unclear += faults(c, kBrokenRule) >= kBrokenRule ? 1 : 0;
            const Box box = box_at(c, w, h);
            placed.push_back({box, distance(box_stroke(box), ink[k].front())});
            l.label_at = anchor_of(box_centre(box));
        }
    }
    return unclear;
}

}  // namespace pelox::host::output::diagram
