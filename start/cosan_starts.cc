// Start values of a COSAN form: entry proposals per matrix, their transfer
// into the working vector, and the defaults with their variance pass.
#include "start/cosan_starts.h"

#include <vector>

#include "core/memory/pool_arena.h"
#include "host/missing_values.h"
#include "languages/matrix_statement.h"
#include "start/start_support.h"

using pelox::core::PoolArena;
using pelox::core::TEMPMEM;
using pelox::languages::COSAN_DIA;
using pelox::languages::COSAN_SYM;

namespace pelox::start {

namespace {

// Proposals live in form.entry_starts, parallel to each matrix's parameter entries, and stay out
// of the working vector until they are collected. allocate_cosan_entry_starts has to come first,
// because the default and collect steps return at once while entry_starts is null. The default
// step only reads working, so a parameter shared by several entries stays missing until
// collect_cosan_entry_starts brings their proposals together.
constexpr int32_t kSiteCosanStarts = 8102;

// An index outside 0..parm_count-1 counts as set, so such an entry is neither counted nor given a
// default.
bool unset(const double* values, int32_t parm_count, int32_t p) {
    return p >= 0 && p < parm_count && is_missing(values[p]);
}

}  // namespace

// Counts entries, not parameters: one missing parameter that stands in three entries adds 3.
int cosan_unset_entries(const COSANSPEC& f, const double* values, int32_t parm_count) {
    int c = 0;
    for (int k = 0; k < f.nmat; ++k) {
        const SPARSEBLOCK& b = f.matrices[k].entries;
        for (int32_t e = 0; e < b.parm_count; ++e)
            c += unset(values, parm_count, b.parm_entries[e].parm) ? 1 : 0;
    }
    return c;
}

void allocate_cosan_entry_starts(COSANSPEC& f, int32_t* pool_handle) {
    if (f.nmat <= 0) return;
    PoolArena temp(TEMPMEM, pool_handle, kSiteCosanStarts);
    f.entry_starts = temp.take<double*>(f.nmat);
    for (int k = 0; k < f.nmat; ++k) {
        const int32_t n = f.matrices[k].entries.parm_count;
        // Later passes skip a matrix by testing its pointer for null.
        if (n <= 0) continue;
        double* starts = temp.take<double>(n);
        for (int32_t e = 0; e < n; ++e) starts[e] = missing_value();
        f.entry_starts[k] = starts;
    }
}

void drop_cosan_entry_starts(COSANSPEC& f) { f.entry_starts = nullptr; }

void collect_cosan_entry_starts(COSANSPEC& f, double* working, int32_t parm_count) {
    if (f.entry_starts == nullptr || parm_count <= 0) return;
    // One transfer spans all matrices and finishes after the last, so a parameter with entries in
    // two matrices gets proposals from both.
    startwork::ProposalTransfer transfer(working, parm_count);
    for (int k = 0; k < f.nmat; ++k) {
        if (f.entry_starts[k] != nullptr) transfer.add(f.matrices[k].entries, f.entry_starts[k]);
    }
    transfer.finish();
}

// A matrix that ends two terms is visited once for each, so visit has to tolerate repeats.
void for_each_cosan_variance(
    const COSANSPEC& f,
    const std::function<void(const PARMENTRY&, int32_t matrix, int32_t entry)>& visit) {
    for (int t = 0; t < f.nterm; ++t) {
        const COSANTERM& term = f.terms[t];
        if (term.nfactor == 0) continue;
        const int32_t k = term.factors[term.nfactor - 1];
        const COSANMATRIX& x = f.matrices[k];
        if (x.type != COSAN_DIA && x.type != COSAN_SYM) continue;
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            const PARMENTRY& p = x.entries.parm_entries[e];
            if (p.row == p.column) visit(p, k, e);
        }
    }
}

void set_cosan_default_starts(COSANSPEC& f, const double* working, int32_t parm_count,
                              const std::vector<std::vector<double>>& units,
                              const std::function<double(bool variance)>& draw) {
    if (f.entry_starts == nullptr) return;
    auto unit = [&](int32_t k, int32_t e) {
        return k < static_cast<int32_t>(units.size()) && e < static_cast<int32_t>(units[k].size())
                   ? units[k][e]
                   : 1.0;
    };
    for (int k = 0; k < f.nmat; ++k) {
        double* starts = f.entry_starts[k];
        if (starts == nullptr) continue;
        const SPARSEBLOCK& b = f.matrices[k].entries;
        for (int32_t e = 0; e < b.parm_count; ++e)
            if (unset(working, parm_count, b.parm_entries[e].parm))
                starts[e] = draw(false) * unit(k, e);
    }
    // The variances of the central matrices replace the first pass's value.
    for_each_cosan_variance(f, [&](const PARMENTRY& p, int32_t k, int32_t e) {
        // Overwrites rather than adds: with draws of 0.5 and then 50 and a unit of 4, the proposal
        // goes from 2 to 200.
        if (f.entry_starts[k] != nullptr && unset(working, parm_count, p.parm))
            f.entry_starts[k][e] = draw(true) * unit(k, e);
    });
}

}  // namespace pelox::start
