// The iteration of an optimization run.  Each pass takes the projected
// gradient and Hessian in the null space of the working set, tests
// convergence, leaves a constraint whose multiplier has the wrong sign
// (Gill, Murray & Wright 1981, section 5.2.4), and lets the technique take a
// step, which may add the constraint it runs into.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "bridge/exact_hessian.h"
#include "bridge/flat_direction.h"
#include "bridge/fp_guard.h"
#include "bridge/run.h"
#include "bridge/run_scaling.h"
#include "bridge/secant_renewal.h"
#include "bridge/tables.h"
#include "origin_range.h"

namespace pelox::bridge {

namespace {

// A multiplier may be trusted once the projected gradient is no larger than
// this multiple of its magnitude.
constexpr double kDropGradientFactor = 1.0;
// Default threshold for leaving a constraint, relative to the gradient.
constexpr double kDefaultDeactivation = 1e-8;
// A held constraint whose release would lower f by less than this part of
// stop_scale(f) in the run's terms is as good as released.
constexpr double kNegligibleGain = 1e-10;
// A run refits its scaling at most this often.
constexpr int kMaxScalingRefits = 20;

// The Newton decrement g'H^-1 g in the working set's null space, where the
// reduced matrix hz is positive definite; known, and 0, in a null space of
// dimension 0, and unknown without a matrix.  llt is the caller's factor,
// kept for its storage.
void newton_decrement(const VectorXd& gz, const MatrixXd& hz, bool have_h,
                      Eigen::LLT<MatrixXd>& llt, ConvergenceInput* in) {
    if (!have_h) {
        in->ghg_known = false;
    } else if (hz.rows() > 0) {
        llt.compute(hz);
        if (llt.info() == Eigen::Success) {
            in->ghg_known = true;
            in->ghg = gz.dot(llt.solve(gz));
            if (!(in->ghg >= 0.0)) in->ghg_known = false;
        }
    } else {
        in->ghg_known = true;
    }
}

// A coordinate whose gradient and whose row of the reduced matrix are
// exactly zero is one the objective does not depend on at this point, to
// second order (a parameter that reaches nothing): its zero curvature makes
// the matrix singular, so that a ridge, a shift or the rounding of an
// eigenvector would decide its step and carry it away from where it stands.
// It takes the largest diagonal as a stand-in curvature: being decoupled,
// it then gets no step, adds nothing to the Newton decrement and shows no
// false curvature to the stopping tests, and the other coordinates keep
// their steps.
void hold_flat_coordinates(const VectorXd& gz, MatrixXd* hz) {
    const Eigen::Index k = gz.size();
    if (hz->rows() != k || k == 0) return;
    double largest = 0.0;
    for (Eigen::Index i = 0; i < k; ++i) largest = std::fmax(largest, (*hz)(i, i));
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    for (Eigen::Index i = 0; i < k; ++i) {
        if (gz[i] != 0.0 || !hz->row(i).isZero(0.0)) continue;
        (*hz)(i, i) = largest;
    }
}

// The threshold below which a multiplier says to leave its constraint by
// the default rule, at gradient g of the run's terms.
double default_release_threshold(const VectorXd& g) {
    return kDefaultDeactivation * std::fmax(max_abs(g), 1.0);
}

// What a held constraint is called in the reason of a failed run.
std::string held_constraint_text(const BridgeState& st, BlockKind kind, int index) {
    switch (kind) {
        case BlockKind::Lower:
            return "the lower bound of " + parameter_name(st, index);
        case BlockKind::Upper:
            return "the upper bound of " + parameter_name(st, index);
        case BlockKind::Row:
            return "linear constraint " + std::to_string(index + 1);
        case BlockKind::None:
            break;
    }
    return "a constraint";
}

}  // namespace

void RunState::iterate() {
    f_prev_ = cur_.f;
    x_prev_ = cur_.x;
    while (pass() != Flow::Stop) {
    }
}

// One pass at the current point: the convergence test, the switch to the
// exact Hessian, a constraint left, the verdict on a test met, the limits,
// and the technique's step.
RunState::Flow RunState::pass() {
    Pass p(hz_);
    test_convergence(p);
    if (exact_available_ && !obj_.use_exact &&
        switch_to_exact_hessian(obj_, set_, p.in, p.met, cur_)) {
        conv_.reset();
        return Flow::Again;
    }
    if (renew_secant_matrix_here(p)) {
        conv_.reset();
        return Flow::Again;
    }
    if (drop_constraint(p)) return Flow::Again;
    if (p.met != TERM_NONE) {
        const Flow flow = judge_met_test(p);
        if (flow != Flow::Proceed) return flow;
    }
    if (ends_before_step()) return Flow::Stop;
    return take_step(p);
}

void RunState::test_convergence(Pass& p) {
    const WorkingSet& sws = sp_->ws;
    st_.problem.iter.iteration = iter_;
    st_.results.values.run_state = iter_;
    p.gz = sws.reduce(cur_.g);
    const bool have_h = cur_.h.rows() == n_;
    if (have_h) {
        sws.reduce(cur_.h, &p.hz);
        hold_flat_coordinates(p.gz, &p.hz);
    } else
        p.hz.resize(0, 0);
    p.max_gz = max_abs(p.gz);

    ConvergenceInput& in = p.in;
    in.iter = iter_;
    in.step_measured = step_measured_;
    in.f = cur_.f;
    in.f_prev = f_prev_;
    in.x = &cur_.x;
    in.x_prev = &x_prev_;
    // The absolute gradient test holds for the gradient in the data's units
    // (that of u) and also for that of the parameters scaled by their
    // curvature, so that a gradient small only because the curvature is
    // small does not pass it.
    in.max_gz = std::fmax(p.max_gz, unit_max_gradient());
    for (int i = 0; i < p.hz.rows(); ++i) in.max_hdiag = std::fmax(in.max_hdiag, p.hz(i, i));
    newton_decrement(p.gz, p.hz, have_h, decrement_llt_, &in);
    p.met = conv_.check(in);
    if (in.ghg_known && (recent_.empty() || recent_.back().iteration != iter_)) {
        if (recent_.size() == kRecentPoints) recent_.erase(recent_.begin());
        recent_.push_back({iter_, cur_.f, 0.5 * in.ghg});
    }

    p.at.iteration = iter_;
    p.at.gz = &p.gz;
    p.at.hz = &p.hz;
    p.at.saddle_here = saddle_here_;
    p.at.whole = units_.whole_over_value();
    p.at.least_value = st_.options.value_least_zero != 0 && cur_.f <= 0.0;
}

// A secant matrix started from the callbacks' Hessian takes it anew at the
// point of the first step, once (secant_renewal.h).
bool RunState::renew_secant_matrix_here(const Pass& p) {
    if (!secant_start_ || secant_renewed_ || iter_ != 1) return false;
    secant_renewed_ = true;
    return renew_secant_matrix(obj_, p.met, cur_);
}

// Leaves the constraint whose multiplier says the objective decreases
// inside, once the multiplier can be trusted; true when it did.
bool RunState::drop_constraint(const Pass& p) {
    WorkingSet& sws = sp_->ws;
    const Multipliers mult = sws.multipliers(cur_.g);
    const double thr = set_.lcdeact > 0.0 ? set_.lcdeact : default_release_threshold(cur_.g);
    const bool droppable =
        mult.worst_kind != BlockKind::None && mult.worst < -thr && !dropped_here_;
    const bool trust_mult =
        p.met != TERM_NONE || sws.free_dim() == 0 || p.max_gz <= kDropGradientFactor * -mult.worst;
    if (!(droppable && trust_mult)) return false;
    sws.drop(mult.worst_kind, mult.worst_index);
    tech_->subspace_changed();
    conv_.reset();
    dropped_here_ = true;
    step_measured_ = false;
    return true;
}

// Whether the run ended on a test met while it holds a bound or an
// inequality row whose multiplier says that the objective falls off it: such
// a point is no minimum under the constraints (LCDEACT= may have kept the
// constraint), however small the projected gradient.  A multiplier counts as
// of the wrong sign beyond the default release threshold, beyond the
// largest projected gradient element, which the stop took for zero, and
// beyond the multiplier whose release would gain a negligible part of f
// (mu^2 / 2 in the run's curvature-scaled terms): all in the terms the run
// iterates in, so that no unit of the data decides.
bool RunState::holds_constraint_to_release() {
    const WorkingSet& sws = sp_->ws;
    const Multipliers mult = sws.multipliers(cur_.g);
    if (mult.worst_kind == BlockKind::None) return false;
    const double negligible_gain =
        std::sqrt(2.0 * kNegligibleGain * stop_scale(cur_.f, units_.whole_over_value()));
    const double thr = std::fmax(std::fmax(default_release_threshold(cur_.g), negligible_gain),
                                 max_abs(sws.reduce(cur_.g)));
    if (!(mult.worst < -thr)) return false;
    int held = 0;
    for (int i = 0; i < n_; ++i) {
        const int32_t b = sws.bound_state()[i];
        if ((b == 1 || b == -1) && mult.bound[i] < -thr) ++held;
    }
    const std::vector<int>& rows = sws.rows();
    for (size_t c = 0; c < rows.size(); ++c)
        if (rows[c] >= st_.rows.meq && mult.row[c] < -thr) ++held;
    const std::string worst = held_constraint_text(st_, mult.worst_kind, mult.worst_index);
    if (held > 1)
        set_error(st_, BRIDGE_E_HELD_CONSTRAINT,
                  "%s and %d other active constraint%s are held although their Lagrange "
                  "multipliers say that leaving them lowers the objective",
                  worst.c_str(), held - 1, held > 2 ? "s" : "");
    else
        set_error(st_, BRIDGE_E_HELD_CONSTRAINT,
                  "%s is held although its Lagrange multiplier says that leaving it lowers the "
                  "objective",
                  worst.c_str());
    return true;
}

// Whether the test p.met stands: the run ends converged (after a finishing
// step) or on a flat slope, tests again at a new point or scaling, or goes
// on with a step.
RunState::Flow RunState::judge_met_test(Pass& p) {
    const StopVerdict verdict = judge(p, p.met);
    if (verdict == StopVerdict::Recheck) {
        // The true curvature sees a decrement above GCONV: the run goes on
        // with it, and a test of the last step (FTOL, XTOL), which the new
        // curvature does not change, waits for the next one.  Met again at
        // once, FTOL stopped FIML at the rounding of F with an error
        // variance, 1e-3 of the others, 2e-5 of itself from where it
        // stopped in changed units; one Newton step on the true curvature
        // met GTOL in both.
        conv_.reset();
        step_measured_ = false;
        rechecked_here_ = p.met;
        return Flow::Again;
    }
    if (verdict == StopVerdict::FlatSlope) {
        explain_flat_slope(st_, sp_->ws, units_, obj_, cur_, p.at, refused_.decrease);
        status_ = BRIDGE_RUN_FLAT_SLOPE;
        return Flow::Stop;
    }
    if (verdict == StopVerdict::Converged) {
        // A stop stands only in a scaling that fits the curvature where it
        // is met (its gradient test is in those terms).
        if (refit_scaling()) return Flow::Again;
        finishing_step(p);
        term_ = p.met;
        return Flow::Stop;
    }
    // Not a minimum yet: the technique takes another step, from the lower
    // point of the valley where a probe found one.
    conv_.reset();
    return valley_.falls && move_along_valley() ? Flow::Again : Flow::Proceed;
}

// The iteration goes on from the point of the valley the probe found
// (flat_beyond_data_scale), taken as a step; false where it cannot be
// evaluated again.
bool RunState::move_along_valley() {
    const VectorXd to = valley_.x;
    valley_ = ValleyProbe();
    double f = 0.0;
    VectorXd g;
    MatrixXd h;
    if (!obj_.hessian(to, &f, &g, &h)) {
        obj_.place(cur_.x);
        return false;
    }
    const double f_before = cur_.f;
    const VectorXd x_before = cur_.x;
    cur_.x = to;
    cur_.f = f;
    cur_.g = g;
    if (cur_.h.rows() == n_) cur_.h = h;
    tech_->subspace_changed();
    StepResult moved;
    moved.outcome = StepOutcome::Accepted;
    step_taken(moved, f_before, x_before);
    return true;
}

// Whether the stop of test `code` at this point stands.
StopVerdict RunState::judge(Pass& p, int32_t code) {
    StopPoint& at = p.at;
    at.met = code;
    valley_ = ValleyProbe();
    // A stop the true curvature could not found here stays refused: it is
    // not differenced here again.
    if (unfounded_here_) return StopVerdict::GoOn;
    at.curvature = technique_curvature();
    at.checked_here = curvature_here_;
    curvature_here_ = true;
    earlier_decrease(&at);
    double predicted = 0.0;
    at.predicted = &predicted;
    MatrixXd curvature;
    at.stop_curvature = &curvature;
    StopVerdict verdict = judge_stop(obj_, sp_->ws, set_, cur_, at, &refused_, &true_diagonal_);
    at.stop_curvature = nullptr;
    // A crawl far from the data's scale is said as the distance from it,
    // which tells the user what to change.
    const bool crawl = verdict == StopVerdict::GoOn && refused_.reason == RefusalReason::Crawl;
    if ((verdict == StopVerdict::Converged || crawl) && !at.least_value && far_from_data_scale(at))
        verdict = StopVerdict::GoOn;
    if (verdict == StopVerdict::Converged && flat_beyond_data_scale(at, &curvature))
        verdict = StopVerdict::GoOn;
    // A stop refused leaves what it predicted to the next (crawls_to_stop).
    if ((verdict == StopVerdict::GoOn || verdict == StopVerdict::FlatSlope) && predicted > 0.0) {
        refused_decrease_ = predicted;
        refused_f_ = cur_.f;
        refused_crawl_ = crawl;
    }
    at.saddle_here =
        verdict == StopVerdict::GoOn && refused_.reason == RefusalReason::NegativeCurvature;
    saddle_here_ = saddle_here_ || at.saddle_here;
    unfounded_here_ =
        verdict == StopVerdict::GoOn && (refused_.reason == RefusalReason::Unfounded ||
                                         refused_.reason == RefusalReason::FlatBeyondDataScale);
    return verdict;
}

// What the iterations before say of the decrease a stop here predicts
// (crawls_to_stop): the decrease the technique's matrix predicted at the
// latest point where f stood above its rounding from here, else at the
// stop last refused.  None where the technique can take no step.
void RunState::earlier_decrease(StopPoint* at) const {
    at->refused_decrease = 0.0;
    at->refused_crawl = refused_crawl_;
    if (stalled_) return;
    const double rounding = decrease_rounding(cur_.f);
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        if (!(it->f - cur_.f > rounding)) continue;
        at->refused_decrease = it->predicted;
        at->refused_f = it->f;
        return;
    }
    at->refused_decrease = refused_decrease_;
    at->refused_f = refused_f_;
}

