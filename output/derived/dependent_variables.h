// The dependent variables of a model, in the order its derived-result
// tables list them, with their positions in the model's internal form.
#pragma once

#include <cstdint>
#include <vector>

#include "modelrec.h"

struct LISMODSPEC;

namespace pelox::output {

struct DependentVariable {
    const char* name;
    int32_t length;
    int32_t position;  // in the internal form (after its reordering)
};

// PATH and RAM: the endogenous variables, observed then latent; LISMOD: y, x
// (unless xi is x) and eta (unless eta is y or independent).  The languages whose
// records this build lacks list nothing.
std::vector<DependentVariable> list_dependent_variables(const MODELREC& model);

// Whether eta variable k is the affected variable of some _BETA_ entry,
// free or fixed (in the y-and-eta form with _BETA_ only those etas are
// dependent).
bool lismod_eta_in_beta(const LISMODSPEC& s, int32_t k);

}  // namespace pelox::output
