// Which groups direct robust estimation weights by the saturated model.
#pragma once

#include "grouprec.h"
#include "model_forms.h"
#include "modelrec.h"

// Whether a model has residuals to weight observations by: it is in the RAM
// form and has an observed dependent variable.
inline bool has_residuals_to_weight(const MODELREC& m) {
    const auto* f = static_cast<const RAMFORM*>(m.form_record);
    return m.internal_form == FORM_RAM && f != nullptr && f->n_endo_obs > 0;
}

// A group whose model has no residuals to weight its observations by is,
// under direct robust estimation, fitted to the robust moments of the
// saturated model instead.
inline bool weighted_by_saturated_model(const GROUPREC& g) {
    const MODELREC* m = g.model;
    if (m == nullptr || !g.has_model) return false;
    return !has_residuals_to_weight(*m);
}
