// The estimates data set (OUTEST=): the rows of one request of the
// optimization run, laid out from what the run leaves behind.
#pragma once

#include <cstdint>
#include <functional>

#include "bridge/bridge.h"
#include "constraints.h"
#include "datasets/output_sets.h"
#include "procstate.h"

namespace pelox::datasets {

// The requests of the optimization run.
enum EstimatesMode : int {
    EST_MODE_INITIAL = -1,
    EST_MODE_FINAL = 0,
    EST_MODE_COV = 6,
    EST_MODE_INFORMATION = 10,
};
const char* estimates_mode_name(int mode);

// The `_NAME_` of the result rows and of the TERMINAT row.
const char* estimates_method_name(int method, uint8_t robust_bits);
const char* termination_criterion_name(int32_t code);

// What one request lays out; null pointers stand for what does not exist.
struct EstimatesInput {
    int32_t parm_count;  // P
    int32_t free_count;  // n
    const NAMEREF* names;
    const double* values;
    const double* gradient;
    const double* stderr_values;
    double objective;
    double nobs;
    int32_t method;
    uint8_t robust;
    const double* lower;  // n each
    const double* upper;
    const LINCONREC* lincon;
    // The equality rows the mixing weights generate, the optimizer's rows
    // before LINCON's: their count, their coefficients (mixing_rows x n,
    // row major) and right-hand sides.
    int32_t mixing_rows;
    const double* mixing_coefficients;
    const double* mixing_rhs;
    int32_t nlcon_count;  // nonlinear constraints of the parameter table
    const BRIDGERESULTS* results;
    const double* matrix;  // packed, for the matrix requests
    int32_t cov_rank;
};

// Lays out the rows of one request into the cells of `sets` (value cell 0
// is _RHS_, cells 1..P the parameters) and calls `append` after each row.
void lay_out_estimates_rows(const EstimatesInput& in, int mode, OUTPUTSETS* sets,
                            const std::function<void()>& append);

// Writes the rows of one request of the running step into one set.
void write_estimates_dataset(PROCSTATE* ps, const double* matrix, OUTDATASET* set, int method,
                             int mode);

}  // namespace pelox::datasets
