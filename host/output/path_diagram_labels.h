// Where a path diagram's texts stand: each node's outlabel on a side of its
// node that no link uses, each link's label beside its own course, nearer
// to it than to any other link or label.
#pragma once

#include <vector>

#include "host/output/path_diagram_courses.h"

namespace pelox::host::output::diagram {

// Gives every node with an outlabel its place (Node::outlabel_at): below
// the node, else above it, to its right or its left, or below or above
// one of its ends; the first place where the outlabel keeps kLabelGap from
// every link between two nodes (its course and arrowheads), from the other
// nodes and from the outlabels placed before it; where none does, the one
// with the fewest such conflicts.  An arrow that arrives through the mean
// and variance under a node hides their digits.  Returns the number of
// outlabels that are not clear.
int place_outlabels(Diagram* d, const std::vector<LinkPath>& paths);

// The box a loop's label takes in its first place, beyond the loop's apex.
Box loop_label_box(const Link& l, const LinkPath& p);

// Gives every labelled link the place of its label (Link::label_at): clear
// of the nodes, their outlabels and loops and of the labels placed before
// it, and, where such a place exists near the link, kLabelGap clear of
// every course and arrowhead and nearer its own course than any other link,
// outlabel or label, so that no label reads as another link's.  The loops'
// labels go first (they have the fewest good places), then the paths',
// then the covariances'.  Where it can, a label stands a few pixels
// nearer its own course than that, so that a font a little taller than the
// measure keeps it its own.  Returns the number of labels that stand nearer
// another link or label than their own, or on a line.
int place_link_labels(Diagram* d, const std::vector<LinkPath>& paths);

}  // namespace pelox::host::output::diagram
