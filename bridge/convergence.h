// Convergence criteria of the iterative techniques and their termination codes.
#pragma once

#include "bridge/bridge_state.h"

namespace pelox::bridge {

// What the criteria look at after an iteration (or at the start values).
struct ConvergenceInput {
    int iter = 0;                // iterations done; 0 at the start values
    bool step_measured = false;  // f and x changes refer to a completed step
    double f = 0.0, f_prev = 0.0;
    const VectorXd* x = nullptr;
    const VectorXd* x_prev = nullptr;
    double max_gz = 0.0;     // largest |projected gradient| (ABSGTOL, GTOL2)
    bool ghg_known = false;  // g'H^-1 g in the subspace (H positive definite)
    double ghg = 0.0;
    double max_hdiag = 0.0;  // largest diagonal of the projected Hessian
};

// At a minimum where ABSGTOL (default 1e-5) holds and the curvature is of
// the parameters' own scale, the predicted decrease is of the order of
// ABSGCONV^2 = 1e-10; a decrease 10^4 times larger leaves the estimates
// visibly short of a minimum.  Runs drifting off to infinity have met
// ABSGTOL with predicted decreases of about 1e-4.
inline constexpr double kFlatSlopeDecrease = 1e-6;

// The size against which a stop measures what the objective may still
// gain: max(|f| / w, 1), f the objective in the optimizer's terms, F / v
// with v the size of its finest part in the data's units, and w the whole
// value's size over v (ProblemUnits::whole_over_value, 1 where the parts
// grow alike).  A gain relative to |f| alone would leave a part far finer
// than the whole unresolved: with a ULS mean structure in units 1e6 times
// the usual the means' part is 1e-10 of the value, and techniques ended
// OPT_OK with intercepts 50% apart.
double stop_scale(double f, double whole);

// A predicted decrease within this many rounding units of f cannot be had
// by steps that compare values of f: with a ULS mean structure in units
// 1e8 times the usual the means' part is below the rounding of the value.
inline constexpr double kDecreaseRoundingUnits = 64.0;

// Whether a Newton decrement ghg = g'H^-1 g predicts a decrease ghg / 2
// above kFlatSlopeDecrease stop_scale(f, whole) and the rounding of f, f
// the objective in its size in the data's units (problem_units.h): a point
// where the objective still falls that far is no minimum, whichever test
// it passed.  The decrement does not change when the parameters are
// rescaled (Boyd & Vandenberghe 2004, section 9.5.1).  Far out along a
// direction in which f levels off, the gradient and the curvature shrink
// together, so the absolute gradient test (ABSGTOL) passes while the
// Newton step is still long: such a stop is a flat slope, not a minimum.
bool predicts_further_decrease(double ghg, double f, double whole);
// The largest Newton decrement ghg that predicts_further_decrease lets stand.
double largest_stop_decrement(double f, double whole);

class Convergence {
  public:
    explicit Convergence(const Settings& s) : s_(s) {}
    // The code of the first criterion met (successive counts included), +100
    // at the start values; 0 when none is met.
    int32_t check(const ConvergenceInput& in);
    void reset();

  private:
    bool counted(int code, bool met, int successive);
    const Settings& s_;
    int counts_[11] = {};
};

}  // namespace pelox::bridge
