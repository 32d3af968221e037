// Each nonlinear row is c(x) >= 0 (or = 0 for the first nlcon_eq_rows);
// NLopt reads its constraints as h(x) <= 0, so it receives -c and -J.  The
// constraint callbacks read what the last objective evaluation left behind
// (program variables), so the objective is evaluated at x first whenever
// NLopt asks for constraints at a point it has not evaluated.  As with the
// simplex, NLopt's own arithmetic runs with the floating-point traps masked
// and the callbacks with the procedure's (nlopt_guard.h).
#include "bridge/nonlinear_run.h"

#include <cfenv>
#include <cmath>
#include <vector>

#include "bridge/fp_environment.h"
#include "bridge/fp_guard.h"
#include "bridge/nlopt_guard.h"
#include "bridge/nlopt_setup.h"

namespace pelox::bridge {

namespace {

// Relative change of f that ends the run when FCONV= is at its default.
constexpr double kDefaultFtol = 1e-14;
// Relative change of x that ends the run when XCONV= is not given.
constexpr double kDefaultXtol = 1e-12;
// A row counts as active within this distance of its boundary, in the
// data's units (a bound in u, a row divided by its size).
constexpr double kActiveTolerance = 1e-6;
// Relative step of the differenced constraint Jacobian.
constexpr double kDifferenceStep = 1e-6;
// Largest Lagrange gradient, relative to max(1, |g|), of a point taken as a
// solution after SLSQP's roundoff limit.
constexpr double kKktTolerance = 1e-6;

struct Context {
    BRIDGEIFACE* iface;
    BridgeState* st;
    Objective* obj;
    NloptGuard* guard;
    const ProblemUnits* units;
    int n;
    VectorXd sizes;      // each nonlinear row's size in u
    VectorXd at;         // the point of the last objective evaluation
    bool sized = false;  // the sizes were taken (at NLopt's first request)
    bool failed = false;

