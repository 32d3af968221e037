// The drawn courses of a path diagram's links: straight arrows, bows
// around the nodes in their way, the loops of variances, and the
// arrowheads at their ends.
#pragma once

#include <vector>

#include "host/output/label_placement.h"
#include "host/output/path_diagram_layout.h"
#include "host/output/plane_geometry.h"

namespace pelox::host::output::diagram {

// The drawn course of a link: a loop out of a node from a to b through the
// cubic's control points c1 and c2, a straight arrow from a to b, or a
// quadratic bow from a to b through c1.
struct LinkPath {
    enum class Kind { Loop, Straight, Bow };
    Kind kind = Kind::Straight;
    Point a, b, c1, c2;
    Point out;  // a loop's direction away from its node (unit length)
};

// A variance is a cubic loop out of its node: the inner control points
// stand 2 × kSelfLoop out from the node and kLoopFlare outside the loop's
// ends, so that the apex rises 3/4 of 2 × kSelfLoop.
constexpr double kSelfLoop = 18.0;
constexpr double kLoopFlare = 6.0;
constexpr double kLoopRise = 1.5 * kSelfLoop;
// An arrowhead is a triangle kArrowLength long and twice kArrowHalfWidth
// wide, its tip at the end of the link.
constexpr double kArrowLength = 8.0;
constexpr double kArrowHalfWidth = 4.0;
// Labels and loops keep kLabelGap from everything else.
constexpr double kLabelGap = 2.0;

bool is_loop(const Link& l);

Box node_box(const Node& n);
// The box of a node's outlabel where it is placed.
Box outlabel_box(const Node& n);
// Where the segment from a node's centre towards t leaves its shape.
Point boundary(const Node& n, const Point& t);

// A loop out of node n in direction u (unit length); a narrow loop
// (narrow < 1) has its ends and its flare that much closer together.
LinkPath loop_path(const Node& n, const Point& u, double narrow);

// The point at t (0 to 1) along a course, and the direction of travel
// there.
Point course(const LinkPath& p, double t);
Point heading(const LinkPath& p, double t);
// Points along a course, its ends included, close enough together that a
// node or a loop it passes holds some of them.
std::vector<Point> course_points(const LinkPath& p);

// The courses of the links between two nodes, in link order; loops are
// left in their default state here.
std::vector<LinkPath> straight_and_bowed(const Diagram& d);

// The number of pairs of a link and a node it does not join whose shape
// the link's course enters.
int node_crossings(const Diagram& d, const std::vector<LinkPath>& paths);

// The number of pairs of straight links that cross each other away from
// their ends (links that share a node only meet there).
int link_crossings(const Diagram& d, const std::vector<LinkPath>& paths);

// The arrowheads of a link as drawn: a filled triangle at its end, and one
// at its start for a link with two heads.
std::vector<Stroke> arrowheads(const Link& l, const LinkPath& p);
// What a link puts on the page: its course and its arrowheads.
std::vector<Stroke> link_ink(const Link& l, const LinkPath& p);

}  // namespace pelox::host::output::diagram
