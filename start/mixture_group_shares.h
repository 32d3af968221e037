// The groups through which a model's start values see the data: the
// groups it fits directly, and the groups of the mixtures it is a
// component of, each with the row of its variable lists that belongs to
// the model and the share of its observations that the model accounts for.
#pragma once

#include <cstdint>
#include <vector>

#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::start {

struct ModelGroupShare {
    const GROUPREC* group = nullptr;
    int32_t row = 0;      // the row of the group's variable lists (0: model_map)
    double factor = 1.0;  // multiplies the group's weight; missing when it has no value
};

// The model's groups in its order, then for each mixture of the model each
// row that belongs to the model: a row of the model's own number (row 0,
// factor 1) or a row any component may have given (the model's row k
// among the mixture's components, factor its mixing proportion: the
// parameter's value or the fixed value).  A row whose model is not among
// the components is left out.
std::vector<ModelGroupShare> model_group_shares(const PROCSTATE* ps, const MODELREC& model);

// Row `row` of the group's variable list for the model: for each of the
// group's variables its model variable.  Null when the group has no such row.
const int32_t* group_variable_row(const GROUPREC& g, int32_t row);

}  // namespace pelox::start