    // The factor d_j of u_j.
    double unit(int j) const {
        const Scaling& d = units->parameters();
        return d.identity() ? 1.0 : d.factors()[j];
    }
    // Row i's value and its derivatives with respect to u, both divided by
    // the row's size.
    double value(int i) const { return st->nlc_values[i] / sizes[i]; }
    VectorXd derivatives(int i) const {
        const Eigen::Map<const VectorXd> row(&st->nlc_jacobian[static_cast<size_t>(i) * n], n);
        return obj->run_row(row) / sizes[i];
    }
};

double objective(unsigned n, const double* x, double* grad, void* data) {
    auto* c = static_cast<Context*>(data);
    const VectorXd v = Eigen::Map<const VectorXd>(x, n);
    double f = 0.0;
    VectorXd g;
    bool ok = false;
    c->guard->shielded([&] {
        ok = grad != nullptr ? c->obj->gradient(v, &f, &g) : c->obj->value(v, &f);
        c->at = v;
    });
    if (!ok || !std::isfinite(f)) {
        if (grad != nullptr) std::fill(grad, grad + n, 0.0);
        return kNloptNotEvaluable;
    }
    if (grad != nullptr) std::copy(g.data(), g.data() + n, grad);
    return f;
}

// Central differences of the constraint values where the Jacobian callback
// leaves derivatives missing, with steps in u, into the Jacobian in the
// procedure's parameters; each point is evaluated before its values are
// read.  Leaves the values of x in place.
bool difference_jacobian(Context& c, const VectorXd& x, BRIDGECALLBACKS* cb) {
    BridgeState& st = *c.st;
    const int m = st.options.nlcon_rows;
    const int n = c.n;
    std::vector<double> plus(m);
    MatrixXd in_u(m, n);
    VectorXd g;
    for (int j = 0; j < n; ++j) {
        const double h = kDifferenceStep * std::fmax(1.0, std::fabs(x[j]));
        VectorXd y = x;
        double f = 0.0;
        y[j] = x[j] + h;
        if (!c.obj->gradient(y, &f, &g) || in_procedure(cb->constraint_values, c.iface) != 0)
            return false;
        plus = st.nlc_values;
        y[j] = x[j] - h;
        if (!c.obj->gradient(y, &f, &g) || in_procedure(cb->constraint_values, c.iface) != 0)
            return false;
        for (int i = 0; i < m; ++i) in_u(i, j) = (plus[i] - st.nlc_values[i]) / (2.0 * h);
    }
    // The differences are along the points' terms: the rows back in the
    // procedure's parameters.
    for (int i = 0; i < m; ++i) {
        const VectorXd row = c.obj->parameter_row(in_u.row(i).transpose());
        std::copy(row.data(), row.data() + n, &st.nlc_jacobian[static_cast<size_t>(i) * n]);
    }
    double f = 0.0;
    if (!c.obj->gradient(x, &f, &g) || in_procedure(cb->constraint_values, c.iface) != 0)
        return false;
    c.at = x;
    return all_numbers(st.nlc_values.data(), m) &&
           all_numbers(st.nlc_jacobian.data(), static_cast<int64_t>(st.nlc_jacobian.size()));
}

// Callbacks 7 and 8 at x, after an objective evaluation there.
bool constraints_at(Context& c, const VectorXd& x, bool jacobian) {
    if (c.at.size() != x.size() || c.at != x) {
        double f = 0.0;
        if (!c.obj->value(x, &f)) return false;
        c.at = x;
    }
    c.obj->place(x);
    BRIDGECALLBACKS* cb = c.iface->callbacks;
    if (cb->constraint_values == nullptr || in_procedure(cb->constraint_values, c.iface) != 0)
        return false;
    if (!jacobian) return all_numbers(c.st->nlc_values.data(), c.st->options.nlcon_rows);
    if (cb->constraint_jacobian == nullptr || in_procedure(cb->constraint_jacobian, c.iface) != 0)
        return false;
    if (all_numbers(c.st->nlc_jacobian.data(), static_cast<int64_t>(c.st->nlc_jacobian.size())))
        return all_numbers(c.st->nlc_values.data(), c.st->options.nlcon_rows);
    return difference_jacobian(c, x, cb);
}

// Each row's size in u from the Jacobian (in the procedure's parameters)
// at the start values, where NLopt first asks for the rows: max_j |dc/du_j|,
// a power of two; 1 where the start gives none.  Taken once, so that every
// request of the run sees the same rows.
void take_row_sizes(Context& c, bool have_jacobian) {
    if (c.sized) return;
    c.sized = true;
    if (!have_jacobian) return;
    for (int i = 0; i < c.sizes.size(); ++i)
        c.sizes[i] = c.units->row_size(
            Eigen::Map<const VectorXd>(&c.st->nlc_jacobian[static_cast<size_t>(i) * c.n], c.n));
}

void rows_for(Context* c, unsigned m, double* result, unsigned n, const double* x, double* grad,
              int first) {
    const VectorXd v = Eigen::Map<const VectorXd>(x, n);
    bool ok = false;
    c->guard->shielded([&] { ok = constraints_at(*c, v, grad != nullptr); });
    take_row_sizes(*c, ok && grad != nullptr);
    if (!ok) {
        c->failed = true;
        std::fill(result, result + m, kNloptNotEvaluable);
        if (grad != nullptr) std::fill(grad, grad + static_cast<size_t>(m) * n, 0.0);
        return;
    }
    for (unsigned i = 0; i < m; ++i) {
        const int row = first + static_cast<int>(i);
        result[i] = -c->value(row);
        if (grad == nullptr) continue;
        const VectorXd d = c->derivatives(row);
        for (unsigned j = 0; j < n; ++j) grad[i * n + j] = -d[j];
    }
}

void equality_rows(unsigned m, double* result, unsigned n, const double* x, double* grad,
                   void* data) {
    rows_for(static_cast<Context*>(data), m, result, n, x, grad, 0);
}

void inequality_rows(unsigned m, double* result, unsigned n, const double* x, double* grad,
                     void* data) {
    auto* c = static_cast<Context*>(data);
    rows_for(c, m, result, n, x, grad, c->st->options.nlcon_eq_rows);
}

// Linear rows a'x >= b as b - a'x <= 0, all at once.
struct Linear {
    const LinearRows* rows;
    int first;
};
void linear_rows(unsigned m, double* result, unsigned n, const double* x, double* grad,
                 void* data) {
    const Linear* w = static_cast<Linear*>(data);
    for (unsigned i = 0; i < m; ++i) {
        const int r = w->first + static_cast<int>(i);
        double s = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            s += w->rows->a(r, j) * x[j];
            if (grad != nullptr) grad[i * n + j] = -w->rows->a(r, j);
        }
        result[i] = w->rows->b[r] - s;
    }
}

// The buffers of the nonlinear rows cleared for a run over n parameters,
// with the problem's results pointing at the values and the Jacobian.
void clear_nonlinear_rows(BRIDGEIFACE* iface, BridgeState& st, int n) {
    const int m = st.options.nlcon_rows;
    st.nlc_values.assign(m, 0.0);
    st.nlc_jacobian.assign(static_cast<size_t>(m) * n, 0.0);
    st.nlc_multipliers.assign(m, 0.0);
    st.nlc_active_inequalities = 0;
    st.nlc_active_multipliers.clear();
    st.nlc_lagrange_gradient.clear();
    st.nlc_active_rows = 0;
    st.nlc_active_linear.clear();
    st.nlc_active_nonlinear.clear();
    st.nlc_bound_state.assign(n, 0);
    iface->problem->results.nlc_values = st.nlc_values.empty() ? nullptr : st.nlc_values.data();
    iface->problem->results.nlc_jacobian =
        st.nlc_jacobian.empty() ? nullptr : st.nlc_jacobian.data();
}

// The constraints of SLSQP: the nonlinear rows (meq of m equalities) and the
// linear rows (`leq` the equalities, `lin` the inequalities), each with the
// tolerance `tol`.  The records must outlive the run.
void add_constraint_rows(const NloptApi& nl, nlopt_opt opt, Context* ctx, Linear* leq, Linear* lin,
                         int m, int meq, double tol) {
    if (meq > 0) {
        std::vector<double> t(meq, tol);
        nl.add_equality_mconstraint(opt, meq, equality_rows, ctx, t.data());
    }
    if (m > meq) {
        std::vector<double> t(m - meq, tol);
        nl.add_inequality_mconstraint(opt, m - meq, inequality_rows, ctx, t.data());
    }
    const LinearRows& rows = *leq->rows;
    if (rows.meq > 0) {
        std::vector<double> t(rows.meq, tol);
        nl.add_equality_mconstraint(opt, rows.meq, linear_rows, leq, t.data());
    }
    if (rows.m > rows.meq) {
        std::vector<double> t(rows.m - rows.meq, tol);
        nl.add_inequality_mconstraint(opt, rows.m - rows.meq, linear_rows, lin, t.data());
    }
}

// The gradients in u of the constraints active at a solution, one row of
// `jac` each, each divided by its size: bounds at their limits, linear rows
// on their boundary, equality rows and nonlinear rows on their boundary;
// and the size of each in u, by which its multiplier is taken back to the
// procedure's parameters.
struct ActiveConstraints {
    MatrixXd jac;
    std::vector<int> nl_of;  // the nonlinear row of each active gradient, -1 otherwise
    std::vector<bool> is_equality;
    std::vector<double> sizes;  // d_i of a bound, the size of a row
    int bounds = 0;             // the first `bounds` rows are bounds
};

// The constraints active at x (in u); the state receives the bounds' codes
// and the active linear and nonlinear rows.
ActiveConstraints active_constraints(const Context& c, const UnitConstraints& cons,
                                     const VectorXd& x, int m, int meq) {
    BridgeState& st = *c.st;
    const int n = static_cast<int>(x.size());
    const LinearRows& rows = cons.rows;
    const double* lower = cons.lower_or_null();
    const double* upper = cons.upper_or_null();
    ActiveConstraints out;
    std::vector<VectorXd> active;
    for (int i = 0; lower != nullptr && upper != nullptr && i < n; ++i) {
        const double lo = lower[i], hi = upper[i];
        VectorXd e = VectorXd::Zero(n);
        if (lo > -kHuge && std::fabs(x[i] - lo) <= kActiveTolerance) {
            e[i] = 1.0;
            st.nlc_bound_state[i] = lo == hi ? 2 : 1;
        } else if (hi < kHuge && std::fabs(x[i] - hi) <= kActiveTolerance) {
            e[i] = -1.0;
            st.nlc_bound_state[i] = -1;
        } else {
            continue;
        }
        active.push_back(e);
        out.nl_of.push_back(-1);
        out.is_equality.push_back(lo == hi);
        out.sizes.push_back(c.unit(i));
    }
    out.bounds = static_cast<int>(active.size());
    for (int r = 0; r < rows.m; ++r) {
        if (r >= rows.meq && std::fabs(rows.a.row(r).dot(x) - rows.b[r]) > kActiveTolerance)
            continue;
        active.push_back(rows.a.row(r).transpose());
        st.nlc_active_linear.push_back(r);
        out.nl_of.push_back(-1);
        out.is_equality.push_back(r < rows.meq);
        out.sizes.push_back(cons.row_sizes[r]);
    }
    for (int i = 0; i < m; ++i) {
        if (i >= meq && std::fabs(c.value(i)) > kActiveTolerance) continue;
        active.push_back(c.derivatives(i));
        out.nl_of.push_back(i);
        st.nlc_active_nonlinear.push_back(i);
        out.is_equality.push_back(i < meq);
        out.sizes.push_back(c.sizes[i]);
        if (i >= meq) ++st.nlc_active_inequalities;
    }
    out.jac.resize(static_cast<int>(active.size()), n);
    for (size_t k = 0; k < active.size(); ++k) out.jac.row(static_cast<int>(k)) = active[k];
    return out;
}

// The multipliers `lambda` of the active constraints in u into the state,
// in the procedure's parameters (lambda v / size), each nonlinear row's
// among them; returns the Lagrange gradient g - J'lambda in u, which the
// state receives in the procedure's parameters.
VectorXd record_multipliers(BridgeState& st, const ProblemUnits& units, const Objective& obj,
                            const ActiveConstraints& active, const VectorXd& lambda,
                            const VectorXd& g) {
    VectorXd own(lambda.size());
    for (Eigen::Index k = 0; k < lambda.size(); ++k)
        own[k] = units.original_value(lambda[k]) / active.sizes[static_cast<size_t>(k)];
    for (size_t k = 0; k < active.nl_of.size(); ++k) {
        if (active.nl_of[k] >= 0) st.nlc_multipliers[active.nl_of[k]] = own[static_cast<int>(k)];
    }
    st.nlc_active_multipliers.assign(own.data(), own.data() + own.size());
    st.nlc_active_rows = static_cast<int32_t>(active.jac.rows()) - active.bounds;
    const VectorXd lg =
        active.jac.rows() == 0 ? VectorXd(g) : VectorXd(g - active.jac.transpose() * lambda);
    const VectorXd lg_own = obj.parameter_gradient(lg);
    st.nlc_lagrange_gradient.assign(lg_own.data(), lg_own.data() + lg_own.size());
    return lg;
}

// A point of the first-order conditions: feasible, its Lagrange gradient
// `lg` vanishing (relative to the gradient g) and the multipliers of its
// active inequalities of the right sign; all in u.
bool kkt_point(const Context& c, const ActiveConstraints& active, const VectorXd& lambda,
               const VectorXd& lg, const VectorXd& g, int meq) {
    const int m = c.st->options.nlcon_rows;
    const double scale = std::fmax(1.0, g.cwiseAbs().maxCoeff());
    bool kkt = lg.size() == 0 || lg.cwiseAbs().maxCoeff() <= kKktTolerance * scale;
    for (int i = 0; kkt && i < m; ++i) {
        kkt = i < meq ? std::fabs(c.value(i)) <= kActiveTolerance : c.value(i) >= -kActiveTolerance;
    }
    for (Eigen::Index k = 0; kkt && k < lambda.size(); ++k)
        kkt = lambda[k] >= -kKktTolerance * scale || active.is_equality[static_cast<size_t>(k)];
    return kkt;
}

}  // namespace

