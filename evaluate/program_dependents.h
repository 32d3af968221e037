// Parameters defined by programming statements, linked to the objective
// evaluator: each evaluation re-runs the step's statements at the current
// independent values and reads the dependent values and their Jacobian.
#pragma once

#include <cstdint>

#include "evaluate/objective.h"
#include "procstate.h"

namespace pelox::evaluate {

// The link of a step whose statements define parameters NI .. N-1 (count
// N - NI; count 0 and no function when the step has none).  Its user is
// `ps`, whose value cells the statements' symbols are bound to.
DependentLink program_dependent_link(PROCSTATE* ps);

// One run of the statements at the independent values values[0 .. NI-1]:
// values[NI .. N-1] receive the dependent values and, when `derivatives`,
// `jacobian` ((N-NI) x NI, row major) receives du/dtheta from the
// first-derivative table.  0 on success; nonzero when the statements cannot
// compute the values here (or a dependent value or derivative is missing).
// Statements that cannot run at all stop the step with RC_MATRIX_ERRORS.
int32_t run_program_dependents(void* ps, double* values, double* jacobian, bool derivatives);

// One quiet run of the statements at the parameter values as they stand
// (no problem reported, no step stopped): the dependent values into the
// table and du/dtheta into `jacobian` as run_program_dependents gives it.
// False when the statements cannot compute the values or a derivative here.
bool dependent_jacobian_quietly(PROCSTATE* ps, double* jacobian);

// The second derivatives of the last run with derivatives ((N-NI) x NI x NI,
// row major, lower triangle of each block) from the second-derivative table.
int32_t program_second_derivatives(void* ps, double* second);

// Re-runs the statements with first derivatives at the current parameter
// values, so that the functions they compute (TESTFUNC, SIMTESTS,
// PARAMETERS) and their derivatives belong to those values; the
// optimization runs them only while it needs dependent parameters.  False
// when the statements cannot compute the values here.
bool refresh_program_functions(PROCSTATE* ps);

}  // namespace pelox::evaluate
