// The objective callbacks as the optimizer module calls them: thin adapters
// from the interface record to the evaluator's context, which also keep the
// procedure's own gradient and Hessian buffers current.
#include <algorithm>
#include <cmath>

#include "estimate/run_internal.h"
#include "numeric/packed_index.h"

PROCSTATE* procstate_of(BRIDGEIFACE* iface) {
    return static_cast<PROCSTATE*>(iface->options->procstate);
}

ObjectiveContext& run_context(PROCSTATE* ps) {
    return *static_cast<ObjectiveContext*>(ps->objective_context);
}

namespace {

int32_t adapt(BRIDGEIFACE* iface, int32_t (*callback)(BRIDGEPROBLEM&, ObjectiveContext&),
              bool hessian) {
    PROCSTATE* ps = procstate_of(iface);
    ObjectiveContext& ctx = run_context(ps);
    // A group the evaluation does not reach keeps no failure of an earlier point.
    for (ObjectiveGroup& g : ctx.groups) g.sigma_inverse_status = 0;
    const int32_t rc = callback(*iface->problem, ctx);
    ps->objective_value = ctx.objective_value;
    const double it = iface->problem->iter.iteration;
    if (ps->optimization_running && ps->iteration_record != -2 && std::isgreaterequal(it, 0.0) &&
        std::isless(it, 2e9)) {
        ps->iteration_record = static_cast<int32_t>(it);
    }
    if (ps->gradient_buffer != nullptr && !ctx.gradient.empty()) {
        std::copy(ctx.gradient.begin(), ctx.gradient.end(), ps->gradient_buffer);
    }
    if (hessian && ps->hessian_buffer != nullptr) {
        const int64_t n = ps->indep_parm_count;
        std::copy(ctx.hessian.begin(),
                  ctx.hessian.begin() + std::min<int64_t>(pelox::packed_size(n), ctx.hessian.size()),
                  ps->hessian_buffer);
    }
    return rc;
}

}  // namespace

int32_t objective_value_adapter(BRIDGEIFACE* iface) {
    return adapt(iface, &objective_callback, false);
}
int32_t objective_gradient_adapter(BRIDGEIFACE* iface) {
    return adapt(iface, &objective_gradient_callback, false);
}
int32_t objective_hessian_adapter(BRIDGEIFACE* iface) {
    return adapt(iface, &objective_hessian_callback, true);
}

bool group_failed(PROCSTATE* ps, int g) {
    return run_context(ps).groups[g].sigma_inverse_status != 0;
}

void set_all_groups_failed(PROCSTATE* ps) {
    if (ps->objective_context == nullptr) return;
    for (ObjectiveGroup& g : run_context(ps).groups) g.sigma_inverse_status = 1;
}
