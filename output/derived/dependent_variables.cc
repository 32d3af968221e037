// Dependent-variable lists by model language.
#include "output/derived/dependent_variables.h"

#include "languages/path_language.h"
#include "model_forms.h"
#include "pelox_codes.h"

namespace {

// A recursive RAM form keeps its dependent variables in causal order; the
// language's list order maps to form positions through endo_order.
int32_t form_position(const MODELREC& model, int32_t language_index) {
    if (model.internal_form != FORM_RAM || model.form_record == nullptr) return language_index;
    const auto* form = static_cast<const RAMFORM*>(model.form_record);
    if (form->recursive && form->endo_order != nullptr && language_index < form->n_endo)
        return form->endo_order[language_index];
    return language_index;
}

std::vector<DependentVariable> path_dependents(const MODELREC& model) {
    std::vector<DependentVariable> out;
    const auto* spec = static_cast<const PATHSPEC*>(model.language_record);
    if (spec == nullptr || spec->endo_vars == nullptr) return out;
    const int32_t n = spec->nobs_endo + spec->nlat_endo;
    for (int32_t i = 0; i < n; ++i) {
        const NAMEREF& v = spec->endo_vars[i];
        out.push_back(
            DependentVariable{v.name, v.name != nullptr ? v.length : 0, form_position(model, i)});
    }
    return out;
}

}  // namespace

std::vector<DependentVariable> list_dependent_variables(const MODELREC& model) {
    switch (effective_language(&model)) {
        case LANG_PATH:
            return path_dependents(model);
        default:
            // LINEQS (its dependent-variable list), RAM (its endogenous list),
            // FACTOR (its manifest variables) and LISMOD (y, x and eta lists)
            // join here once their language records are built.
            return {};
    }
}
