// The objective callbacks as the optimizer module calls them: thin adapters
// from the interface record to the evaluator, which also keep the
// procedure's own gradient and Hessian buffers current.
#include "estimate/objective_callbacks.h"

#include <algorithm>
#include <cmath>

#include "estimate/run_internal.h"
#include "packed_index.h"

using namespace pelox::evaluate;

namespace pelox::estimate {

PROCSTATE* procstate_of(BRIDGEIFACE* iface) {
    return static_cast<PROCSTATE*>(iface->options->procstate);
}

ObjectiveContext& run_context(PROCSTATE* ps) {
    return *static_cast<ObjectiveContext*>(ps->objective_context);
}

namespace {

int32_t run_callback(BRIDGEPROBLEM& problem, ObjectiveContext& ctx, const double* x, bool gradient,
                     bool hessian, bool exact = false) {
    ctx.want_gradient = gradient || hessian;
    ctx.want_hessian = hessian;
    ctx.want_observed = hessian && exact;
    const int32_t rc = evaluate_objective(ctx, x);
    ctx.want_observed = false;
    problem.ctx.value = problem.ctx.value2 = ctx.objective_value;
    ++problem.iter.function_calls;
    const int nf = ctx.free_parameter_count;
    if (gradient || hessian) {
        ++problem.iter.gradient_calls;
        if (problem.ctx.gradient != nullptr)
            for (int i = 0; i < nf; ++i) problem.ctx.gradient[i] = ctx.gradient[i];
    }
    if (hessian) {
        ++problem.iter.hessian_calls;
        if (problem.result.matrix != nullptr)
            for (int64_t k = 0; k < packed_size(nf); ++k) problem.result.matrix[k] = ctx.hessian[k];
    }
    return rc == OBJ_OK || rc == OBJ_NOT_EVALUABLE ? 0 : rc;
}

}  // namespace

int32_t objective_callback(BRIDGEPROBLEM& problem, ObjectiveContext& ctx, const double* x) {
    return run_callback(problem, ctx, x, false, false);
}
int32_t objective_gradient_callback(BRIDGEPROBLEM& problem, ObjectiveContext& ctx,
                                    const double* x) {
    return run_callback(problem, ctx, x, true, false);
}
int32_t objective_hessian_callback(BRIDGEPROBLEM& problem, ObjectiveContext& ctx, const double* x) {
    return run_callback(problem, ctx, x, true, true);
}
int32_t objective_exact_hessian_callback(BRIDGEPROBLEM& problem, ObjectiveContext& ctx,
                                         const double* x) {
    return run_callback(problem, ctx, x, true, true, true);
}

namespace {

// The point is the one the optimizer placed in its options record (the
// procedure's parameter vector, which it moves in place).
int32_t adapt(BRIDGEIFACE* iface,
              int32_t (*callback)(BRIDGEPROBLEM&, ObjectiveContext&, const double*), bool hessian) {
    PROCSTATE* ps = procstate_of(iface);
    ObjectiveContext& ctx = run_context(ps);
    // A group the evaluation does not reach keeps no failure of an earlier point.
    for (ObjectiveGroup& g : ctx.groups) g.sigma_inverse_status = 0;
    // The programming statements list their problems by the optimizer's print level.
    ps->optimizer_print_level = iface->problem->iter.print_control;
    // The optimizer's iteration number, while it iterates (not at the final
    // evaluation, which the record marks -2).
    const double it = iface->problem->iter.iteration;
    const bool iterating = ps->optimization_running && ps->iteration_record != -2 &&
                           std::isgreaterequal(it, 0.0) && std::isless(it, 2e9);
    // Direct robust ML: that number, or -1 before the iterations and -2 at
    // the final evaluation.
    ctx.robust_iteration = iterating ? static_cast<int32_t>(it) : ps->iteration_record;
    const int32_t rc = callback(*iface->problem, ctx, iface->options->parameters);
    // The reported value: under FIML -2 ln L / T with its units' part.
    ps->objective_value = ctx.objective_value + ctx.log_units_value;
    if (iterating) ps->iteration_record = static_cast<int32_t>(it);
    if (ps->gradient_buffer != nullptr && !ctx.gradient.empty()) {
        std::copy(ctx.gradient.begin(), ctx.gradient.end(), ps->gradient_buffer);
    }
    if (hessian && ps->hessian_buffer != nullptr) {
        const int64_t n = ps->indep_parm_count;
        std::copy(
            ctx.hessian.begin(),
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
int32_t objective_exact_hessian_adapter(BRIDGEIFACE* iface) {
    return adapt(iface, &objective_exact_hessian_callback, true);
}

void set_all_groups_failed(PROCSTATE* ps) {
    if (ps->objective_context == nullptr) return;
    for (ObjectiveGroup& g : run_context(ps).groups) g.sigma_inverse_status = 1;
}

}  // namespace pelox::estimate