// Whether the point of a test met is far from a minimum on the data's
// scale (the gradient of the whole value in the data's units,
// stop_check.h); records why the stop is then refused.  A run without
// sizes has no such scale.  A gradient within its rounding everywhere
// (gradient_within_rounding) is no distance from the minimum, in the
// data's units or any other.
bool RunState::far_from_data_scale(const StopPoint& at) {
    if (st_.options.data_units == nullptr) return false;
    DataUnitGradient d =
        data_unit_gradient(sp_->scaling, sp_->ws, cur_.x, cur_.g, st_.options.scale_parameters);
    d.largest /= units_.whole_over_value();
    RefusalReason reason = RefusalReason::DataUnits;
    if (small_in_data_units(d.largest) || gradient_within_rounding(at)) {
        const DataUnitGradient far = beyond_data_scale(sp_->scaling, sp_->ws, cur_.x);
        if (far.parameter < 0) return false;
        d = far;
        reason = RefusalReason::BeyondDataScale;
    }
    refused_.criterion = at.met > kTermAtStartOffset ? at.met - kTermAtStartOffset : at.met;
    refused_.iteration = iter_;
    refused_.reason = reason;
    refused_.f = cur_.f;
    refused_.data_gradient = d.largest;
    refused_.parameter = d.parameter;
    return true;
}

