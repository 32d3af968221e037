// Functions of the parameters: their values, delta-method variances and
// covariances from the covariance of the estimates, and the simultaneous
// Wald tests built on them.  An item is (code, index): the code is the
// state of the item's name reference.
#pragma once

#include <cstdint>

#include "procstate.h"

namespace pelox::evaluate {

// Item codes of a name reference.
enum ParmItemCode : int32_t {
    PARMITEM_PARAMETER = -1,          // an independent parameter: index = its row
    PARMITEM_DEPENDENT = -2,          // a parameter defined by programming statements
    PARMITEM_PROGRAM_CONSTANT = -18,  // a program variable without derivatives
    PARMITEM_PARAMETERS_NAME = -20,   // a PARAMETERS-statement name
    PARMITEM_UNKNOWN = -30,           // nothing: missing value
};

// Whether the item is a constant that no estimate moves (a PARAMETERS name
// that nothing estimates, a program variable without derivatives): it has
// no standard error, test or confidence limits, as a fixed value has none.
inline bool item_is_constant(int32_t code) {
    return code == PARMITEM_PARAMETERS_NAME || code == PARMITEM_PROGRAM_CONSTANT;
}
// Whether the item has no variance: a constant, or nothing.
inline bool item_without_variance(int32_t code) {
    return item_is_constant(code) || code == PARMITEM_UNKNOWN;
}

// Writes the item's value; returns its variance when want_variance, else 0.
double compute_parm_function_variance(const PROCSTATE* ps, double* value, const double* covariance,
                                      int32_t code, int32_t index, int32_t want_variance);
// Whether the item is, or depends on through a nonzero derivative at the
// estimates, an independent parameter that reaches nothing
// (reaches_nothing): the data say nothing about it, so neither a standard
// error nor a test of the item means anything.  The covariance of the
// estimates keeps its rows (as the parameter's own); the reports leave the
// item's statistics out.
bool depends_on_unreached(const PROCSTATE* ps, int32_t code, int32_t index);
// The covariance of two items.
double compute_parm_function_covariance(const PROCSTATE* ps, const double* covariance,
                                        int32_t code1, int32_t code2, int32_t index1,
                                        int32_t index2);
// What became of a simultaneous test.
enum SimTestOutcome : int32_t {
    SIMTEST_DONE = 0,          // the chi-square (missing when nothing is tested)
    SIMTEST_SINGULAR = 1,      // the covariance of its functions cannot be inverted
    SIMTEST_UNDETERMINED = 2,  // a function depends on a parameter that reaches nothing
};
const char* sim_test_outcome_name(int32_t outcome);

// The Wald chi-square of simultaneous test `test` (from 0) and its degrees of
// freedom (the functions that enter it), with its outcome; the chi-square is
// missing unless SIMTEST_DONE.
int32_t compute_simultaneous_test(const PROCSTATE* ps, int32_t* df, double* chisq, int32_t test);

}  // namespace pelox::evaluate
