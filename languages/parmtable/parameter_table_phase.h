// Entry points of the parameter-table phase, which the run driver calls
// once the models are built.
#pragma once

// The step's parameter table: names, bounds, linear constraints and the
// parameters of the programming statements.
int pelxstr();
void resolve_constraint_names();
// The per-group moment index maps.
void build_moment_index_maps();
