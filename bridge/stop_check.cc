// The judgement of a convergence test that passed, and the texts that say
// why a run was not taken as converged.
#include "bridge/stop_check.h"

#include <cmath>

#include "bridge/curvature_check.h"
#include "bridge/fp_guard.h"
#include "bridge/tables.h"

namespace pelox::bridge {

namespace {

// The first ridge, relative to the largest diagonal, of a Newton decrement
// taken on a curvature that is not positive definite.
constexpr double kDecrementRidge = 1e-8;
// A flat slope (ABSGTOL met where the Newton decrement still predicts a
// decrease) ends a run as failed: f is taken to fall on along the Newton
// step towards a level it never reaches, as it does where the curvature
// shrinks with the gradient (there the step keeps all of its promise, and
// more).  The step, tried, must keep this part of it.  At the bottom of a
// long curved valley the gradient along the valley falls below ABSGCONV
// while the curvature along it is 1e-8 of the largest: the decrement
// predicts a fall that the straight step, which leaves the valley, turns
// into a rise 90 times as large, and the minimum lay a few steps further
// on (ML with a mean structure, a factor with two indicators whose
// variance and one error variance trade against its loading: NRRIDG
// stopped on such a "flat slope" 6e-6 of F above the minimum that TRUREG
// reached).  There the run goes on.
constexpr double kFlatSlopeKept = 0.25;

// What the true curvature says of the point.
enum class CurvatureCheck {
    Confirmed,  // its Newton decrement is within GCONV too
    Disagrees,  // it is not (cur.h holds that curvature when the technique keeps a matrix)
    Saddle,     // it has a direction of descent (cur.h as for Disagrees)
    Unfounded,  // not positive definite, with a ridged decrement beyond GCONV (no matrix kept)
    Unchecked,  // the curvature could not be had
};

// g'H^-1 g of the reduced gradient and Hessian; false when H is not positive definite.
bool newton_decrement(const VectorXd& gz, const MatrixXd& hz, double* ghg) {
    if (hz.rows() == 0) {
        *ghg = 0.0;
        return true;
    }
    Eigen::LLT<MatrixXd> llt(hz);
    if (llt.info() != Eigen::Success) return false;
    *ghg = gz.dot(llt.solve(gz));
    return *ghg >= 0.0;
}

// g'(H + tau I)^-1 g with the smallest ridge tau that makes H positive
// definite (tau = 0 when it is); false when no ridge does.  Where H is
// singular or indefinite the ridge keeps a gradient along its flat or
// descending directions in view instead of leaving the decrement unknown.
bool ridged_newton_decrement(const VectorXd& gz, const MatrixXd& hz, double* ghg) {
    if (newton_decrement(gz, hz, ghg)) return true;
    Eigen::LLT<MatrixXd> llt;
    double tau = 0.0;
    if (!ridged_cholesky(hz, kDecrementRidge, &llt, &tau)) return false;
    *ghg = gz.dot(llt.solve(gz));
    return *ghg >= 0.0;
}

// The minimum of the quadratic model q(s) = g's + s'Hs / 2 over the steps
// from x that keep the bounds and linear rows, by a primal active-set search
// started from the working set `ws` (Nocedal & Wright 2006, algorithm 16.3):
// a Newton step on the constraints held, cut at the first constraint it
// meets, which is then held; at a stationary point of the constraints held,
// the one whose multiplier says to leave it is released.  *ghg receives
// -2 q(s), the counterpart of the Newton decrement g'H^-1 g, and *out the
// step and its working set.  False where the model is not positive definite
// on the constraints held or the search does not end.
bool bounded_newton_step(const WorkingSet& ws, const VectorXd& x, const VectorXd& g,
                         const MatrixXd& h, double* ghg, BoundedStep* out) {
    WorkingSet held = ws;
    const int n = static_cast<int>(x.size());
    VectorXd s = VectorXd::Zero(n);
    bool stationary = held.free_dim() == 0;
    // Each pass holds or releases one constraint: a search that needs more
    // than a few passes per constraint is cycling on degenerate ones.
    const int passes =
        4 * (n + static_cast<int>(held.rows().size() + held.dependent_rows().size())) + 16;
    for (int pass = 0;; ++pass) {
        if (pass == passes) return false;
        const VectorXd q = g + h * s;
        if (!stationary) {
            const Eigen::LLT<MatrixXd> llt(held.reduce(h));
            if (llt.info() != Eigen::Success) return false;
            const VectorXd p = held.expand(llt.solve(-held.reduce(q)));
            if (!all_numbers(p)) return false;
            const VectorXd from = x + s;
            const Block b = held.ratio_test(from, p);
            if (b.alpha < 1.0) {
                s = held.advance(from, p, b.alpha, b) - x;
                held.add(b);
                stationary = held.free_dim() == 0;
            } else {
                s += p;
                stationary = true;
            }
            continue;
        }
        const Multipliers m = held.multipliers(q);
        if (!(m.worst < 0.0)) break;
        held.drop(m.worst_kind, m.worst_index);
        stationary = held.free_dim() == 0;
    }
    *ghg = std::fmax(-2.0 * g.dot(s) - s.dot(h * s), 0.0);
    out->step = s;
    out->bound_state = held.bound_state();
    out->members = held.members();
    return true;
}

bool has_negative_curvature(const MatrixXd& hz) {
    if (hz.rows() == 0) return false;
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eig(hz, Eigen::EigenvaluesOnly);
    if (eig.info() != Eigen::Success) return false;
    const VectorXd& lam = eig.eigenvalues();
    return is_direction_of_descent(lam[0], lam[lam.size() - 1]);
}

// The Hessian the callbacks give may be an approximation (the expected
// information of maximum likelihood).  Newton steps on it then shrink the
// error only by a constant factor near the minimum, and g'H^-1 g understates
// the distance still to go, so a convergence test can pass while the
// estimates are correct to only three or four digits.  When a test passes,
// the curvature of the analytic gradients decides (first by a few of their
// differences along conjugate directions, and when they leave it open by
// the whole curvature differenced from them): if it still sees a Newton
// decrement above GCONV, the iterations go on with it (and converge
// quadratically).
// A quasi-Newton matrix is such an approximation too, but one known only
// along the steps taken: elsewhere it keeps what the start gave it, which
// may overstate the curvature without bound, so it cannot vouch for the
// conjugate-gradient bound; the whole curvature is differenced at once.
// Conjugate gradients keep no matrix at all.
// Where the differenced curvature is singular or indefinite its ridged
// decrement judges, and a clearly negative curvature (a saddle point, where
// the gradient vanishes too) is no minimum either.  A technique that goes
// on keeps that curvature, ridged to positive definite where it needs one.
// *ghg receives the decrement found, *diagonal and *differenced the
// diagonal and the reduced matrix of the differenced curvature (left alone
// when none was differenced).
// A run that ends at the stop (within_constraints set) is judged by the
// Newton step the constraints allow: it may end near a bound that is not
// held, which the plain Newton step would cross.
CurvatureCheck check_curvature(Objective& obj, const WorkingSet& ws, const Settings& set,
                               Iterate& cur, const StopPoint& p, double* ghg, VectorXd* diagonal,
                               MatrixXd* differenced) {
    const TechniqueCurvature kind = p.curvature;
    BoundedStep* within_constraints = p.within_constraints;
    if (cur.x.size() > kExactCurvatureMaxParameters || !(set.gconv.tol > 0.0))
        return CurvatureCheck::Unchecked;
    // Within GCONV, and short of a decrease that the stop would refuse
    // (predicts_further_decrease): GCONV is relative to the whole value,
    // which a part far finer than the whole does not move.
    const double tol = std::fmin(set.gconv.tol * std::fmax(std::fabs(cur.f), set.fsize),
                                 largest_stop_decrement(cur.f, p.whole));
    // Most runs end where the approximation is good enough: a few gradients
    // along conjugate directions say so, and the whole curvature (two
    // gradients per parameter) is formed only when they cannot.
    if (kind == TechniqueCurvature::Approximate && cur.h.rows() == cur.x.size() &&
        confirm_newton_decrement(obj, ws, cur.x, cur.g, ws.reduce(cur.h), tol, ghg) ==
            CurvatureVerdict::Agrees)
        return CurvatureCheck::Confirmed;
    // Where the callbacks give the exact Hessian it decides: differences of
    // the gradient carry errors of the order of the largest curvature times
    // the step, which a nearly singular curvature (two variables nearly
    // copies of each other) turns into a false direction of descent.
    // An exact curvature that is not positive definite (information that
    // is singular there) does not tell the floor of a valley that still
    // falls from a minimum: the differenced one is asked then, as it was
    // before the exact one was at hand (FIML drifting with variances far
    // beyond the data's stopped at 40 times the minimum's chi-square where
    // the exact curvature was singular and the differenced one showed the
    // direction of descent).
    MatrixXd h;
    const VectorXd gz = ws.reduce(cur.g);
    bool definite = false;
    for (bool exact = obj.has_exact_hessian_callback();; exact = false) {
        const bool ok = exact ? obj.exact_hessian(cur.x, &h)
                              : obj.hessian_by_forward_differences(cur.x, cur.g, &h);
        obj.place(cur.x);
        if (!ok) return CurvatureCheck::Unchecked;
        *differenced = ws.reduce(h);
        definite = within_constraints != nullptr
                       ? bounded_newton_step(ws, cur.x, cur.g, h, ghg, within_constraints)
                       : newton_decrement(gz, *differenced, ghg);
        if (definite || !exact) break;
    }
    *diagonal = h.diagonal();
    const MatrixXd& hz = *differenced;
    if (!definite && !ridged_newton_decrement(gz, hz, ghg)) return CurvatureCheck::Unchecked;
    const bool saddle = !definite && has_negative_curvature(hz);
    if (*ghg <= tol && !saddle) return CurvatureCheck::Confirmed;
    const CurvatureCheck found = saddle ? CurvatureCheck::Saddle : CurvatureCheck::Disagrees;
    // Conjugate gradients keep no curvature to go on with.  Where the true
    // one is not positive definite and its ridged decrement, which the
    // ridge makes small along directions of nearly no curvature, is beyond
    // GCONV, the point may lie on a valley that still falls slowly (a run
    // drifting out from start values far from the data's scale), which no
    // gradient test tells from a minimum: the stop is not founded.
    if (kind == TechniqueCurvature::None)
        return found == CurvatureCheck::Disagrees && !definite ? CurvatureCheck::Unfounded : found;
    const bool second_order = kind == TechniqueCurvature::Approximate;
    Eigen::LLT<MatrixXd> llt;
    double tau = 0.0;
    if (!definite && !second_order && ridged_cholesky(h, kDecrementRidge, &llt, &tau))
        h.diagonal().array() += tau;
    obj.difference_hessian = true;
    cur.h = h;
    return found;
}

// Whether f, tried at the end of the Newton step of the reduced gradient gz
// and matrix hz from cur (cut where it meets a constraint outside the
// working set; the step the constraints allow where `bounded` holds it),
// keeps kFlatSlopeKept of the decrease the quadratic model predicts for it
// (ghg / 2 for the whole step); true where no step can be formed, as
// before the step was tried.  Leaves the parameters at cur.
bool newton_step_falls(Objective& obj, const WorkingSet& ws, const Iterate& cur, const VectorXd& gz,
                       const MatrixXd& hz, const BoundedStep* bounded, double ghg) {
    VectorXd to;
    double predicted = 0.5 * ghg;
    if (bounded != nullptr) {
        if (bounded->step.size() != cur.x.size()) return true;
        to = cur.x + bounded->step;
    } else {
        Eigen::LLT<MatrixXd> llt;
        double tau = 0.0;
        if (gz.size() == 0 || hz.rows() != gz.size() ||
            !ridged_cholesky(hz, kDecrementRidge, &llt, &tau))
            return true;
        const VectorXd p = llt.solve(-gz);
        const VectorXd s = ws.expand(p);
        const Block b = ws.ratio_test(cur.x, s);
        to = ws.advance(cur.x, s, b.alpha, b);
        predicted = -(b.alpha * gz.dot(p) + 0.5 * b.alpha * b.alpha * p.dot(hz * p));
    }
    if (!all_numbers(to)) return true;
    double f = 0.0;
    const bool evaluable = obj.value(to, &f);
    obj.place(cur.x);
    return evaluable && cur.f - f >= kFlatSlopeKept * predicted;
}

}  // namespace

const char* stop_verdict_name(StopVerdict verdict) {
    switch (verdict) {
        case StopVerdict::Converged:
            return "converged";
        case StopVerdict::Recheck:
            return "recheck with the true curvature";
        case StopVerdict::GoOn:
            return "go on";
        case StopVerdict::FlatSlope:
            return "flat slope";
    }
    return "unknown stop verdict";
}

const char* technique_curvature_name(TechniqueCurvature c) {
    switch (c) {
        case TechniqueCurvature::Exact:
            return "exact";
        case TechniqueCurvature::Approximate:
            return "approximate";
        case TechniqueCurvature::Secant:
            return "secant";
        case TechniqueCurvature::None:
            return "none";
    }
    return "unknown technique curvature";
}

const char* refusal_reason_name(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::Decrease:
            return "a Newton step still predicts a decrease";
        case RefusalReason::Crawl:
            return "the objective still falls as the stops before predicted";
        case RefusalReason::NegativeCurvature:
            return "negative curvature";
        case RefusalReason::DataUnits:
            return "a gradient far from zero in the data's units";
        case RefusalReason::BeyondDataScale:
            return "a parameter beyond any step on the data's scale";
        case RefusalReason::Unfounded:
            return "a curvature that cannot confirm a minimum";
        case RefusalReason::FlatBeyondDataScale:
            return "a flat valley far beyond the data's scale that still falls";
    }
    return "unknown refusal reason";
}

