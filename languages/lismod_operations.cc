// What the LISMOD language offers the model builder, the group set-up and
// the admissibility checks: the parameter lists to name, the positions of
// a group's variables in the model's form, and the variance entries of the
// y, x and eta variables.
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
                                    &variance_blocks};

}  // namespace pelox::languages
