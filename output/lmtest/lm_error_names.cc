// Error-term names of a LINEQS model for the LM sets.
#include "output/lmtest/lm_error_names.h"

#include "languages/lineqs_language.h"
#include "model_forms.h"
#include "output/lmtest/lm_form_names.h"
#include "pelox_codes.h"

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
