// A root finder for distribution functions: brackets the root geometrically
// and refines it by secant steps on the logit of the lower-tail probability
// against ln x.
#pragma once

#include "numeric/machine_constants.h"

namespace pelox::numeric {

// What the evaluator stores in the value slot.
enum InvertValueKind : int {
    kInvertProbability = 0,  // P
    kInvertLogP = 1,         // ln P
    kInvertLogQ = 2,         // ln Q, Q = 1 − P
};

// Secant variable.
enum InvertMode : int {
    kInvertSecantX = 1,
    kInvertSecantLogX = 2,
};

// Status of a search.
enum InvertStatus : int {
    kInvertSolved = 0,
    kInvertNoSolution = 1,
    kInvertUnusableStart = 12345677,
};
const char* invert_status_name(int code);

struct InvertRec;
using InvertCallback = int (*)(InvertRec* r);

// One search.  The caller zeroes the record and fills kind, mode,
// tolerance, value_tolerance, value_slot (holding the target), lower_bound,
// user, start and evaluate.
struct InvertRec {
    int kind = 0;
    int mode = 0;
    int status = 0;
    int bracket_supplied = 0;    // always 0 here
    double tolerance = 0;        // relative; raised to at least 1.053671212772351e-08
    double value_tolerance = 0;  // on the logit of the value
    double* value_slot = nullptr;
    double current_value = 0;
    double value_below = 0, value_above = 0;
    double current_logit = 0;
    double logit_below = 0, logit_above = 0;
    double target_logit = 0;
    double target = 0;
    double widen_factor = 0, narrow_factor = 0;
    double x_below = 0, trial_x = 0, x_above = 0;
    double start_x = 0;
    double lower_bound = 0;
    void* user = nullptr;
    bool converged = false;
    InvertCallback start = nullptr;     // sets start_x and the two factors; 0 ok
    InvertCallback evaluate = nullptr;  // value at trial_x into *value_slot; 0 ok
    bool midpoint_safeguard = false;    // always false here
};

// A search for the x at which ln Q(x) equals *log_q (secant steps on ln x,
// x above 0), the set-up the gamma and noncentral chi-square quantiles share.
inline InvertRec log_q_search(double* log_q, void* user, InvertCallback start,
                              InvertCallback evaluate) {
    InvertRec r;
    r.kind = kInvertLogQ;
    r.mode = kInvertSecantLogX;
    r.tolerance = kSqrtUnitRoundoff;
    r.value_tolerance = 1e-13;
    r.value_slot = log_q;
    r.lower_bound = 0.0;
    r.user = user;
    r.start = start;
    r.evaluate = evaluate;
    return r;
}

// Finds trial_x with value(trial_x) = target: geometric bracketing from the
// start (at most 70 steps), then secant steps on the logit of P (at most 70;
// in mode 2 a step up is capped at a factor e⁵).  Returns 0 with the answer
// in trial_x, or 1 (status says why) for a missing slot, a bad kind, a
// failing callback, an unusable start (missing target, start below the
// lower bound) or no convergence.
int invert_distribution(InvertRec* r);

}  // namespace pelox::numeric
