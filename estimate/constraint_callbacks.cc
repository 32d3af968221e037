// The constraint callbacks of the optimizer: a linear-constraint row, the
// nonlinear constraint values and their Jacobian.
#include "estimate/run_internal.h"
#include "evaluate/nonlinear_constraints.h"
#include "languages/parmtable/linear_constraint_rows.h"

using namespace pelox::evaluate;
using pelox::languages::linear_constraint_row;

namespace pelox::estimate {

int32_t get_linear_constraint_row(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs) {
    linear_constraint_row(procstate_of(iface), row, coef, rhs);
    return 0;
}

int32_t evaluate_constraint_values(BRIDGEIFACE* iface) {
    double* out = iface->problem->results.nlc_values;
    if (out != nullptr) nonlinear_constraint_values(procstate_of(iface), out);
    return 0;
}

// Missing elements, where the statements cannot give the derivatives, send
// the optimizer to differences of the values.
int32_t evaluate_constraint_jacobian(BRIDGEIFACE* iface) {
    double* jac = iface->problem->results.nlc_jacobian;
    if (jac != nullptr) nonlinear_constraint_jacobian(procstate_of(iface), jac);
    return 0;
}

}  // namespace pelox::estimate
