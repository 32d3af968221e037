// The pieces of one optimization run that its files share: loading the
// optimizer module, the callback adapters, the constraint callbacks and the
// constraint status at the solution.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/optimization_run.h"
#include "evaluate/objective.h"
#include "languages/parmtable/linear_constraint_rows.h"

namespace pelox::estimate {

// The largest double: the absent bound.
inline constexpr double kNoBound = 1.7976931348623157e308;
// A variance at or below this fraction of its own scale is 0: noise of
// the inversion, not a variance (2^-511, the square of the smallest root
// that squares back without underflow).
inline constexpr double kTinyVarianceRatio = 1.491668147e-154;

// The technique of a run of n parameters: NONE without parameters; the one
// asked for, 0 meaning the automatic choice; QUANEW with nonlinear rows.
int32_t choose_technique(int32_t asked, int32_t n, int32_t nl_rows, int method);

// The bytes a run needs beyond its tables (parameter names, bounds, the
// callbacks' work vectors, the moments and their derivatives, the gradient
// and the Hessian, which the first-order techniques go without): the
// moments of the largest group or unrestricted mixture component, and
// their derivatives over the parameters or, for such a component, over
// its own means and Cholesky elements.
double run_memory(const PROCSTATE* ps, int32_t technique);
// A standard error from its variance v: missing for a negative or missing
// variance, 0 for one at most kTinyVarianceRatio times `scale`, the
// variance's own scale in the same units (the variance the parameter would
// have were it alone, the sum of the delta method's diagonal terms), else
// the root.  Measured against its own scale, the verdict does not change
// with the data's units.
double standard_error_from_variance(double v, double scale);
// The generalized-inverse kind for N parameters: 4 (Moore-Penrose) below
// the threshold (option slot 66, else 60), 1 (sweep) otherwise.
int32_t generalized_inverse_kind(const STMTNODE* options, int32_t parm_count, int32_t* threshold);

// Loads the optimizer module into ps->bridge; 0, or 1 after the loader's log lines.
int load_bridge(PROCSTATE* ps);
// Ends the module's work for this run and unloads it.
void shutdown_bridge(PROCSTATE* ps);

// The objective context of the running optimization.
pelox::evaluate::ObjectiveContext& run_context(PROCSTATE* ps);
// The procedure state behind an interface.
PROCSTATE* procstate_of(BRIDGEIFACE* iface);

// Callback adapters with the module's signature.
int32_t objective_value_adapter(BRIDGEIFACE* iface);
int32_t objective_gradient_adapter(BRIDGEIFACE* iface);
int32_t objective_hessian_adapter(BRIDGEIFACE* iface);
int32_t objective_exact_hessian_adapter(BRIDGEIFACE* iface);
void set_all_groups_failed(PROCSTATE* ps);

// Constraint callbacks (slots 0, 7, 8).
int32_t get_linear_constraint_row(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs);
int32_t evaluate_constraint_values(BRIDGEIFACE* iface);
int32_t evaluate_constraint_jacobian(BRIDGEIFACE* iface);
// The LINCON row counts, which the parameter table's rows share.
using pelox::languages::lincon_counts;
using pelox::languages::LinconCounts;

// Constraint status at the solution; false when a constraint is violated
// (the status bits are then set).
bool check_constraint_status(PROCSTATE* ps, const RunSwitches& run);
// The parameters that reach nothing at the estimates (ps->unreached_parms):
// their column of the implied moments' Jacobian is zero, and neither a bound
// nor a constraint held with equality fixes them.  Each is named in a
// warning after a final run.  Cleared before every run.
void clear_unreached_parameters(PROCSTATE* ps);
void mark_unreached_parameters(PROCSTATE* ps, const RunSwitches& run);
// Their standard errors become missing, and those of the dependent
// parameters that depend on them: the generalized inverse gives them a
// variance of 0, which only says that the information has nothing on them.
void drop_unreached_standard_errors(PROCSTATE* ps);
// The optimizer's callback 6: whether the point a converged run reached
// stands (0), or the run status it fails with: a constraint violated there
// (as check_constraint_status will find), or a group value below zero met
// during the run.  Messages follow after the run.
int32_t check_solution_adapter(BRIDGEIFACE* iface);

}  // namespace pelox::estimate
