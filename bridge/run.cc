// The start and the end of an optimization run: the problem in the data's
// units, the feasible start values and the first evaluation there, the
// scaling of the parameters and the start tables, the runs handed to NLopt,
// and the results in the procedure's parameters once the iteration
// (iteration.cc) has ended.
#include "bridge/run.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "bridge/centring.h"
#include "bridge/curvature_check.h"
#include "bridge/derivative_check.h"
#include "bridge/feasible_point.h"
#include "bridge/fp_environment.h"
#include "bridge/fp_guard.h"
#include "bridge/linear_constraints.h"
#include "bridge/nonlinear_run.h"
#include "bridge/run_scaling.h"
#include "bridge/simplex.h"
#include "bridge/tables.h"

namespace pelox::bridge {

namespace {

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

int32_t run_iterations(BRIDGEIFACE* iface, BridgeState& st) {
    begin_run(st);
    RunState run(iface, st);
    return run.run();
}

// A run that the optimizer takes as converged ends as the procedure judges
// the point it reached (callback 6), so that its tables and its status say
// the same as the procedure's messages.
int32_t procedure_verdict(BRIDGEIFACE* iface, int32_t status) {
    const BRIDGECALLBACKS* cb = iface->callbacks;
    if (status < 0 || cb == nullptr || cb->solution_check == nullptr) return status;
    const int32_t verdict = in_procedure(cb->solution_check, iface);
    return verdict < 0 ? verdict : status;
}

}  // namespace

void begin_run(BridgeState& st) {
    // Until the run takes the rows' sizes, each is 1.
    const BRIDGEOPTIONS& o = st.options;
    st.row_sizes.assign(std::max(o.lincon_present ? o.lincon_rows : 0, 0) +
                            std::max(o.nlcon_present ? o.nlcon_rows : 0, 0),
                        1.0);
    st.history.clear();
    st.solution = Solution{};
    clear_error(st);
    // A note of the NLOPTIONS statement has been passed on already.
    st.results.note.code = BRIDGE_NOTE_NONE;
    st.results.note.text[0] = '\0';
}

RunState::RunState(BRIDGEIFACE* iface, BridgeState& st)
    : iface_(iface),
      st_(st),
      set_(st.settings),
      n_(st.n),
      obj_(iface, st),
      units_(ProblemUnits::of_run(st.options, st.n)),
      conv_(st.settings) {
    obj_.value_expected = true;
    t0_ = std::chrono::steady_clock::now();
}

int32_t RunState::run() {
    VectorXd x(n_);
    for (int i = 0; i < n_; ++i) x[i] = st_.options.parameters[i];
    cur_.x = x;
    if (!all_numbers(x)) {
        set_error(st_, BRIDGE_E_NOT_EVALUABLE, "a start value is missing");
        return end_at_start(BRIDGE_RUN_NOT_EVALUABLE, nullptr);
    }
    if (n_ == 0 || set_.technique == TECH_NONE) return evaluate_only();
    if (!feasible_start(&x)) return status_;
    choose_technique();
    if (!evaluate_start(x) || !centre_start()) return status_;
    scale_start();
    report_start();
    if (nonlinear_) return run_nonlinear_rows();
    if (simplex_) return run_simplex_search();
    iterate();
    return finish();
}

// Technique NONE, and problems without parameters: f and g at the start.
int32_t RunState::evaluate_only() {
    if (!obj_.gradient(cur_.x, &cur_.f, &cur_.g)) {
        set_error(st_, BRIDGE_E_NOT_EVALUABLE,
                  "the objective cannot be evaluated at the start values");
        return end_at_start(BRIDGE_RUN_NOT_EVALUABLE, nullptr);
    }
    record(0, cur_.f, 0, max_abs(cur_.g), 0.0, 0.0);
    emit_start_tables(st_);
    fill_results(st_, nullptr, procedure_iterate(), BRIDGE_RUN_CONVERGED, TERM_NONE, 0);
    return BRIDGE_RUN_CONVERGED;
}

// The linear rows, the problem in the data's units, and *x, the start in u,
// moved to the nearest point that satisfies the rows and the bounds, with
// the working set of the constraints it meets.
bool RunState::feasible_start(VectorXd* x) {
    if (read_linear_rows(iface_, st_) != BRIDGE_OK) {
        end_at_start(BRIDGE_RUN_BAD_INPUT, nullptr);
        return false;
    }
    const double* lower = st_.options.bounds_present ? st_.options.lower : nullptr;
    const double* upper = st_.options.bounds_present ? st_.options.upper : nullptr;
    procedure_ws_.emplace(st_.rows, lower, upper, n_, set_.lceps, set_.lcsing);
    ucons_ = UnitConstraints(units_, st_.rows, lower, upper, n_);
    if (mark_dependent_rows(st_, &ucons_.rows) != BRIDGE_OK) {
        end_at_start(BRIDGE_RUN_BAD_INPUT, nullptr);
        return false;
    }
    std::copy(ucons_.row_sizes.data(), ucons_.row_sizes.data() + ucons_.rows.m,
              st_.row_sizes.begin());
    lower_ = ucons_.lower_or_null();
    upper_ = ucons_.upper_or_null();
    if (!units_.parameters().identity())
        given_range_sizes_ = units_.parameters().factors().cwiseInverse();
    obj_.use_units(units_, lower_, upper_);
    *x = units_.scaled(*x);
    cur_.x = *x;
    in_units_ = true;
    if (!project_feasible(ucons_.rows, lower_, upper_, x)) {
        set_error(st_, BRIDGE_E_BAD_PROBLEM,
                  "no parameter values satisfy the bounds and linear constraints");
        end_at_start(BRIDGE_RUN_INFEASIBLE, nullptr);
        return false;
    }
    ws_.emplace(ucons_.rows, lower_, upper_, n_, set_.lceps, set_.lcsing);
    ws_->start(x, bound_sizes());
    cur_.x = *x;
    return true;
}

void RunState::choose_technique() {
    tech_ = make_technique(set_.technique, set_.update);
    simplex_ = set_.technique == TECH_NMSIMP || set_.technique == TECH_NMSIM2;
    nonlinear_ = st_.options.nlcon_present && st_.options.nlcon_rows > 0;
    first_order_ = simplex_ || !tech_->needs_hessian();
    exact_available_ = !first_order_ && obj_.has_exact_hessian_callback();
    secant_start_ = !simplex_ && n_ > kExactCurvatureMaxParameters && tech_->secant() &&
                    obj_.has_hessian_callback();
}

// f, g and the technique's matrix at the feasible start x: the Hessian for
// the second-order techniques, the callbacks' Hessian for a secant matrix
// that starts from it, the identity for the other secant techniques.
bool RunState::evaluate_start(const VectorXd& x) {
    if (first_order_ && !simplex_ && set_.technique != TECH_CONGRA)
        cur_.h = MatrixXd::Identity(n_, n_);
    const bool evaluated = secant_start_  ? obj_.callback_hessian(x, &cur_.f, &cur_.g, &cur_.h)
                           : first_order_ ? obj_.gradient(x, &cur_.f, &cur_.g)
                                          : obj_.hessian(x, &cur_.f, &cur_.g, &cur_.h);
    if (evaluated) return true;
    set_error(st_, BRIDGE_E_NOT_EVALUABLE, "the objective cannot be evaluated at the start values");
    obj_.place(x);
    end_at_start(BRIDGE_RUN_NOT_EVALUABLE, &*ws_);
    return false;
}

// The intercepts seen at the data's centre where the data's origin lies
// far from it (a coupling beyond kInterceptProfileCoupling), from the
// curvature at the start values: that of the technique where it has one,
// else the callbacks' Hessian (or differences of gradients) once.  They
// are profiled (intercept_profile.h) where they can be, else centred
// (centring.h): the point, its derivatives, the rows and the working set
// are taken into the centred terms; the bounds stay, as no intercept
// centred has one.  False where the run ended at the start.
bool RunState::centre_start() {
    const std::vector<uint8_t> intercepts = unbounded_intercepts(st_);
    if (intercepts.empty()) return true;
    const bool own_matrix = !first_order_ || secant_start_;
    MatrixXd h;
    if (own_matrix) {
        h = cur_.h;
    } else {
        const bool ok = obj_.has_hessian_callback()
                            ? obj_.callback_hessian(cur_.x, nullptr, nullptr, &h)
                            : n_ <= kExactCurvatureMaxParameters &&
                                  obj_.hessian_by_forward_differences(cur_.x, cur_.g, &h);
        obj_.place(cur_.x);
        if (!ok) return true;
    }
    Centring centring = Centring::from_curvature(h, intercepts.data());
    // Near the data's centre the intercepts are left as they are: the
    // change would move the intercepts' values, far from 0 where only
    // the variables' origins are, with every step of the others, and
    // round those steps at that distance's scale.
    if (!(centring.largest_coupling() > kInterceptProfileCoupling)) return true;
    const ProfileStart profiled = profile_start(intercepts);
    if (profiled != ProfileStart::NotTaken) return profiled == ProfileStart::Taken;
    cur_.x = centring.centred(cur_.x);
    cur_.g = centring.centred_gradient(cur_.g);
    if (own_matrix) cur_.h = centring.centred_hessian(std::move(cur_.h));
    units_.centre(std::move(centring));
    const std::vector<int32_t> state = ws_->bound_state();
    const std::vector<int> members = ws_->members();
    const double* lower = st_.options.bounds_present ? st_.options.lower : nullptr;
    const double* upper = st_.options.bounds_present ? st_.options.upper : nullptr;
    ucons_ = UnitConstraints(units_, st_.rows, lower, upper, n_);
    std::copy(ucons_.row_sizes.data(), ucons_.row_sizes.data() + ucons_.rows.m,
              st_.row_sizes.begin());
    lower_ = ucons_.lower_or_null();
    upper_ = ucons_.upper_or_null();
    obj_.use_units(units_, lower_, upper_);
    ws_.emplace(ucons_.rows, lower_, upper_, n_, set_.lceps, set_.lcsing);
    ws_->assign(state, members);
    obj_.place(cur_.x);
    return true;
}

// The intercepts profiled from the start (intercept_profile.h), where the
// callbacks give the curvature the profile needs and no linear row holds
// an intercept (a row would become nonlinear in the profile's terms); the
// run starts with each intercept at its best value for the others' start
// values (c = 0).  NotTaken, and nothing changed, where the profile cannot
// be taken there; Failed where the run ended at the start.
RunState::ProfileStart RunState::profile_start(std::vector<uint8_t> intercepts) {
    if (!obj_.has_hessian_callback()) return ProfileStart::NotTaken;
    bool any = false;
    for (int j = 0; j < n_; ++j) {
        for (int r = 0; r < st_.rows.m && intercepts[j] != 0; ++r)
            if (st_.rows.a(r, j) != 0.0) intercepts[j] = 0;
        any = any || intercepts[j] != 0;
    }
    if (!any) return ProfileStart::NotTaken;
    profile_.emplace(intercepts, cur_.x);
    obj_.use_profile(&*profile_);
    VectorXd p = cur_.x;
    for (int j = 0; j < n_; ++j)
        if (intercepts[j] != 0) p[j] = 0.0;
    double f = 0.0;
    if (!obj_.value(p, &f)) {
        obj_.use_profile(nullptr);
        profile_.reset();
        obj_.place(cur_.x);
        return ProfileStart::NotTaken;
    }
    cur_.x = p;
    return evaluate_start(p) ? ProfileStart::Taken : ProfileStart::Failed;
}

// The scaled problem of the iterative techniques; NLopt's runs keep the
// identity.  A secant matrix started from the Hessian takes its scale from
// that Hessian's diagonal too, and starts as the Hessian of the scaled
// parameters.
void RunState::scale_start() {
    const bool h_is_identity = first_order_ && !secant_start_;
    sp_ = std::make_unique<ScaledProblem>(
        simplex_ || nonlinear_ ? Scaling() : start_scaling(obj_, cur_, h_is_identity), ucons_.rows,
        lower_, upper_, set_);
    sp_->ws.assign(ws_->bound_state(), ws_->members());
    obj_.use_scaling(sp_->scaling, sp_->constraints.lower_or_null(),
                     sp_->constraints.upper_or_null());
    to_scaled(sp_->scaling, h_is_identity, &cur_);
    if (secant_start_) start_secant_matrix(*tech_, cur_);
}

// The derivative check, the history's first line and the start tables.
void RunState::report_start() {
    if (st_.options.derivative_check == 3) report_derivative_check(st_, obj_, cur_);
    record(0, cur_.f, sp_->ws.fixed_count(), reported_max_gradient(), 0.0, 0.0);
    emit_start_tables(st_);
}

// A run that ends before its first step: the results at the start, with
// status `status`; returns it.
int32_t RunState::end_at_start(int32_t status, const WorkingSet* ws) {
    status_ = status;
    fill_results(st_, ws != nullptr ? procedure_working_set(*ws) : nullptr, procedure_iterate(),
                 status, TERM_PROBLEMS, 0);
    return status;
}

int32_t RunState::run_nonlinear_rows() {
    const double f0 = cur_.f;
    int32_t term = TERM_NONE;
    const int32_t status = run_nonlinear(iface_, st_, obj_, units_, ucons_, cur_, &term);
    record(1, f0, 0, max_abs(obj_.parameter_gradient(cur_.g)), 0.0, 0.0);
    obj_.place(cur_.x);
    fill_results(st_, nullptr, procedure_iterate(), status, term, 1);
    report_nonlinear(st_);
    return status;
}

// By default a bound is near within LCEPSILON of each parameter's own size,
// that of the data's units (1 in u); LCEPSILON= given is a distance in the
// procedure's parameters.
const double* RunState::bound_sizes() const {
    return is_special(st_.options.lcepsilon) || given_range_sizes_.size() == 0
               ? nullptr
               : given_range_sizes_.data();
}

// NLopt ends within its own tolerance of a bound, not on it: the bounds and
// rows the point meets are taken as the iterative techniques take them, and
// the point is moved onto those bounds, so that the active constraints (and
// the degrees of freedom they take) do not depend on the technique.
void RunState::settle_on_bounds() {
    const Iterate reached = cur_;
    const std::vector<int32_t> state = ws_->bound_state();
    const std::vector<int> members = ws_->members();
    ws_->start(&cur_.x, bound_sizes());
    if (cur_.x == reached.x) return;
    if (obj_.gradient(cur_.x, &cur_.f, &cur_.g)) return;
    cur_ = reached;
    ws_->assign(state, members);
}

// The simplex run from cur_ under `limits`, settled on the bounds it ended
// near.
int32_t RunState::simplex_run(const Settings& limits, int32_t* term) {
    const int32_t status = run_simplex(st_, limits, obj_, ucons_, cur_, term);
    settle_on_bounds();
    sp_->ws.assign(ws_->bound_state(), ws_->members());
    return status;
}

// The run's settings with MAXFUNC= and MAXTIME= cut to what is left of
// them; false when nothing is.
bool RunState::limits_left(Settings* left) const {
    *left = set_;
    if (set_.max_func > 0) {
        left->max_func = set_.max_func - obj_.calls();
        if (left->max_func <= 0) return false;
    }
    if (set_.max_time > 0.0) {
        left->max_time -=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        if (!(left->max_time > 0.0)) return false;
    }
    return true;
}

// The simplex measures no gradient on its way: a test it met is judged at
// its best point as the other techniques' tests are (the true curvature
// there and the gradient in the data's units), free of the bounds it
// settled on.  Where the stop is refused the simplex, collapsed along some
// directions (as it does on a bound), starts afresh from that point, as
// the other techniques go on with a step; each run is one iteration.
int32_t RunState::run_simplex_search() {
    const double f0 = cur_.f;
    int32_t term = TERM_NONE;
    int32_t status = simplex_run(set_, &term);
    iter_ = 1;
    while (status == BRIDGE_RUN_CONVERGED) {
        BoundedStep onto;
        if (simplex_stop_stands(term, &onto)) {
            step_onto_constraints(onto);
            break;
        }
        const double f_refused = cur_.f;
        Settings left;
        if (iter_ <= kSimplexRestarts && limits_left(&left)) status = simplex_run(left, &term);
        if (iter_ > kSimplexRestarts || !(cur_.f < f_refused)) {
            if (status == BRIDGE_RUN_CONVERGED) status = BRIDGE_RUN_NO_PROGRESS;
            break;
        }
        ++iter_;
        curvature_here_ = saddle_here_ = unfounded_here_ = false;
    }
    // A run that fails after a refused stop (at its limits, too) says why
    // that stop was not taken, as the other techniques' runs do.
    if (status < 0) term = TERM_PROBLEMS;
    if (status < 0 && refused_.criterion != TERM_NONE) explain_refused_stop(st_, units_, refused_);
    record(iter_, f0, ws_->fixed_count(), reported_max_gradient(), 0.0, 0.0);
    obj_.gradient(cur_.x, nullptr, nullptr);
    obj_.place(cur_.x);
    fill_results(st_, procedure_working_set(*ws_), procedure_iterate(), status, term, iter_);
    return status;
}

// Whether the test `term` the simplex met stands at its best point, judged
// as a test met by a technique without a matrix of its own, by the Newton
// step the constraints allow (written to *onto): the simplex takes no
// further step, and NLopt's tolerance is on f, so it ends near a bound its
// minimum lies on, not on it, where a step across the bound would predict
// a fall that no feasible point has.
bool RunState::simplex_stop_stands(int32_t term, BoundedStep* onto) {
    Pass p(hz_);
    p.gz = sp_->ws.reduce(cur_.g);
    p.hz.resize(0, 0);
    p.at.iteration = iter_;
    p.at.gz = &p.gz;
    p.at.hz = &p.hz;
    p.at.whole = units_.whole_over_value();
    p.at.within_constraints = onto;
    return judge(p, term) == StopVerdict::Converged;
}

// A stop that stands near constraints its minimum holds is moved onto them
// by the step the constraints allow, where that step lowers f: the active
// constraints (and the degrees of freedom they take) are then those of the
// minimum, whatever the units in which the simplex shrank towards it.  A
// step that holds no constraint the point did not hold already is not
// taken: the simplex's own point stands.
void RunState::step_onto_constraints(const BoundedStep& onto) {
    if (onto.step.size() != n_ || !all_numbers(onto.step) ||
        (onto.bound_state == ws_->bound_state() && onto.members == ws_->members()))
        return;
    Iterate next;
    next.x = cur_.x + onto.step;
    // Exactly on the bounds held, whatever the rounding of the step.
    for (int i = 0; i < n_; ++i) {
        if (onto.bound_state[i] == 1 || onto.bound_state[i] == 2) next.x[i] = lower_[i];
        if (onto.bound_state[i] == -1) next.x[i] = upper_[i];
    }
    if (!obj_.gradient(next.x, &next.f, &next.g) || !(next.f <= cur_.f)) {
        obj_.place(cur_.x);
        return;
    }
    cur_ = std::move(next);
    ws_->assign(onto.bound_state, onto.members);
    sp_->ws.assign(onto.bound_state, onto.members);
}

// The procedure's parameters and its last evaluation belong to the point
// reached, not to the last trial point; the results speak of the
// procedure's parameters.
int32_t RunState::finish() {
    if (status_ >= 0 && holds_constraint_to_release()) status_ = BRIDGE_RUN_HELD_CONSTRAINT;
    obj_.gradient(cur_.x, nullptr, nullptr);
    obj_.place(cur_.x);
    if (status_ < 0) term_ = TERM_PROBLEMS;
    if (status_ < 0 && status_ != BRIDGE_RUN_FLAT_SLOPE && status_ != BRIDGE_RUN_HELD_CONSTRAINT &&
        refused_.criterion != TERM_NONE)
        explain_refused_stop(st_, units_, refused_);
    fill_results(st_, procedure_working_set(sp_->ws), procedure_iterate(), status_, term_, iter_);
    return status_;
}

void RunState::record(int iter, double f_prev, int active, double max_grad, double step_param,
                      double ratio) {
    IterRecord r;
    r.iter = iter;
    r.func_calls = st_.calls;
    r.active = active;
    const double f = in_units_ ? units_.original_value(cur_.f) : cur_.f;
    r.f = units_.reported_unscaled(f);
    r.f_change = iter == 0 ? 0.0 : f - (in_units_ ? units_.original_value(f_prev) : f_prev);
    r.max_grad = max_grad;
    r.step_param = step_param;
    r.ratio = ratio;
    st_.history.push_back(r);
}

double RunState::reported_max_gradient() {
    const VectorXd g = units_.original_gradient(sp_->scaling.original_gradient(cur_.g));
    return projected_max_gradient(sp_->ws, g, &*procedure_ws_);
}

double RunState::unit_max_gradient() {
    return projected_max_gradient(sp_->ws, sp_->scaling.original_gradient(cur_.g), &*ws_);
}

Iterate RunState::procedure_iterate() {
    Iterate in_units = sp_ ? to_original(sp_->scaling, cur_) : cur_;
    if (in_units_ && obj_.profiled()) {
        // The profile's terms after the scaling is undone: u_a = a* + c.
        in_units.g = obj_.units_gradient(in_units.g);
        in_units.x = obj_.units_point(cur_.x);
    }
    Iterate out = in_units_ ? to_procedure(units_, in_units) : cur_;
    // The value as the procedure reports it, with what it was taken less of.
    out.f = in_units_ ? units_.reported_value(cur_.f) : units_.reported_unscaled(cur_.f);
    return out;
}

const WorkingSet* RunState::procedure_working_set(const WorkingSet& ws) {
    procedure_ws_->assign(ws.bound_state(), ws.members());
    return &*procedure_ws_;
}

int32_t bridge_run(BRIDGEIFACE* iface) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_RUN_NOT_PREPARED;
    if (!st->prepared) {
        set_error(*st, BRIDGE_E_NOT_PREPARED, "the optimizer was run before it was prepared");
        st->results.status = BRIDGE_RUN_NOT_PREPARED;
        return BRIDGE_RUN_NOT_PREPARED;
    }
    try {
        const OptimizerArithmetic masked;
        const int32_t status = procedure_verdict(iface, run_iterations(iface, *st));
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
