// The "PathDiagramData" data object of one diagram: its columns, the node
// rows and the link rows that the path-diagram graph draws from.
#pragma once

#include <cstdint>

#include "host/output.h"
#include "output/pathdiagram/diagram_labels.h"

namespace pelox::output {

// Widths of the text cells.
inline constexpr int kPdIdWidth = 32;
inline constexpr int kPdLabelWidth = 96;

// Whether variances are drawn as self-links rather than in node outlabels.
bool pd_variances_as_links(const PDOPTIONS& o, const MODELREC& model);
// Whether the constant node and the mean links are drawn.
bool pd_constant_drawn(const PDOPTIONS& o, const MODELREC& model, int kind);

// Opens the data object inside a data-object scope, writes every node and
// link row, renders it and ends the scope.  ref receives the reference the
// graph names.  Returns 0.
int write_diagram_data(PROCSTATE* ps, PdLabelContext* c, bool structural, OUTDATAREF* ref);

}  // namespace pelox::output