VectorXd least_squares_multipliers(const MatrixXd& jac, const VectorXd& g) {
    if (jac.rows() == 0) return VectorXd();
    // The decomposition's column norms may underflow to zero on zero columns;
    // it runs with the traps masked.
    fenv_t env;
    std::feholdexcept(&env);
    VectorXd lambda = jac.transpose().completeOrthogonalDecomposition().solve(g);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&env);
    if (!all_numbers(lambda)) lambda.setZero();
    return lambda;
}

int32_t run_nonlinear(BRIDGEIFACE* iface, BridgeState& st, Objective& obj,
                      const ProblemUnits& units, const UnitConstraints& cons, Iterate& cur,
                      int32_t* term) {
    const Settings& set = st.settings;
    const int n = static_cast<int>(cur.x.size());
    const int m = st.options.nlcon_rows;
    const int meq = std::clamp(st.options.nlcon_eq_rows, 0, m);
    clear_nonlinear_rows(iface, st, n);

    if (require_nlopt(st, nlopt_library(), set.technique) != BRIDGE_OK) {
        *term = TERM_PROBLEMS;
        return BRIDGE_RUN_BAD_INPUT;
    }
    const NloptApi& nl = nlopt_library().api();
    NloptGuard guard(nl, NLOPT_LD_SLSQP, static_cast<unsigned>(n));
    nlopt_opt opt = guard.get();
    if (opt == nullptr) {
        *term = TERM_PROBLEMS;
        return BRIDGE_RUN_NO_MEMORY;
    }
    Context ctx{iface, &st, &obj, &guard, &units, n, VectorXd::Ones(m), VectorXd()};
    nl.set_min_objective(opt, objective, &ctx);
    set_nlopt_bounds(nl, opt, cons.lower_or_null(), cons.upper_or_null(), n);
    const LinearRows& rows = cons.rows;
    Linear leq{&rows, 0}, lin{&rows, rows.meq};
    add_constraint_rows(nl, opt, &ctx, &leq, &lin, m, meq, set.lceps);
    set_nlopt_limits(nl, opt, set);
    nl.set_ftol_rel(opt, is_special(st.options.fconv) ? kDefaultFtol : set.fconv.tol);
    nl.set_xtol_rel(opt, set.xconv.tol > 0.0 ? set.xconv.tol : kDefaultXtol);

    std::vector<double> x(cur.x.data(), cur.x.data() + n);
    double f = 0.0;
    const nlopt_result rc = guard.optimize(x.data(), &f);

    int32_t status = nlopt_run_status(rc, term);

    std::copy(ctx.sizes.data(), ctx.sizes.data() + m, st.row_sizes.end() - m);
    if (!take_nlopt_point(obj, x, &cur)) return status;
    ctx.at = cur.x;
    if (m == 0 || !constraints_at(ctx, cur.x, true)) return status;

    const ActiveConstraints active = active_constraints(ctx, cons, cur.x, m, meq);
    const VectorXd lambda = least_squares_multipliers(active.jac, cur.g);
    const VectorXd lg = record_multipliers(st, units, obj, active, lambda, cur.g);
    // SLSQP reports a roundoff limit when its subproblem can make no further
    // progress, also at a solution.
    if (rc == NLOPT_ROUNDOFF_LIMITED && kkt_point(ctx, active, lambda, lg, cur.g, meq)) {
        status = BRIDGE_RUN_CONVERGED;
        *term = TERM_GTOL;
    }
    return status;
}

}  // namespace pelox::bridge