// Whether the curvature at a stop taken as converged is flat, within its
// rounding, along a direction that moves a parameter far beyond the data's
// scale (flat_direction.h); records why the stop is then refused.  The
// curvature is formed here only where such a parameter is free, and where
// the stop did not rest on it already (`hz`, the reduced curvature, empty
// then).
bool RunState::flat_beyond_data_scale(const StopPoint& at, MatrixXd* hz) {
    const uint8_t* scales = st_.options.scale_parameters;
    if (st_.options.data_units == nullptr ||
        !has_parameter_far_beyond_data_scale(sp_->scaling, sp_->ws, cur_.x, scales))
        return false;
    if (hz->rows() == 0) {
        MatrixXd h;
        const bool formed = obj_.hessian_by_forward_differences(cur_.x, cur_.g, &h);
        obj_.place(cur_.x);
        if (!formed) return false;
        *hz = sp_->ws.reduce(h);
    }
    const FlatDirection flat =
        flat_direction_beyond_data_scale(sp_->scaling, sp_->ws, cur_.x, *hz, scales);
    if (flat.parameter < 0) return false;
    // Flat where parameters trade exactly (every point of the valley a
    // minimum) or falling too slowly to show: a point farther along tells.
    const double allowed = 0.5 * largest_stop_decrement(cur_.f, units_.whole_over_value());
    valley_ = probe_valley_towards_data_scale(obj_, sp_->scaling, sp_->ws, cur_, flat, allowed);
    if (!valley_.falls) return false;
    refused_.criterion = at.met > kTermAtStartOffset ? at.met - kTermAtStartOffset : at.met;
    refused_.iteration = iter_;
    refused_.reason = RefusalReason::FlatBeyondDataScale;
    refused_.f = cur_.f;
    refused_.data_gradient = flat.size;
    refused_.parameter = flat.parameter;
    return true;
}

