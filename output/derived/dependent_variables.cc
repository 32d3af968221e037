// Dependent-variable lists by model language.
#include "output/derived/dependent_variables.h"

#include "languages/factor_language.h"
#include "languages/lineqs_language.h"
#include "languages/lismod_language.h"
#include "languages/path_language.h"
#include "languages/ram_language.h"
#include "model_forms.h"
#include "pelox_codes.h"

using pelox::languages::factor_spec;
using pelox::languages::LISMOD_BETA;
using pelox::languages::LISMOD_FORM_Y_ETA;
using pelox::languages::LISMOD_FORM_Y_ETA_BETA;

namespace pelox::output {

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

// The endogenous variables, observed then latent, of a PATH, RAM or LINEQS
// record.
std::vector<DependentVariable> endogenous_dependents(const MODELREC& model, const NAMEREF* endo,
                                                     int32_t n) {
    std::vector<DependentVariable> out;
    if (endo == nullptr) return out;
    for (int32_t i = 0; i < n; ++i) {
        const NAMEREF& v = endo[i];
        out.push_back(
            DependentVariable{v.name, v.name != nullptr ? v.length : 0, form_position(model, i)});
    }
    return out;
}

std::vector<DependentVariable> path_dependents(const MODELREC& model) {
    const auto* spec = static_cast<const PATHSPEC*>(model.language_record);
    if (spec == nullptr) return {};
    return endogenous_dependents(model, spec->endo_vars, spec->nobs_endo + spec->nlat_endo);
}

std::vector<DependentVariable> ram_dependents(const MODELREC& model) {
    const auto* spec = static_cast<const RAMSPEC*>(model.language_record);
    if (spec == nullptr) return {};
    return endogenous_dependents(model, spec->endo, spec->nendo_obs + spec->nendo_lat);
}

std::vector<DependentVariable> lineqs_dependents(const MODELREC& model) {
    const auto* spec = static_cast<const LINEQSSPEC*>(model.language_record);
    if (spec == nullptr) return {};
    return endogenous_dependents(model, spec->endo_vars, spec->nobs_endo + spec->nlat_endo);
}

// The manifest variables of a FACTOR model, all dependent on the factors.
std::vector<DependentVariable> factor_dependents(const MODELREC& model) {
    const FACTORSPEC* spec = factor_spec(&model);
    if (spec == nullptr) return {};
    return endogenous_dependents(model, spec->variables, spec->nvars);
}

// LISMOD: the y variables, the x variables unless the xi are the x, and
// the eta variables unless they are the y or independent (the form of y on
// etas without _BETA_); with _BETA_ and no xi an eta is listed only when a
// _BETA_ entry leads into it.  Form positions follow the same order.
std::vector<DependentVariable> lismod_dependents(const MODELREC& model) {
    const auto* s = static_cast<const LISMODSPEC*>(model.language_record);
    std::vector<DependentVariable> out;
    if (s == nullptr) return out;
    int32_t at = 0;
    auto add = [&](const NAMEREF& v) {
        out.push_back(
            DependentVariable{v.name, v.name != nullptr ? v.length : 0, form_position(model, at)});
    };
    for (int32_t i = 0; i < s->ny; ++i, ++at) add(s->y[i]);
    if (!s->xi_is_x) {
        for (int32_t i = 0; i < s->nx; ++i, ++at) add(s->x[i]);
    }
    if (s->eta_is_y || s->form == LISMOD_FORM_Y_ETA) return out;
    for (int32_t k = 0; k < s->neta; ++k, ++at) {
        if (s->form != LISMOD_FORM_Y_ETA_BETA || lismod_eta_in_beta(*s, k)) add(s->eta[k]);
    }
    return out;
}

}  // namespace

bool lismod_eta_in_beta(const LISMODSPEC& s, int32_t k) {
    const SPARSEBLOCK& beta = s.blocks[LISMOD_BETA];
    for (int32_t i = 0; i < beta.parm_count; ++i)
        if (beta.parm_entries[i].row == k) return true;
    for (int32_t i = 0; i < beta.fixed_count; ++i)
        if (beta.fixed_entries[i].row == k) return true;
    return false;
}

std::vector<DependentVariable> list_dependent_variables(const MODELREC& model) {
    switch (effective_language(&model)) {
        case LANG_PATH:
            return path_dependents(model);
        case LANG_RAM:
            return ram_dependents(model);
        case LANG_LINEQS:
            return lineqs_dependents(model);
        case LANG_FACTOR:
            return factor_dependents(model);
        case LANG_LISMOD:
            return lismod_dependents(model);
        default:
            return {};
    }
}

}  // namespace pelox::output
