// Entry points of the parameter-table phase, which the run driver calls
// once the models are built.
#pragma once

#include "procstate.h"

namespace pelox::languages {

// The step's parameter table: names, bounds, linear constraints and the
// parameters of the programming statements.
void pelxstr(PROCSTATE* ps);
void resolve_constraint_names(PROCSTATE* ps);
// Stops the step with an error that names LINCON equalities no parameter
// values meet together.
void check_constraint_consistency(PROCSTATE* ps);
// The per-group moment index maps.
void build_moment_index_maps(PROCSTATE* ps);

}  // namespace pelox::languages
