// Reading drawn SVG back for geometry checks: its elements and attributes,
// the room a shape or a text takes, round axis ticks, and the rules a path
// diagram keeps (labels, links, loops and arrowheads clear of each other).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pelox::test {

struct SvgElement {
    std::string tag;
    std::map<std::string, std::string> attrs;
    std::string text;  // a <text>'s characters, entities resolved
    double num(const std::string& name) const;
    bool has(const std::string& name) const { return attrs.count(name) != 0; }
};

// The elements of one SVG in document order (closing tags left out).
std::vector<SvgElement> svg_elements(const std::string& svg);
// The <svg>…</svg> drawings of an HTML report, in order.
std::vector<std::string> svg_drawings(const std::string& html);

struct Extent {
    double left, top, right, bottom;
    bool overlaps(const Extent& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};
// A text as a renderer places it in the sans-serif font: 0.6 em for each
// character, 0.8 em above the baseline and 0.25 em below, by its anchor.
Extent text_extent(const SvgElement& text);
// The bounding box of a rect, ellipse, circle or polygon.
Extent shape_extent(const SvgElement& shape);

// The faults of one axis's tick labels, empty when the labels are round
// multiples of a step of 1, 2, 2.5 or 5 × 10^k, evenly spaced, written
// with no superfluous digit and never as "-0".
std::vector<std::string> tick_faults(const std::vector<std::string>& labels);

// The pairs of a path diagram whose boxes overlap: a text and a node shape
// (other than the node the text names or annotates) or two texts.  Empty
// when every label stands clear.
std::vector<std::string> diagram_overlaps(const std::string& svg);

// The faults of a path diagram's links: a link (a line, or a bow drawn as
// a quadratic path) that enters the shape of a node it does not join, a
// variance's loop (a cubic path) that enters another node, and a link or a
// loop that crosses a loop.  A link joins the nodes its ends touch.  Empty
// when every link keeps to its own nodes.
std::vector<std::string> diagram_crossings(const std::string& svg);

// The rules a reader needs to tell which label and which arrow belong to
// what.  The drawing ties each link's course and label together by the
// attribute data-link, and each node's shape, name and outlabel by
// data-node; an arrowhead is the triangle its marker defines (as long as
// markerWidth, as wide as markerHeight, the tip at the end of the course).
// A text or a stroke is clear of another when they stand a stroke's width
// apart.
//
// Link labels: a label that a course or an arrowhead touches, or that
// stands no nearer its own link's course than some other link (course or
// arrowhead) or some other label.
std::vector<std::string> diagram_label_faults(const std::string& svg);
// Variance loops: a loop (its course and its arrowheads) that comes nearer
// the arrowhead of another link than half that arrowhead's width, where
// the two read as one.
std::vector<std::string> diagram_loop_faults(const std::string& svg);
// Node labels: a node's name or outlabel (the mean and variance below it)
// that a course or an arrowhead touches.
std::vector<std::string> diagram_node_label_faults(const std::string& svg);

}  // namespace pelox::test
