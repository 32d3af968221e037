// NLopt's stopping rules take MAXFUNC= (evaluations), MAXTIME=, FCONV= (the
// relative change of f) and XCONV= (the relative change of x); its result
// codes map onto the run statuses (nlopt_setup.h).  NLopt works with the
// floating-point traps masked and the procedure's objective is evaluated
// with them (nlopt_guard.h).
#include "bridge/simplex.h"

#include <vector>

#include "bridge/fp_guard.h"
#include "bridge/nlopt_guard.h"
#include "bridge/nlopt_setup.h"

namespace pelox::bridge {

namespace {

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
    return ok ? f : kNloptNotEvaluable;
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

int32_t run_simplex(BridgeState& st, const Settings& set, Objective& obj,
                    const UnitConstraints& cons, Iterate& cur, int32_t* term) {
    const int n = static_cast<int>(cur.x.size());
    const LinearRows& rows = cons.rows;
    const nlopt_algorithm alg = rows.m > 0                     ? NLOPT_LN_COBYLA
                                : set.technique == TECH_NMSIM2 ? NLOPT_LN_SBPLX
                                                               : NLOPT_LN_NELDERMEAD;
    if (require_nlopt(st, nlopt_library(), set.technique) != BRIDGE_OK) {
        *term = TERM_PROBLEMS;
        return BRIDGE_RUN_BAD_INPUT;
    }
    const NloptApi& nl = nlopt_library().api();
    NloptGuard guard(nl, alg, static_cast<unsigned>(n));
    nlopt_opt opt = guard.get();
    if (opt == nullptr) {
        *term = TERM_PROBLEMS;
        return BRIDGE_RUN_NO_MEMORY;
    }
    Context ctx{&obj, &guard};
    nl.set_min_objective(opt, objective, &ctx);
    set_nlopt_bounds(nl, opt, cons.lower_or_null(), cons.upper_or_null(), n);
    std::vector<Row> row_data(rows.m);
    for (int r = 0; r < rows.m; ++r) {
        row_data[r] = Row{&rows, r};
        if (r < rows.meq)
            nl.add_equality_constraint(opt, row_constraint, &row_data[r], set.lceps);
        else
            nl.add_inequality_constraint(opt, row_constraint, &row_data[r], set.lceps);
    }
    set_nlopt_limits(nl, opt, set);
    const bool fconv_default = is_special(st.options.fconv);
    nl.set_ftol_rel(opt, fconv_default ? kDefaultFtol : set.fconv.tol);
    if (set.xconv.tol > 0.0) nl.set_xtol_rel(opt, set.xconv.tol);
    if (set.absconv_on) nl.set_stopval(opt, set.absconv);

    std::vector<double> x(cur.x.data(), cur.x.data() + n);
    double f = 0.0;
    const nlopt_result rc = guard.optimize(x.data(), &f);

    const int32_t status = nlopt_run_status(rc, term);
    // The best point, also after a limit; it keeps its gradient for the results.
    take_nlopt_point(obj, x, &cur);
    return status;
}

}  // namespace pelox::bridge
