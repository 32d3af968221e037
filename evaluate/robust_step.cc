// One robust step of direct robust ML for one group.
#include "evaluate/robust_step.h"

#include "core/host/host_bindings.h"
#include "evaluate/case_reading.h"
#include "evaluate/robust_case_weights.h"
#include "evaluate/robust_options.h"
#include "evaluate/score_partition.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::evaluate {

namespace {

// The return code is raised in the procedure's state before the host ends the step. Control does
// not come back, so callers need no error path after it.
[[noreturn]] void stop(GROUPREC* g, int message) {
    host_emit_message(msg::kCatalogue, message, g->title_len, g->title);
    raise_rc(current_procstate(), RC_OTHER);
    host_stop_step(RC_OTHER, 0);
}

}  // namespace

int robust_group_step(GROUPREC* g, const RAMFORM& form, const RamWork& work, const double* pv,
                      int robust_bits, const double* implied_means, bool full,
                      std::vector<double>* s, std::vector<double>* means) {
    // The reading list is built on the first step only; later steps find it set on the group and
    // reuse it.
    if (g->reordered_var_list == nullptr &&
        G_Read_Order_Residual_Weights(g, &form, 1, METHOD_ML) != CASEREAD_OK)
        stop(g, msg::kWeightsNoMemory);
    SCOREPARTITION part;
    SCOREWEIGHTS weights{};
    weights.kind = 1;
    weights.include_latent_endogenous = (robust_bits & procopt::kRobustResidualF.bit) ? 1 : 0;
    // The request has to agree with the flag above. The work outputs arrive already evaluated, so
    // the caller's evaluation must have made the same choice.
    weights.moment_request =
        weights.include_latent_endogenous ? REQ_SCORES_OBSERVED : REQ_SCORES_ALL;
    weights.partition = &part;
    // The store owns the arrays that part and weights point into, so it has to live until the case
    // weights have been computed.
    ScoreWeightStore store;
    const int rc = compute_latent_score_weights(&weights, form, work, pv, &store);
    // This code is tested before the general one because it depends on the model's counts and not
    // on the current point. Taken as a singular point, it would send the optimizer looking for a
    // better point that cannot exist.
    if (rc == kScoreWeightsNoDf) stop(g, msg::kRobustNoResidualDf);
    if (rc != 0) return kRobustStepSingularPoint;
    const int p = g->nvar;
    const size_t np = static_cast<size_t>(pelox::packed_size(p));
    std::vector<double> robust_means(static_cast<size_t>(p)), cov(np);
    const double tail = robust_tail_option(g);
    // Both branches fill the same cov through different arguments. The full step passes it as the
    // robust covariance, and implied_means then goes unread; the first step passes it as the
    // second covariance, centred at implied_means.
    const int code = full ? compute_robust_case_weights(robust_means.data(), cov.data(), nullptr,
                                                        implied_means, weights, tail, 1, g)
                          : compute_robust_case_weights(robust_means.data(), nullptr, cov.data(),
                                                        implied_means, weights, tail, 0, g);
    // A failed step leaves the group with the moments it had.
    if (code != 0) return code;
    *s = cov;
    *means = robust_means;
    return 0;
}

}  // namespace pelox::evaluate
