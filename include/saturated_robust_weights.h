// Which groups direct robust estimation weights by the saturated model.
#pragma once

#include "grouprec.h"
#include "model_forms.h"
#include "modelrec.h"

// A group whose model is not in the RAM form, or has no observed dependent
// variable, has no residuals to weight its observations by: under direct
// robust estimation it is fitted to the robust moments of the saturated
// model instead.
inline bool weighted_by_saturated_model(const GROUPREC& g) {
    const MODELREC* m = g.model;
    if (m == nullptr || !g.has_model) return false;
    const auto* f = static_cast<const RAMFORM*>(m->form_record);
    return m->internal_form != FORM_RAM || f == nullptr || f->n_endo_obs == 0;
}
