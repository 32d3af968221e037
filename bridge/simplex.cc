// NLopt's stopping rules take MAXFUNC= (evaluations), MAXTIME=, FCONV= (the
// relative change of f) and XCONV= (the relative change of x).  Its result
// codes map onto the run statuses: a success is convergence, the evaluation
// and time limits keep the best point, and its failures -1 to -4 are passed
// on as they are.  NLopt works with the floating-point traps masked and the
// procedure's objective is evaluated with them (nlopt_guard.h).
#include "bridge/simplex.h"

#include <cmath>
#include <vector>

#include "bridge/fp_guard.h"
#include "bridge/nlopt_guard.h"

namespace pelox::bridge {

namespace {

// The value NLopt sees where the objective cannot be evaluated: large enough
// to be rejected, small enough to keep its arithmetic finite.
constexpr double kNotEvaluable = 1e100;
// Relative change of f that ends a run when FCONV= is at its default
// (machine precision would leave the simplex shrinking for ever).
constexpr double kDefaultFtol = 1e-12;

struct Context {
    Objective* obj;
    NloptGuard* guard;
};

double objective(unsigned n, const double* x, double* /*grad*/, void* data) {
    auto* c = static_cast<Context*>(data);
    double f = 0.0;
    bool ok = false;
    c->guard->shielded([&] { ok = c->obj->value(Eigen::Map<const VectorXd>(x, n), &f); });
    return ok ? f : kNotEvaluable;
}

struct Row {
    const LinearRows* rows;
    int r;
};

// NLopt's constraints read c(x) <= 0: rows a'x >= b become b - a'x <= 0.
double row_constraint(unsigned n, const double* x, double* /*grad*/, void* data) {
    const Row* w = static_cast<Row*>(data);
    double s = 0.0;
    for (unsigned j = 0; j < n; ++j) s += w->rows->a(w->r, j) * x[j];
    return w->rows->b[w->r] - s;
}

}  // namespace

int32_t run_simplex(BridgeState& st, Objective& obj, Iterate& cur, int32_t* term) {
    const Settings& set = st.settings;
    const int n = static_cast<int>(cur.x.size());
    const LinearRows& rows = st.rows;
    const nlopt_algorithm alg = rows.m > 0                     ? NLOPT_LN_COBYLA
                                : set.technique == TECH_NMSIM2 ? NLOPT_LN_SBPLX
                                                               : NLOPT_LN_NELDERMEAD;
    NloptGuard guard(alg, static_cast<unsigned>(n));
    nlopt_opt opt = guard.get();
    if (opt == nullptr) {
        *term = TERM_PROBLEMS;
        return BRIDGE_RUN_NO_MEMORY;
    }
    Context ctx{&obj, &guard};
    nlopt_set_min_objective(opt, objective, &ctx);
    if (st.options.bounds_present) {
        std::vector<double> lo(n), hi(n);
        for (int i = 0; i < n; ++i) {
            lo[i] = st.options.lower[i] <= -kHuge ? -HUGE_VAL : st.options.lower[i];
            hi[i] = st.options.upper[i] >= kHuge ? HUGE_VAL : st.options.upper[i];
        }
        nlopt_set_lower_bounds(opt, lo.data());
        nlopt_set_upper_bounds(opt, hi.data());
    }
    std::vector<Row> row_data(rows.m);
    for (int r = 0; r < rows.m; ++r) {
        row_data[r] = Row{&rows, r};
        if (r < rows.meq)
            nlopt_add_equality_constraint(opt, row_constraint, &row_data[r], set.lceps);
        else
            nlopt_add_inequality_constraint(opt, row_constraint, &row_data[r], set.lceps);
    }
    if (set.max_func > 0) nlopt_set_maxeval(opt, static_cast<int>(std::fmin(set.max_func, 2e9)));
    if (set.max_time > 0.0) nlopt_set_maxtime(opt, set.max_time);
    const bool fconv_default = is_special(st.options.fconv);
    nlopt_set_ftol_rel(opt, fconv_default ? kDefaultFtol : set.fconv.tol);
    if (set.xconv.tol > 0.0) nlopt_set_xtol_rel(opt, set.xconv.tol);
    if (set.absconv_on) nlopt_set_stopval(opt, set.absconv);

    std::vector<double> x(cur.x.data(), cur.x.data() + n);
    double f = 0.0;
    const nlopt_result rc = guard.optimize(x.data(), &f);

    const int32_t status = nlopt_run_status(rc, term);
    // The best point, also after a limit; it keeps its gradient for the results.
    VectorXd xb = Eigen::Map<VectorXd>(x.data(), n);
    Iterate best;
    best.x = xb;
    if (all_numbers(xb) && obj.gradient(xb, &best.f, &best.g)) cur = std::move(best);
    return status;
}

int32_t nlopt_run_status(nlopt_result rc, int32_t* term) {
    int32_t status = BRIDGE_RUN_CONVERGED;
    *term = TERM_NONE;
    switch (rc) {
        case NLOPT_SUCCESS:
        case NLOPT_FTOL_REACHED:
            *term = TERM_FTOL;
            break;
        case NLOPT_XTOL_REACHED:
            *term = TERM_XTOL;
            break;
        case NLOPT_STOPVAL_REACHED:
            *term = TERM_ABSTOL;
            break;
        case NLOPT_MAXEVAL_REACHED:
            status = BRIDGE_RUN_MAX_FUNC;
            break;
        case NLOPT_MAXTIME_REACHED:
            status = BRIDGE_RUN_MAX_TIME;
            break;
        default:
            // NLOPT_FAILURE, INVALID_ARGS, OUT_OF_MEMORY and ROUNDOFF_LIMITED
            // are -1 to -4.
            status = rc < 0 && rc >= -4 ? static_cast<int32_t>(rc) : BRIDGE_RUN_BAD_INPUT;
            break;
    }
    if (status < 0) *term = TERM_PROBLEMS;
    return status;
}

}  // namespace pelox::bridge
