// The mean structure a model's own entries and its statement ask for.
#include "languages/mean_structure.h"

#include "core/host_bindings.h"
#include "proc_options.h"

namespace {
constexpr int kMsgMeansWithoutCovariances = 1600;
}  // namespace

void settle_mean_structure(MODELREC* m, bool mean_entries) {
    STMTNODE* node = m->statement;
    if (mean_entries) stmt_set_bit(node, kModelByteMeans, kModelMeansRequested, true);
    // With neither entries nor the option, mean_structure keeps its earlier value rather than
    // becoming 0.
    if (!mean_entries && !opt_on(node, procopt::kMeanStr)) return;
    if (m->covariance_analysis) {
        m->mean_structure = 1;
        return;
    }
    // Tests the bit, not mean_entries, so a mark set before this call counts too; MEANSTR alone is
    // dropped silently.
    if (stmt_bit(node, kModelByteMeans, kModelMeansRequested))
        host_emit_message(352, kMsgMeansWithoutCovariances, m->display_name_length,
                          m->display_name);
    m->mean_structure = 0;
    // Once this is cleared, a later call without mean entries returns early and repeats no note.
    opt_set(node, procopt::kMeanStr, false);
}
