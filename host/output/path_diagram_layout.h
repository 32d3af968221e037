// A path diagram as nodes and links, read from its "PathDiagramData" rows,
// and the layouts that place its nodes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/output/document.h"
#include "host/output/label_placement.h"

namespace pelox::host::output::diagram {

// The font sizes of the node labels and of the smaller texts (link labels,
// outlabels, the fit table).
constexpr double kFontSize = 12.0;
constexpr double kSmallFont = 10.0;
// The outlabel's baseline below the node's shape.
constexpr double kOutlabelDrop = 12.0;

struct Node {
    std::string id, shape, label, outlabel;
    double size = 2.0;
    double w = 0, h = 0, x = 0, y = 0;
    bool latent = false;
    Point outlabel_at;  // the outlabel's anchor (middle of its baseline), once placed
};

struct Link {
    int from = 0, to = 0;
    bool both = false;
    std::string label;
    int priority = 1;
    Point label_at;  // the label's anchor (middle of its baseline), once placed
};

struct Diagram {
    std::vector<Node> nodes;
    std::vector<Link> links;
};

// The nodes (first row of each NodeId) and the links between known nodes;
// links of priority -1 are left out.
Diagram read_diagram(const Table& t);

// The width a node takes with its outlabel.
double node_room_width(const Node& n);

// The faults of a laid-out diagram as drawn, weighed (0: none): links
// through nodes they do not join, loops, outlabels and labels that are not
// clear, links that cross.
using DrawingFaults = std::function<int(const Diagram&)>;
// The weight of a link through a node it does not join or a loop that is
// not clear: more than all the lesser faults of a drawing together.
constexpr int kHardFaultWeight = 1000;

// Places the nodes by the named algorithm: "fix" on a grid, "flow" and
// "groupedflow" ranked left to right, anything else ranked as well, or by
// springs (their overlaps removed by moving them apart) where every ranked
// drawing has a hard fault.  Links of priority 2 and variances
// do not shape the layout; covariances do not set ranks.  A ranked layout
// first puts a cause that shares the nodes its paths enter with several
// others (a general factor beside specific factors) on the far side of
// those nodes.  Where `faults` finds some, the ranked layouts are tried
// with wider gaps between the ranks and between the nodes of a rank (and
// then all in one direction), and the springs from other fixed starts and
// longer, and the layout with the fewest is kept (the first of equals).
// False when the layout engine could not be loaded (after one note on
// standard error).
bool lay_out(Diagram* d, const std::string& algorithm, const DrawingFaults& faults);

}  // namespace pelox::host::output::diagram
