// The FACTOR block of the model data set: the observed variables and the
// factors, the loadings, then the PVAR, COV and MEAN lists with their added
// forms.  The evaluator numbers the observed variables first and the
// factors after them.
#include <cstring>

#include "core/text/text_utils.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_writer.h"
#include "languages/factor_language.h"

using pelox::core::compare_names;
using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::languages::ROT_NONE;

namespace pelox::datasets {

namespace {

// The evaluator's number of a variable or factor (-1 when it is neither).
int32_t number_of(const FACTORSPEC* s, const NAMEREF& v) {
    for (int32_t i = 0; i < s->nvars; ++i)
        if (compare_names(s->variables[i].name, s->variables[i].length, v.name, v.length) == 0)
            return i;
    for (int32_t k = 0; k < s->nfactor; ++k)
        if (compare_names(s->factors[k].name, s->factors[k].length, v.name, v.length) == 0)
            return s->nvars + k;
    return -1;
}

bool is_factor(const FACTORSPEC* s, int32_t number) { return number >= s->nvars; }

MdlStdItem covariance_item(int32_t a, int32_t b) { return MdlStdItem{STD_COVARIANCE, a, b}; }

void loadings(MdlWriter& w, const FACTORSPEC* s) {
    // Rotated loadings have no delta-method standard errors of their own.
    const bool saved = w.std_se;
    w.std_se = s->rotation == ROT_NONE || s->rotation == 0;
    for (int32_t i = 0; i < s->nload; ++i) {
        const NAMEREF& v = s->load.first[i];
        const NAMEREF& f = s->load.second[i];
        w.element_row("LOADING", s->load.parms[i], s->load.values[i], &v, &f, MDLSTD_S,
                      MdlStdItem{STD_PATH, number_of(s, v), s->nvars + v.index});
    }
    w.std_se = saved;
}

void variances(MdlWriter& w, const FACTORSPEC* s, const char* word, const VARSPEC& list,
               int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& v = list.variables[i];
        const int32_t at = number_of(s, v);
        w.element_row(word, list.parms[i], list.values[i], &v, nullptr,
                      is_factor(s, at) ? MDLSTD_ONE : MDLSTD_S, covariance_item(at, at));
    }
}

void covariances(MdlWriter& w, const FACTORSPEC* s, const char* word, const PAIRSPEC& list,
                 int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& a = list.first[i];
        const NAMEREF& b = list.second[i];
        const int32_t ia = number_of(s, a), ib = number_of(s, b);
        const int rule = ia == ib && is_factor(s, ia) ? MDLSTD_ONE : MDLSTD_S;
        w.element_row(word, list.parms[i], list.values[i], &a, &b, rule, covariance_item(ia, ib));
    }
}

}  // namespace

void write_mdl_factor(MdlWriter& w) {
    const auto* s = static_cast<const FACTORSPEC*>(w.model->language_record);
    w.type_row(s->exploratory ? "EFACTOR" : "CFACTOR");
    for (int32_t k = 0; k < s->nvars; ++k)
        w.variable_row("FACTVAR", s->variables[k], k + 1, kRoleDependentManifest);
    for (int32_t k = 0; k < s->nfactor; ++k)
        w.variable_row("FACTVAR", s->factors[k], k + 1, kRoleIndependentLatent);
    loadings(w, s);
    variances(w, s, "PVAR", s->pvar, s->npvar);
    variances(w, s, "ADDPVAR", s->def_fvar, s->ndef_fvar);
    variances(w, s, "ADDPVAR", s->def_uvar, s->ndef_uvar);
    covariances(w, s, "COV", s->cov, s->ncov);
    covariances(w, s, "ADDCOV", s->def_fcov, s->ndef_fcov);
    w.mean_rows("MEAN", s->mean, s->nmean);
    w.mean_rows("ADDMEAN", s->def_mean, s->ndef_mean);
}

}  // namespace pelox::datasets
