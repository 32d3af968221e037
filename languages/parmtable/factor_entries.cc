// The FACTOR language in the parameter-table phase: its entries collected
// into the five blocks of its record (loadings, unique variances, factor
// variances and covariances, intercepts, factor means), and the second pass
// that renumbers the record and makes the RAM form, whose observed
// variables depend on the factors and whose blocks are the record's.
#include <algorithm>

#include "core/statements/statement_scope.h"
#include "languages/factor_language.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"
#include "model_forms.h"

using pelox::core::find_name_in_list;
using pelox::core::kPoolModels;

namespace pelox::languages {

using namespace parmtable;

namespace {

// Collection kinds, one per block of the record.
enum FactorKind : int32_t {
    // The values are positions in the blocks array of collect_factor_entries, so the two orders
    // must change together.
    KIND_LOADINGS = 0,
    KIND_FACTOR_COV = 1,
    KIND_UNIQUE = 2,
    KIND_VAR_MEANS = 3,
    KIND_FACTOR_MEANS = 4,
    KIND_COUNT = 5,
};

// Collects entries one at a time: the entry methods turn names into positions and hand kind, row
// and column to add_collected_entry. Rows and columns count within the observed variables or
// within the factors, while the index written back to a NAMEREF counts through both, factors after
// the nvars variables. With nvars 6, the variance of factor 1 is entry (1, 1) and its index
// becomes 7.
class FactorCollector {
  public:
    FactorCollector(PARMLIST* list, FACTORSPEC* s) : list_(list), s_(s) {}

    int32_t observed(const NAMEREF& v) const {
        return find_entry_variable(v, s_->variables, s_->nvars);
    }
    int32_t factor(const NAMEREF& v) const {
        return find_entry_variable(v, s_->factors, s_->nfactor);
    }

    // The loading's variable keeps its factor index: the tables read it.
    void loading(NAMEREF* parm, double value, const NAMEREF& variable) {
        // The skip test comes before the name lookup, because a name that is not found ends in
        // internal_error, even for an entry that would not be collected.
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        const int32_t row = observed(variable);
        // The name gives the row, but the column is the factor index already stored in
        // variable.index, so that index is checked before it is used as a column.
        if (variable.index < 0 || variable.index >= s_->nfactor) internal_error("pelxstr");
        add_collected_entry(list_, parm, value, KIND_LOADINGS, 0, row, variable.index);
    }
    // A variance of an observed variable or of a factor.
    void variance(NAMEREF* parm, double value, NAMEREF* v) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        // On entry the index holds a code for observed or latent. It is read here before the
        // position replaces it, and with any other code nothing is collected.
        if (v->index == kFactorObserved) {
            const int32_t at = observed(*v);
            v->index = at;
            add_collected_entry(list_, parm, value, KIND_UNIQUE, 0, at, at);
        } else if (v->index == kFactorLatent) {
            const int32_t at = factor(*v);
            v->index = s_->nvars + at;
            add_collected_entry(list_, parm, value, KIND_FACTOR_COV, 0, at, at);
        }
    }
    void covariance(NAMEREF* parm, double value, NAMEREF* a, NAMEREF* b) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        if (a->index != kFactorLatent || b->index != kFactorLatent) return;
        const int32_t i = factor(*a);
        const int32_t j = factor(*b);
        a->index = s_->nvars + i;
        b->index = s_->nvars + j;
        // The larger position is the row, so a pair lands in the lower triangle whichever way it
        // was written: factors 0 and 2 give row 2, column 0 in both orders.
        add_collected_entry(list_, parm, value, KIND_FACTOR_COV, 0, std::max(i, j), std::min(i, j));
    }
    // A MEAN name is an observed variable first, then a factor.
    void mean(NAMEREF* parm, double value, NAMEREF* v) {
        if (parm_state_class(parm->index) == PCLASS_SKIP) return;
        int at = 0;
        if (v->name != nullptr &&
            find_name_in_list(v->name, v->length, s_->variables, s_->nvars, &at)) {
            v->index = at;
            add_collected_entry(list_, parm, value, KIND_VAR_MEANS, 0, at, 0);
            return;
        }
        // A name found in neither list, or a null name, ends in internal_error through this
        // lookup.
        const int32_t k = factor(*v);
        v->index = s_->nvars + k;
        add_collected_entry(list_, parm, value, KIND_FACTOR_MEANS, 0, k, 0);
    }

