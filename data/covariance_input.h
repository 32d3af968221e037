// Reading a covariance-type data set (TYPE=CORR, COV, UCORR, UCOV, SSCP, EST,
// FACTOR, or any other matrix TYPE) into moments of the requested form.
#pragma once

#include <cstdint>

#include "host/data_records.h"
#include "pelox_codes.h"
#include "stmtnode.h"

namespace pelox::data {

struct CorrRequest {
    HOSTDS* data_set;       // positioned at the start of the current BY group
    char form;              // 'R' correlations, 'C' covariances, 'S' cross-products
    STMTNODE* options;      // PROC node with the variable-list slot
    int32_t var_slot;       // slot listing the n requested variables
    int32_t uncorrected;    // moments about zero requested
    const char* type;       // the data set's TYPE=, 8 characters
    double* moments;        // out: n(n+1)/2 packed
    double* means;          // out: n
    double* std_devs;       // out: n
    double* work;           // n doubles: the row buffer
    const char* vardef;     // 8 characters
    double* divisor;        // out: the variance divisor of the requested form
    double* sum_weights;    // in/out: W (a given value stays unless a row gives one)
    double* nobs;           // in/out: N
    uint8_t* means_given;   // out: 1 when the data set gives every mean, 0 when they are set to 0
    uint8_t* n_assumed;     // out: 1 when no row or option gave N and 10000 is used
    uint8_t* stds_assumed;  // out: 1 when correlations have no standard deviations and 1 is used
};

// Kinds of matrix row by the TYPE= value.
enum MatrixLetter : char {
    MATRIX_CORRELATION = 'R',
    MATRIX_COVARIANCE = 'C',
    MATRIX_SSCP = 'S',
};
const char* matrix_letter_name(char letter);

// What reading a covariance-type data set came to; the values are return
// codes of the step.
enum CorrReadResult : int {
    CORR_READ = 0,
    CORR_READ_WITH_WARNINGS = 4,    // read; the warnings are in the log
    CORR_UNUSABLE = RC_GROUP_DATA,  // the data set cannot be used for the group
};
const char* corr_read_result_name(int result);

// Reads the matrix of the request; _TYPE_, _NAME_ or intercept variables of
// the wrong type stop the step with RC_MODEL_DATA.
CorrReadResult read_type_corr_data(CorrRequest* req);

}  // namespace pelox::data
