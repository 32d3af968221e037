// Secant updates of a Hessian approximation B from a step s and the change
// of the gradient y (Dennis & Schnabel 1983, section 9.2).
#pragma once

#include "bridge/bridge_state.h"

namespace pelox::bridge {

enum SecantUpdate : int32_t { UPD_DBFGS = 1, UPD_DDFP = 2, UPD_BFGS = 6, UPD_DFP = 7 };

bool is_dfp_update(int32_t update);

// Updates B by BFGS (DBFGS, BFGS, and 0 for the default) or DFP (DDFP, DFP)
// when s'y > 0, so that B stays positive definite.  Before the first update
// (*scaled false) B is replaced by (y'y / s'y) I (Shanno & Phua 1978).  The
// dual updates also skip a step whose curvature is negligible against
// |s| |y|.  False when the update was skipped.
bool secant_update(int32_t update, const VectorXd& s, const VectorXd& y, MatrixXd* b, bool* scaled);

}  // namespace pelox::bridge
