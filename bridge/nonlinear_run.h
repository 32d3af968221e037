// QUANEW with nonlinear constraint rows: sequential quadratic programming
// through NLopt's SLSQP, fed by the constraint callbacks (values and
// Jacobian, each row c(x) >= 0; the first nlcon_eq_rows rows are equalities),
// with the bounds and linear rows as further constraints.
#pragma once

#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Minimises from cur.x in the data's units `units`, in which `cons` holds
// the bounds and linear rows and the objective is taken; cur receives the
// solution with its gradient, and the state the nonlinear rows' values,
// Jacobian and multipliers there in the procedure's parameters.  Returns
// the run status and sets *term.
int32_t run_nonlinear(BRIDGEIFACE* iface, BridgeState& st, Objective& obj,
                      const ProblemUnits& units, const UnitConstraints& cons, Iterate& cur,
                      int32_t* term);

// The multipliers of the active constraints at x by least squares on
// g = J'λ, where the rows of `jac` are the active constraints' gradients.
VectorXd least_squares_multipliers(const MatrixXd& jac, const VectorXd& g);

}  // namespace pelox::bridge
