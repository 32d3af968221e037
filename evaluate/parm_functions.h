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

// Writes the item's value; returns its variance when want_variance, else 0.
double compute_parm_function_variance(const PROCSTATE* ps, double* value, const double* covariance,
                                      int32_t code, int32_t index, int32_t want_variance);
// The covariance of two items.
double compute_parm_function_covariance(const PROCSTATE* ps, const double* covariance,
                                        int32_t code1, int32_t code2, int32_t index1,
                                        int32_t index2);
// The Wald chi-square of simultaneous test `test` (from 0) and its degrees of
// freedom.  0 when done (also when nothing is tested), 1 when the covariance
// of the test's functions cannot be inverted.
int32_t compute_simultaneous_test(const PROCSTATE* ps, int32_t* df, double* chisq, int32_t test);

}  // namespace pelox::evaluate
