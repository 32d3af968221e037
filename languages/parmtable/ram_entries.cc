// The RAM language in the parameter-table phase: its entries (own and
// default) collected into the seven blocks of its RAM form by the
// endogenous or exogenous kind of their variables, and the second pass that
// renumbers the record and finishes the form.
#include <algorithm>
#include <vector>

#include "core/memory/memory_pools.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"
#include "languages/ram_language.h"
#include "model_forms.h"

using pelox::core::kPoolModels;
using pelox::core::pool_array;

namespace pelox::languages {

using namespace parmtable;

namespace {

RAMSPEC* spec_of(const MODELREC* m) { return static_cast<RAMSPEC*>(m->language_record); }

// A variable of an entry in the form's numbering.
struct Variable {
    bool dependent;
    int32_t index;  // within its own set
};

class RamCollector {
  public:
    // The form numbers the endogenous list, then the exogenous one, each in
    // its (sorted) order; a position finds its variable through this map.
    RamCollector(PARMLIST* list, const RAMSPEC* s)
        : list_(list),
          ne_(s->nendo_obs + s->nendo_lat),
          by_position_(static_cast<size_t>(s->nvar), Variable{false, -1}) {
        const int ne = ne_;
        const int nx = s->nexo_obs + s->nexo_lat;
        for (int k = 0; k < ne; ++k) place(s->endo[k].index, Variable{true, k});
        for (int k = 0; k < nx; ++k) place(s->exo[k].index, Variable{false, k});
    }

    // The entry's row and column names take their variables' numbers in
    // the form (dependent variables first).
    void entry(int32_t code, int32_t row, int32_t col, NAMEREF* parm, double value,
               NAMEREF* row_name, NAMEREF* col_name) {
        if (code == RAM_CODE_DROPPED || parm_state_class(parm->index) == PCLASS_SKIP) return;
        if (ram_is_w(code)) {
            // Means and intercepts exist only in a mean structure.
            if (row_name->index == kNotSet) return;
            const Variable v = at(row);
            row_name->index = joint(v);
            add_collected_entry(list_, parm, value, v.dependent ? RAM_WD : RAM_WI, 0, v.index, 0);
            return;
        }
        const Variable r = at(row);
        const Variable c = at(col);
        row_name->index = joint(r);
        col_name->index = joint(c);
        if (ram_is_a(code)) {
            if (!r.dependent) internal_error("pelxstr");
            add_collected_entry(list_, parm, value, c.dependent ? RAM_B : RAM_GAMMA, 0, r.index,
                                c.index);
            return;
        }
        // Covariances are kept with row >= column, and the independent
        // variable as the row of a mixed pair.
        if (r.dependent != c.dependent) {
            const Variable& indep = r.dependent ? c : r;
            const Variable& dep = r.dependent ? r : c;
            add_collected_entry(list_, parm, value, RAM_PID, 0, indep.index, dep.index);
            return;
        }
        add_collected_entry(list_, parm, value, r.dependent ? RAM_PDD : RAM_PII, 0,
                            std::max(r.index, c.index), std::min(r.index, c.index));
    }

  private:
    int32_t joint(Variable v) const { return v.dependent ? v.index : ne_ + v.index; }
    void place(int32_t position, Variable v) {
        if (position < 1 || position > static_cast<int32_t>(by_position_.size()))
            internal_error("pelxstr");
        by_position_[static_cast<size_t>(position - 1)] = v;
    }
    Variable at(int32_t position) const {
        if (position < 1 || position > static_cast<int32_t>(by_position_.size()))
            internal_error("pelxstr");
        const Variable v = by_position_[static_cast<size_t>(position - 1)];
        if (v.index < 0) internal_error("pelxstr");
        return v;
    }

    PARMLIST* list_;
    int32_t ne_;
    std::vector<Variable> by_position_;
};

// The form's variable names: copies of the record's lists, whose states
// keep the variables' positions.
NAMEREF* copy_names(const NAMEREF* list, int n) {
    if (n <= 0) return nullptr;
    NAMEREF* copy = pool_array<NAMEREF>(kPoolModels, n, kSiteRamForm);
    std::copy(list, list + n, copy);
    return copy;
}

void collect_ram_entries(PARMLIST* list, MODELREC* model) {
    RAMSPEC* s = spec_of(model);
    RamCollector c(list, s);
    expect_parameter_names(list, static_cast<int64_t>(s->nentry) + s->ndef);
    for (int32_t i = 0; i < s->nentry; ++i)
        c.entry(s->codes[i], s->rows[i], s->cols[i], &s->parms[i], s->values[i], &s->rownames[i],
                &s->colnames[i]);
    for (int32_t i = 0; i < s->ndef; ++i) {
        c.entry(s->def_codes[i], s->def_rows[i], s->def_cols[i], &s->def_parms[i], s->def_values[i],
                &s->def_rownames[i], &s->def_colnames[i]);
    }

    attach_collected_ram_form(
        list, model,
        {s->nendo_obs, s->nendo_obs + s->nendo_lat, s->nexo_obs, s->nexo_obs + s->nexo_lat});
}

void finish_ram_ram_form(MODELREC* model, const int32_t* index_map) {
    RAMSPEC* s = spec_of(model);
    RAMFORM* form = renumber_collected_ram_form(model, index_map);
    renumber_parm_states(s->parms, s->nentry, index_map);
    renumber_parm_states(s->def_parms, s->ndef, index_map);
    finish_ram_form(model, form, 0, copy_names(s->endo, form->n_endo),
                    copy_names(s->exo, form->n_exo), 0);
}

}  // namespace

extern const FormOperations kRamFormOperations{LANG_RAM, &collect_ram_entries, &finish_ram_ram_form,
                                               nullptr};

}  // namespace pelox::languages
