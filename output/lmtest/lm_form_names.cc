// The names the LM outputs give a language's own places: the error terms of
// a LINEQS model and the RAM numbers of a RAM model's variables.
#include "output/lmtest/lm_form_names.h"

#include "languages/lineqs_language.h"
#include "languages/ram_language.h"
#include "pelox_codes.h"

namespace pelox::output {

std::string lm_error_name(const MODELREC& model, int32_t l) {
    const auto* f = static_cast<const RAMFORM*>(model.form_record);
    const std::string own = f != nullptr ? ram_variable_name(*f, l) : std::string();
    const int32_t language = effective_language(&model);
    const auto* s = static_cast<const LINEQSSPEC*>(model.language_record);
    if (language != LANG_LINEQS || s == nullptr || s->exo_vars == nullptr) return own;
    // The errors follow the exogenous variables, the k-th error with the
    // k-th observed dependent and the k-th disturbance with the k-th latent
    // one; without that pairing the error cannot be told.
    if (s->nerr != s->nobs_endo || s->ndist != s->nlat_endo) return own;
    if (l < 0 || l >= s->nerr + s->ndist) return own;
    const NAMEREF& e = s->exo_vars[s->nobs_exo + s->nlat_exo + l];
    return e.name != nullptr ? trimmed_name(&e) : own;
}

std::vector<int32_t> lm_ram_numbers(const MODELREC& model) {
    if (effective_language(&model) != LANG_RAM || model.language_record == nullptr) return {};
    const auto* s = static_cast<const RAMSPEC*>(model.language_record);
    if (s->order == nullptr || s->nvar <= 0) return {};
    return std::vector<int32_t>(s->order, s->order + s->nvar);
}

}  // namespace pelox::output
