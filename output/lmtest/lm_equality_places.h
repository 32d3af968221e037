// The parameters that occur at two or more places of the fitted models:
// each is an equality constraint that an LM test can release place by
// place.  For each such parameter the list keeps its places and, summed
// over all groups, every place's gradient, the place-by-place block and the
// places' cross terms with the free parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/objective.h"
#include "output/lmtest/lm_ram_statistics.h"
#include "procstate.h"

namespace pelox::output {

struct EqPlace {
    int32_t model = 0;         // index into the step's models
    int32_t model_number = 0;  // the MODEL statement's number
    LmPlace place;             // in the form's positions
};

struct EqParmNode {
    int32_t parameter = 0;
    std::vector<EqPlace> places;
    // A dependent parameter: the independent parameters it is computed from.
    std::vector<int32_t> terms;
    std::vector<double> gradient;  // per place
    std::vector<double> block;     // places x places
    std::vector<double> cross;     // places x n
};

struct EqParmList {
    std::vector<EqParmNode> nodes;
    int32_t dependent_count = 0;  // nodes of dependent parameters
    bool unsupported = false;     // a fitted model's form cannot be taken apart
};

// Walks the models that groups fit (RAM and pattern forms) in array order and lists every
// parameter found at two or more places, in parameter order; places in model
// order, and within a model in entry-list order.  An independent parameter
// at an active bound is left out.  The list is empty, and marked
// unsupported, when a fitted model's form cannot be taken apart here.
void build_eq_parm_list(PROCSTATE* ps, EqParmList& list);

// Adds the terms of the places that lie in this model over its groups.
// Returns a LmComputeStatus; on failure the blocks keep what they had.
int32_t accumulate_eq_places(PROCSTATE* ps, int32_t model, pelox::evaluate::ObjectiveContext& ctx,
                             int method, EqParmList& list);

// The independent parameters that dependent parameter k is computed from,
// in the order of the statements' first-derivative table.
std::vector<int32_t> dependent_parameter_terms(const PROCSTATE* ps, int32_t k);

}  // namespace pelox::output
