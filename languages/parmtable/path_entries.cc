// The PATH language in the parameter-table phase: its entries collected
// straight into the seven blocks of its RAM form, and the second pass that
// renumbers the record and finishes the form.
#include <algorithm>

#include "core/memory/memory_pools.h"
#include "core/text/name_index.h"
#include "grammar/value_blocks.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"
#include "languages/path_language.h"
#include "model_forms.h"

using pelox::core::kPoolParmWorkB;
using pelox::core::name_index_find;
using pelox::core::name_index_of_list;
using pelox::core::NAMEINDEX;

namespace pelox::languages {

namespace g = pelox::grammar;
using namespace parmtable;

namespace {

PATHSPEC* spec_of(const MODELREC* m) { return static_cast<PATHSPEC*>(m->language_record); }

bool is_dependent(int32_t state) { return state == VAR_OBS_ENDO || state == VAR_LAT_ENDO; }

// A variable of an entry in the model's numbering.
struct Variable {
    bool dependent;
    int32_t index;  // within its own set
};

class PathCollector {
  public:
    // The two variable sets are indexed by name: a model over n variables
    // has of the order of n*n entries, each looked up here.  The indexes
    // live in the collection's pool, released after the model.
    PathCollector(PARMLIST* list, PATHSPEC* s)
        : list_(list), s_(s), nE_(s->nobs_endo + s->nlat_endo), nX_(s->nobs_exo + s->nlat_exo) {
        name_index_of_list(&endo_, kPoolParmWorkB, s->endo_vars, nE_);
        name_index_of_list(&exo_, kPoolParmWorkB, s->exo_vars, nX_);
    }

    // Looks the variable up in its set; its state becomes the joint index.
    Variable locate(NAMEREF* v) const {
        const bool dependent = is_dependent(v->index);
        const int32_t at = v->name != nullptr
                               ? name_index_find(dependent ? &endo_ : &exo_, v->name, v->length)
                               : -1;
        if (at < 0) internal_error("pelxstr");
        v->index = dependent ? at : nE_ + at;
        return Variable{dependent, at};
    }

    void path(NAMEREF* parm, double value, NAMEREF* depends, NAMEREF* source) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        const Variable d = locate(depends);
        const Variable s = locate(source);
        add_collected_entry(list_, parm, value, s.dependent ? RAM_B : RAM_GAMMA, 0, d.index,
                            s.index);
    }
    void mean(NAMEREF* parm, double value, NAMEREF* variable) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        const Variable v = locate(variable);
        add_collected_entry(list_, parm, value, v.dependent ? RAM_WD : RAM_WI, 0, v.index, 0);
    }
    void variance(NAMEREF* parm, double value, NAMEREF* variable) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        const Variable v = locate(variable);
        add_collected_entry(list_, parm, value, v.dependent ? RAM_PDD : RAM_PII, 0, v.index,
                            v.index);
    }
    // Covariances are kept with row >= column, and the independent variable
    // as the row of a mixed pair.
    void covariance(NAMEREF* parm, double value, NAMEREF* first, NAMEREF* second) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        const Variable a = locate(first);
        const Variable b = locate(second);
        if (a.dependent != b.dependent) {
            const Variable& indep = a.dependent ? b : a;
            const Variable& dep = a.dependent ? a : b;
            add_collected_entry(list_, parm, value, RAM_PID, 0, indep.index, dep.index);
            return;
        }
        const int32_t kind = a.dependent ? RAM_PDD : RAM_PII;
        add_collected_entry(list_, parm, value, kind, 0, std::max(a.index, b.index),
                            std::min(a.index, b.index));
    }

    // One list of per-variable variances or means.  In a long list the
    // look-ups of the parameter names wait on memory; asking for each
    // name's slot some entries ahead lets those waits overlap.
    void variable_list(const VARSPEC& block, int32_t count, bool means) {
        for (int32_t i = 0; i < count; ++i) {
            if (i + kLookAhead < count) prefetch_parameter_name(list_, block.parms[i + kLookAhead]);
            if (means)
                mean(&block.parms[i], block.values[i], &block.variables[i]);
            else
                variance(&block.parms[i], block.values[i], &block.variables[i]);
        }
    }
    void pair_list(const PAIRSPEC& block, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (i + kLookAhead < count) prefetch_parameter_name(list_, block.parms[i + kLookAhead]);
            covariance(&block.parms[i], block.values[i], &block.first[i], &block.second[i]);
        }
    }

  private:
    static constexpr int32_t kLookAhead = 16;
    PARMLIST* list_;
    PATHSPEC* s_;
    int32_t nE_;
    int32_t nX_;
    NAMEINDEX endo_;
    NAMEINDEX exo_;
};

