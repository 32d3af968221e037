// The LINEQS language in the parameter-table phase: its equations and
// entries collected into the five blocks of its record (coefficients with
// the sign of their terms), and the second pass that renumbers the record
// and splits the blocks into its RAM form, the error terms becoming the
// dependent variables' residuals.
#include <algorithm>

#include "core/data/missing.h"
#include "core/memory/memory_pools.h"
#include "core/text/name_index.h"
#include "languages/lineqs_language.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/parmtable/ram_form_builder.h"
#include "model_forms.h"

using namespace pelox::core;

namespace pelox::languages {

using namespace parmtable;

namespace {

// Turns a LINEQS record into sparse blocks and then into a RAM form, in two passes. The first
// looks up each variable by name, writes its joint index into the record and gathers the entries
// into blocks; the second renumbers the parameters and cuts those blocks at nX, the border between
// independent variables and error terms. The cuts rely on the collector's index order and on
// covariances being stored with row >= column. Much of the RAM form shares the blocks' arrays
// instead of copying them.
LINEQSSPEC* spec_of(const MODELREC* m) { return static_cast<LINEQSSPEC*>(m->language_record); }

bool is_dependent(int32_t state) { return state == LINEQS_OBS_ENDO || state == LINEQS_LAT_ENDO; }

// Adds the record's terms to the parameter list one by one. Entries carry indices within the
// dependent or the independent set, whereas the record's variables receive joint indices, so the
// two must not be mixed.
class LineqsCollector {
  public:
    LineqsCollector(PARMLIST* list, LINEQSSPEC* s)
        : list_(list), nE_(s->nobs_endo + s->nlat_endo), nX_(s->nobs_exo + s->nlat_exo) {
        name_index_of_list(&endo_, kPoolParmWorkB, s->endo_vars, nE_);
        // Indexes all nexo names, which run past nX_ into the error terms, so one lookup serves
        // both; a result of nX_ or more is an error term.
        name_index_of_list(&exo_, kPoolParmWorkB, s->exo_vars, s->nexo);
    }

    // The variable's index within its set (independent variables and then
    // the error terms); its state becomes the joint index.
    int32_t locate(NAMEREF* v, bool dependent) const {
        // A null name counts as not found and ends in the internal error below, like a name
        // missing from the index.
        const int32_t at = v->name != nullptr
                               ? name_index_find(dependent ? &endo_ : &exo_, v->name, v->length)
                               : -1;
        if (at < 0) internal_error("pelxstr");
        // The joint index puts the dependent variables first: with nE_ = 2, independent variable 3
        // is stored as 5, while the caller still gets 3.
        v->index = dependent ? at : nE_ + at;
        return at;
    }
    int32_t locate(NAMEREF* v) const { return locate(v, is_dependent(v->index)); }

    // A fixed coefficient enters with its stored (signed) value, a unit
    // term written with a minus as -1.
    void add(NAMEREF* parm, double value, int32_t kind, uint8_t sign, int32_t row, int32_t col) {
        // The state is changed on a copy, so the record's own term stays PARM_UNIT. Left as a unit
        // entry, a term with the value -1 would not be marked as a fixed value; a missing value or
        // exactly 1 passes through as unit.
        if (parm->index == PARM_UNIT && !is_missing(value) && value != 1.0) {
            NAMEREF fixed = *parm;
            fixed.index = PARM_FIXED;
            add_collected_entry(list_, &fixed, value, kind, sign, row, col);
            return;
        }
        add_collected_entry(list_, parm, is_missing(value) ? missing_value() : value, kind, sign,
                            row, col);
    }

