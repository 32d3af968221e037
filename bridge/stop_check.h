// Whether a point where a convergence test passed is taken as converged.
// Every test of convergence.h looks at one symptom (a short step, a small
// change of f, a small gradient, a small Newton decrement on the matrix at
// hand); none of them may end a run where the objective still falls far.
// Before a run ends as converged the true curvature confirms a test passed
// on an approximate Hessian or a quasi-Newton matrix (curvature_check.h),
// and no test stands where the Newton decrement still predicts a decrease
// or the curvature shows a direction of descent (a saddle point).
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/active_set.h"
#include "bridge/convergence.h"
#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/scaling.h"
#include "bridge/technique.h"

namespace pelox::bridge {

enum class StopVerdict {
    Converged,  // the test stands: the run ends
    Recheck,    // the true curvature replaced the technique's matrix: test again here
    GoOn,       // no minimum yet: the technique takes another step
    FlatSlope,  // ABSGTOL passed on a slope that levels off: the run fails
};
const char* stop_verdict_name(StopVerdict verdict);

// What the technique's matrix is.
enum class TechniqueCurvature {
    Exact,        // the true Hessian (the exact callback's, or differenced from gradients)
    Approximate,  // the Hessian callback's, which may only approximate it
    Secant,       // a quasi-Newton matrix, built along the steps taken
    None,         // conjugate gradients keep no matrix
};
const char* technique_curvature_name(TechniqueCurvature c);

// The Newton step of the quadratic model at a point that the bounds and
// linear rows allow, and the working set it ends on: what a run that cannot
// step on (the simplex) would still gain.
struct BoundedStep {
    VectorXd step;
    std::vector<int32_t> bound_state;
    std::vector<int> members;
};

// What the iteration knows of the point where test `met` passed.
struct StopPoint {
    int32_t met = TERM_NONE;
    int iteration = 0;
    const VectorXd* gz = nullptr;  // reduced gradient
    const MatrixXd* hz = nullptr;  // reduced matrix of the technique (may be empty)
    TechniqueCurvature curvature = TechniqueCurvature::Exact;
    bool checked_here = false;  // the true curvature was consulted at this point
    bool saddle_here = false;   // and showed a direction of descent
    // The whole value's size over the objective's (ProblemUnits::whole_over_value).
    double whole = 1.0;
    // f is 0 and the objective cannot fall below 0 (a perfect fit of a
    // discrepancy): a global minimum.  Far from the data's origin the
    // curvature differenced there reads the rounding of the means as a
    // direction of descent, which no step can follow below 0.
    bool least_value = false;
    // The decrease predicted at an earlier point of the run (crawls_to_stop),
    // 0 where none is known or where the technique can take no step (it
    // crawls no further), f there, and whether the stop last refused was
    // refused as a crawl.
    double refused_decrease = 0.0;
    double refused_f = 0.0;
    bool refused_crawl = false;
    // Receives the decrease the Newton step predicts here, 0 where it is
    // not known.
    double* predicted = nullptr;
    // Set by a run that ends at the stop whatever the verdict: the decrement
    // is that of the Newton step the constraints allow, which is written
    // here (a run that goes on meets the constraints by its own steps).
    BoundedStep* within_constraints = nullptr;
    // Receives the reduced curvature a stop taken as converged rests on:
    // the true one where it was formed here, else the technique's matrix
    // where that is the exact Hessian; left empty otherwise.
    MatrixXd* stop_curvature = nullptr;
};

// Why a test met was not taken as convergence.
enum class RefusalReason {
    Decrease,             // a Newton step still predicts a decrease
    Crawl,                // f still falls as the stops before predicted (crawls_to_stop)
    NegativeCurvature,    // the true curvature has a direction of descent
    DataUnits,            // the gradient in the data's units is far from zero
    BeyondDataScale,      // a parameter lies beyond any step on the data's scale
    Unfounded,            // the true curvature, not positive definite, cannot confirm a minimum
    FlatBeyondDataScale,  // F falls along a flat valley far beyond the data's scale
};
const char* refusal_reason_name(RefusalReason reason);

// The last test that was met and not taken as convergence, for the message
// of a run that then fails (or the flat slope's explanation).
struct RefusedStop {
    int32_t criterion = TERM_NONE;
    int iteration = 0;
    RefusalReason reason = RefusalReason::Decrease;
    double decrease = 0.0;
    double f = 0.0;
    // DataUnits: the largest gradient in the data's units, and its parameter.
    double data_gradient = 0.0;
    int parameter = -1;
};

// A test stands only where the largest gradient in the data's units
// (data_unit_gradient, run_scaling.h) is small: kDataUnitGradientLimit and
// small_in_data_units, bridge/stop_rules.h.

// A parameter whose value in the data's units (u = theta / d) is beyond
// this cannot move by its size there: a step of 1 in u is lost in the
// rounding of u itself, so that the gradient in u says nothing of a
// minimum.  A variance that starts at 1 for data in units 1e-60 times the
// usual (u about 1e120) met ABSGCONV at the start values and was reported
// converged.  The spacing of the doubles near 1/eps is 1: no finer step is
// seen.
inline constexpr double kBeyondDataScale = 1.0 / std::numeric_limits<double>::epsilon();

// The verdict on the stop at `p`; may replace cur.h (Recheck) and records
// in `refused` why a stop was not taken (GoOn and FlatSlope).  When the true
// curvature was differenced at the point, `true_diagonal` receives its
// diagonal.
StopVerdict judge_stop(Objective& obj, const WorkingSet& ws, const Settings& set, Iterate& cur,
                       const StopPoint& p, RefusedStop* refused, VectorXd* true_diagonal);

// The flat-slope explanation (BRIDGE_E_FLAT_SLOPE) of a FlatSlope verdict
// that predicted `decrease`, with the objective and the parameter values in
// the procedure's units: cur is in the terms of the objective's points
// (its scaling and profile), taken from those of `units`.
void explain_flat_slope(BridgeState& st, const WorkingSet& ws, const ProblemUnits& units,
                        Objective& obj, const Iterate& cur, const StopPoint& p, double decrease);

// The explanation (BRIDGE_E_REFUSED_STOP) of a run that failed after a
// test had been met and refused, the objective in the procedure's units
// (`refused` holds it in those of `units`).
void explain_refused_stop(BridgeState& st, const ProblemUnits& units, const RefusedStop& refused);

}  // namespace pelox::bridge
