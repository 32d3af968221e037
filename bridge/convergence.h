// Convergence criteria of the iterative techniques and their termination codes.
#pragma once

#include "bridge/bridge_state.h"
#include "bridge/stop_rules.h"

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

// The stop rules (kFlatSlopeDecrease, predicts_further_decrease) are
// shared with the procedure's own Newton iteration: bridge/stop_rules.h.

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
