// The compute requests after a run: the Hessian at the current parameters,
// the covariance of the estimates from the expected information, and the
// linear dependences among the parameters.
#include <cmath>
#include <new>

#include "bridge/active_set.h"
#include "bridge/covariance.h"
#include "bridge/fp_guard.h"
#include "bridge/objective.h"
#include "bridge/tables.h"

namespace pelox::bridge {

namespace {

const double* bounds_or_null(const BridgeState& st, bool lower) {
    if (!st.options.bounds_present) return nullptr;
    return lower ? st.options.lower : st.options.upper;
}

int32_t current_point(BridgeState& st, VectorXd* x) {
    x->resize(st.n);
    for (int i = 0; i < st.n; ++i) (*x)[i] = st.options.parameters[i];
    if (!all_numbers(*x))
        return set_error(st, BRIDGE_E_NOT_EVALUABLE, "a parameter value is missing");
    return BRIDGE_OK;
}

// The units of the run that ended: the covariance of the estimates and the
// Hessian are formed on the problem the optimizer saw, u = theta / d and
// F / v, where the difference steps, the generalized inverse's and the
// active set's tolerances do not depend on the data's units, and taken
// back (with powers of two, so without rounding).
ProblemUnits run_units(const BridgeState& st) {
    return ProblemUnits(st.options.data_units, st.n, st.options.data_unit_value);
}

// The Hessian in u at the current parameters, through the objective in
// the units with the bounds `cons` gives.
bool hessian_in_units(BRIDGEIFACE* iface, BridgeState& st, const ProblemUnits& units,
                      const UnitConstraints& cons, const VectorXd& x, MatrixXd* hu) {
    Objective obj(iface, st);
    obj.value_expected = false;
    obj.use_units(units, cons.lower_or_null(), cons.upper_or_null());
    const VectorXd u = units.parameters().scaled(x);
    const bool ok = obj.hessian(u, nullptr, nullptr, hu);
    obj.place(u);
    return ok;
}

// Request 1: the Hessian into the result matrix.  Through the Hessian
// callback when it is installed (it fills the result matrix and the
// procedure's own buffer), else by differences of gradients.
int32_t compute_hessian(BRIDGEIFACE* iface, BridgeState& st) {
    VectorXd x;
    if (int32_t rc = current_point(st, &x); rc != BRIDGE_OK) return rc;
    const ProblemUnits units = run_units(st);
    const UnitConstraints cons(units, LinearRows{}, bounds_or_null(st, true),
                               bounds_or_null(st, false), st.n);
    MatrixXd hu;
    if (!hessian_in_units(iface, st, units, cons, x, &hu))
        return set_error(st, BRIDGE_E_NOT_EVALUABLE,
                         "the Hessian cannot be formed at the current parameters");
    pack_symmetric(units.original_hessian(hu), st.problem.result.matrix);
    return BRIDGE_OK;
}

int32_t compute(BRIDGEIFACE* iface, BridgeState& st) {
    if (!st.prepared)
        return set_error(st, BRIDGE_E_NOT_PREPARED, "a compute request came before prepare");
    const int32_t req = st.problem.request;
    if (req != BRIDGE_REQ_HESSIAN && req != BRIDGE_REQ_EXPECTED_COV && req != BRIDGE_REQ_LINDEP)
        return set_error(st, BRIDGE_E_BAD_REQUEST, "unknown compute request %d", req);
    if (st.n == 0) return BRIDGE_OK;
    if (req == BRIDGE_REQ_HESSIAN) return compute_hessian(iface, st);
    // After a run with nonlinear rows, the active ones join the active linear
    // rows as their linearization (the Jacobian at the solution).
    const bool nonlinear = st.solution.valid && !st.nlc_values.empty();
    LinearRows rows = st.rows;
    std::vector<int> members;
    if (nonlinear) {
        const int n = st.n;
        rows.m = static_cast<int>(st.nlc_active_linear.size() + st.nlc_active_nonlinear.size());
        rows.meq = rows.m;
        rows.a.resize(rows.m, n);
        rows.b.resize(rows.m);
        rows.eq_status.assign(rows.m, 0);
        rows.dropped = 0;
        int k = 0;
        for (int r : st.nlc_active_linear) {
            rows.a.row(k) = st.rows.a.row(r);
            rows.b[k] = st.rows.b[r];
            members.push_back(k++);
        }
        for (int i : st.nlc_active_nonlinear) {
            for (int j = 0; j < n; ++j)
                rows.a(k, j) = st.nlc_jacobian[static_cast<size_t>(i) * n + j];
            rows.b[k] = 0.0;
            members.push_back(k++);
        }
    }
    // The information, the active constraints and the tolerances that
    // judge them, all in u, as the run saw them.
    const ProblemUnits units = run_units(st);
    const UnitConstraints cons(units, rows, bounds_or_null(st, true), bounds_or_null(st, false),
                               st.n);
    WorkingSet ws(cons.rows, cons.lower_or_null(), cons.upper_or_null(), st.n, st.settings.lceps,
                  st.settings.lcsing);
    ws.refresh();
    VectorXd x;
    if (int32_t rc = current_point(st, &x); rc != BRIDGE_OK) return rc;
    MatrixXd info;
    if (!hessian_in_units(iface, st, units, cons, x, &info))
        return set_error(st, BRIDGE_E_NOT_EVALUABLE, "the information matrix cannot be formed");
    if (nonlinear)
        ws.assign(st.solution.bound_state, members);
    else if (st.solution.valid && static_cast<int>(st.solution.bound_state.size()) == st.n)
        ws.assign(st.solution.bound_state, st.solution.rows);
    if (req == BRIDGE_REQ_EXPECTED_COV) return expected_covariance(st, ws, info, units);
    const int32_t rc = linear_dependences(st, ws, info, units);
    if (rc == BRIDGE_OK) emit_lindep_table(st);
    return rc;
}

}  // namespace

int32_t bridge_compute(BRIDGEIFACE* iface) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_E_NO_STATE;
    clear_error(*st);
    try {
        return compute(iface, *st);
    } catch (const std::bad_alloc&) {
        return set_error(*st, BRIDGE_E_NO_MEMORY, "out of memory in compute request %d",
                         st->problem.request);
    }
}

}  // namespace pelox::bridge
