// The numbering of a LISMOD model's variables in the model's order.
#include "languages/lismod_numbering.h"

#include "model_forms.h"

// Indices come from offsets alone: dependents count from 0 and independents from the RAM form's
// n_endo, which is taken as 0 for any other form.
LismodNumbers lismod_variable_numbers(const MODELREC& m, const LISMODSPEC& s) {
    const auto* form =
        m.internal_form == FORM_RAM ? static_cast<const RAMFORM*>(m.form_record) : nullptr;
    const int32_t n_endo = form != nullptr ? form->n_endo : 0;
    const bool fx = s.xi_is_x != 0, fy = s.eta_is_y != 0;
    const bool eta_independent = s.form == LISMOD_FORM_Y_ETA;
    LismodNumbers n;
    for (int32_t i = 0; i < s.ny; ++i) n.y.push_back(i);
    for (int32_t i = 0; i < s.nx; ++i) n.x.push_back(fx ? n_endo + i : s.ny + i);
    // With ny = 3 and nx = 2 eta starts at 5, or at 3 when x shares the xi indices.
    const int32_t first_eta = s.ny + (fx ? 0 : s.nx);
    for (int32_t k = 0; k < s.neta; ++k)
        n.eta.push_back(eta_independent ? n_endo + k : fy ? k : first_eta + k);
    for (int32_t k = 0; k < s.nxi; ++k) n.xi.push_back(n_endo + k);
    return n;
}