    void equation(NAMEREF* dependent, LINEQSEQ& eq, bool means) {
        if (dependent->index == LINEQS_UNCLASSIFIED) return;
        const int32_t row = locate(dependent, true);
        for (int t = 0; t < eq.nterm; ++t) {
            NAMEREF* parm = &eq.parm[t];
            // Tested before the variable is looked up, so a skipped term leaves its variable's
            // state as it was.
            if (parm_state_class(parm->index) == PCLASS_SKIP) continue;
            NAMEREF* v = &eq.var[t];
            const uint8_t sign = eq.mark[t] != 2 ? 1 : 0;
            // An intercept has no variable to look up and goes into column 0, the only column of
            // its kind. Without a mean structure the term is dropped, and the loop moves on in
            // either case.
            if (v->index == LINEQS_INTERCEPT) {
                if (means) add(parm, eq.value[t], LINEQS_KIND_INTERCEPT, sign, row, 0);
                continue;
            }
            if (v->index == LINEQS_UNCLASSIFIED) continue;
            // Must be read before locate, which overwrites this state with the joint index. The
            // same flag then picks both the name index and the kind of entry, so the column always
            // belongs to the set its kind refers to.
            const bool dep = is_dependent(v->index);
            const int32_t col = locate(v, dep);
            add(parm, eq.value[t], dep ? LINEQS_KIND_DEPENDENT : LINEQS_KIND_EXOGENOUS, sign, row,
                col);
        }
    }

    // Variances are diagonal entries. Error terms share the numbering, so their variances land at
    // rows from nX_ upwards and are separated when the RAM form is built.
    void variances(const VARSPEC& block, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (parm_state_class(block.parms[i].index) == PCLASS_SKIP) continue;
            const int32_t at = locate(&block.variables[i], false);
            add(&block.parms[i], block.values[i], LINEQS_KIND_COVARIANCE, 0, at, at);
        }
    }
    void covariances(const PAIRSPEC& block, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (parm_state_class(block.parms[i].index) == PCLASS_SKIP) continue;
            const int32_t a = locate(&block.first[i], false);
            const int32_t b = locate(&block.second[i], false);
            // The larger index becomes the row. As error terms follow the independent variables, a
            // mixed pair has its error term as the row whichever way it was written: with nX_ = 3,
            // variables 1 and 4 give row 4, column 1. split_error_covariances depends on this.
            add(&block.parms[i], block.values[i], LINEQS_KIND_COVARIANCE, 0, std::max(a, b),
                std::min(a, b));
        }
    }
    // Means of the exogenous variables; an error term's mean can only be
    // fixed at zero and has no place among them.
    void means(const VARSPEC& block, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (parm_state_class(block.parms[i].index) == PCLASS_SKIP) continue;
            const int32_t at = locate(&block.variables[i], false);
            if (at >= nX_) continue;
            add(&block.parms[i], block.values[i], LINEQS_KIND_MEAN, 0, at, 0);
        }
    }
    void intercepts(const VARSPEC& block, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t at = locate(&block.variables[i], true);
            add(&block.parms[i], block.values[i], LINEQS_KIND_INTERCEPT, 0, at, 0);
        }
    }

  private:
    PARMLIST* list_;
    int32_t nE_;
    int32_t nX_;
    NAMEINDEX endo_;
    NAMEINDEX exo_;
};

void collect_lineqs_entries(PARMLIST* list, MODELREC* model) {
    LINEQSSPEC* s = spec_of(model);
    const bool means = model->mean_structure != 0;
    int64_t terms = 0;
    // Counts all terms, also those that equation will drop, so the number announced is an upper
    // bound on the entries added.
    for (int k = 0; k < s->neq; ++k) terms += s->equations[k].nterm;
    expect_parameter_names(list, terms + s->nvar + s->ndef_var + s->ncov + s->ndef_cov +
                                     (means ? s->nmean + s->ndef_mean + s->ndef_intercept : 0));
    LineqsCollector c(list, s);
    for (int k = 0; k < s->neq; ++k) c.equation(&s->dependents[k], s->equations[k], means);
    c.variances(s->variance, s->nvar);
    c.variances(s->def_var, s->ndef_var);
    c.covariances(s->cov, s->ncov);
    c.covariances(s->def_cov, s->ndef_cov);
    if (means) {
        c.means(s->mean, s->nmean);
        c.means(s->def_mean, s->ndef_mean);
        c.intercepts(s->def_intercept, s->ndef_intercept);
    }
    // Both arrays are indexed by kind, which need not be the order of the record's blocks;
    // lineqs_block_of_kind translates. A change to the kinds' order has to be carried into
    // signed_kinds too.
    SPARSEBLOCK* blocks[LINEQS_KIND_COUNT];
    for (int32_t k = 0; k < LINEQS_KIND_COUNT; ++k) blocks[k] = &s->blocks[lineqs_block_of_kind(k)];
    const bool signed_kinds[LINEQS_KIND_COUNT] = {true, true, false, true, false};
    assemble_entry_blocks(list, blocks, LINEQS_KIND_COUNT, kPoolModels, signed_kinds);
}