StopVerdict judge_stop(Objective& obj, const WorkingSet& ws, const Settings& set, Iterate& cur,
                       const StopPoint& p, RefusedStop* refused, VectorXd* true_diagonal) {
    if (p.least_value) {
        if (p.predicted != nullptr) *p.predicted = 0.0;
        return StopVerdict::Converged;
    }
    CurvatureCheck check = CurvatureCheck::Unchecked;
    double ghg = 0.0;
    MatrixXd differenced;
    if (p.curvature != TechniqueCurvature::Exact && !p.checked_here)
        check = check_curvature(obj, ws, set, cur, p, &ghg, true_diagonal, &differenced);
    if (check == CurvatureCheck::Disagrees && p.curvature != TechniqueCurvature::None)
        return StopVerdict::Recheck;
    // The decrement: the differenced one, else that of the technique's matrix.
    bool known = check == CurvatureCheck::Disagrees || check == CurvatureCheck::Saddle ||
                 check == CurvatureCheck::Unfounded;
    if (check == CurvatureCheck::Unchecked)
        known = p.hz->rows() == p.gz->size() && ridged_newton_decrement(*p.gz, *p.hz, &ghg);
    const bool falls = known && predicts_further_decrease(ghg, cur.f, p.whole);
    const bool measured = known || check == CurvatureCheck::Confirmed;
    if (p.predicted != nullptr) *p.predicted = measured ? 0.5 * ghg : 0.0;
    const bool crawls = measured && !falls &&
                        crawls_to_stop(0.5 * ghg, p.refused_decrease, p.refused_f - cur.f,
                                       p.refused_crawl, cur.f, p.whole);
    const int32_t criterion = p.met > kTermAtStartOffset ? p.met - kTermAtStartOffset : p.met;
    const bool saddle = p.saddle_here || check == CurvatureCheck::Saddle ||
                        (check == CurvatureCheck::Unchecked &&
                         p.curvature == TechniqueCurvature::Exact && has_negative_curvature(*p.hz));
    const bool unfounded = check == CurvatureCheck::Unfounded;
    if (!falls && !crawls && !saddle && !unfounded) {
        if (p.stop_curvature != nullptr) {
            if (check != CurvatureCheck::Unchecked)
                *p.stop_curvature = differenced;
            else if (p.curvature == TechniqueCurvature::Exact && p.hz->rows() == p.gz->size())
                *p.stop_curvature = *p.hz;
        }
        return StopVerdict::Converged;
    }
    refused->criterion = criterion;
    refused->iteration = p.iteration;
    refused->reason = saddle   ? RefusalReason::NegativeCurvature
                      : falls  ? RefusalReason::Decrease
                      : crawls ? RefusalReason::Crawl
                               : RefusalReason::Unfounded;
    refused->decrease = 0.5 * ghg;
    refused->f = cur.f;
    if (criterion != TERM_ABSGTOL || !falls) return StopVerdict::GoOn;
    const bool technique_matrix = check == CurvatureCheck::Unchecked;
    return newton_step_falls(obj, ws, cur, *p.gz, technique_matrix ? *p.hz : differenced,
                             technique_matrix ? nullptr : p.within_constraints, ghg)
               ? StopVerdict::FlatSlope
               : StopVerdict::GoOn;
}

