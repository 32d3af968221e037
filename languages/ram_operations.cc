// The RAM language's entry in the language table: its parameter lists in
// naming order, the sorting of its variable lists (the position array
// moves along), the group maps, the variance entries the admissibility
// checks read, and the graph of its variables and paths.
#include "core/statements/statement_scope.h"
#include "core/text/name_sort.h"
#include "languages/language_ops.h"
#include "languages/ram_language.h"

using pelox::core::sort_names;

namespace pelox::languages {

namespace {

RAMSPEC* spec_of(const MODELREC* m) { return static_cast<RAMSPEC*>(m->language_record); }

void automatic_name_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    RAMSPEC* s = spec_of(m);
    visit(s->parms, s->nentry, context);
}

void default_parameter_lists(MODELREC* m, ParmListVisitor visit, void* context) {
    RAMSPEC* s = spec_of(m);
    visit(s->def_parms, s->ndef, context);
}

void sort_variable_lists(MODELREC* m) {
    RAMSPEC* s = spec_of(m);
    const int ne = s->nendo_obs + s->nendo_lat;
    if (s->order == nullptr) return;
    if (s->endo != nullptr) {
        sort_names(s->endo, nullptr, s->order, s->nendo_obs);
        sort_names(s->endo + s->nendo_obs, nullptr, s->order + s->nendo_obs, s->nendo_lat);
    }
    if (s->exo != nullptr) {
        sort_names(s->exo, nullptr, s->order + ne, s->nexo_obs);
        sort_names(s->exo + s->nexo_obs, nullptr, s->order + ne + s->nexo_obs, s->nexo_lat);
    }
}

// Endogenous observed variables first, then the exogenous observed ones
// after all endogenous variables.
int map_group_variables(int32_t* map, const GROUPREC* g, const MODELREC* m) {
    const RAMSPEC* s = spec_of(m);
    return map_dependents_then_independents(map, g, s->endo, s->nendo_obs, s->exo, s->nexo_obs,
                                            s->nendo_obs + s->nendo_lat);
}

// A VAR= name that is not an analysis variable is a latent variable.
void implicit_latent_lists(const MODELREC* m, NameListVisitor visit, void* context) {
    const RAMSPEC* s = spec_of(m);
    visit(s->endo != nullptr ? s->endo + s->nendo_obs : nullptr, s->nendo_lat, context);
    visit(s->exo != nullptr ? s->exo + s->nexo_obs : nullptr, s->nexo_lat, context);
}

void examined_variables(const MODELREC* m, const NAMEREF** list, int32_t* count) {
    const RAMSPEC* s = spec_of(m);
    *list = s->endo;
    *count = s->nendo_obs + s->nendo_lat;
}

// The _P_ variance entries decide before a default error variance.
void variance_blocks(const MODELREC* m, VarianceBlockVisitor visit, void* context) {
    const RAMSPEC* s = spec_of(m);
    for (int i = 0; i < s->nentry; ++i) {
        if (ram_is_p(s->codes[i]) && s->rows[i] == s->cols[i])
            visit(&s->rownames[i], &s->parms[i], &s->values[i], 1, context);
    }
    for (int i = 0; i < s->ndef; ++i) {
        if (ram_is_p(s->def_codes[i]) && s->def_rows[i] == s->def_cols[i])
            visit(&s->def_rownames[i], &s->def_parms[i], &s->def_values[i], 1, context);
    }
}

// Every variable of RAM is latent unless it is an analysis variable; an
// _A_ entry is a path from its column variable to its row variable.  A
// fixed _A_ entry, or a fixed _P_ entry on the diagonal, sets the scale of
// its variables.
void model_graph(const MODELREC* m, const ModelGraphVisitor& visit) {
    const RAMSPEC* s = spec_of(m);
    for (int i = 0; i < s->nvar; ++i) visit.variable(s->names[i], true, "RAM     ", visit.context);
    auto in_range = [&](int position) { return position >= 1 && position <= s->nvar; };
    for (int i = 0; i < s->nentry; ++i) {
        if (!in_range(s->rows[i]) || !in_range(s->cols[i])) continue;
        const NAMEREF& row = s->names[s->rows[i] - 1];
        const NAMEREF& column = s->names[s->cols[i] - 1];
        const bool fixed = fixed_nonzero(s->parms[i], s->values[i]);
        if (ram_is_a(s->codes[i])) {
            visit.path(column, row, visit.context);
            if (!fixed) continue;
            visit_scale_set(visit, column);
            visit_scale_set(visit, row);
        } else if (ram_is_p(s->codes[i]) && s->rows[i] == s->cols[i] && fixed) {
            visit_scale_set(visit, row);
        }
    }
}

}  // namespace

const LanguageOps kRamOperations{LANG_RAM,
                                 "RAM",
                                 &process_ram_model,
                                 &merge_ram_with_reference,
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
