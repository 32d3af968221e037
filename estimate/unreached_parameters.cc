// Parameters that reach nothing: at the estimates no moment the model
// implies (covariance, or mean where the group analyses means) changes with
// them, whatever the model's language and whatever route (a loading a
// programming statement computes as 0, a term of COSAN that leads nowhere)
// left them out.  Their estimate is only where the optimizer left them, so
// they get no standard error and no test, and they do not count among the
// parameters of the degrees of freedom.
#include <algorithm>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "estimate/run_internal.h"
#include "evaluate/held_constraints.h"
#include "evaluate/moment_jacobian.h"
#include "evaluate/objective_adapter.h"
#include "evaluate/parm_functions.h"
#include "host/message_numbers.h"

using namespace pelox::core;
using pelox::evaluate::ConstraintRows;
using pelox::evaluate::depends_on_unreached;
using pelox::evaluate::held_at_bound;
using pelox::evaluate::held_constraint_rows;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::PARMITEM_DEPENDENT;
using pelox::evaluate::SparseColumns;

namespace pelox::estimate {

namespace {

constexpr int32_t kSite = 707;

std::string parameter_name(const PROCSTATE* ps, int32_t i) {
    if (ps->parm_names == nullptr || ps->parm_names[i].name == nullptr) return {};
    std::string s(ps->parm_names[i].name,
                  static_cast<size_t>(std::max(ps->parm_names[i].length, 0)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The parameters whose column of the moments' Jacobian at the estimates is
// zero.  The column is exactly zero where the parameter enters no moment
// (a structural zero: the derivative's terms all carry an element that is
// 0), so the test needs no tolerance and does not depend on the data's
// units.  Empty when the moments cannot be formed.
std::vector<uint8_t> zero_columns(PROCSTATE* ps, int32_t n) {
    ObjectiveContext own;
    ObjectiveContext* ctx = evaluate::step_objective_context(ps, own);
    if (ctx == nullptr || ctx->free_parameter_count != n) return {};
    std::vector<double> moments;
    SparseColumns jacobian;
    if (evaluate::implied_moment_jacobian(*ctx, ps->parm_values, &moments, &jacobian) !=
            evaluate::OBJ_OK ||
        jacobian.columns() != n)
        return {};
    std::vector<uint8_t> zero(static_cast<size_t>(n), 1);
    for (int32_t i = 0; i < n; ++i) {
        for (int64_t t = jacobian.start[i]; t < jacobian.start[i + 1] && zero[i]; ++t)
            if (jacobian.value[t] != 0.0) zero[i] = 0;
    }
    return zero;
}

}  // namespace

void clear_unreached_parameters(PROCSTATE* ps) {
    if (ps->unreached_parms != nullptr) pmemfrp(kPoolStepLists, ps->unreached_parms);
    ps->unreached_parms = nullptr;
    ps->unreached_parm_count = 0;
}

void mark_unreached_parameters(PROCSTATE* ps, const RunSwitches& run) {
    clear_unreached_parameters(ps);
    const int32_t n = ps->indep_parm_count;
    if (n <= 0 || ps->parm_values == nullptr) return;
    for (int32_t i = 0; i < n; ++i)
        if (is_missing(ps->parm_values[i])) return;
    std::vector<uint8_t> unreached = zero_columns(ps, n);
    if (unreached.empty()) return;
    // A parameter held at a bound has its own account (no test, out of the
    // degrees of freedom as an active constraint); one that a constraint
    // held with equality ties to others is fixed by them (p3 = p1 makes p3
    // as identified as p1), and the row counts in the degrees of freedom.
    ConstraintRows rows;
    const bool rows_known = held_constraint_rows(ps, &rows);
    for (int32_t i = 0; i < n; ++i) {
        if (!unreached[i]) continue;
        if (held_at_bound(ps, i) || !rows_known) {
            unreached[i] = 0;
            continue;
        }
        for (int32_t r = 0; r < rows.count && unreached[i]; ++r)
            if (rows.a[static_cast<size_t>(r) * n + i] != 0.0) unreached[i] = 0;
    }
    const auto count = static_cast<int32_t>(std::count(unreached.begin(), unreached.end(), 1));
    if (count == 0) return;
    ps->unreached_parms = pool_array_or_null<int32_t>(kPoolStepLists, n, kSite);
    if (ps->unreached_parms == nullptr) return;
    ps->unreached_parm_count = count;
    for (int32_t i = 0; i < n; ++i) ps->unreached_parms[i] = unreached[i];
    if (run.kind != RUNKIND_SINGLE && run.kind != RUNKIND_SECOND_STAGE) return;
    for (int32_t i = 0; i < n; ++i) {
        if (!unreached[i]) continue;
        const std::string name = parameter_name(ps, i);
        host_emit_message(msg::kCatalogue, msg::kUnreachedParameter, std::string_view(name));
    }
}

void drop_unreached_standard_errors(PROCSTATE* ps) {
    if (ps->unreached_parms == nullptr || ps->parm_stderr == nullptr) return;
    for (int32_t i = 0; i < ps->indep_parm_count; ++i)
        if (ps->unreached_parms[i] == 1) ps->parm_stderr[i] = missing_value();
    for (int32_t i = ps->indep_parm_count; i < ps->parm_count; ++i)
        if (depends_on_unreached(ps, PARMITEM_DEPENDENT, i)) ps->parm_stderr[i] = missing_value();
}

}  // namespace pelox::estimate
