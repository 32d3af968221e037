// Where a path diagram's variance loops stand: on a side of their node
// that no link uses.
#pragma once

#include <vector>

#include "host/output/path_diagram_courses.h"

namespace pelox::host::output::diagram {

// Gives every variance its loop (paths[k] for each loop link k; the other
// courses are set): of the loops tried, the first that keeps kLabelGap
// from every link and most of an arrowhead's length from its arrowheads,
// clear of the other nodes, of their outlabels (placed) and of the loops
// placed before it; where none is clear, the one whose conflicts weigh
// least (a line met, a node, outlabel or loop overlapped weigh more than
// an arrowhead met).  A loop above a node that a path leaves upwards, on
// the end of a covariance or beside an arrowhead that arrives at the node
// would make the path or the arrow read as part of the loop.  Returns the
// number of loops that are not clear.
int place_loops(const Diagram& d, std::vector<LinkPath>* paths);

}  // namespace pelox::host::output::diagram
