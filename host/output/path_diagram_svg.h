// The SVG of a path diagram: the graph "Vetr.Pelox.Graphics.PathDiagram..."
// drawn from the "PathDiagramData" object it names, laid out with Graphviz.
#pragma once

#include <string>

#include "host/output/document.h"

namespace pelox::host::output {

// The diagram as SVG: nodes (shape, label, outlabel, size), links ("To"
// arrows, "Both" double arrows, self-links for variances), the title above
// and the fit table beside.  Layouts by the graph's _pdalg: "flow" and
// "groupedflow" with dot (grouped: latent and observed nodes of a layer in
// ranks of their own), "grip" with neato from a fixed start, "fix" as a
// regular grid.  Links of priority -1 are not drawn; links of priority 2
// and covariances are drawn but do not shape the layout.  A link that would
// run through a node it does not join bows around it, a variance's loop
// stands on a side of its node that no link or arrowhead uses, and an
// outlabel below its node or on another side that the links leave free.
// Every link label is placed beside its link where it overlaps no node,
// outlabel, variance loop or other label, and where it can, clear of every
// line and nearer its own link than any other link or label.  Each link's
// course and label carry the attribute data-link, each node's shape, name
// and outlabel data-node, with its index, for readers of the drawing.
// Identical input gives identical bytes.  When a layout engine cannot be loaded the graph is
// drawn as the named placeholder, after one note on standard error.
std::string render_path_diagram_svg(const Graph& graph, const Document& doc);

// Registers render_path_diagram_svg for the path-diagram templates.
void register_path_diagram_renderer();

}  // namespace pelox::host::output
