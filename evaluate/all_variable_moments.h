// Implied moments of all variables of a model, observed and latent, for the
// admissibility checks and the latent-moment outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelrec.h"

namespace pelox::evaluate {

// Observed variables: observed endogenous then observed exogenous (d of
// them); latent: latent endogenous then latent exogenous (n - d).  Pattern
// forms have no latent variables.
struct AllVariableMoments {
    int32_t observed_count = 0;
    int32_t latent_count = 0;
    std::vector<double> observed_cov;  // packed, order d
    std::vector<double> cross_cov;     // (n - d) rows of d: (latent k, observed j) at k*d + j
    std::vector<double> latent_cov;    // packed, order n - d
    std::vector<double> means;         // n: observed then latent; empty without a mean structure
    std::vector<std::string> observed_names;
    std::vector<std::string> latent_names;
};

// Evaluates the model at parameter_values.  EVAL_OK, EVAL_NOT_EVALUABLE
// (singular I - B), or EVAL_NOT_EVALUABLE for a form it cannot evaluate.
int32_t compute_all_variable_moments(const MODELREC& model, const double* parameter_values,
                                     AllVariableMoments& out);

}  // namespace pelox::evaluate