// Whether each element of the reduced gradient at the stop is within
// rounding_gradient (stop_rules.h) of the curvature of the technique's
// matrix there.  False for a technique without one: a curvature differenced
// from gradients that far out carries their noise, and conjugate gradients
// drifting with the variances 1e9 times the data's met it at 40 times the
// minimum's chi-square.
bool RunState::gradient_within_rounding(const StopPoint& at) {
    const VectorXd& gz = *at.gz;
    const Eigen::Index k = gz.size();
    if (k == 0 || at.hz->rows() != k || at.hz->cols() != k || !all_numbers(gz) ||
        !all_numbers(*at.hz))
        return false;
    const double distance = origin_distance();
    for (Eigen::Index i = 0; i < k; ++i) {
        const double limit = rounding_gradient((*at.hz)(i, i), cur_.f, distance);
        if (!(std::fabs(gz[i]) <= limit) || is_special(limit)) return false;
    }
    // Each element within its rounding along its own parameter is not
    // enough where the parameters trade against each other: near a ridge
    // the diagonal is large while the matrix is nearly singular, and the
    // whole Newton step still promises a decrease (DBLDOG drifting with
    // variances beyond the data's stopped there at 40 times the minimum's
    // chi-square).  The decrease the whole step predicts is within the
    // rounding of f too, on a matrix that is positive definite.
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(*at.hz);
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return false;
    const VectorXd step = ldlt.solve(gz);
    const double decrement = gz.dot(step);
    return std::isfinite(decrement) && decrement >= 0.0 &&
           decrement / 2.0 <= decrease_rounding(cur_.f, distance);
}

