// The LINEQS language's entry in the language table: its parameter lists in
// naming order, the sorting of its variable lists (each dependent's error
// or disturbance moves along with it), the group maps, the error and
// disturbance variances the admissibility checks examine, and the graph of
// its variables and terms.
#include "core/statements/statement_scope.h"
#include "core/text/name_lists.h"
#include "core/text/name_sort.h"
#include "languages/language_ops.h"
#include "languages/lineqs_language.h"

using pelox::core::names_equal;
using pelox::core::sort_names;

namespace pelox::languages {

namespace {

LINEQSSPEC* spec_of(const MODELREC* m) { return static_cast<LINEQSSPEC*>(m->language_record); }

void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    LINEQSSPEC* s = spec_of(m);
    for (int k = 0; k < s->neq; ++k) visit(s->equations[k].parm, s->equations[k].nterm, context);
    visit(s->variance.parms, s->nvar, context);
    visit(s->cov.parms, s->ncov, context);
    visit(s->mean.parms, s->nmean, context);
}

void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    LINEQSSPEC* s = spec_of(m);
    visit(s->def_var.parms, s->ndef_var, context);
    visit(s->def_cov.parms, s->ndef_cov, context);
    visit(s->def_mean.parms, s->ndef_mean, context);
    visit(s->def_intercept.parms, s->ndef_intercept, context);
}

// The k-th error belongs to the k-th observed dependent and the k-th
// disturbance to the k-th latent dependent: the pairs sort together.
void sort_variable_lists(MODELREC* m) {
    LINEQSSPEC* s = spec_of(m);
    NAMEREF* errors = s->exo_vars != nullptr ? s->exo_vars + s->nobs_exo + s->nlat_exo : nullptr;
    if (s->endo_vars != nullptr) {
        sort_names(s->endo_vars, s->nerr == s->nobs_endo ? errors : nullptr, nullptr, s->nobs_endo);
        sort_names(s->endo_vars + s->nobs_endo,
                   s->ndist == s->nlat_endo && errors != nullptr ? errors + s->nerr : nullptr,
                   nullptr, s->nlat_endo);
    }
    if (s->exo_vars != nullptr) {
        sort_names(s->exo_vars, nullptr, nullptr, s->nobs_exo);
        sort_names(s->exo_vars + s->nobs_exo, nullptr, nullptr, s->nlat_exo);
    }
}

// Observed dependents first, then the observed exogenous variables after
// all dependents.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const LINEQSSPEC* s = spec_of(m);
    return map_dependents_then_independents(map, g, s->endo_vars, s->nobs_endo, s->exo_vars,
                                            s->nobs_exo, s->nobs_endo + s->nlat_endo);
}

void examined_variables(const MODELREC* m, const NAMEREF** list, int32_t* count) {
    const LINEQSSPEC* s = spec_of(m);
    *list = s->exo_vars != nullptr ? s->exo_vars + s->nobs_exo + s->nlat_exo : nullptr;
    *count = s->nerr + s->ndist;
}

// A VARIANCE entry decides before a default variance.
void variance_blocks(const MODELREC* m, VarianceBlockVisitor visit, void* context) {
    const LINEQSSPEC* s = spec_of(m);
    visit(s->variance.variables, s->variance.parms, s->variance.values, s->nvar, context);
    visit(s->def_var.variables, s->def_var.parms, s->def_var.values, s->ndef_var, context);
}

// The factors of LINEQS are its latent variables, as the build classified
// them; a term leads to its equation's dependent.  Error terms and the
// intercept are no variables of the graph, nor are the names of VARIANCE,
// COV and MEAN entries: the build refuses any that is not a variable of the
// equations.  A fixed coefficient, or a variance VARIANCE fixes, sets the
// scale of its variables.
void model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const LINEQSSPEC* s = spec_of(m);
    auto is_variable = [](const NAMEREF& v) {
        return v.index == LINEQS_OBS_EXO || v.index == LINEQS_LAT_EXO ||
               v.index == LINEQS_OBS_ENDO || v.index == LINEQS_LAT_ENDO;
    };
    auto is_latent = [](const NAMEREF& v) {
        return v.index == LINEQS_LAT_EXO || v.index == LINEQS_LAT_ENDO;
    };
    for (int k = 0; k < s->neq; ++k) {
        const NAMEREF& d = s->dependents[k];
        if (!is_variable(d)) continue;
        visit.variable(d, is_latent(d), "LINEQS  ", visit.context);
        const LINEQSEQ& eq = s->equations[k];
        for (int t = 0; t < eq.nterm; ++t) {
            const NAMEREF& v = eq.var[t];
            if (!is_variable(v)) continue;
            visit.variable(v, is_latent(v), "LINEQS  ", visit.context);
            visit.path(v, d, visit.context);
            if (!fixed_nonzero(eq.parm[t], eq.value[t])) continue;
            visit_scale_set(visit, v);
            visit_scale_set(visit, d);
        }
    }
    for (int i = 0; i < s->nvar; ++i) {
        if (is_variable(s->variance.variables[i]) &&
            fixed_nonzero(s->variance.parms[i], s->variance.values[i]))
            visit_scale_set(visit, s->variance.variables[i]);
    }
}

}  // namespace

const NAMEREF* lineqs_error_term(const MODELREC* model, const char* name, int32_t length) {
    const LINEQSSPEC* s = model != nullptr ? spec_of(model) : nullptr;
    if (s == nullptr || name == nullptr || s->exo_vars == nullptr) return nullptr;
    // The states the build gave the terms are replaced by variable indices
    // once the model is set up; the error terms are those of the list of
    // errors and disturbances.
    const NAMEREF* errors = s->exo_vars + s->nobs_exo + s->nlat_exo;
    const int nerrors = s->nerr + s->ndist;
    auto is_error = [&](const NAMEREF& v) {
        for (int i = 0; i < nerrors; ++i)
            if (names_equal(v.name, v.length, errors[i].name, errors[i].length)) return true;
        return false;
    };
    for (int k = 0; k < s->neq; ++k) {
        const NAMEREF& dep = s->dependents[k];
        if (dep.index == LINEQS_UNCLASSIFIED || dep.name == nullptr ||
            !names_equal(dep.name, dep.length, name, length))
            continue;
        const LINEQSEQ& eq = s->equations[k];
        for (int t = 0; t < eq.nterm; ++t)
            if (eq.var[t].name != nullptr && is_error(eq.var[t])) return &eq.var[t];
        return nullptr;
    }
    return nullptr;
}

const LanguageOps kLineqsOperations{LANG_LINEQS,
                                    "LINEQS",
                                    &collect_lineqs_statements,
                                    &merge_lineqs_with_reference,
                                    &automatic_name_lists,
                                    &default_parameter_lists,
                                    &sort_variable_lists,
                                    &map_group_variables,
                                    nullptr,
                                    nullptr,
                                    &examined_variables,
                                    &variance_blocks,
                                    &model_graph};

}  // namespace pelox::languages
