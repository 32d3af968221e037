// The loops of a path diagram's variances, each on a free side of its node.
#include "host/output/path_diagram_loops.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/output/path_diagram_labels.h"

namespace pelox::host::output::diagram {

namespace {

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

// Whether a label's box keeps kLabelGap from every link and clear of
// every node and outlabel.
bool label_room(const Diagram& d, const Box& label, const std::vector<std::vector<Stroke>>& links) {
    const Box room = label.grown(kLabelGap);
    for (const Node& n : d.nodes) {
        if (room.overlaps(node_box(n))) return false;
        if (!n.outlabel.empty() && room.overlaps(outlabel_box(n))) return false;
    }
    const Stroke text = box_stroke(label);
    for (const std::vector<Stroke>& ink : links)
        if (nearest(text, ink, kLabelGap) < kLabelGap) return false;
    return true;
}

// The conflicts of one loop of node `own` (its course and arrowheads),
// weighed: the courses its course comes within kLabelGap of, and the other
// nodes, outlabels and loops its box overlaps, kHeavy each; the other links
// whose course its arrowheads come that near, or whose arrowheads it comes
// within kArrowClear of, one each, and one where its label finds no room
// beyond its apex.  A loop that must meet something had better touch an arrowhead than
// cross a line.
constexpr int kHeavy = 16;
// Two arrowheads side by side read as one: a loop keeps most of an
// arrowhead's length from the arrowheads of the other links.
constexpr double kArrowClear = 0.75 * kArrowLength;

int loop_conflicts(const Diagram& d, size_t own, const std::vector<Stroke>& loop,
                   const std::vector<std::vector<Stroke>>& links, const std::vector<Box>& placed,
                   const Box* label) {
    Box box = loop.front().bounds;
    for (const Stroke& s : loop) {
        box.left = std::min(box.left, s.bounds.left);
        box.top = std::min(box.top, s.bounds.top);
        box.right = std::max(box.right, s.bounds.right);
        box.bottom = std::max(box.bottom, s.bounds.bottom);
    }
    box = box.grown(kLabelGap);
    int conflicts = 0;
    for (const std::vector<Stroke>& ink : links) {
        if (distance(loop.front(), ink.front(), kLabelGap) < kLabelGap) {
            conflicts += kHeavy;
            continue;
        }
        const std::vector<Stroke> heads(ink.begin() + 1, ink.end());
        for (const Stroke& s : loop) {
            if (distance(s, ink.front(), kLabelGap) < kLabelGap ||
                nearest(s, heads, kArrowClear) < kArrowClear) {
                ++conflicts;
                break;
            }
        }
    }
    for (size_t j = 0; j < d.nodes.size(); ++j) {
        if (j != own) conflicts += box.overlaps(node_box(d.nodes[j])) ? kHeavy : 0;
        if (!d.nodes[j].outlabel.empty())
            conflicts += box.overlaps(outlabel_box(d.nodes[j])) ? kHeavy : 0;
    }
    for (const Box& b : placed) conflicts += box.overlaps(b) ? kHeavy : 0;
    if (label != nullptr && !label_room(d, *label, links)) ++conflicts;
    return conflicts;
}

}  // namespace

int place_loops(const Diagram& d, std::vector<LinkPath>* paths) {
    std::vector<std::vector<Stroke>> links;
    for (size_t k = 0; k < d.links.size(); ++k)
        if (!is_loop(d.links[k])) links.push_back(link_ink(d.links[k], (*paths)[k]));
    std::vector<Box> placed;
    int unclear = 0;
    for (size_t k = 0; k < d.links.size(); ++k) {
        const Link& l = d.links[k];
        if (!is_loop(l)) continue;
        const size_t own = static_cast<size_t>(l.from);
        int fewest = -1;
        for (const auto& [narrow, u] : loop_choices()) {
            if (fewest == 0) break;
            const LinkPath p = loop_path(d.nodes[own], u, narrow);
            const Box label = loop_label_box(l, p);
            const int conflicts = loop_conflicts(d, own, link_ink(l, p), links, placed,
                                                 l.label.empty() ? nullptr : &label);
            if (fewest < 0 || conflicts < fewest) {
                fewest = conflicts;
                (*paths)[k] = p;
            }
        }
        // The room of its label is the labels' concern.
        unclear += loop_conflicts(d, own, link_ink(l, (*paths)[k]), links, placed, nullptr) > 0;
        placed.push_back(bounds_of(course_points((*paths)[k])));
    }
    return unclear;
}

}  // namespace pelox::host::output::diagram
