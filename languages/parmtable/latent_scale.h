// Latent variables whose scale nothing sets.  A latent variable F has no
// unit of its own: replacing F by cF, every path out of F divided by c,
// every path into F, covariance and mean of F multiplied by c and its
// variance by c², leaves the implied moments of the observed variables
// unchanged (Bollen 1989, ch. 7).  When every entry that changes is a free
// parameter that nothing else ties (no constraint or programming statement
// reads it, and each of its other entries changes alike), the model is not
// identified: lavaan fixes the first loading of each factor by itself,
// pelox fixes nothing.  A parameter shared between models (loadings equal
// across groups) ties their latent variables: they are rescaled together.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model_forms.h"
#include "procstate.h"

namespace pelox::languages {

// One RAM form and which of its positions hold latent variables.
struct ScaledForm {
    const RAMFORM* form = nullptr;
    std::vector<uint8_t> latent;  // n_endo + n_exo flags by form position
};

// A latent variable whose scale is free: its form (index into the forms
// given), its position there, and the position of the first variable it
// points to (the lowest in language order; -1 when it points to none).
struct UnscaledLatent {
    size_t form = 0;
    int32_t position = -1;
    int32_t first_effect = -1;
};

// The latent variables of the forms whose rescaling the entries absorb,
// alone or together with the latent variables that share a parameter with
// them: each entry that the rescaling changes is a parameter that is not
// `pinned` (read by a constraint, the programming statements or a model of
// another form) and changes alike at every entry it has, or a fixed 0; and
// one of the variables' variances (an error variance when others predict
// the variable) is among them.  `pinned` has one flag per parameter index.
// In the order of the forms, and of the positions within a form.
std::vector<UnscaledLatent> unscaled_latent_variables(std::span<const ScaledForm> forms,
                                                      std::span<const uint8_t> pinned);

// Warns (message 8424) of each latent variable of the step's RAM forms
// whose scale is free, with the first variable it points to for the way to
// set it.  One that is a name of no data variable and measures no observed
// variable (every observed variable it reaches has an observed predictor
// too) is refused instead, as the misspelt variable it most likely is, and
// the step stops with a specification error.  Runs once the parameter
// table, the bounds and the constraints are resolved.
void warn_unscaled_latent_variables(PROCSTATE* ps);

}  // namespace pelox::languages