void explain_flat_slope(BridgeState& st, const WorkingSet& ws, const ProblemUnits& units,
                        Objective& obj, const Iterate& cur, const StopPoint& p, double decrease) {
    const double f = units.reported_value(cur.f);
    decrease = units.original_value(decrease);
    // The parameter the Newton step would move furthest relative to its
    // size (the one drifting, as a rule), when the technique's matrix gives
    // that step.
    Eigen::LLT<MatrixXd> llt;
    double tau = 0.0;
    if (p.hz->rows() != p.gz->size() || p.gz->size() == 0 ||
        !ridged_cholesky(*p.hz, kDecrementRidge, &llt, &tau)) {
        set_error(st, BRIDGE_E_FLAT_SLOPE,
                  "ABSGTOL was met, yet a Newton step predicts that the objective function %.6g "
                  "still falls by %.3g",
                  f, decrease);
        return;
    }
    const VectorXd step = ws.expand(llt.solve(-*p.gz));
    const VectorXd from = units.original(obj.units_point(cur.x));
    const VectorXd to = units.original(obj.units_point(cur.x + step));
    int worst = 0;
    double worst_rel = -1.0;
    for (int i = 0; i < step.size(); ++i) {
        const double rel = std::fabs(step[i]) / std::fmax(std::fabs(cur.x[i]), 1.0);
        if (rel > worst_rel) {
            worst_rel = rel;
            worst = i;
        }
    }
    set_error(
        st, BRIDGE_E_FLAT_SLOPE,
        "ABSGTOL was met, yet a Newton step predicts that the objective function %.6g still falls "
        "by %.3g and would move %s from %.6g to %.6g",
        f, decrease, parameter_name(st, worst).c_str(), from[worst], to[worst]);
}

