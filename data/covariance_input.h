// Reading a covariance-type data set (TYPE=CORR, COV, UCORR, UCOV, SSCP, EST,
// FACTOR, or any other matrix TYPE) into moments of the requested form.
#pragma once

#include <cstdint>

#include "host/data_records.h"
#include "stmtnode.h"

struct CorrRequest {
    HOSTDS* data_set;     // positioned at the start of the current BY group
    char form;            // 'R' correlations, 'C' covariances, 'S' cross-products
    STMTNODE* options;    // PROC node with the variable-list slot
    int32_t var_slot;     // slot listing the n requested variables
    int32_t uncorrected;  // moments about zero requested
    const char* type;     // the data set's TYPE=, 8 characters
    double* moments;      // out: n(n+1)/2 packed
    double* means;        // out: n
    double* std_devs;     // out: n
    double* work;         // n doubles: the row buffer
    const char* vardef;   // 8 characters
    double* divisor;      // out: the variance divisor of the requested form
    double* sum_weights;  // in/out: W (a given value stays unless a row gives one)
    double* nobs;         // in/out: N
};

// Kinds of matrix row by the TYPE= value.
enum MatrixLetter : char {
    MATRIX_CORRELATION = 'R',
    MATRIX_COVARIANCE = 'C',
    MATRIX_SSCP = 'S',
};
const char* matrix_letter_name(char letter);

// 0, 4 (warnings) or 108 (the data set cannot be used); 1008 stops the
// step for _TYPE_, _NAME_ or intercept variables of the wrong type.
int read_type_corr_data(CorrRequest* req);
