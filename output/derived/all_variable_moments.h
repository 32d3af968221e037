// The variables of a model in its RAM form, observed and latent, and the
// model-implied covariance matrix of all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/work_memory.h"
#include "model_forms.h"

namespace pelox::output {

struct ModelVariable {
    std::string name;
    int32_t position;  // in the RAM form
    bool observed;
};

// The model's variables in its language's order: dependent (observed, then
// latent), then independent (observed, then latent), for PATH and LISMOD
// models, and for LINEQS and RAM models by the names of their form; for
// FACTOR the observed variables, then the factors.  Empty for the other
// languages (their forms have no latent variables).
std::vector<ModelVariable> model_variables(const MODELREC& m, const RAMFORM& f);

// Sigma of all variables of the form at the values pv, packed lower
// triangle in form positions; false when I - B is singular there.  With
// `means` given and a model with a mean structure, also the implied means
// of all variables in form positions (left empty without a mean structure).
// The buffers are work memory: std::bad_alloc when it runs out.
bool implied_covariances(const MODELREC& m, const RAMFORM& f, const double* pv,
                         pelox::core::WorkVector<double>& sigma,
                         pelox::core::WorkVector<double>* means = nullptr);

}  // namespace pelox::output
