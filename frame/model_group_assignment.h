// Model-to-group assignment when MEANPATTERN= or COVPATTERN= is given.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// n is the number of models made from MODEL statements (0 when none).  Gives
// the only model the only group, decides the mean structure of LANG_DEFAULT
// models, and appends one LANG_DEFAULT model for every group that no model
// claims, numbering the new models.  Returns 0.
int assign_groups_to_models(PROCSTATE* ps, int n);

}  // namespace pelox::frame
