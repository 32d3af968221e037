// NLopt's result codes map onto the run statuses: a success is convergence,
// the evaluation and time limits keep the best point, and its failures -1 to
// -4 are passed on as they are.
#include "bridge/nlopt_setup.h"

#include <cmath>
#include <vector>

#include "bridge/fp_guard.h"

namespace pelox::bridge {

// Decides which runs go to NLopt and translates between the bridge's settings and results and
// NLopt's. Before a run, the library must have loaded, and bounds and limits are put on the
// optimizer object. After it, the final point is evaluated again through the objective and NLopt's
// return code becomes a run status with a termination reason.
bool runs_through_nlopt(int32_t technique, const BRIDGEOPTIONS& options) {
    return technique == TECH_NMSIMP || technique == TECH_NMSIM2 ||
           (options.nlcon_present && options.nlcon_rows > 0);
}

// Has to succeed before lib.api() is used, since the function pointers are null when loading
// failed.
int32_t require_nlopt(BridgeState& st, const NloptLibrary& lib, int32_t technique) {
    if (lib.loaded()) return BRIDGE_OK;
    const bool nonlinear = st.options.nlcon_present && st.options.nlcon_rows > 0;
    return set_error(st, BRIDGE_E_TECH_UNAVAILABLE,
                     "the optimization technique %s%s needs the optimization library %s, which "
                     "could not be loaded (%s)",
                     bridge_technique_name(technique),
                     nonlinear ? " with nonlinear constraints" : "", lib.file().c_str(),
                     lib.error().c_str());
}

void set_nlopt_bounds(const NloptApi& nl, nlopt_opt opt, const double* lower, const double* upper,
                      int n) {
    if (lower == nullptr || upper == nullptr) return;
    std::vector<double> lo(n), hi(n);
    for (int i = 0; i < n; ++i) {
        // A bound of magnitude kHuge or more means no bound, which NLopt expects as an infinity;
        // passed as it is, it would count as a real finite limit.
        lo[i] = lower[i] <= -kHuge ? -HUGE_VAL : lower[i];
        hi[i] = upper[i] >= kHuge ? HUGE_VAL : upper[i];
    }
    nl.set_lower_bounds(opt, lo.data());
    nl.set_upper_bounds(opt, hi.data());
}

void set_nlopt_limits(const NloptApi& nl, nlopt_opt opt, const Settings& set) {
    // The cap keeps the conversion within int: a max_func of 5e9 becomes 2e9. Zero or less sets no
    // limit.
    if (set.max_func > 0) nl.set_maxeval(opt, static_cast<int>(std::fmin(set.max_func, 2e9)));
    if (set.max_time > 0.0) nl.set_maxtime(opt, set.max_time);
}

bool take_nlopt_point(Objective& obj, const std::vector<double>& x, Iterate* cur) {
    const VectorXd xb = Eigen::Map<const VectorXd>(x.data(), static_cast<Eigen::Index>(x.size()));
    Iterate best;
    best.x = xb;
    // Works on a local Iterate, so *cur is untouched when x holds a non-number or the gradient
    // evaluation fails.
    if (!all_numbers(xb) || !obj.gradient(xb, &best.f, &best.g)) return false;
    *cur = std::move(best);
    return true;
}

int32_t nlopt_run_status(nlopt_result rc, int32_t* term) {
    int32_t status = BRIDGE_RUN_CONVERGED;
    *term = TERM_NONE;
    switch (rc) {
        case NLOPT_SUCCESS:
        case NLOPT_FTOL_REACHED:
            *term = TERM_FTOL;
            break;
        case NLOPT_XTOL_REACHED:
            *term = TERM_XTOL;
            break;
        case NLOPT_STOPVAL_REACHED:
            *term = TERM_ABSTOL;
            break;
        case NLOPT_MAXEVAL_REACHED:
            status = BRIDGE_RUN_MAX_FUNC;
            break;
        case NLOPT_MAXTIME_REACHED:
            status = BRIDGE_RUN_MAX_TIME;
            break;
        // For example, -4 is passed on as -4, while NLOPT_FORCED_STOP (-5) falls outside the range
        // and becomes BRIDGE_RUN_BAD_INPUT.
        default:
            // NLOPT_FAILURE, INVALID_ARGS, OUT_OF_MEMORY and ROUNDOFF_LIMITED
            // are -1 to -4.
            status = rc < 0 && rc >= -4 ? static_cast<int32_t>(rc) : BRIDGE_RUN_BAD_INPUT;
            break;
    }
    if (status < 0) *term = TERM_PROBLEMS;
    return status;
}

}  // namespace pelox::bridge
