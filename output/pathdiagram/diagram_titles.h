// The title and the short description of a path diagram.
#pragma once

#include <string>

#include "modelrec.h"
#include "output/pathdiagram/diagram_options.h"
#include "procstate.h"

namespace pelox::output {

// The groups a model is fitted to, as "Group 1 label, Group 2": empty when
// the step has a single group, whose diagrams need not tell groups apart.
std::string pd_group_names(const PROCSTATE& ps, const MODELREC& model);
// The long title: the statement's TITLE= when given, else "Model n. " and
// the model's label and its groups (pd_group_names), joined by ", ", with
// "---" (when the model has a number or a label), the kind ("Unstandardized
// Solution", ...) and " (Structural Model)" for a structural diagram; at
// most kPdTitleMax characters.
std::string pd_long_title(const PDOPTIONS& o, const MODELREC& model, const std::string& groups,
                          int kind, bool structural);
// The description: DIAGRAMLABEL=, else the first 40 characters of TITLE=,
// else "Model n " with the short kind ("Unstandardized", ...) and
// " (Structural)"; at most kPdLabelMax characters.
std::string pd_description(const PDOPTIONS& o, const MODELREC& model, int kind, bool structural);

}  // namespace pelox::output
