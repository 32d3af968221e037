// The MSTRUCT language in the parameter-table phase: its parameters
// registered in the first pass (their indices written into the entries),
// and its PATTERNFORM built in the second, with sequential lists in packed
// storage order.
#include <algorithm>
#include <vector>

#include "core/memory/memory_pools.h"
#include "languages/mstruct_language.h"
#include "languages/parmtable/entry_collection.h"
#include "languages/parmtable/form_operations.h"
#include "languages/parmtable/parmtable_support.h"
#include "model_forms.h"
#include "packed_index.h"

using pelox::core::kPoolForms;
using pelox::core::pool_array;

namespace pelox::languages {

using namespace parmtable;

namespace {

// Registration walks the covariance entries, then the mean entries, and stores each parameter's
// provisional index in its entry. Once the table is compacted, the form step renumbers those
// records, copies the entry lists into the form pool and sorts the complete ones. It then derives
// the parameter maps from the copies and turns the remaining covariance rows into packed
// positions. The two steps share the MSTRUCT record, so registration must have run before the form
// is built.
constexpr int32_t kSitePattern = 2173;

MSTRUCTSPEC* spec_of(const MODELREC* m) { return static_cast<MSTRUCTSPEC*>(m->language_record); }

// Mean parameters count only under a mean structure. Registration and renumbering both use this
// total, so they cover the same stretch of the names array.
int32_t parameter_count(const MODELREC* m) {
    const MSTRUCTSPEC* s = spec_of(m);
    return s->cov.parm_count + (m->mean_structure ? s->mean.parm_count : 0);
}

void register_mstruct_parameters(PARMLIST* list, MODELREC* model) {
    MSTRUCTSPEC* s = spec_of(model);
    const int32_t n = parameter_count(model);
    expect_parameter_names(list, n);
    PARMENTRY* entries[] = {s->cov.parm_entries, s->mean.parm_entries};
    const int32_t counts[] = {s->cov.parm_count, model->mean_structure ? s->mean.parm_count : 0};
    int32_t at = 0;
    for (int b = 0; b < 2; ++b) {
        for (int32_t k = 0; k < counts[b]; ++k, ++at) {
            // The names and values hold the covariance parameters first and the means after them:
            // with 3 covariance parameters, mean entry 0 is at position 3.
            NAMEREF* parm = &s->parms[b == 0 ? k : s->cov.parm_count + k];
            register_named_parameter(list, parm, s->values[b == 0 ? k : s->cov.parm_count + k],
                                     REG_MODEL_ENTRY);
            entries[b][k].parm = parm->index;
        }
    }
}

// An empty list gives null, which the later steps tolerate because they test the count before
// reading an entry.
template <class T>
T* copy_of(const T* from, int32_t n) {
    if (n <= 0) return nullptr;
    T* to = pool_array<T>(kPoolForms, n, kSitePattern);
    std::copy(from, from + n, to);
    return to;
}

// A list holding one entry per element, not yet marked, is put in storage
// order (position of (row, column) given by position) and marked.
template <class Entry, class Position>
void make_sequential(Entry* entries, int32_t count, int32_t elements, Position position) {
    // Only a list with exactly one entry per element can do without stored positions; the mark in
    // the first entry's row tells later code that order alone gives the position.
    if (count != elements || count == 0 || entries[0].row == kNotSet) return;
    std::vector<Entry> sorted(static_cast<size_t>(count));
    std::vector<char> seen(static_cast<size_t>(count), 0);
    for (int32_t k = 0; k < count; ++k) {
        const int64_t at = position(entries[k]);
        // A position out of range or met twice means some element is missing, so the list stays as
        // it was; sorting into a scratch array makes this early return possible. For means, rows
        // 2, 0, 1 are all distinct and come out as 0, 1, 2.
        if (at < 0 || at >= count || seen[static_cast<size_t>(at)]) return;
        seen[static_cast<size_t>(at)] = 1;
        sorted[static_cast<size_t>(at)] = entries[k];
    }
    std::copy(sorted.begin(), sorted.end(), entries);
    entries[0].row = entries[0].column = kNotSet;
}

// Overwrites the row with the packed position and leaves the column, so it may run only once per
// list and only after sorting, which needs the original row. Marked lists are skipped because
// their first row is no longer a real one.
template <class Entry>
void packed_rows(Entry* entries, int32_t count) {
    if (count == 0 || entries[0].row == kNotSet) return;
    for (int32_t k = 0; k < count; ++k)
        entries[k].row =
            static_cast<int32_t>(pelox::packed_index(entries[k].row, entries[k].column));
}

// PARMUSE: the mean parameters form S2, the covariance parameters S5.
void build_pattern_parameter_maps(MODELREC* model, const PATTERNFORM& f, int32_t nparm) {
    PARMUSE& use = model->parm_use;
    // Clearing first matters: the set counts and the in-use count are built up from zero, and sets
    // without a map must stay null.
    use = PARMUSE{};
    if (nparm <= 0) return;
    const bool means = model->mean_structure != 0;
    const int64_t n = nparm;
    int32_t* block = pool_array<int32_t>(kPoolForms, (means ? 5 : 3) * n, kSitePattern);
    std::fill(block, block + (means ? 5 : 3) * n, -1);
    int32_t* next = block;
    for (int32_t s = 0; s < PSET_COUNT; ++s) {
        // Without a mean structure the two mean sets get no map, which is why the block then holds
        // three maps instead of five.
        if ((s == PSET_ENDO_MEAN || s == PSET_EXO_MEAN) && !means) continue;
        use.maps[s] = next;
        next += n;
    }
    auto fill = [&](const PARMENTRY* entries, int32_t count, int32_t set) {
        int32_t& c = parm_set_count(use, set);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t p = entries[k].parm;
            // Positions follow first appearance, and a repeated parameter keeps its first one:
            // entries with parameters 4, 2, 4 give 4 position 0 and 2 position 1, for a count of
            // 2. Indices outside the final table, such as negative ones, are passed over.
            if (p >= 0 && p < nparm && use.maps[set][p] == -1) use.maps[set][p] = c++;
        }
    };
    if (means) fill(f.parm_mean_entries, f.parm_mean_count, PSET_EXO_MEAN);
    fill(f.parm_cov_entries, f.parm_cov_count, PSET_EXO_COV);
    use.mean_parm_count = means ? use.exo_mean_count : 0;
    use.cov_parm_count = use.exo_cov_count;
    // Must follow both fills, since the inverse lists are sized from the finished set counts.
    build_inverse_parameter_lists(use, nparm, kSitePattern);
}

void build_pattern_form(MODELREC* model, const int32_t* index_map) {
    MSTRUCTSPEC* s = spec_of(model);
    const bool means = model->mean_structure != 0;
    // Renumbering comes before the copies below, so that the form's entries carry final parameter
    // indices.
    renumber_block(&s->cov, index_map);
    if (means) renumber_block(&s->mean, index_map);
    renumber_parm_states(s->parms, parameter_count(model), index_map);

    auto* f = pool_array<PATTERNFORM>(kPoolForms, 1, kSitePattern);
    f->model = model;
    f->variable_count = s->p;
    f->flag = s->pattern_flag;
    f->fixed_cov_count = s->cov.fixed_count;
    f->parm_cov_count = s->cov.parm_count;
    f->fixed_cov_entries = copy_of(s->cov.fixed_entries, s->cov.fixed_count);
    f->parm_cov_entries = copy_of(s->cov.parm_entries, s->cov.parm_count);
    if (means) {
        f->fixed_mean_count = s->mean.fixed_count;
        f->parm_mean_count = s->mean.parm_count;
        f->fixed_mean_entries = copy_of(s->mean.fixed_entries, s->mean.fixed_count);
        f->parm_mean_entries = copy_of(s->mean.parm_entries, s->mean.parm_count);
    }
    // A complete covariance list has one entry per packed element, a complete mean list one per
    // variable.
    const int32_t ncov = static_cast<int32_t>(pelox::packed_size(s->p));
    auto packed = [](const auto& e) { return pelox::packed_index(e.row, e.column); };
    auto by_row = [](const auto& e) { return static_cast<int64_t>(e.row); };
    make_sequential(f->parm_cov_entries, f->parm_cov_count, ncov, packed);
    make_sequential(f->fixed_cov_entries, f->fixed_cov_count, ncov, packed);
    make_sequential(f->parm_mean_entries, f->parm_mean_count, s->p, by_row);
    make_sequential(f->fixed_mean_entries, f->fixed_mean_count, s->p, by_row);

    build_pattern_parameter_maps(model, *f, current_procstate()->parm_count);
    packed_rows(f->parm_cov_entries, f->parm_cov_count);
    packed_rows(f->fixed_cov_entries, f->fixed_cov_count);
    for (int32_t i = 0; i < s->p; ++i) s->variables[i].index = i;
    // The variables are shared with the language record, not copied, so that array must last as
    // long as the form.
    f->variables = s->variables;
    model->internal_form = FORM_PATTERN;
    model->form_record = f;
}

}  // namespace

// The last slot is null because this language adds nothing to the step's unique variance count.
extern const FormOperations kMstructFormOperations{LANG_MSTRUCT, &register_mstruct_parameters,
                                                   &build_pattern_form, nullptr};

}  // namespace pelox::languages
