// The FACTOR language's entry in the language table: its parameter lists
// in naming order, the group maps (the observed variables in model order),
// the unique variances the admissibility checks read, and the graph of its
// factors and loadings.
#include "core/statements/statement_scope.h"
#include "languages/factor_language.h"
#include "languages/language_ops.h"

namespace pelox::languages {

namespace {

void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    FACTORSPEC* s = factor_spec(m);
    visit(s->pvar.parms, s->npvar, context);
    visit(s->mean.parms, s->nmean, context);
    visit(s->load.parms, s->nload, context);
    visit(s->cov.parms, s->ncov, context);
}

void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    FACTORSPEC* s = factor_spec(m);
    visit(s->def_mean.parms, s->ndef_mean, context);
    visit(s->def_uvar.parms, s->ndef_uvar, context);
    visit(s->def_fvar.parms, s->ndef_fvar, context);
    visit(s->def_fcov.parms, s->ndef_fcov, context);
}

int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const FACTORSPEC* s = factor_spec(m);
    return map_listed_variables(map, g, s->variables, s->nvars);
}

// Generated names of an exploratory pattern are shown only on request.
bool parmname_on_request(const MODELREC* m) { return factor_spec(m)->exploratory != 0; }

// The unique variances of the observed variables; a model without them
// (COMPONENT) has nothing to examine.
void examined_variables(const MODELREC* m, const NAMEREF** list, int32_t* count) {
    const FACTORSPEC* s = factor_spec(m);
    const bool none = s->exploratory && s->no_unique_var;
    *list = none ? nullptr : s->variables;
    *count = none ? 0 : s->nvars;
}

// A PVAR entry decides before a default unique variance.
void variance_blocks(const MODELREC* m, VarianceBlockVisitor visit, void* context) {
    const FACTORSPEC* s = factor_spec(m);
    visit(s->pvar.variables, s->pvar.parms, s->pvar.values, s->npvar, context);
    visit(s->def_uvar.variables, s->def_uvar.parms, s->def_uvar.values, s->ndef_uvar, context);
}

// The factors of a confirmatory model are its latent variables, each
// loading a path from its factor to its observed variable (which the build
// checks); an exploratory model names no factor.  A fixed loading, or a
// factor variance PVAR fixes, sets the factor's scale.
void model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const FACTORSPEC* s = factor_spec(m);
    if (s->exploratory) return;
    for (int k = 0; k < s->nfactor; ++k)
        visit.variable(s->factors[k], true, "FACTOR  ", visit.context);
    for (int i = 0; i < s->nload; ++i) {
        if (s->load.parms[i].index == PARM_DELETED) continue;
        visit.variable(s->load.first[i], false, "FACTOR  ", visit.context);
        visit.variable(s->load.second[i], true, "FACTOR  ", visit.context);
        visit.path(s->load.second[i], s->load.first[i], visit.context);
        if (fixed_nonzero(s->load.parms[i], s->load.values[i]))
            visit_scale_set(visit, s->load.second[i]);
    }
    for (int i = 0; i < s->npvar; ++i) {
        if (fixed_nonzero(s->pvar.parms[i], s->pvar.values[i]))
            visit_scale_set(visit, s->pvar.variables[i]);
    }
}

}  // namespace

const LanguageOps kFactorOperations{LANG_FACTOR,
                                    "FACTOR",
                                    &process_factor_model,
                                    &merge_factor_with_reference,
                                    &automatic_name_lists,
                                    &default_parameter_lists,
                                    nullptr,
                                    &map_group_variables,
                                    &parmname_on_request,
                                    nullptr,
                                    &examined_variables,
                                    &variance_blocks,
                                    &model_graph};

}  // namespace pelox::languages
