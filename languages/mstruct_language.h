// The MSTRUCT model language: its record MSTRUCTSPEC (the implied
// covariance matrix _COV_ and mean vector _MEAN_ of the observed variables
// set directly), the first phase and the checks with the default
// parameters of a matrix that has no entry.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

struct MSTRUCTSPEC {
    int32_t matrix_count;  // MATRIX statements in the model's scope
    int32_t p;
    NAMEREF* variables;
    NAMEREF* parms;  // the parameter entries of _COV_, then of _MEAN_
    uint8_t pattern_flag;
    uint8_t cov_given;
    uint8_t mean_given;
    double* values;  // start values, parallel to parms
    SPARSEBLOCK cov;
    SPARSEBLOCK mean;
};

}  // extern "C"

namespace pelox::languages {

// First phase of an MSTRUCT model (also the model of a step without model
// statements).  Stops the step on an error.
void parse_mstruct_statement(MODELREC* model);
// Checks and defaults of a model fitted to a group; inmodel switches the
// duplicate checks off.
void check_mstruct_model(MODELREC* model, int inmodel);
// Second phase of a model defined by REFMODEL: the referenced model's
// matrices merged with the model's own MATRIX entries.
void copy_mstruct_from_reference(MODELREC* model);

// The data's variables that a model without a variable list of its own
// takes: those of the groups' VAR statements (state -2) when any, else
// every variable that is not excluded (state -4).
struct DataVariables {
    bool listed;  // the VAR statements list them
    int count;
    bool takes(const NAMEREF& variable) const {
        return listed ? variable.index == -2 : variable.index != -4;
    }
};
DataVariables data_variables(const MODELREC* model);

struct LanguageOps;
extern const LanguageOps kMstructOperations;
// The default saturated model of COVPATTERN= and MEANPATTERN=: built as an
// MSTRUCT model, which the MSTRUCT operations serve from then on.
extern const LanguageOps kDefaultModelOperations;

}  // namespace pelox::languages