// The entries of a block below the bound (by column, or by row) to the
// front in their order; returns how many.
template <class Entry>
int32_t split_entries(Entry* entries, int32_t count, int32_t bound, bool by_row) {
    // For bound 3 by column, entries in columns 4, 0, 3, 2 become 0, 2, 4, 3 and 2 is returned.
    // The rest stays behind them, also in its old order, for the caller to use.
    Entry* end = std::stable_partition(entries, entries + count, [&](const Entry& e) {
        return (by_row ? e.row : e.column) < bound;
    });
    return static_cast<int32_t>(end - entries);
}

// The entries of the variances and covariances whose row is an error term
// (stored with row >= column): with another error term into Pdd, with an
// independent variable into Pid (the independent variable as row), both
// error indices shifted to the dependent variables they belong to.
template <class Entry>
void split_error_covariances(const Entry* entries, int32_t count, int32_t nX, Entry** pdd,
                             int32_t* npdd, Entry** pid, int32_t* npid) {
    int32_t errors = 0;
    // Since row >= column, an error term as column means that both are error terms. Counting first
    // gives the exact sizes of the two arrays.
    for (int32_t k = 0; k < count; ++k) errors += entries[k].column >= nX ? 1 : 0;
    *npdd = errors;
    *npid = count - errors;
    *pdd = pool_array<Entry>(kPoolForms, *npdd, kSiteRamForm);
    *pid = pool_array<Entry>(kPoolForms, *npid, kSiteRamForm);
    int32_t a = 0, b = 0;
    for (int32_t k = 0; k < count; ++k) {
        Entry e = entries[k];
        // With nX = 3, entry (5, 4) becomes (2, 1) in Pdd.
        if (e.column >= nX) {
            e.row -= nX;
            e.column -= nX;
            (*pdd)[a++] = e;
        } else {
            // Kept aside because the next assignment overwrites the column. With nX = 3, entry (4,
            // 1) becomes row 1, column 1 in Pid.
            const int32_t independent = e.column;
            e.column = e.row - nX;
            e.row = independent;
            (*pid)[b++] = e;
        }
    }
}