void explain_refused_stop(BridgeState& st, const ProblemUnits& units, const RefusedStop& r) {
    const char* test = bridge_termination_name(r.criterion);
    const double f = units.reported_value(r.f);
    if (r.reason == RefusalReason::DataUnits) {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where the gradient of the objective function "
                  "%.6g with respect to parameter %s, measured in the units of the data (beyond "
                  "them, in the parameter's own value), was still %.3g",
                  test, r.iteration, f, parameter_name(st, r.parameter).c_str(), r.data_gradient);
    } else if (r.reason == RefusalReason::BeyondDataScale) {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where parameter %s was %.3g times its size in the "
                  "units of the data, too far from the data's scale for any step to move it "
                  "(the objective function was %.6g)",
                  test, r.iteration, parameter_name(st, r.parameter).c_str(), r.data_gradient, f);
    } else if (r.reason == RefusalReason::FlatBeyondDataScale) {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where the objective function %.6g still fell "
                  "along a valley of flat curvature in which parameter %s was %.3g times its "
                  "size in the data's units (a slope too flat for the curvature to show)",
                  test, r.iteration, f, parameter_name(st, r.parameter).c_str(), r.data_gradient);
    } else if (r.reason == RefusalReason::Unfounded) {
        set_error(
            st, BRIDGE_E_REFUSED_STOP,
            "%s was met at iteration %d, where the curvature of the objective function %.6g "
            "was not positive definite and a Newton step on it still predicted a fall of %.3g "
            "(a slowly falling valley, not a confirmed minimum)",
            test, r.iteration, f, units.original_value(r.decrease));
    } else if (r.reason == RefusalReason::Crawl) {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where the objective function %.6g had fallen "
                  "since the test met before and a Newton step still predicted a fall of %.3g, "
                  "shrinking too slowly for a minimum (a slope that levels off, not a minimum)",
                  test, r.iteration, f, units.original_value(r.decrease));
    } else if (r.reason == RefusalReason::NegativeCurvature) {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where the objective function %.6g still falls "
                  "along a direction of negative curvature (a saddle point, not a minimum)",
                  test, r.iteration, f);
    } else {
        set_error(st, BRIDGE_E_REFUSED_STOP,
                  "%s was met at iteration %d, where a Newton step still predicted that the "
                  "objective function %.6g falls by %.3g",
                  test, r.iteration, f, units.original_value(r.decrease));
    }
}

}  // namespace pelox::bridge
