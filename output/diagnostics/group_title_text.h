// The group title that the descriptive and residual outputs of a group carry
// as their template variable "TitleText".
#pragma once

#include <string>

#include "core/host/host_bindings.h"
#include "grouprec.h"

namespace pelox::output {

// "Group n." or ";Group n. label;" as a host text; an empty text for the
// default group without a label.
HOSTTEXT* group_title_text(const GROUPREC* group);

// "Group n. " for a numbered group, else empty: the title the graphs of a
// group carry before their own label.
std::string group_graph_title(const GROUPREC& group);

}  // namespace pelox::output