// How far the data's origin lies from where the data are, as the
// intercepts see it: the largest value of an intercept (a parameter that
// places only the means) over its size in the data's units, at the current
// point; 0 without them.  The means of a model are sums of terms that
// large, whose rounding the objective carries (origin_rounding).
double RunState::origin_distance() {
    const double* sizes = st_.options.data_units;
    const uint8_t* intercepts = st_.options.data_intercepts;
    if (sizes == nullptr || intercepts == nullptr) return 0.0;
    const VectorXd x = units_.original(obj_.units_point(cur_.x));
    obj_.place(cur_.x);
    const double distance =
        intercept_distance(x.data(), sizes, intercepts, std::min(n_, static_cast<int>(x.size())));
    // Nearer, the paths keep their digits and the stop tests need no
    // allowance: with it, FIML from variances started 1e12 times their size
    // on data 1.4e6 deviations out stopped on FTOL at 136 times the
    // minimum's chi-square.
    return origin_beyond_exact_range(distance) ? distance : 0.0;
}

// What the technique's matrix is now.  The exact callback's Hessian needs
// no check by differences; conjugate gradients and the simplex keep none.
TechniqueCurvature RunState::technique_curvature() const {
    return set_.technique == TECH_CONGRA || simplex_ ? TechniqueCurvature::None
           : first_order_                            ? TechniqueCurvature::Secant
           : obj_.has_hessian_callback() && !obj_.difference_hessian && !obj_.last_hessian_exact()
               ? TechniqueCurvature::Approximate
               : TechniqueCurvature::Exact;
}

