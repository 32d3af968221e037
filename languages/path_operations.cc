// The PATH language's entry in the language table: its parameter lists in
// naming order, the sorting of its variable lists, the group maps, and the
// latent names and variance entries the group and admissibility checks read,
// and the graph of its variables and paths.
#include "core/statements/statement_scope.h"
#include "core/text/name_sort.h"
#include "grammar/value_blocks.h"
#include "languages/language_ops.h"
#include "languages/path_language.h"

using pelox::core::sort_names;

namespace pelox::languages {

namespace g = pelox::grammar;

namespace {

PATHSPEC* spec_of(const MODELREC* m) { return static_cast<PATHSPEC*>(m->language_record); }

void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    PATHSPEC* s = spec_of(m);
    visit(s->path_parm, s->npath, context);
    visit(s->pvar.parms, s->npvar, context);
    visit(s->pcov.parms, s->npcov, context);
    visit(s->mean.parms, s->nmean, context);
}

void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    PATHSPEC* s = spec_of(m);
    visit(s->def_var_exo.parms, s->ndef_var_exo, context);
    visit(s->def_var_endo.parms, s->ndef_var_endo, context);
    visit(s->def_cov.parms, s->ndef_cov, context);
    visit(s->def_mean.parms, s->ndef_mean, context);
}

void sort_variable_lists(MODELREC* m) {
    PATHSPEC* s = spec_of(m);
    sort_names(s->endo_vars, nullptr, nullptr, s->nobs_endo);
    if (s->endo_vars != nullptr)
        sort_names(s->endo_vars + s->nobs_endo, nullptr, nullptr, s->nlat_endo);
    sort_names(s->exo_vars, nullptr, nullptr, s->nobs_exo);
    if (s->exo_vars != nullptr)
        sort_names(s->exo_vars + s->nobs_exo, nullptr, nullptr, s->nlat_exo);
}

// Endogenous observed variables first, then the exogenous observed ones
// after all endogenous variables.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const PATHSPEC* s = spec_of(m);
    return map_dependents_then_independents(map, g, s->endo_vars, s->nobs_endo, s->exo_vars,
                                            s->nobs_exo, s->nobs_endo + s->nlat_endo);
}

// Every name that is not an analysis variable is a latent variable of PATH.
void implicit_latent_lists(const MODELREC* m, NameListVisitor visit, void* context) {
    const PATHSPEC* s = spec_of(m);
    visit(s->endo_vars != nullptr ? s->endo_vars + s->nobs_endo : nullptr, s->nlat_endo, context);
    visit(s->exo_vars != nullptr ? s->exo_vars + s->nobs_exo : nullptr, s->nlat_exo, context);
}

void examined_variables(const MODELREC* m, const NAMEREF** list, int32_t* count) {
    const PATHSPEC* s = spec_of(m);
    *list = s->endo_vars;
    *count = s->nobs_endo + s->nlat_endo;
}

// A PVAR entry decides before a default error variance.
void variance_blocks(const MODELREC* m, VarianceBlockVisitor visit, void* context) {
    const PATHSPEC* s = spec_of(m);
    visit(s->pvar.variables, s->pvar.parms, s->pvar.values, s->npvar, context);
    visit(s->def_var_endo.variables, s->def_var_endo.parms, s->def_var_endo.values,
          s->ndef_var_endo, context);
}

// Every name of PATH is latent unless it is an analysis variable; a
// single-headed path leads from its source to its dependent.  PVAR, PCOV
// and MEAN entries name the variables the build classified (those with a
// parameter; means only in a covariance analysis).  A fixed path or PVAR
// entry sets the scale of its variables.
void model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const PATHSPEC* s = spec_of(m);
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == kNotSet) continue;
        const NAMEREF& left = s->path_left[i];
        const NAMEREF& right = s->path_right[i];
        if (c != g::PATH_MEAN && c != g::PATH_VAR)
            visit.variable(left, true, "PATH    ", visit.context);
        visit.variable(right, true, "PATH    ", visit.context);
        if (c == g::PATH_RIGHT) visit.path(left, right, visit.context);
        if (c == g::PATH_LEFT) visit.path(right, left, visit.context);
        if (!fixed_nonzero(s->path_parm[i], s->path_value[i])) continue;
        if (c == g::PATH_RIGHT || c == g::PATH_LEFT || c == g::PATH_VAR)
            visit_scale_set(visit, right);
        if (c == g::PATH_RIGHT || c == g::PATH_LEFT) visit_scale_set(visit, left);
    }
    auto entries = [&](const NAMEREF* variables, int32_t n, const char* statement) {
        for (int i = 0; i < n; ++i) {
            if (variables[i].index != VAR_UNCLASSIFIED)
                visit.variable(variables[i], true, statement, visit.context);
        }
    };
    entries(s->pvar.variables, s->npvar, "PVAR    ");
    for (int i = 0; i < s->npvar; ++i) {
        if (s->pvar.variables[i].index != VAR_UNCLASSIFIED &&
            fixed_nonzero(s->pvar.parms[i], s->pvar.values[i]))
            visit_scale_set(visit, s->pvar.variables[i]);
    }
    entries(s->pcov.first, s->npcov, "PCOV    ");
    entries(s->pcov.second, s->npcov, "PCOV    ");
    entries(s->mean.variables, s->nmean, "MEAN    ");
}

}  // namespace

const LanguageOps kPathOperations{LANG_PATH,
                                  "PATH",
                                  &collect_path_statements,
                                  &merge_path_with_reference,
                                  &automatic_name_lists,
                                  &default_parameter_lists,
                                  &sort_variable_lists,
                                  &map_group_variables,
                                  nullptr,
                                  &implicit_latent_lists,
                                  &examined_variables,
                                  &variance_blocks,
                                  &model_graph};

}  // namespace pelox::languages
