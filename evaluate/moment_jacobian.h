// The implied moments of every group a step fits and their first
// derivatives with respect to the optimizer's parameters, in sparse columns.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/objective.h"

namespace pelox::evaluate {

// Columns of a matrix with `rows` rows: column j holds the entries
// start[j] .. start[j+1]-1 of row and value.
struct SparseColumns {
    int64_t rows = 0;
    std::vector<int64_t> start{0};
    std::vector<int64_t> row;
    std::vector<double> value;
    int32_t columns() const { return static_cast<int32_t>(start.size()) - 1; }
};

// At the free values x (ctx.free_parameter_count of them): *moments
// receives the groups' implied moments stacked in the order of ctx.groups,
// each group's packed covariances followed, with a mean structure, by its
// means; *jacobian their derivatives with respect to the free parameters,
// one column each, through the dependents' Jacobian where programming
// statements define parameters.  One evaluation of the models with first
// derivatives, in the derivative buffer the objective's gradient uses; the
// columns cost O(length of the parameters' derivative rows).  OBJ_OK, or
// OBJ_NOT_EVALUABLE / OBJ_BAD_SETUP as evaluate_objective.  Leaves the
// context's requests as they were.
int32_t implied_moment_jacobian(ObjectiveContext& ctx, const double* x,
                                std::vector<double>* moments, SparseColumns* jacobian);

}  // namespace pelox::evaluate
