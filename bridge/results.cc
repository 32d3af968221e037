// The results of a run as the procedure reads them: the problem's result
// record (constraint status for the fit and the degrees of freedom) and the
// results record (solution block for the estimates data set and the tables),
// with what a run under nonlinear constraint rows adds to them.
#include <cmath>

#include "bridge/fp_guard.h"
#include "bridge/run.h"

namespace pelox::bridge {

namespace {

void fill_solution(BridgeState& st, const WorkingSet* ws, const Iterate& cur) {
    const int n = st.n;
    Solution& sol = st.solution;
    sol.valid = cur.g.size() == n && all_numbers(cur.g);
    sol.x = cur.x;
    sol.g = cur.g;
    sol.f = cur.f;
    sol.rows.clear();
    sol.ld_rows.clear();
    sol.bound_state.assign(n, 0);
    if (ws != nullptr) {
        sol.bound_state = ws->bound_state();
        sol.rows = ws->rows();
        sol.ld_rows = ws->dependent_rows();
    } else if (st.options.bounds_present && st.options.lower != nullptr &&
               st.options.upper != nullptr) {
        for (int i = 0; i < n; ++i) {
            const double l = st.options.lower[i], u = st.options.upper[i];
            if (!is_special(l) && !is_special(u) && l == u) sol.bound_state[i] = 2;
        }
    }
    for (int r = 0; r < st.rows.meq; ++r) {
        if (st.rows.eq_status[r] < 0) sol.ld_rows.push_back(r);
    }
}

// The problem's result record: the bounds' codes and the equality rows'
// status at the solution; returns the count of active bounds.
int fill_problem_results(BridgeState& st) {
    BRIDGEPROBRESULTS& pr = st.problem.results;
    st.bound_codes = st.solution.bound_state;
    st.eq_status = st.rows.eq_status;
    pr.constraint_tol = st.settings.lceps;
    pr.dropped_eq = st.rows.dropped;
    pr.bound_codes = st.bound_codes.empty() ? nullptr : st.bound_codes.data();
    pr.eq_status = st.eq_status.empty() ? nullptr : st.eq_status.data();
    pr.row_sizes = st.row_sizes.empty() ? nullptr : st.row_sizes.data();
    int active = 0;
    for (int32_t c : st.bound_codes) active += (c == 1 || c == -1 || c == 2) ? 1 : 0;
    pr.active_count = active;
    pr.nlc_active_inequalities = 0;
    st.problem.iter.tol_exponent = 0;
    return active;
}

// The parameters in the order of the solution block, from the bounds'
// codes: the free ones first, then those on a bound, whose count it
// returns.  The solution block points at the codes and the order.
int order_parameters(BridgeState& st, const std::vector<int32_t>& bound_state) {
    BRIDGESOLUTION& s = st.results.solution;
    st.sol_bound_status = bound_state;
    st.sol_order.clear();
    for (int i = 0; i < st.n; ++i) {
        if (bound_state[i] == 0) st.sol_order.push_back(i);
    }
    int active = 0;
    for (int i = 0; i < st.n; ++i) {
        if (bound_state[i] != 0) {
            st.sol_order.push_back(i);
            ++active;
        }
    }
    s.bound_status = st.sol_bound_status.empty() ? nullptr : st.sol_bound_status.data();
    s.parameter_order = st.sol_order.empty() ? nullptr : st.sol_order.data();
    return active;
}

// The projected gradient at the solution, the multipliers of the `active`
// bounds and of the working rows, and the Lagrange function and its
// gradient f - sum mu c(x), g - sum mu grad c(x).
void fill_lagrange_terms(BridgeState& st, const WorkingSet* ws, int active) {
    const int n = st.n;
    const Solution& sol = st.solution;
    BRIDGERESULTS& r = st.results;
    BRIDGESOLUTION& s = r.solution;
    st.sol_projgrad.clear();
    st.sol_multipliers.clear();
    st.sol_lagrange_gradient.clear();
    r.flags.gradient_flag = 0;
    r.max_abs_gradient = missing_value();
    r.values.lagrange_value = r.objective;
    if (sol.valid) {
        VectorXd gz = ws != nullptr ? ws->reduce(sol.g) : sol.g;
        st.sol_projgrad.assign(gz.data(), gz.data() + gz.size());
        r.max_abs_gradient = max_abs(gz);
        VectorXd lg = sol.g;
        double lval = sol.f;
        if (ws != nullptr) {
            const Multipliers m = ws->multipliers(sol.g);
            for (int i = n - active; i < n; ++i) {
                const int v = st.sol_order[i];
                const double mu = m.bound[v];
                st.sol_multipliers.push_back(mu);
                const double sign = sol.bound_state[v] == 1 ? 1.0 : -1.0;
                lg[v] -= mu * sign;
                const double c = sol.bound_state[v] == 1 ? sol.x[v] - st.options.lower[v]
                                                         : st.options.upper[v] - sol.x[v];
                lval -= mu * c;
            }
            for (size_t k = 0; k < sol.rows.size(); ++k) {
                const int row = sol.rows[k];
                const double sg = ws->orientation(row);
                st.sol_multipliers.push_back(m.row[k]);
                lg -= m.row[k] * sg * st.rows.a.row(row).transpose();
                lval -= m.row[k] * sg * (st.rows.a.row(row).dot(sol.x) - st.rows.b[row]);
            }
            s.bound_multipliers = 1;
        }
        st.sol_lagrange_gradient.assign(lg.data(), lg.data() + lg.size());
        r.values.lagrange_value = lval;
        r.flags.gradient_flag = 1;
    }
    s.projected_gradient = st.sol_projgrad.empty() ? nullptr : st.sol_projgrad.data();
    s.multipliers = st.sol_multipliers.empty() ? nullptr : st.sol_multipliers.data();
    s.lagrange_gradient =
        st.sol_lagrange_gradient.empty() ? nullptr : st.sol_lagrange_gradient.data();
}

}  // namespace

void fill_results(BridgeState& st, const WorkingSet* ws, const Iterate& cur, int32_t status,
                  int32_t termination, int iterations) {
    fill_solution(st, ws, cur);
    const Solution& sol = st.solution;
    const int active = fill_problem_results(st);

    BRIDGERESULTS& r = st.results;
    r.termination = termination;
    r.status = status;
    r.iterations = iterations;
    r.function_calls = static_cast<int32_t>(st.calls);
    r.objective = sol.valid ? cur.f : missing_value();
    r.values.run_state = -(1.0 + iterations);
    BRIDGESOLUTION& s = r.solution;
    s = BRIDGESOLUTION{};
    s.lincon_count = st.rows.m;
    s.lincon_eq_count = st.rows.meq;
    s.active_count = static_cast<int32_t>(sol.rows.size());
    s.ld_active_count = static_cast<int32_t>(sol.ld_rows.size());
    s.active_bound_count = active;
    order_parameters(st, sol.bound_state);
    st.sol_active_list.assign(sol.rows.begin(), sol.rows.end());
    st.sol_active_list.insert(st.sol_active_list.end(), sol.ld_rows.begin(), sol.ld_rows.end());
    s.active_list = st.sol_active_list.empty() ? nullptr : st.sol_active_list.data();
    fill_lagrange_terms(st, ws, active);
}

void report_nonlinear(BridgeState& st) {
    BRIDGESOLUTION& s = st.results.solution;
    BRIDGEPROBRESULTS& pr = st.problem.results;
    pr.nlc_active_inequalities = 0;
    if (st.nlc_values.empty()) return;
    // Equality rows count as active constraints (below, with the bounds);
    // active inequality rows have a count of their own.
    pr.active_count += st.options.nlcon_eq_rows;
    pr.nlc_active_inequalities = st.nlc_active_inequalities;
    pr.nlc_values = st.nlc_values.data();
    s.nlc_reported = 1;
    s.nlcon_count = st.options.nlcon_rows;
    s.nlcon_eq_count = st.options.nlcon_eq_rows;
    s.nlc_values = st.nlc_values.data();
    // The bounds active at the solution, as the working set would give them.
    if (static_cast<int>(st.nlc_bound_state.size()) == st.n) {
        st.solution.bound_state = st.nlc_bound_state;
        st.bound_codes = st.nlc_bound_state;
        pr.bound_codes = st.bound_codes.empty() ? nullptr : st.bound_codes.data();
        const int active = order_parameters(st, st.nlc_bound_state);
        s.active_bound_count = active;
        pr.active_count = active + st.options.nlcon_eq_rows;
    }
    // Active rows: linear row numbers, then nonlinear ones after all linear rows.
    st.sol_active_list.assign(st.nlc_active_linear.begin(), st.nlc_active_linear.end());
    for (int i : st.nlc_active_nonlinear) st.sol_active_list.push_back(st.rows.m + i);
    s.active_list = st.sol_active_list.empty() ? nullptr : st.sol_active_list.data();
    s.ld_active_count = 0;
    s.active_count = st.nlc_active_rows;
    if (!st.nlc_active_multipliers.empty()) {
        st.sol_multipliers = st.nlc_active_multipliers;
        s.multipliers = st.sol_multipliers.data();
    }
    if (!st.nlc_lagrange_gradient.empty()) {
        st.sol_lagrange_gradient = st.nlc_lagrange_gradient;
        s.lagrange_gradient = st.sol_lagrange_gradient.data();
    }
}

}  // namespace pelox::bridge
