// Exchange of a group's analysed moment set with its other (robust) set.
#include "frame/moment_set_exchange.h"

#include <cstring>
#include <vector>

#include "core/host/host_rc.h"
#include "data/group_data.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::core::host_rc_check;
using pelox::data::exchange_moment_sets;
using pelox::zma::zmarep;
using pelox::zma::zmasuba;

namespace pelox::frame {

namespace {

constexpr int kWorkMatrix = 1;
constexpr int kUndoSuballocation = -3;

}  // namespace

int swap_group_moment_sets(GROUPREC* g, int p, double* alt_cov, double* alt_mean, int32_t* alt_flag,
                           double* alt_logdet, int method) {
    if (exchange_moment_sets(g, p, alt_cov, alt_mean, alt_flag, alt_logdet) != 0)
        return kAllocFailed;
    current_moment_set(*g) ^= 1;

    if (method == METHOD_GLS && g->weight_matrix > 0) {
        // The GLS weight is the covariance block of the reloaded moments.
        zmasuba(kWorkMatrix, p, p, 's', g->moment_matrix, 0);
        const int rc = zmarep(g->weight_matrix, 0, 0, kWorkMatrix);
        zmasuba(kWorkMatrix, p, p, 's', kUndoSuballocation, 0);
        if (rc < 0) host_rc_check(rc);
    }
    return 0;
}

int swap_group_moment_sets(GROUPREC* g, int method) {
    return swap_group_moment_sets(g, g->nvar, g->alt_cov, g->alt_mean, &g->alt_flag,
                                  &g->alt_log_det, method);
}

std::vector<int> lend_waiting_robust_sets(PROCSTATE* ps) {
    std::vector<int> lent;
    if ((robust_bits(ps->options) & procopt::kRobustDirectBits) == 0) return lent;
    for (int k = 0; k < ps->group_count; ++k) {
        GROUPREC& g = ps->groups[k];
        if (!has_alternate_set(g) || !g.alternate_pending) continue;
        // Only a group that prints its moments or writes them uses the set.
        if (!opt_on(g.node, procopt::kPcorr) && !opt_writes_statistics(g.node)) continue;
        if (swap_group_moment_sets(&g, ps->method) != 0) continue;
        g.alternate_pending = 0;
        lent.push_back(k);
    }
    return lent;
}

void return_lent_robust_sets(PROCSTATE* ps, const std::vector<int>& lent) {
    for (int k : lent) {
        GROUPREC& g = ps->groups[k];
        // Swapping back only moves values: the analysed set returns exactly.
        if (swap_group_moment_sets(&g, ps->method) == 0) g.alternate_pending = 1;
    }
}

}  // namespace pelox::frame
