// One robust step of direct robust estimation for one group.
#include "evaluate/robust_case_weights.h"

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "evaluate/robust_weights.h"
#include "packed_index.h"
#include "proc_options.h"

using pelox::core::host_fetch_variables;
using pelox::core::host_handle_read_status;
using pelox::core::host_position_data_set;
using pelox::core::host_read_next_observation;

namespace pelox::evaluate {

namespace {

// One pass over the group's observations in the model's order: calls fn
// with the values in the group's order (x), the exogenous values and the
// endogenous ones in the model's order, and the case weight f·w.
template <class Fn>
void for_each_case(GROUPREC* g, Fn&& fn) {
    auto* ds = static_cast<HOSTDS*>(g->node->values[procopt::kSlotData].value.dataset);
    const int p = g->nvar;
    double* buffer = g->reordered_buffer;
    // One scratch vector serves the whole pass, so fn must use or copy the values before it
    // returns and must not keep the pointer.
    std::vector<double> x(static_cast<size_t>(p));
    // Going back to the start of the group on entry is what lets compute_robust_case_weights run
    // this pass twice over the same observations.
    host_position_data_set(ds, hostdata::kPositionGroupStart);
    DSREADREQ request{};
    request.data_set = ds;
    request.code = kReadRequestNext;
    request.flags = kReadRequestFlag;
    while (true) {
        const int rc = host_read_next_observation(&request);
        // Either a nonzero return or a set check field goes to the status handler. The loop itself
        // ends only when no current observation is left.
        if (rc != 0 || request.check != 0)
            host_handle_read_status(&request, rc, hostdata::kStatusReading);
        if (request.current == nullptr) break;
        // The two slots after the p variables hold frequency and weight. They are reset to 1
        // before each fetch, so a slot that the fetch does not fill counts as 1 and not as the
        // previous observation's value.
        buffer[p] = 1.0;
        buffer[p + 1] = 1.0;
        host_fetch_variables(g->reordered_var_list, nullptr);
        // Frequencies are cut to whole numbers: 2.7 counts as 2, while 0.5 becomes 0 and drops the
        // observation below. A missing frequency or weight drops it as well.
        const double f = is_missing(buffer[p]) ? 0.0 : std::floor(buffer[p]);
        const double w = is_missing(buffer[p + 1]) ? 0.0 : buffer[p + 1];
        if (f <= 0.0 || w <= 0.0) continue;
        bool complete = true;
        // One missing value among the p variables excludes the whole observation from both passes.
        for (int k = 0; k < p && complete; ++k) complete = !is_missing(buffer[k]);
        if (!complete) continue;
        // Entries p to 2p-1 of read_order give the group's index of the variable at model position
        // k. If read_order[p] is 2, buffer[0] goes to x[2].
        for (int k = 0; k < p; ++k) x[g->read_order[p + k]] = buffer[k];
        fn(x.data(), buffer, f * w);
    }
}

}  // namespace

// The names are string literals, so the caller must not free them. A value outside the enum, such
// as a negative step code, gives "unknown".
const char* robust_case_weight_code_name(int code) {
    switch (code) {
        case ROBUST_WEIGHTS_OK:
            return "ROBUST_WEIGHTS_OK";
        case ROBUST_WEIGHTS_NO_CUTOFF:
            return "ROBUST_WEIGHTS_NO_CUTOFF";
        case ROBUST_WEIGHTS_NO_DF:
            return "ROBUST_WEIGHTS_NO_DF";
        case ROBUST_WEIGHTS_NO_DATA:
            return "ROBUST_WEIGHTS_NO_DATA";
        default:
            return "unknown";
    }
}

int compute_robust_case_weights(double* robust_means, double* robust_cov, double* second_cov,
                                const double* centre, const SCOREWEIGHTS& weights, double alpha,
                                int with_covariance, GROUPREC* g) {
    const SCOREPARTITION& part = *weights.partition;
    const int nx = part.n_exogenous_observed, ny = part.n_endogenous_observed;
    // Each factor uses up one dimension of the ny-dimensional residual: 5 observed endogenous
    // variables and 2 factors leave 3 degrees of freedom for the cut-off.
    const int df = ny - part.n_factors;
    if (df < 1) return ROBUST_WEIGHTS_NO_DF;
    // ROBPHI=0 is allowed by the grammar; unclamped it would leave no
    // cut-off and the step would silently fit without weights.
    RobustCutoff cut;
    if (robust_cutoff(clamp_robust_tail(alpha), df, &cut) != 0) return ROBUST_WEIGHTS_NO_CUTOFF;
    // This exit comes after the degrees-of-freedom and cut-off checks, so those codes are still
    // returned when no covariance is wanted.
    if (!with_covariance && second_cov == nullptr) return ROBUST_WEIGHTS_OK;
    if (g->reordered_var_list == nullptr || g->reordered_buffer == nullptr ||
        g->read_order == nullptr)
        return ROBUST_WEIGHTS_NO_DATA;
    const int p = g->nvar;
    const int np = static_cast<int>(pelox::packed_size(p));
    const double n = g->data_nobs;
    std::vector<double> e(static_cast<size_t>(ny));
    // An observation in the model's order has its nx exogenous values first and the ny endogenous
    // ones after them. The vector e is shared scratch that is refilled on every call.
    auto distance = [&](const double* model_order) {
        double d = 0.0;
        for (int j = 0; j < ny; ++j) e[j] = model_order[nx + j];
        compute_observation_residual(&d, nullptr, e.data(), const_cast<double*>(model_order),
                                     nullptr, nullptr, nullptr, part.exogenous_effects,
                                     part.intercepts, weights.residual_weight, nullptr, ny, nx, 0,
                                     nullptr, 0);
        return d;
    };
    // Outputs are first touched here, after every error return, so a nonzero code leaves them
    // unchanged. The array robust_means must not be the same as centre, which the second pass
    // still reads.
    for (int i = 0; i < p; ++i) robust_means[i] = 0.0;
    if (with_covariance && robust_cov != nullptr)
        for (int k = 0; k < np; ++k) robust_cov[k] = 0.0;
    if (second_cov != nullptr)
        for (int k = 0; k < np; ++k) second_cov[k] = 0.0;
    double sum = 0.0;
    for_each_case(g, [&](const double* x, const double* model_order, double fw) {
        const double w1 = robust_mean_weight(distance(model_order), cut) * fw;
        sum += w1;
        for (int i = 0; i < p; ++i) robust_means[i] += w1 * x[i] / n;
    });
    // The N in the running sums cancels here, leaving Σw1·x / Σw1. With N = 2, weights 1 and 0.5
    // and values 2 and 8, the sum is 1 + 2 = 3, and 3 · 2 / 1.5 = 4. With no usable observation
    // the means stay 0.
    if (sum > 0.0)
        for (int i = 0; i < p; ++i) robust_means[i] *= n / sum;
    // The robust covariance is centred at the finished means, so it needs a second pass after the
    // rescaling above.
    for_each_case(g, [&](const double* x, const double* model_order, double fw) {
        // The covariances are divided by N and not by the sum of their weights; the factor c
        // inside robust_cov_weight makes up for the downweighting.
        const double w2 = robust_cov_weight(distance(model_order), cut) * fw / n;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j) {
                const int pos = static_cast<int>(pelox::packed_index(i, j));
                // centre is read only under this test, so it may be null when second_cov is null.
                if (second_cov != nullptr)
                    second_cov[pos] += w2 * (x[i] - centre[i]) * (x[j] - centre[j]);
                if (with_covariance && robust_cov != nullptr)
                    robust_cov[pos] += w2 * (x[i] - robust_means[i]) * (x[j] - robust_means[j]);
            }
    });
    return ROBUST_WEIGHTS_OK;
}

}  // namespace pelox::evaluate