void collect_path_entries(PARMLIST* list, MODELREC* model) {
    PATHSPEC* s = spec_of(model);
    PathCollector c(list, s);
    const bool means = model->mean_structure != 0;
    // Each entry registers at most one new name.
    expect_parameter_names(list, static_cast<int64_t>(s->npath) + s->npvar + s->ndef_var_exo +
                                     s->ndef_var_endo + s->npcov + s->ndef_cov +
                                     (means ? s->nmean + s->ndef_mean : 0));
    for (int32_t i = 0; i < s->npath; ++i) {
        NAMEREF* parm = &s->path_parm[i];
        const double value = s->path_value[i];
        switch (s->path_code[i]) {
            case g::PATH_RIGHT:
                c.path(parm, value, &s->path_right[i], &s->path_left[i]);
                break;
            case g::PATH_LEFT:
                c.path(parm, value, &s->path_left[i], &s->path_right[i]);
                break;
            // Means and intercepts exist only in a mean structure.
            case g::PATH_MEAN:
                if (means) c.mean(parm, value, &s->path_right[i]);
                break;
            case g::PATH_VAR:
                c.variance(parm, value, &s->path_right[i]);
                break;
            case g::PATH_COV:
                c.covariance(parm, value, &s->path_left[i], &s->path_right[i]);
                break;
            default:
                break;
        }
    }
    if (means) {
        c.variable_list(s->mean, s->nmean, true);
        c.variable_list(s->def_mean, s->ndef_mean, true);
    }
    c.variable_list(s->pvar, s->npvar, false);
    c.variable_list(s->def_var_exo, s->ndef_var_exo, false);
    c.variable_list(s->def_var_endo, s->ndef_var_endo, false);
    c.pair_list(s->pcov, s->npcov);
    c.pair_list(s->def_cov, s->ndef_cov);

    attach_collected_ram_form(
        list, model,
        {s->nobs_endo, s->nobs_endo + s->nlat_endo, s->nobs_exo, s->nobs_exo + s->nlat_exo});
}

void finish_path_ram_form(MODELREC* model, const int32_t* index_map) {
    PATHSPEC* s = spec_of(model);
    RAMFORM* form = renumber_collected_ram_form(model, index_map);
    renumber_parm_states(s->path_parm, s->npath, index_map);
    renumber_parm_states(s->pvar.parms, s->npvar, index_map);
    renumber_parm_states(s->def_var_exo.parms, s->ndef_var_exo, index_map);
    renumber_parm_states(s->def_var_endo.parms, s->ndef_var_endo, index_map);
    renumber_parm_states(s->pcov.parms, s->npcov, index_map);
    renumber_parm_states(s->def_cov.parms, s->ndef_cov, index_map);
    renumber_parm_states(s->mean.parms, s->nmean, index_map);
    renumber_parm_states(s->def_mean.parms, s->ndef_mean, index_map);
    // The form's blocks are its own arrays already.
    finish_ram_form(model, form, 0, s->endo_vars, s->exo_vars, 0);
}

}  // namespace

extern const FormOperations kPathFormOperations{LANG_PATH, &collect_path_entries,
                                                &finish_path_ram_form, nullptr};

}  // namespace pelox::languages
