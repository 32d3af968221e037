// The LINEQS block of the model data set: the variables by role, the
// equations term by term (each with its added intercept first), then the
// variance, covariance and mean lists with their added forms.
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_writer.h"
#include "host/missing_values.h"
#include "languages/lineqs_language.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::languages::LINEQS_INTERCEPT;

namespace pelox::datasets {

namespace {

// Marks an equation without an added intercept in intercept_slot. Other values there index
// def_intercept.parms directly, so the marker has to be tested before the lookup.
constexpr int32_t kNoIntercept = -10000;

// Variable indices run endogenous, then exogenous, then error and disturbance terms, and the
// helpers below only compare against these bounds. With 4 endogenous and 3 exogenous variables, 0
// to 3 are endogenous, 4 to 6 exogenous, and 7 is the first error term.
int32_t endogenous_count(const LINEQSSPEC* s) { return s->nobs_endo + s->nlat_endo; }
int32_t non_error_count(const LINEQSSPEC* s) {
    return endogenous_count(s) + s->nobs_exo + s->nlat_exo;
}
bool is_error_term(const LINEQSSPEC* s, int32_t v) { return v >= non_error_count(s); }
bool exogenous(const LINEQSSPEC* s, int32_t v) {
    return v >= endogenous_count(s) && v < non_error_count(s);
}
// The evaluator numbers error and disturbance terms among themselves.
int32_t evaluator_number(const LINEQSSPEC* s, int32_t v) {
    // With 7 variables that are no error terms, index 9 becomes 2 while exogenous index 5 stays 5.
    // The second branch takes v to be an error or disturbance term.
    return exogenous(s, v) ? v : v - non_error_count(s);
}

void variables(MdlWriter& w, const LINEQSSPEC* s) {
    struct Part {
        const NAMEREF* list;
        int32_t count;
        const char* role;
    };
    const NAMEREF* exo = s->exo_vars;
    // exo_vars holds four stretches one after another: manifest, latent, errors, disturbances.
    // With counts 2, 1 and 3 for the first three, the errors start at exo + 2 + 1 = exo + 3 and
    // the disturbances at exo + 6. The rows alternate between the two lists, so all manifest
    // variables come before the latent ones.
    const Part parts[] = {
        {s->endo_vars, s->nobs_endo, kRoleDependentManifest},
        {exo, s->nobs_exo, kRoleIndependentManifest},
        {s->endo_vars + s->nobs_endo, s->nlat_endo, kRoleDependentLatent},
        {exo + s->nobs_exo, s->nlat_exo, kRoleIndependentLatent},
        {exo + s->nobs_exo + s->nlat_exo, s->nerr, kRoleError},
        {exo + s->nobs_exo + s->nlat_exo + s->nerr, s->ndist, kRoleDisturbance},
    };
    // The number in the row restarts at 1 for each role; it is not the variable's index.
    for (const Part& p : parts)
        for (int32_t k = 0; k < p.count; ++k) w.variable_row("EQSVAR", p.list[k], k + 1, p.role);
}

void intercept_row(MdlWriter& w, const LINEQSSPEC* s, int k) {
    // Both conditions mean that no equation has an added intercept, and intercept_slot must not be
    // read when it is null.
    if (s->ndef_intercept == 0 || s->intercept_slot == nullptr) return;
    const int32_t slot = s->intercept_slot[k];
    if (slot == kNoIntercept) return;
    static const NAMEREF kIntercept{"Intercept", 9, 0};
    const NAMEREF& parm = s->def_intercept.parms[slot];
    // An intercept that is no parameter has no value to write.
    w.element_row("ADDINTE", parm, missing_value(), &s->dependents[k], &kIntercept, MDLSTD_ZERO,
                  MdlStdItem{});
}

// A term's coefficient as the model uses it: a parameter written with a
// minus enters negated, a fixed coefficient is kept with its sign.
void term_row(MdlWriter& w, const LINEQSSPEC* s, int k, int t) {
    const LINEQSEQ& eq = s->equations[k];
    const NAMEREF& p = eq.parm[t];
    const NAMEREF& v = eq.var[t];
    // Terms whose parameter entry is not part of the model leave no row.
    if (!parm_entry_in_model(p)) return;
    const bool negated = eq.mark[t] == 1;
    double fixed = eq.value[t];
    // A unit coefficient without a value of its own is written as 1, or as -1 when the term
    // carries a minus; a value that is present is left alone.
    if (p.index == PARM_UNIT && is_missing(fixed)) fixed = negated ? -1.0 : 1.0;
    // In the standardized solution an intercept is 0 and the coefficient of an error term is 1, so
    // neither needs a computed value. The intercept marker is tested first because it is no
    // variable index and must not reach the range check.
    const int rule = v.index == LINEQS_INTERCEPT ? MDLSTD_ZERO
                     : is_error_term(s, v.index) ? MDLSTD_ONE
                                                 : MDLSTD_S;
    // The path item names the dependent variable first and the term's variable second. The index
    // goes in unconverted, unlike in the covariance rows.
    w.element_row("EQUATION", p, fixed, &s->dependents[k], &v, rule,
                  MdlStdItem{STD_PATH, s->dependents[k].index, v.index}, negated);
}

// Serves both the given and the added variances; only the word and the list differ. An exogenous
// variable has variance 1 once standardized, whereas an error variance has to be looked up under
// the evaluator's own error number.
void variances(MdlWriter& w, const LINEQSSPEC* s, const char* word, const VARSPEC& list,
               int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& v = list.variables[i];
        const bool error = is_error_term(s, v.index);
        const int32_t at = error ? v.index - non_error_count(s) : v.index;
        w.element_row(word, list.parms[i], list.values[i], &v, nullptr,
                      error ? MDLSTD_S : MDLSTD_ONE, MdlStdItem{STD_COVARIANCE, at, at});
    }
}

void covariances(MdlWriter& w, const LINEQSSPEC* s, const char* word, const PAIRSPEC& list,
                 int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& a = list.first[i];
        const NAMEREF& b = list.second[i];
        // A pair that names one exogenous variable twice is its variance, hence 1 in the
        // standardized solution. The same pair for an error term still takes the computed value.
        const bool unit = a.index == b.index && exogenous(s, a.index);
        w.element_row(
            word, list.parms[i], list.values[i], &a, &b, unit ? MDLSTD_ONE : MDLSTD_S,
            MdlStdItem{STD_COVARIANCE, evaluator_number(s, a.index), evaluator_number(s, b.index)});
    }
}

}  // namespace

void write_mdl_lineqs(MdlWriter& w) {
    // The cast is unchecked: the model's language record must be a LINEQSSPEC.
    const auto* s = static_cast<const LINEQSSPEC*>(w.model->language_record);
    w.type_row("LINEQS");
    variables(w, s);
    for (int k = 0; k < s->neq; ++k) {
        // A deleted equation loses its added intercept as well as its terms, so this test comes
        // before both.
        if (s->dependents[k].index == PARM_DELETED) continue;
        intercept_row(w, s, k);
        for (int t = 0; t < s->equations[k].nterm; ++t) term_row(w, s, k, t);
    }
    variances(w, s, "VARIANCE", s->variance, s->nvar);
    variances(w, s, "ADDVARIA", s->def_var, s->ndef_var);
    covariances(w, s, "COV", s->cov, s->ncov);
    covariances(w, s, "ADDCOV", s->def_cov, s->ndef_cov);
    w.mean_rows("MEAN", s->mean, s->nmean);
    w.mean_rows("ADDMEAN", s->def_mean, s->ndef_mean);
}

}  // namespace pelox::datasets
