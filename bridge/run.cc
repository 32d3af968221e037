// The iteration of an optimization run.  Each iteration takes the projected
// gradient and Hessian in the null space of the working set, tests
// convergence, leaves a constraint whose multiplier has the wrong sign
// (Gill, Murray & Wright 1981, section 5.2.4), and lets the technique take a
// step, which may add the constraint it runs into.
#include "bridge/run.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "bridge/convergence.h"
#include "bridge/curvature_check.h"
#include "bridge/derivative_check.h"
#include "bridge/feasible_point.h"
#include "bridge/fp_guard.h"
#include "bridge/linear_constraints.h"
#include "bridge/nonlinear_run.h"
#include "bridge/objective.h"
#include "bridge/scaling.h"
#include "bridge/simplex.h"
#include "bridge/stop_check.h"
#include "bridge/tables.h"

namespace pelox::bridge {

namespace {

// A multiplier may be trusted once the projected gradient is no larger than
// this multiple of its magnitude.
constexpr double kDropGradientFactor = 1.0;
// Default threshold for leaving a constraint, relative to the gradient.
constexpr double kDefaultDeactivation = 1e-8;
// A run refits its scaling at most this often.
constexpr int kMaxScalingRefits = 20;
// A finishing Newton step may raise f by this many rounding units of f.
constexpr double kFinishNoiseUnits = 64.0;
// The exact Hessian takes over once g'H^-1 g on the approximate one is at
// most this fraction of |f|.
constexpr double kExactHessianDecrement = 1e-2;

std::unique_ptr<Technique> make_technique(int32_t tech, int32_t update) {
    switch (tech) {
        case TECH_TRUREG:
            return make_trust_region();
        case TECH_DBLDOG:
            return make_double_dogleg(update);
        case TECH_QUANEW:
            return make_quasi_newton(update);
        case TECH_CONGRA:
            return make_conjugate_gradient(update);
        case TECH_LEVMAR:
            return make_levmar();
        case TECH_NRRIDG:
            return make_newton_ridge();
        case TECH_NEWRAP:
            return make_newton_line_search();
        default:
            return nullptr;
    }
}

double max_abs(const VectorXd& v) { return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff(); }

void record(BridgeState& st, int iter, const Iterate& cur, double f_prev, int active,
            double max_grad, double step_param, double ratio) {
    IterRecord r;
    r.iter = iter;
    r.func_calls = st.calls;
    r.active = active;
    r.f = cur.f;
    r.f_change = iter == 0 ? 0.0 : cur.f - f_prev;
    r.max_grad = max_grad;
    r.step_param = step_param;
    r.ratio = ratio;
    st.history.push_back(r);
}

// Technique NONE, and problems without parameters: f and g at the start.
int32_t evaluate_only(Objective& obj, BridgeState& st, const VectorXd& x0) {
    Iterate cur;
    cur.x = x0;
    if (!obj.gradient(x0, &cur.f, &cur.g)) {
        set_error(st, BRIDGE_E_NOT_EVALUABLE,
                  "the objective cannot be evaluated at the start values");
        fill_results(st, nullptr, cur, BRIDGE_RUN_NOT_EVALUABLE, TERM_PROBLEMS, 0);
        return BRIDGE_RUN_NOT_EVALUABLE;
    }
    record(st, 0, cur, cur.f, 0, max_abs(cur.g), 0.0, 0.0);
    emit_start_tables(st);
    fill_results(st, nullptr, cur, BRIDGE_RUN_CONVERGED, TERM_NONE, 0);
    return BRIDGE_RUN_CONVERGED;
}

// A secant matrix that starts as the identity needs as many steps as there
// are directions of very different curvature before it resembles the
// Hessian (some ninety at 670 parameters of a factor model); started from
// the callbacks' Hessian, which for the normal-theory criteria is the
// expected information, its steps are close to Newton steps from the first.
// This is done beyond kExactCurvatureMaxParameters, where the secant
// techniques are the automatic choice and no curvature check follows the
// convergence test; below it the identity start, whose matrix has learnt
// the true curvature by the time the test passes, ends closer to the
// minimum than one that began with the expected information's, which
// overstates the curvature of some models.
// cur.h holds that Hessian in the terms of the scaling (which it set); one
// that is not positive definite leaves the identity in its place.
void start_secant_matrix(Technique& tech, Iterate& cur) {
    const Eigen::LLT<MatrixXd> llt(cur.h);
    if (llt.info() == Eigen::Success)
        tech.curvature_given();
    else
        cur.h = MatrixXd::Identity(cur.x.size(), cur.x.size());
}

// The callbacks' approximate Hessian (the expected information) is the
// better guide far from the minimum: it is positive definite, and where the
// moments are linear in the parameters its step is exact; near the minimum
// its steps shrink the error only by a constant factor, where Newton's on
// the exact Hessian converge quadratically.  The run takes the exact
// Hessian from the point where the decrease predicted on the approximation
// falls below kExactHessianDecrement of the function (or the convergence
// test passes on it), re-evaluated there; true when it did.
bool switch_to_exact_hessian(Objective& obj, const Settings& set, const ConvergenceInput& in,
                             int32_t met, Iterate& cur) {
    const double scale = std::fmax(std::fabs(cur.f), set.fsize);
    const bool near = in.ghg_known && in.ghg <= kExactHessianDecrement * scale;
    if (met == TERM_NONE && !near) return false;
    obj.use_exact = true;
    Iterate here;
    here.x = cur.x;
    if (!obj.hessian(here.x, &here.f, &here.g, &here.h)) {
        obj.use_exact = false;
        obj.place(cur.x);
        return false;
    }
    cur = std::move(here);
    return true;
}

// On the exact Hessian the convergence test passes within a step or two
// of the minimum, wherever in the last step's quadratic convergence that
// happens to be; one more plain Newton step (one evaluation) takes the
// estimates to the minimum as closely as the arithmetic allows, so that
// their digits do not depend on that.  It is taken only where H is
// positive definite in the working set's null space, the decrease it
// predicts is above the rounding of f, the step stays inside the
// constraints, f does not rise beyond its rounding and the reduced
// gradient falls; otherwise the point stays.
bool finishing_newton_step(Objective& obj, const WorkingSet& ws, const VectorXd& gz,
                           const MatrixXd& hz, Iterate& cur) {
    if (gz.size() == 0 || hz.rows() != gz.size()) return false;
    const Eigen::LLT<MatrixXd> llt(hz);
    if (llt.info() != Eigen::Success) return false;
    const VectorXd p = llt.solve(-gz);
    // A step whose predicted decrease is within the rounding of f (the run
    // started at the minimum) would only move the estimates by rounding.
    const double noise = kFinishNoiseUnits * std::numeric_limits<double>::epsilon() *
                         std::fmax(std::fabs(cur.f), 1.0);
    if (!(-0.5 * gz.dot(p) > noise)) return false;
    const VectorXd s = ws.expand(p);
    if (!all_numbers(s) || ws.ratio_test(cur.x, s).alpha < 1.0) return false;
    Iterate next;
    next.x = cur.x + s;
    if (!obj.hessian(next.x, &next.f, &next.g, &next.h)) {
        obj.place(cur.x);
        return false;
    }
    if (!(next.f <= cur.f + noise) || !(max_abs(ws.reduce(next.g)) < max_abs(gz))) {
        obj.place(cur.x);
        return false;
    }
    cur = std::move(next);
    return true;
}

// DERCHECK: the largest relative difference between the analytic gradient
// and central differences, as a note for the procedure's log; above
// kDerivativeCheckLimit the note names the parameter and warns.
void report_derivative_check(BridgeState& st, Objective& obj, const Iterate& cur) {
    const DerivativeCheck dc = check_derivatives(obj, cur.x, cur.g);
    if (!dc.done) {
        set_note(st, BRIDGE_NOTE_DERIVATIVE_CHECK,
                 "Derivative check: the objective function cannot be evaluated near the start "
                 "values, so the analytic gradient was not checked");
    } else if (dc.largest > kDerivativeCheckLimit) {
        set_note(st, BRIDGE_NOTE_DERIVATIVE_CHECK,
                 "WARNING from the derivative check: the analytic gradient of parameter %s "
                 "differs from central differences by %.3g (relative) at the start values, more "
                 "than %g; the derivatives of the objective may be wrong",
                 parameter_name(st, dc.worst).c_str(), dc.largest, kDerivativeCheckLimit);
    } else {
        set_note(st, BRIDGE_NOTE_DERIVATIVE_CHECK,
                 "Derivative check at the start values: the largest relative difference between "
                 "the analytic gradient and central differences is %.3g (parameter %s)",
                 dc.largest, parameter_name(st, dc.worst).c_str());
    }
}

// An iterate in scaled parameters; a secant technique's own matrix
// starts as the identity in them (`h_is_identity`), a Hessian is scaled.
void to_scaled(const Scaling& scaling, bool h_is_identity, Iterate* cur) {
    cur->x = scaling.scaled(cur->x);
    if (cur->g.size() == cur->x.size()) cur->g = scaling.scaled_gradient(cur->g);
    if (!h_is_identity && cur->h.rows() == cur->x.size()) cur->h = scaling.scaled_hessian(cur->h);
}

// An iterate in the procedure's parameters.
Iterate to_original(const Scaling& scaling, const Iterate& cur) {
    Iterate out;
    out.f = cur.f;
    out.x = scaling.original(cur.x);
    if (cur.g.size() == cur.x.size()) out.g = scaling.original_gradient(cur.g);
    return out;
}

// The diagonal of the curvature at the current point, in the terms of the
// current scaling: that of the Hessian in cur.h unless `first_order`, else
// of one Hessian (a first-order technique's iterations never ask for one;
// differences of gradients without the callback), when it is not too large
// to form.
bool curvature_diagonal(Objective& obj, const Iterate& cur, bool first_order, VectorXd* diagonal) {
    const int n = static_cast<int>(cur.x.size());
    if (!first_order) {
        if (cur.h.rows() != n) return false;
        *diagonal = cur.h.diagonal();
        return true;
    }
    if (n > kExactCurvatureMaxParameters) return false;
    MatrixXd h;
    const bool ok = obj.has_hessian_callback()
                        ? obj.hessian(cur.x, nullptr, nullptr, &h)
                        : obj.hessian_by_forward_differences(cur.x, cur.g, &h);
    obj.place(cur.x);
    if (ok) *diagonal = h.diagonal();
    return ok;
}

// The scale of the parameters from the curvature at the start values;
// without it they keep their own units.
Scaling start_scaling(Objective& obj, const Iterate& cur, bool first_order) {
    VectorXd diagonal;
    if (!curvature_diagonal(obj, cur, first_order, &diagonal)) return Scaling();
    return Scaling::from_curvature(diagonal, cur.x);
}

// The problem refitted to a curvature whose diagonal, in the terms of `sp`,
// is `diagonal`, with the same working set and `cur` converted to it; a
// quasi-Newton matrix starts afresh as the identity.
std::unique_ptr<ScaledProblem> refitted_problem(const ScaledProblem& sp, const VectorXd& diagonal,
                                                const LinearRows& rows, const double* lower,
                                                const double* upper, const Settings& set,
                                                bool first_order, Iterate* cur) {
    const int n = static_cast<int>(cur->x.size());
    auto refit =
        std::make_unique<ScaledProblem>(sp.scaling.refitted(diagonal), rows, lower, upper, set);
    refit->ws.assign(sp.ws.bound_state(), sp.ws.members());
    if (!first_order && cur->h.rows() == n)
        cur->h = refit->scaling.scaled_hessian(sp.scaling.original_hessian(cur->h));
    else if (first_order && set.technique != TECH_CONGRA)
        cur->h = MatrixXd::Identity(n, n);
    const Iterate original = to_original(sp.scaling, *cur);
    cur->x = refit->scaling.scaled(original.x);
    cur->g = refit->scaling.scaled_gradient(original.g);
    return refit;
}

// The largest projected gradient in the procedure's units: the working set
// `sws` of the scaled parameters taken over by `ws`, that of the procedure's.
double original_max_gradient(const Scaling& scaling, const WorkingSet& sws, const VectorXd& g,
                             WorkingSet* ws) {
    if (scaling.identity()) return max_abs(sws.reduce(g));
    ws->assign(sws.bound_state(), sws.members());
    return max_abs(ws->reduce(scaling.original_gradient(g)));
}

int32_t run_iterations(BRIDGEIFACE* iface, BridgeState& st) {
    const Settings& set = st.settings;
    const int n = st.n;
    st.history.clear();
    st.solution = Solution{};
    clear_error(st);
    // A note of the NLOPTIONS statement has been passed on already.
    st.results.note.code = BRIDGE_NOTE_NONE;
    st.results.note.text[0] = '\0';
    Objective obj(iface, st);
    obj.value_expected = true;
    const auto t0 = std::chrono::steady_clock::now();

    VectorXd x(n);
    for (int i = 0; i < n; ++i) x[i] = st.options.parameters[i];
    Iterate cur;
    cur.x = x;
    if (!all_numbers(x)) {
        set_error(st, BRIDGE_E_NOT_EVALUABLE, "a start value is missing");
        fill_results(st, nullptr, cur, BRIDGE_RUN_NOT_EVALUABLE, TERM_PROBLEMS, 0);
        return BRIDGE_RUN_NOT_EVALUABLE;
    }
    if (n == 0 || set.technique == TECH_NONE) return evaluate_only(obj, st, x);

    if (read_linear_rows(iface, st) != BRIDGE_OK) {
        fill_results(st, nullptr, cur, BRIDGE_RUN_BAD_INPUT, TERM_PROBLEMS, 0);
        return BRIDGE_RUN_BAD_INPUT;
    }
    const double* lower = st.options.bounds_present ? st.options.lower : nullptr;
    const double* upper = st.options.bounds_present ? st.options.upper : nullptr;
    if (!project_feasible(st.rows, lower, upper, &x)) {
        set_error(st, BRIDGE_E_BAD_PROBLEM,
                  "no parameter values satisfy the bounds and linear constraints");
        fill_results(st, nullptr, cur, BRIDGE_RUN_INFEASIBLE, TERM_PROBLEMS, 0);
        return BRIDGE_RUN_INFEASIBLE;
    }
    WorkingSet ws(st.rows, lower, upper, n, set.lceps, set.lcsing);
    ws.start(&x);
    cur.x = x;
    std::unique_ptr<Technique> tech = make_technique(set.technique, set.update);
    // NMSIMP has no technique object: NLopt iterates and only values count.
    const bool simplex = set.technique == TECH_NMSIMP || set.technique == TECH_NMSIM2;
    const bool nonlinear = st.options.nlcon_present && st.options.nlcon_rows > 0;
    const bool first_order = simplex || !tech->needs_hessian();
    // The Newton techniques take the exact Hessian, where there is one, once
    // they are near the minimum (see switch_to_exact_hessian).
    const bool exact_available = !first_order && obj.has_exact_hessian_callback();
    // The quasi-Newton matrix starts as the identity, or from the callbacks'
    // Hessian beyond kExactCurvatureMaxParameters (see start_secant_matrix);
    // conjugate gradients keep no matrix at all (O(n) memory).
    const bool secant_start = !simplex && n > kExactCurvatureMaxParameters && tech->secant() &&
                              obj.has_hessian_callback();
    if (first_order && !simplex && set.technique != TECH_CONGRA) cur.h = MatrixXd::Identity(n, n);
    const bool evaluated = secant_start  ? obj.callback_hessian(x, &cur.f, &cur.g, &cur.h)
                           : first_order ? obj.gradient(x, &cur.f, &cur.g)
                                         : obj.hessian(x, &cur.f, &cur.g, &cur.h);
    if (!evaluated) {
        set_error(st, BRIDGE_E_NOT_EVALUABLE,
                  "the objective cannot be evaluated at the start values");
        obj.place(x);
        fill_results(st, &ws, cur, BRIDGE_RUN_NOT_EVALUABLE, TERM_PROBLEMS, 0);
        return BRIDGE_RUN_NOT_EVALUABLE;
    }
    // The iterative techniques move scaled parameters; NLopt's runs move the
    // procedure's own.  From here on `cur` is in the terms of sp->scaling.
    // A secant matrix started from the Hessian takes its scale from that
    // Hessian's diagonal too, and starts as the Hessian of the scaled
    // parameters.
    const bool h_is_identity = first_order && !secant_start;
    std::unique_ptr<ScaledProblem> sp = std::make_unique<ScaledProblem>(
        simplex || nonlinear ? Scaling() : start_scaling(obj, cur, h_is_identity), st.rows, lower,
        upper, set);
    sp->ws.assign(ws.bound_state(), ws.members());
    obj.use_scaling(sp->scaling, sp->constraints.lower_or_null(), sp->constraints.upper_or_null());
    to_scaled(sp->scaling, h_is_identity, &cur);
    if (secant_start) start_secant_matrix(*tech, cur);

    if (st.options.derivative_check == 3) report_derivative_check(st, obj, cur);
    record(st, 0, cur, cur.f, sp->ws.fixed_count(),
           original_max_gradient(sp->scaling, sp->ws, cur.g, &ws), 0.0, 0.0);
    emit_start_tables(st);

    if (nonlinear) {
        const double f0 = cur.f;
        int32_t term = TERM_NONE;
        const int32_t status = run_nonlinear(iface, st, obj, cur, &term);
        record(st, 1, cur, f0, 0, max_abs(cur.g), 0.0, 0.0);
        obj.place(cur.x);
        fill_results(st, nullptr, cur, status, term, 1);
        report_nonlinear(st);
        return status;
    }
    if (simplex) {
        const double f0 = cur.f;
        int32_t term = TERM_NONE;
        const int32_t status = run_simplex(st, obj, cur, &term);
        record(st, 1, cur, f0, ws.fixed_count(), max_abs(ws.reduce(cur.g)), 0.0, 0.0);
        obj.gradient(cur.x, nullptr, nullptr);
        obj.place(cur.x);
        fill_results(st, &ws, cur, status, term, 1);
        return status;
    }

    Convergence conv(set);
    int iter = 0;
    double f_prev = cur.f;
    VectorXd x_prev = cur.x;
    bool step_measured = false;
    int32_t status = BRIDGE_RUN_CONVERGED;
    int32_t term = TERM_NONE;
    // The last test met and not taken as convergence.
    RefusedStop refused;
    // A constraint left at this point may not be left again before a step.
    bool dropped_here = false;
    // The curvature was differenced at this point (first-order techniques
    // may do so again only after a step).
    bool curvature_here = false;
    // The finishing Newton step on the exact Hessian has been taken.
    bool polished = false;
    // The true curvature showed a direction of descent at this point.
    bool saddle_here = false;
    // The scaling was refitted at this point, and how often in the run.
    bool refitted_here = false;
    int refits = 0;
    // The diagonal of the true curvature, when it was differenced at the
    // current point.
    VectorXd true_diagonal;
    // Refits the scaling to the curvature at the current point when it no
    // longer fits; the technique then starts afresh from the point.
    auto refit_scaling = [&]() {
        if (refitted_here || refits >= kMaxScalingRefits) return false;
        refitted_here = true;
        VectorXd diagonal = true_diagonal;
        if ((diagonal.size() != n && !curvature_diagonal(obj, cur, first_order, &diagonal)) ||
            !scaling_is_stale(diagonal, sp->ws.bound_state()))
            return false;
        sp = refitted_problem(*sp, diagonal, st.rows, lower, upper, set, first_order, &cur);
        obj.use_scaling(sp->scaling, sp->constraints.lower_or_null(),
                        sp->constraints.upper_or_null());
        tech = make_technique(set.technique, set.update);
        true_diagonal.resize(0);
        ++refits;
        conv.reset();
        f_prev = cur.f;
        x_prev = cur.x;
        step_measured = false;
        dropped_here = false;
        curvature_here = false;
        return true;
    };
    StepResult last;
    for (;;) {
        WorkingSet& sws = sp->ws;
        const Scaling& scaling = sp->scaling;
        st.problem.iter.iteration = iter;
        st.results.values.run_state = iter;
        const VectorXd gz = sws.reduce(cur.g);
        const bool have_h = cur.h.rows() == n;
        const MatrixXd hz = have_h ? sws.reduce(cur.h) : MatrixXd();
        const double max_gz = max_abs(gz);
        const double max_gx = original_max_gradient(scaling, sws, cur.g, &ws);

        ConvergenceInput in;
        in.iter = iter;
        in.step_measured = step_measured;
        in.f = cur.f;
        in.f_prev = f_prev;
        in.x = &cur.x;
        in.x_prev = &x_prev;
        // The absolute gradient test holds for the gradient in the
        // parameters' own units, as users read it, and also in the scaled
        // ones, so that a gradient small only because of the units of the
        // data (variables measured in units 1e4 times the usual) does not
        // pass it.
        in.max_gz = std::fmax(max_gz, max_gx);
        for (int i = 0; i < hz.rows(); ++i) in.max_hdiag = std::fmax(in.max_hdiag, hz(i, i));
        if (!have_h) {
            in.ghg_known = false;
        } else if (hz.rows() > 0) {
            Eigen::LLT<MatrixXd> llt(hz);
            if (llt.info() == Eigen::Success) {
                in.ghg_known = true;
                in.ghg = gz.dot(llt.solve(gz));
                if (!(in.ghg >= 0.0)) in.ghg_known = false;
            }
        } else {
            in.ghg_known = true;
        }
        const int32_t met = conv.check(in);
        if (exact_available && !obj.use_exact && switch_to_exact_hessian(obj, set, in, met, cur)) {
            conv.reset();
            continue;
        }

        // Constraints whose multiplier says the objective decreases inside.
        const Multipliers mult = sws.multipliers(cur.g);
        const double gmax = std::fmax(max_abs(cur.g), 1.0);
        const double thr = set.lcdeact > 0.0 ? set.lcdeact : kDefaultDeactivation * gmax;
        const bool droppable =
            mult.worst_kind != BlockKind::None && mult.worst < -thr && !dropped_here;
        const bool trust_mult =
            met != TERM_NONE || sws.free_dim() == 0 || max_gz <= kDropGradientFactor * -mult.worst;
        if (droppable && trust_mult) {
            sws.drop(mult.worst_kind, mult.worst_index);
            tech->subspace_changed();
            conv.reset();
            dropped_here = true;
            step_measured = false;
            continue;
        }
        // Whether the stop of test `code` at this point stands.
        StopPoint at;
        at.iteration = iter;
        at.gz = &gz;
        at.hz = &hz;
        at.saddle_here = saddle_here;
        auto judge = [&](int32_t code) {
            at.met = code;
            // The exact callback's Hessian needs no check by differences.
            at.curvature =
                set.technique == TECH_CONGRA ? TechniqueCurvature::None
                : first_order                ? TechniqueCurvature::Secant
                : obj.has_hessian_callback() && !obj.difference_hessian && !obj.last_hessian_exact()
                    ? TechniqueCurvature::Approximate
                    : TechniqueCurvature::Exact;
            at.checked_here = curvature_here;
            curvature_here = true;
            const StopVerdict verdict =
                judge_stop(obj, sws, set, cur, at, &refused, &true_diagonal);
            at.saddle_here =
                verdict == StopVerdict::GoOn && refused.reason == RefusalReason::NegativeCurvature;
            saddle_here = saddle_here || at.saddle_here;
            return verdict;
        };
        if (met != TERM_NONE) {
            const StopVerdict verdict = judge(met);
            if (verdict == StopVerdict::Recheck) {
                conv.reset();
                continue;
            }
            if (verdict == StopVerdict::FlatSlope) {
                explain_flat_slope(st, sws, scaling, cur, at, refused.decrease);
                status = BRIDGE_RUN_FLAT_SLOPE;
                break;
            }
            if (verdict == StopVerdict::Converged) {
                // A stop stands only in a scaling that fits the curvature
                // where it is met (its gradient test is in those terms).
                if (refit_scaling()) continue;
                if (obj.last_hessian_exact() && !polished &&
                    finishing_newton_step(obj, sws, gz, hz, cur)) {
                    polished = true;
                    ++iter;
                    record(st, iter, cur, in.f, sws.fixed_count(),
                           original_max_gradient(scaling, sws, cur.g, &ws), 0.0, 1.0);
                    st.problem.iter.iteration = iter;
                    st.results.values.run_state = iter;
                }
                term = met;
                break;
            }
            // Not a minimum yet: the technique takes another step.
            conv.reset();
        }
        if (sws.free_dim() == 0) {
            term = TERM_N_ACTIVE;
            break;
        }
        if (iter >= set.max_iter) {
            status = BRIDGE_RUN_MAX_ITER;
            break;
        }
        if (set.max_func > 0 && obj.calls() >= set.max_func) {
            status = BRIDGE_RUN_MAX_FUNC;
            break;
        }
        if (set.max_time > 0.0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() >=
                set.max_time) {
            status = BRIDGE_RUN_MAX_TIME;
            break;
        }

        StepContext ctx{obj, sws, set, cur, gz, hz, iter};
        const double f_before = cur.f;
        const VectorXd x_before = cur.x;
        last = tech->step(ctx);
        if (last.outcome == StepOutcome::FuncLimit) {
            status = BRIDGE_RUN_MAX_FUNC;
            break;
        }
        if (last.outcome != StepOutcome::Accepted) {
            // A technique stuck in a scaling that no longer fits may move
            // again in one that does.
            if (refit_scaling()) continue;
            // Where the gradient in the data's units cannot get below
            // ABSGCONV (variables in units 1e-4 times the usual make it
            // 1e8 times larger), a technique that can go no further from a
            // point whose scaled gradient meets it has converged as far as
            // the arithmetic allows: the scaled test decides alone.
            if (set.absgconv.tol > 0.0 && max_gz <= set.absgconv.tol &&
                judge(TERM_ABSGTOL) == StopVerdict::Converged) {
                term = TERM_ABSGTOL;
                break;
            }
            status = BRIDGE_RUN_NO_PROGRESS;
            break;
        }
        ++iter;
        f_prev = f_before;
        x_prev = x_before;
        step_measured = last.block.kind == BlockKind::None;
        dropped_here = false;
        curvature_here = false;
        saddle_here = false;
        refitted_here = false;
        true_diagonal.resize(0);
        if (last.block.kind != BlockKind::None) {
            sws.add(last.block);
            tech->subspace_changed();
        }
        record(st, iter, cur, f_prev, sws.fixed_count(),
               original_max_gradient(scaling, sws, cur.g, &ws), last.step_param, last.ratio);
    }

    // The procedure's parameters and its last evaluation belong to the point
    // reached, not to the last trial point.
    obj.gradient(cur.x, nullptr, nullptr);
    obj.place(cur.x);
    if (status < 0) term = TERM_PROBLEMS;
    if (status < 0 && status != BRIDGE_RUN_FLAT_SLOPE && refused.criterion != TERM_NONE)
        explain_refused_stop(st, refused);
    // The results speak of the procedure's parameters.
    ws.assign(sp->ws.bound_state(), sp->ws.members());
    fill_results(st, &ws, to_original(sp->scaling, cur), status, term, iter);
    return status;
}

}  // namespace

int32_t bridge_run(BRIDGEIFACE* iface) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_RUN_NOT_PREPARED;
    if (!st->prepared) {
        set_error(*st, BRIDGE_E_NOT_PREPARED, "the optimizer was run before it was prepared");
        st->results.status = BRIDGE_RUN_NOT_PREPARED;
        return BRIDGE_RUN_NOT_PREPARED;
    }
    try {
        const int32_t status = run_iterations(iface, *st);
        st->results.status = status;
        emit_end_tables(*st);
        return status;
    } catch (const std::bad_alloc&) {
        set_error(*st, BRIDGE_E_NO_MEMORY, "out of memory during the optimization");
        st->results.status = BRIDGE_RUN_NO_MEMORY;
        return BRIDGE_RUN_NO_MEMORY;
    }
}

}  // namespace pelox::bridge