// Refits the scaling to the curvature at the current point when it no
// longer fits; the technique then starts afresh from the point.  True when
// it did.
bool RunState::refit_scaling() {
    if (refitted_here_ || refits_ >= kMaxScalingRefits) return false;
    refitted_here_ = true;
    VectorXd diagonal = true_diagonal_;
    if ((diagonal.size() != n_ && !curvature_diagonal(obj_, cur_, first_order_, &diagonal)) ||
        !scaling_is_stale(diagonal, sp_->ws.bound_state()))
        return false;
    sp_ = refitted_problem(*sp_, diagonal, ucons_.rows, lower_, upper_, set_, first_order_, &cur_);
    obj_.use_scaling(sp_->scaling, sp_->constraints.lower_or_null(),
                     sp_->constraints.upper_or_null());
    tech_ = make_technique(set_.technique, set_.update);
    true_diagonal_.resize(0);
    ++refits_;
    conv_.reset();
    f_prev_ = cur_.f;
    x_prev_ = cur_.x;
    step_measured_ = false;
    dropped_here_ = false;
    curvature_here_ = false;
    return true;
}

// The finishing Newton step of a run converged on the exact Hessian, once;
// it counts as an iteration.
void RunState::finishing_step(const Pass& p) {
    FinishingStep taken;
    if (!obj_.last_hessian_exact() || polished_ ||
        !finishing_newton_step(obj_, sp_->ws, p.gz, p.hz, cur_, &taken))
        return;
    polished_ = true;
    ++iter_;
    record(iter_, p.in.f, sp_->ws.fixed_count(), reported_max_gradient(), 0.0,
           history_shows_slope(set_.technique) ? taken.slope : taken.ratio);
    st_.problem.iter.iteration = iter_;
    st_.results.values.run_state = iter_;
}

// A run ends before a step where no free direction is left (converged) or
// at the limits of iterations, function calls and time.
bool RunState::ends_before_step() {
    if (sp_->ws.free_dim() == 0) {
        term_ = TERM_N_ACTIVE;
        return true;
    }
    if (iter_ >= set_.max_iter) {
        status_ = BRIDGE_RUN_MAX_ITER;
        return true;
    }
    if (set_.max_func > 0 && obj_.calls() >= set_.max_func) {
        status_ = BRIDGE_RUN_MAX_FUNC;
        return true;
    }
    if (set_.max_time > 0.0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count() >=
            set_.max_time) {
        status_ = BRIDGE_RUN_MAX_TIME;
        return true;
    }
    return false;
}