void build_lineqs_ram_form(MODELREC* model, const int32_t* index_map) {
    LINEQSSPEC* s = spec_of(model);
    // Names and blocks hold parameter indices separately, so both are renumbered. This has to come
    // before the form is filled: Pdd and Pid receive copies of entries, which a later renumbering
    // of the blocks would miss. A null map leaves the indices alone.
    if (index_map != nullptr) {
        for (int k = 0; k < s->neq; ++k)
            renumber_parm_states(s->equations[k].parm, s->equations[k].nterm, index_map);
        renumber_parm_states(s->variance.parms, s->nvar, index_map);
        renumber_parm_states(s->def_var.parms, s->ndef_var, index_map);
        renumber_parm_states(s->cov.parms, s->ncov, index_map);
        renumber_parm_states(s->def_cov.parms, s->ndef_cov, index_map);
        renumber_parm_states(s->mean.parms, s->nmean, index_map);
        renumber_parm_states(s->def_mean.parms, s->ndef_mean, index_map);
        renumber_parm_states(s->def_intercept.parms, s->ndef_intercept, index_map);
        for (SPARSEBLOCK& b : s->blocks) renumber_block(&b, index_map);
    }

    const int32_t nX = s->nobs_exo + s->nlat_exo;
    // The second and fourth sizes are totals that include the observed variables before them;
    // error terms are not counted, as they become residuals.
    RAMFORM* form = attach_ram_form(
        model, {s->nobs_endo, s->nobs_endo + s->nlat_endo, s->nobs_exo, nX}, kSiteRamForm);
    form->negated_entries = 1;
    form->b = s->blocks[LINEQS_BLOCK_DEPENDENT];
    form->wd = s->blocks[LINEQS_BLOCK_INTERCEPT];
    form->wi = s->blocks[LINEQS_BLOCK_MEAN];

    // Coefficients of the error terms are the unit residual paths: not part
    // of Gamma.
    SPARSEBLOCK& exo = s->blocks[LINEQS_BLOCK_EXOGENOUS];
    SPARSEBLOCK& gamma = form->gamma;
    // Gamma works on the same arrays as the record's block. The split moves columns below nX to
    // the front in place, and gamma only takes a smaller count, leaving the error paths beyond its
    // end.
    gamma = exo;
    gamma.fixed_count = split_entries(exo.fixed_entries, exo.fixed_count, nX, false);
    // Signs lie in an array parallel to the parameter entries, so both are handed over to be
    // reordered together; split_entries would move the entries alone.
    gamma.parm_count =
        partition_parameter_entries(exo.parm_entries, exo.signs, exo.parm_count, nX, 1, true);
    // With a count of zero the pointer would still lead to the error paths, so it is cleared.
    if (gamma.fixed_count == 0) gamma.fixed_entries = nullptr;
    if (gamma.parm_count == 0) gamma.parm_entries = nullptr, gamma.signs = nullptr;

    SPARSEBLOCK& cov = s->blocks[LINEQS_BLOCK_COVARIANCE];
    SPARSEBLOCK& pii = form->pii;
    pii = cov;
    pii.signs = nullptr;
    pii.fixed_count = split_entries(cov.fixed_entries, cov.fixed_count, nX, true);
    // Testing the row is enough: a row below nX implies a column below nX, because row >= column.
    pii.parm_count = split_entries(cov.parm_entries, cov.parm_count, nX, true);
    // Reads what lies behind the Pii entries, so it must follow both splits; only then does that
    // remainder consist purely of rows that are error terms.
    split_error_covariances(cov.fixed_entries + pii.fixed_count, cov.fixed_count - pii.fixed_count,
                            nX, &form->pdd.fixed_entries, &form->pdd.fixed_count,
                            &form->pid.fixed_entries, &form->pid.fixed_count);
    split_error_covariances(cov.parm_entries + pii.parm_count, cov.parm_count - pii.parm_count, nX,
                            &form->pdd.parm_entries, &form->pdd.parm_count, &form->pid.parm_entries,
                            &form->pid.parm_count);
    if (pii.fixed_count == 0) pii.fixed_entries = nullptr;
    if (pii.parm_count == 0) pii.parm_entries = nullptr;

    build_ram_parameter_maps(model, form, current_procstate()->parm_count);
    const uint32_t language_arrays = (1u << RAM_B) | (1u << RAM_GAMMA) | (1u << RAM_WD);
    finish_ram_form(model, form, language_arrays, s->endo_vars, s->exo_vars, s->nerr + s->ndist);
}

}  // namespace

// A namespace-scope const has internal linkage by default; extern lets other source files refer to
// this table.
extern const FormOperations kLineqsFormOperations{LANG_LINEQS, &collect_lineqs_entries,
                                                  &build_lineqs_ram_form, nullptr};

}  // namespace pelox::languages