    void variances(const VARSPEC& b, int32_t n) {
        for (int32_t i = 0; i < n; ++i) variance(&b.parms[i], b.values[i], &b.variables[i]);
    }
    void means(const VARSPEC& b, int32_t n) {
        for (int32_t i = 0; i < n; ++i) mean(&b.parms[i], b.values[i], &b.variables[i]);
    }
    void covariances(const PAIRSPEC& b, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            covariance(&b.parms[i], b.values[i], &b.first[i], &b.second[i]);
    }

  private:
    PARMLIST* list_;
    FACTORSPEC* s_;
};

void collect_factor_entries(PARMLIST* list, MODELREC* model) {
    FACTORSPEC* s = factor_spec(model);
    FactorCollector c(list, s);
    const bool means = model->mean_structure != 0;
    // The cast of the first term makes the running sum 64 bits wide. It counts specified entries,
    // not distinct names, so a name used twice is counted twice.
    expect_parameter_names(list, static_cast<int64_t>(s->nload) + s->npvar + s->ndef_fvar +
                                     s->ndef_uvar + s->ncov + s->ndef_fcov +
                                     (means ? s->nmean + s->ndef_mean : 0));
    for (int32_t i = 0; i < s->nload; ++i)
        c.loading(&s->load.parms[i], s->load.values[i], s->load.first[i]);
    c.variances(s->pvar, s->npvar);
    c.variances(s->def_fvar, s->ndef_fvar);
    c.variances(s->def_uvar, s->ndef_uvar);
    c.covariances(s->cov, s->ncov);
    c.covariances(s->def_fcov, s->ndef_fcov);
    if (means) {
        c.means(s->mean, s->nmean);
        c.means(s->def_mean, s->ndef_mean);
    }
    SPARSEBLOCK* blocks[KIND_COUNT] = {&s->loadings, &s->factor_cov, &s->unique, &s->var_means,
                                       &s->factor_means};
    // This must follow the last add_collected_entry, as it copies what the lists hold at this
    // point. Without a mean structure the two mean blocks come out empty.
    assemble_entry_blocks(list, blocks, KIND_COUNT, kPoolModels);
    for (int32_t i = 0; i < s->nvars; ++i) s->variables[i].index = i;
    for (int32_t k = 0; k < s->nfactor; ++k) s->factors[k].index = s->nvars + k;
}

void build_factor_ram_form(MODELREC* model, const int32_t* index_map) {
    FACTORSPEC* s = factor_spec(model);
    renumber_parm_states(s->load.parms, s->nload, index_map);
    renumber_parm_states(s->pvar.parms, s->npvar, index_map);
    renumber_parm_states(s->def_fvar.parms, s->ndef_fvar, index_map);
    renumber_parm_states(s->def_uvar.parms, s->ndef_uvar, index_map);
    renumber_parm_states(s->cov.parms, s->ncov, index_map);
    renumber_parm_states(s->mean.parms, s->nmean, index_map);
    renumber_parm_states(s->def_mean.parms, s->ndef_mean, index_map);
    renumber_parm_states(s->def_fcov.parms, s->ndef_fcov, index_map);
    // Each block is renumbered once, before the form takes it over: the struct copies below share
    // the entry arrays, so the form sees the new indices, and renumbering the form's blocks as
    // well would map them twice.
    for (SPARSEBLOCK* b :
         {&s->loadings, &s->unique, &s->factor_cov, &s->var_means, &s->factor_means}) {
        renumber_block(b, index_map);
    }
    RAMFORM* form = attach_ram_form(model, {s->nvars, s->nvars, 0, s->nfactor}, kSiteRamForm);
    form->gamma = s->loadings;
    form->pdd = s->unique;
    form->pii = s->factor_cov;
    form->wd = s->var_means;
    form->wi = s->factor_means;
    build_ram_parameter_maps(model, form, current_procstate()->parm_count);
    finish_ram_form(model, form, 0, s->variables, s->factors, 0);
    form->no_gamma = 0;
}

// Unique variances of an exploratory model bounded below by HEYWOOD.
int32_t unique_variance_count(const MODELREC* model) {
    const FACTORSPEC* s = factor_spec(model);
    // Entries are counted, not names: one parameter name on three unique variances counts as
    // three, and variances fixed at a value are left out.
    return s->exploratory && s->constraint_switch ? s->unique.parm_count : 0;
}

}  // namespace

// The extern gives this constant external linkage, which a namespace-scope const lacks by default;
// the table in form_operations needs it to take the address.
extern const FormOperations kFactorFormOperations{LANG_FACTOR, &collect_factor_entries,
                                                  &build_factor_ram_form, &unique_variance_count};

}  // namespace pelox::languages
