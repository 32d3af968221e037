// Passes over the incomplete observations of a FIML group, and the
// available-case moments that stand in for the sample moments when fewer
// than two complete observations exist (or, for start values, when the
// complete observations' covariances are not positive definite).
#include "data/fiml_available_cases.h"

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "data/available_case_moments.h"
#include "data/group_columns.h"
#include "data/group_data.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::core::host_emit_message;
using pelox::core::kPoolGroupMoments;
using pelox::core::pool_array;
using pelox::core::ReadingPass;

namespace pelox::data {

using namespace procopt;

namespace {

constexpr int kSite = 3522;

// The pair counts start from zero unless the case-data checks made them.
void ensure_pair_counts(GROUPREC* g) {
    if (g->pair_counts != nullptr) return;
    const int n = pelox::packed_size(g->nvar);
    g->pair_counts = pool_array<double>(kPoolGroupMoments, n > 0 ? n : 1, kSite);
}

// Message 1701 for every variable whose own count is zero; true when any.
bool report_unobserved(GROUPREC* g) {
    if (g->nobs != 0.0) return false;
    bool any = false;
    for (int i = 0; i < g->nvar; ++i) {
        if (g->pair_counts[i * (i + 3) / 2] != 0.0) continue;
        const NAMEREF& nm = g->var_list[i];
        host_emit_message(msg::kCatalogue, msg::kNeverObserved, g->title_len, g->title, nm.length,
                          nm.name);
        any = true;
    }
    return any;
}

// Which observations a pass takes.
enum class PassOver { kIncomplete, kEvery };

// One pass of accumulate_observation over the observations `over` takes
// (incomplete_data_pass for kIncomplete).
int observation_pass(const GROUPREC* g, double* b, double* pm, double* q, double* c, int mode,
                     PassOver over) {
    const int p = g->nvar;
    auto* ds = static_cast<HOSTDS*>(g->node->values[kSlotData].value.dataset);
    if (ds == nullptr || p <= 0) return 0;
    // The single complete observation joins every pass with all variables
    // present: the case counts and moments then cover every observation.
    // A pass over every observation takes the complete ones the same way.
    const bool with_complete =
        over == PassOver::kEvery || stmt_bit(g->node, kGroupByteData, kGroupOneCompleteBit);
    ReadingPass pass;
    std::vector<double> x(static_cast<size_t>(p));
    std::vector<uint8_t> present(static_cast<size_t>(p));
    double f = 1.0;
    if (pass.open(ds, p + (g->nfreq > 0 ? 1 : 0)) != 0) return 1;
    for (int k = 0; k < p; ++k) pass.bind(g->var_numbers[k], &x[k], 8);
    if (g->nfreq > 0) pass.bind(g->freq_numbers[0], &f, 8);
    pass.end_binding();
    pass.rewind();
    while (pass.next()) {
        f = 1.0;
        pass.fetch();
        if (is_missing(f) || f < 1.0) continue;
        int n_present = 0;
        for (int k = 0; k < p; ++k) {
            present[k] = is_missing(x[k]) ? 0 : 1;
            n_present += present[k];
        }
        if (n_present == 0 || (n_present == p && !with_complete)) continue;
        accumulate_observation(c, b, pm, q, std::floor(f), x.data(), present.data(), p, mode);
    }
    // A read that failed part-way would leave counts and sums of a part of
    // the data: the group is a data problem instead.
    return pass.read_status() == hostdata::kReadEndOfData ? 0 : 1;
}

}  // namespace

int incomplete_data_pass(GROUPREC* g, double* b, double* pm, double* q, double* c, int mode) {
    return observation_pass(g, b, pm, q, c, mode, PassOver::kIncomplete);
}

int check_zero_variances(GROUPREC* g) {
    ensure_pair_counts(g);
    if (incomplete_data_pass(g, nullptr, nullptr, nullptr, g->pair_counts, CASESUM_COUNTS) != 0)
        return 1;
    return report_unobserved(g) ? 1 : 0;
}

namespace {

// The available-case means b and pairwise covariances q (packed) from the
// pair counts of the same observations; 1 when the data set cannot be read.
int pairwise_from_counts(const GROUPREC* g, const double* counts, PassOver over,
                         std::vector<double>& b, std::vector<double>& q) {
    const int p = g->nvar;
    const int n = pelox::packed_size(p);
    // The reciprocals go to their own array: 1/(1/n) is not n for every
    // count (49 is the first), and the counts must stay exact.
    std::vector<double> reciprocal(static_cast<size_t>(n));
    std::vector<double> pm(static_cast<size_t>(p) * p, 0.0);
    b.assign(static_cast<size_t>(p), 0.0);
    q.assign(static_cast<size_t>(n), 0.0);
    reciprocal_counts(counts, reciprocal.data(), n);
    if (observation_pass(g, b.data(), nullptr, nullptr, reciprocal.data(), CASESUM_MEANS, over) !=
        0)
        return 1;
    if (observation_pass(g, b.data(), pm.data(), q.data(), reciprocal.data(), CASESUM_CROSS,
                         over) != 0)
        return 1;
    finish_pairwise_covariances(pm.data(), q.data(), p);
    return 0;
}

}  // namespace

int pairwise_moments(GROUPREC* g) {
    ensure_pair_counts(g);
    if (incomplete_data_pass(g, nullptr, nullptr, nullptr, g->pair_counts, CASESUM_COUNTS) != 0)
        return 1;
    if (report_unobserved(g)) return 1;
    std::vector<double> b, q;
    if (pairwise_from_counts(g, g->pair_counts, PassOver::kIncomplete, b, q) != 0) return 1;
    if (g->moment_matrix < 0) return 0;
    load_group_moments(g, q.data(), b.data());
    auto_ridge(g);
    return 0;
}

int every_case_moments(const GROUPREC* g, std::vector<double>* covariances,
                       std::vector<double>* means) {
    const int n = pelox::packed_size(g->nvar);
    std::vector<double> counts(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    if (observation_pass(g, nullptr, nullptr, nullptr, counts.data(), CASESUM_COUNTS,
                         PassOver::kEvery) != 0)
        return 1;
    return pairwise_from_counts(g, counts.data(), PassOver::kEvery, *means, *covariances);
}

}  // namespace pelox::data