// The technique's step from the current point.
RunState::Flow RunState::take_step(Pass& p) {
    StepContext ctx{obj_, sp_->ws, set_, cur_, p.gz, p.hz, iter_};
    const double f_before = cur_.f;
    const VectorXd x_before = cur_.x;
    const StepResult step = tech_->step(ctx);
    if (step.outcome == StepOutcome::FuncLimit) {
        status_ = BRIDGE_RUN_MAX_FUNC;
        return Flow::Stop;
    }
    if (step.outcome != StepOutcome::Accepted) return after_stalled_step(p);
    step_taken(step, f_before, x_before);
    // A curvature far beyond the scaling's is refitted at once, not only
    // where the run stops or stalls: FIML from a variance started 1e7 times
    // its size had a scaled curvature 1e14 times that of the other
    // parameters when the variance was back near its size, and the ridged
    // Newton steps crawled to the iteration limit while every step kept
    // its promise.
    if (!first_order_ && cur_.h.rows() == n_ &&
        curvature_outgrew_scaling(cur_.h.diagonal(), sp_->ws.bound_state()))
        refit_scaling();
    return Flow::Again;
}

// A technique that found no acceptable step.
RunState::Flow RunState::after_stalled_step(Pass& p) {
    // A technique stuck in a scaling that no longer fits may move again in
    // one that does.
    if (refit_scaling()) return Flow::Again;
    // Its steps lower f no further: no crawl down them (crawls_to_stop).
    stalled_ = true;
    // A technique that can go no further from a point whose gradient in the
    // parameters scaled by their curvature meets ABSGCONV (at a perfect fit,
    // where the relative tests compare with an objective of 0, or where the
    // rounding of f leaves no step), or is within what the rounding of f
    // leaves of a minimum (with the data far from their origin, the
    // rounding of the means holds the gradient above ABSGCONV), has that
    // test judged as any test met: it stands, or the run fails and says why.
    if (set_.absgconv.tol > 0.0 &&
        (p.max_gz <= set_.absgconv.tol || gradient_within_rounding(p.at))) {
        if (judge_stalled_point(p) == StopVerdict::Converged) {
            term_ = TERM_ABSGTOL;
            return Flow::Stop;
        }
        if (valley_.falls && move_along_valley()) {
            stalled_ = false;
            return Flow::Again;
        }
    }
    // A test met here that waited for a step on the true curvature, which
    // the technique cannot take (f is at its rounding), is judged as it
    // would have been without the wait.
    const int32_t waited = rechecked_here_;
    if (waited != TERM_NONE && judge(p, waited) == StopVerdict::Converged) {
        term_ = waited;
        return Flow::Stop;
    }
    status_ = BRIDGE_RUN_NO_PROGRESS;
    return Flow::Stop;
}

// The verdict on the scaled gradient test at a point the technique cannot
// leave.  Where the true curvature replaces the technique's matrix there
// (a tolerance relative to an objective of exactly 0, as at the start
// values of a saturated model, confirms nothing), the verdict is taken
// again on that curvature, since no step will bring a new point.
StopVerdict RunState::judge_stalled_point(Pass& p) {
    const StopVerdict verdict = judge(p, TERM_ABSGTOL);
    if (verdict != StopVerdict::Recheck || cur_.h.rows() != n_) return verdict;
    p.hz = sp_->ws.reduce(cur_.h);
    hold_flat_coordinates(p.gz, &p.hz);
    return judge(p, TERM_ABSGTOL);
}

// An accepted step: a new point where nothing has been done yet, the
// constraint it ran into joins the working set, and a line of the history.
// A step of length 0 (the point lies on the constraint the direction would
// cross) only adds that constraint: the point, and what was done there, stay.
// Were a constraint just left allowed to be left again there, a direction
// that crosses it would take it back at once, and the run would cycle
// between the two working sets without moving.
void RunState::step_taken(const StepResult& step, double f_before, const VectorXd& x_before) {
    WorkingSet& sws = sp_->ws;
    ++iter_;
    f_prev_ = f_before;
    x_prev_ = x_before;
    step_measured_ = step.block.kind == BlockKind::None;
    if (cur_.x != x_before) {
        dropped_here_ = false;
        curvature_here_ = false;
        saddle_here_ = false;
        unfounded_here_ = false;
        rechecked_here_ = TERM_NONE;
        refitted_here_ = false;
        true_diagonal_.resize(0);
    }
    if (step.block.kind != BlockKind::None) {
        sws.add(step.block);
        tech_->subspace_changed();
    }
    record(iter_, f_prev_, sws.fixed_count(), reported_max_gradient(), step.step_param, step.ratio);
}

}  // namespace pelox::bridge
