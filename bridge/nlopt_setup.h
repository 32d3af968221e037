// What the runs handed to NLopt share: the library itself, the bounds and
// the limits of function calls and time as NLopt takes them, and the run
// status of its result.
#pragma once

#include <vector>

#include "bridge/bridge_state.h"
#include "bridge/nlopt_library.h"
#include "bridge/objective.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// The value NLopt sees where the objective or a constraint cannot be
// evaluated: large enough to be rejected, small enough to keep its
// arithmetic finite.
inline constexpr double kNloptNotEvaluable = 1e100;

// Whether a run of `technique` with these options goes through NLopt: the
// simplex techniques do, and so does every run with nonlinear constraint
// rows.
bool runs_through_nlopt(int32_t technique, const BRIDGEOPTIONS& options);

// BRIDGE_OK when `lib` is loaded.  Otherwise a run of `technique` through it
// cannot be carried out: the state receives the error, naming the library
// and why it could not be loaded, and BRIDGE_E_TECH_UNAVAILABLE is returned.
int32_t require_nlopt(BridgeState& st, const NloptLibrary& lib, int32_t technique);

// The bounds of the n parameters (`lower` and `upper` null when there are
// none); a bound at or beyond +-kHuge is absent (an infinity for NLopt).
void set_nlopt_bounds(const NloptApi& nl, nlopt_opt opt, const double* lower, const double* upper,
                      int n);

// MAXFUNC= as NLopt's evaluation limit and MAXTIME= as its time limit.
void set_nlopt_limits(const NloptApi& nl, nlopt_opt opt, const Settings& set);

// The point x that NLopt returned becomes *cur, with f and the gradient
// there; false (and *cur as it was) where it cannot be evaluated.
bool take_nlopt_point(Objective& obj, const std::vector<double>& x, Iterate* cur);

// The run status of an NLopt result, and in *term the criterion that ended a
// converged run (TERM_PROBLEMS for a failure).
int32_t nlopt_run_status(nlopt_result rc, int32_t* term);

}  // namespace pelox::bridge
