// What the LISMOD language offers the model builder, the group set-up and
// the admissibility checks: the parameter lists to name, the positions of
// a group's variables in the model's form, the variance entries of the
// y, x and eta variables, and the graph of its variables and paths.
#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "languages/language_ops.h"
#include "languages/lismod_language.h"

namespace pelox::languages {

namespace {

LISMODSPEC* spec_of(const MODELREC* m) { return static_cast<LISMODSPEC*>(m->language_record); }

// The group's analysis variables among the y names, then the x names (after
// the y and, when the xi are the x, the eta variables in the form).
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const LISMODSPEC* s = spec_of(m);
    return map_dependents_then_independents(map, g, s->y, s->ny, s->x, s->nx,
                                            s->ny + (s->xi_is_x && !s->eta_is_y ? s->neta : 0));
}

void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    LISMODSPEC* s = spec_of(m);
    visit(s->parms, lismod_parameter_count(*s), context);
}

void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    LISMODSPEC* s = spec_of(m);
    visit(s->default_parms, s->default_count, context);
}

void examined_variables(const MODELREC* m, const NAMEREF** list, int32_t* count) {
    const LISMODSPEC* s = spec_of(m);
    *list = s->examined;
    *count = s->examined_count;
}

// The diagonal entries of THETAY, THETAX and PSI, each before its default
// entries; each entry is offered with the name of its variable.
void variance_blocks(const MODELREC* m, VarianceBlockVisitor visit, void* context) {
    const LISMODSPEC* s = spec_of(m);
    const NAMEREF* names_of[LISMOD_MATRIX_COUNT] = {};
    names_of[LISMOD_THETAY] = s->y;
    names_of[LISMOD_THETAX] = s->x;
    names_of[LISMOD_PSI] = s->eta;
    const PROCSTATE* ps = current_procstate();
    for (int k : {LISMOD_THETAY, LISMOD_PSI, LISMOD_THETAX}) {
        if (s->excluded[k] || names_of[k] == nullptr) continue;
        const SPARSEBLOCK& b = s->blocks[k];
        for (int i = 0; i < b.parm_count; ++i) {
            const PARMENTRY& e = b.parm_entries[i];
            if (e.row != e.column || e.parm < 0) continue;
            const NAMEREF parm{nullptr, 0, e.parm};
            const double value = e.parm < ps->parm_count ? ps->parm_values[e.parm] : 0.0;
            visit(&names_of[k][e.row], &parm, &value, 1, context);
        }
        for (int i = 0; i < s->default_counts[k]; ++i) {
            const PARMENTRY& e = s->default_entries[k][i];
            if (e.parm < 0) continue;
            const NAMEREF parm{nullptr, 0, e.parm};
            const double value = e.parm < ps->parm_count ? ps->parm_values[e.parm] : 0.0;
            visit(&names_of[k][e.row], &parm, &value, 1, context);
        }
        for (int i = 0; i < b.fixed_count; ++i) {
            const FIXEDENTRY& e = b.fixed_entries[i];
            if (e.row != e.column) continue;
            const NAMEREF parm{nullptr, 0, PARM_FIXED};
            visit(&names_of[k][e.row], &parm, &e.value, 1, context);
        }
    }
}

// The paths of LISMOD's matrices: each element of _LAMBDAY_, _LAMBDAX_,
// _GAMMA_ and _BETA_ leads from its column's variable to its row's.
struct LismodPaths {
    int32_t matrix;
    const NAMEREF* rows;
    int32_t nrows;
    const NAMEREF* columns;
    int32_t ncolumns;
};

// A fixed element other than 0 sets the scale of both its variables.
void visit_block_paths(const SPARSEBLOCK& b, const LismodPaths& p, const ModelGraphVisitor& visit) {
    auto in_range = [&](int32_t row, int32_t column) {
        return row >= 0 && row < p.nrows && column >= 0 && column < p.ncolumns;
    };
    for (int i = 0; i < b.parm_count; ++i) {
        const PARMENTRY& e = b.parm_entries[i];
        if (in_range(e.row, e.column))
            visit.path(p.columns[e.column], p.rows[e.row], visit.context);
    }
    for (int i = 0; i < b.fixed_count; ++i) {
        const FIXEDENTRY& e = b.fixed_entries[i];
        if (!in_range(e.row, e.column)) continue;
        visit.path(p.columns[e.column], p.rows[e.row], visit.context);
        if (e.value == 0.0) continue;
        visit_scale_set(visit, p.columns[e.column]);
        visit_scale_set(visit, p.rows[e.row]);
    }
}

// A variance of _PHI_ or _PSI_ fixed at a value other than 0 sets the
// scale of its variable.
void visit_fixed_variances(const SPARSEBLOCK& b, const NAMEREF* names, int32_t n,
                           const ModelGraphVisitor& visit) {
    for (int i = 0; i < b.fixed_count; ++i) {
        const FIXEDENTRY& e = b.fixed_entries[i];
        if (e.row == e.column && e.row >= 0 && e.row < n && e.value != 0.0)
            visit_scale_set(visit, names[e.row]);
    }
}

// The eta and xi variables are latent (unless a list stands for y or x);
// the y and x variables are observed, as the build checks.
void model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const LISMODSPEC* s = spec_of(m);
    auto names = [&](const NAMEREF* list, int32_t n, bool may_be_latent) {
        for (int i = 0; list != nullptr && i < n; ++i)
            visit.variable(list[i], may_be_latent, "LISMOD  ", visit.context);
    };
    names(s->y, s->ny, false);
    names(s->x, s->nx, false);
    const bool eta_given = s->eta != nullptr && s->neta > 0 && !s->eta_is_y;
    const bool xi_given = s->xi != nullptr && s->nxi > 0 && !s->xi_is_x;
    if (eta_given) names(s->eta, s->neta, true);
    if (xi_given) names(s->xi, s->nxi, true);
    const NAMEREF* eta = eta_given ? s->eta : s->y;
    const int32_t neta = eta_given ? s->neta : s->ny;
    const NAMEREF* xi = xi_given ? s->xi : s->x;
    const int32_t nxi = xi_given ? s->nxi : s->nx;
    const LismodPaths paths[] = {{LISMOD_LAMBDAY, s->y, s->ny, eta, neta},
                                 {LISMOD_LAMBDAX, s->x, s->nx, xi, nxi},
                                 {LISMOD_GAMMA, eta, neta, xi, nxi},
                                 {LISMOD_BETA, eta, neta, eta, neta}};
    for (const LismodPaths& p : paths) visit_block_paths(s->blocks[p.matrix], p, visit);
    visit_fixed_variances(s->blocks[LISMOD_PSI], eta, neta, visit);
    visit_fixed_variances(s->blocks[LISMOD_PHI], xi, nxi, visit);
}

}  // namespace

const LanguageOps kLismodOperations{LANG_LISMOD,
                                    "LISMOD",
                                    &parse_lismod_statement,
                                    &copy_lismod_from_reference,
                                    &automatic_name_lists,
                                    &default_parameter_lists,
                                    nullptr,
                                    &map_group_variables,
                                    nullptr,
                                    nullptr,
                                    &examined_variables,
                                    &variance_blocks,
                                    &model_graph};

}  // namespace pelox::languages
