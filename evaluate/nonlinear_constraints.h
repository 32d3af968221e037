// The NLINCON rows at the current parameter values: their values and their
// Jacobian over the independent parameters.  The optimizer's callbacks read
// them while it iterates; the LM tests read the Jacobian at the solution to
// hold the rows there as they hold the linear ones.
#pragma once

#include <cstdint>

#include "procstate.h"

namespace pelox::evaluate {

// Row i's value (ps->nlincon_row_count rows): v - lower for a lower row,
// upper - v for an upper one, so that a row holds where it is >= 0 (= 0
// for an equality row).  False, with every value missing, when the
// programming statements cannot compute the rows' variables here.
bool nonlinear_constraint_values(const PROCSTATE* ps, double* out);

// The rows' derivatives over the ps->indep_parm_count independent
// parameters, row after row.  False, with every element missing, when the
// programming statements cannot compute them here.
bool nonlinear_constraint_jacobian(const PROCSTATE* ps, double* jac);

}  // namespace pelox::evaluate
