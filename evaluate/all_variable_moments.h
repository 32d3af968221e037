// Implied moments of all variables of a model, observed and latent, for the
// admissibility checks and the latent-moment outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/work_memory.h"
#include "modelrec.h"

namespace pelox::evaluate {

// Observed variables: observed endogenous then observed exogenous (d of
// them); latent: latent endogenous then latent exogenous (n - d).  Pattern
// forms have no latent variables.  The moments are in work memory, which
// the host may refuse.
struct AllVariableMoments {
    using Block = pelox::core::WorkVector<double>;
    int32_t observed_count = 0;
    int32_t latent_count = 0;
    Block observed_cov{pelox::core::work_memory()};  // packed, order d
    // (n - d) rows of d: (latent k, observed j) at k*d + j
    Block cross_cov{pelox::core::work_memory()};
    Block latent_cov{pelox::core::work_memory()};  // packed, order n - d
    // n: observed then latent; empty without a mean structure
    Block means{pelox::core::work_memory()};
    std::vector<std::string> observed_names;
    std::vector<std::string> latent_names;
};

// Evaluates the model at parameter_values.  EVAL_OK, EVAL_NOT_EVALUABLE
// (singular I - B, or a form it cannot evaluate), or EVAL_NO_MEMORY when
// the work memory of the moments is refused; out may then be partly
// filled, and the caller gives the model up.
int32_t compute_all_variable_moments(const MODELREC& model, const double* parameter_values,
                                     AllVariableMoments& out);

}  // namespace pelox::evaluate
