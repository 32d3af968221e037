// The LINEQS model language: its record LINEQSSPEC (equations, VARIANCE,
// COV and MEAN entries, classified variable lists, defaults and the entry
// blocks of the parameter table), the first phase, the build (checks,
// classification, defaults) and the merge of a REFMODEL model.
#pragma once

#include <cstdint>

#include "languages/entry_blocks.h"
#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

// One equation: dependent = sum over terms of coefficient x variable.
struct LINEQSEQ {
    int32_t nterm;
    NAMEREF* parm;  // coefficient of each term (parameter state)
    NAMEREF* var;   // variable of each term (variable state)
    int16_t* mark;  // 2: the term enters positively, 1: negatively
    double* value;  // start value, or the signed fixed coefficient
};

struct LINEQSSPEC {
    int32_t neq;
    int32_t* intercept_slot;  // per equation: position in def_intercept, or -10000
    int32_t nvar;
    int32_t ncov;
    int32_t nmean;
    NAMEREF* dependents;
    VARSPEC variance;
    VARSPEC mean;
    PAIRSPEC cov;
    LINEQSEQ* equations;
    int32_t ndef_var;
    int32_t ndef_cov;
    int32_t ndef_mean;
    int32_t ndef_intercept;
    int32_t nexo;
    int32_t ndist;
    int32_t nobs_exo;
    int32_t nerr;
    int32_t nlat_exo;
    int32_t nobs_endo;
    int32_t nlat_endo;
    NAMEREF* endo_vars;  // observed dependents (-6), then latent ones (-7)
    NAMEREF* exo_vars;   // observed (-2), latent (-3) exogenous, errors (-4), disturbances (-5)
    VARSPEC def_var;
    VARSPEC def_intercept;
    VARSPEC def_mean;
    PAIRSPEC def_cov;
    // Filled by the parameter table: coefficients among dependents,
    // coefficients of exogenous variables and error terms, intercepts, means,
    // variances and covariances.
    SPARSEBLOCK blocks[5];
};

}  // extern "C"

namespace pelox::languages {

// Variable states of a classified LINEQSSPEC.
enum LineqsVariableState : int32_t {
    LINEQS_OBS_EXO = -2,
    LINEQS_LAT_EXO = -3,
    LINEQS_ERROR = -4,
    LINEQS_DISTURBANCE = -5,
    LINEQS_OBS_ENDO = -6,
    LINEQS_LAT_ENDO = -7,
    LINEQS_INTERCEPT = -8,
    LINEQS_UNCLASSIFIED = -10000,
};
const char* lineqs_variable_state_name(int32_t state);

// The five entry blocks of a LINEQSSPEC by the kind of their entries.
enum LineqsBlock : int32_t {
    LINEQS_BLOCK_DEPENDENT = 0,   // kind 0: coefficients of dependent variables
    LINEQS_BLOCK_EXOGENOUS = 1,   // kind 1: coefficients of exogenous variables and error terms
    LINEQS_BLOCK_INTERCEPT = 2,   // kind 3: intercepts
    LINEQS_BLOCK_MEAN = 3,        // kind 4: means of exogenous variables
    LINEQS_BLOCK_COVARIANCE = 4,  // kind 2: variances and covariances
};
const char* lineqs_block_name(int32_t block);
// Entry kinds of the collection (the block of kind k is lineqs_block_of_kind(k)).
enum LineqsEntryKind : int32_t {
    LINEQS_KIND_DEPENDENT = 0,
    LINEQS_KIND_EXOGENOUS = 1,
    LINEQS_KIND_COVARIANCE = 2,
    LINEQS_KIND_INTERCEPT = 3,
    LINEQS_KIND_MEAN = 4,
    LINEQS_KIND_COUNT = 5,
};
const char* lineqs_entry_kind_name(int32_t kind);
inline int32_t lineqs_block_of_kind(int32_t kind) {
    switch (kind) {
        case LINEQS_KIND_DEPENDENT:
            return LINEQS_BLOCK_DEPENDENT;
        case LINEQS_KIND_EXOGENOUS:
            return LINEQS_BLOCK_EXOGENOUS;
        case LINEQS_KIND_INTERCEPT:
            return LINEQS_BLOCK_INTERCEPT;
        case LINEQS_KIND_MEAN:
            return LINEQS_BLOCK_MEAN;
        default:
            return LINEQS_BLOCK_COVARIANCE;
    }
}

// First phase of a LINEQS model (or of a REFMODEL model whose referenced
// language is LINEQS).  Stops the step with 2000 on an error.
void collect_lineqs_statements(MODELREC* model);
// Checks, classification and defaults; from_inmodel marks a record filled
// by the model data-set reader (no duplicate checks, 2274 for 2263).
void build_lineqs_model(MODELREC* model, int from_inmodel);
inline void rebuild_lineqs_model(MODELREC* model) { build_lineqs_model(model, 0); }
// The state of a VARIANCE, COV or MEAN variable (-2 .. -7 or -10000); the
// entry takes the shared name pointer of the variable it names.
int32_t classify_lineqs_name(NAMEREF* entry, MODELREC* model, const LINEQSSPEC* spec);
// Second phase of a REFMODEL model: the referenced equations with the
// model's own ones replacing, deleting or following them.
void merge_lineqs_with_reference(MODELREC* model);

// The error or disturbance term of the equation whose dependent is the
// variable `name` (as names, case-insensitive): the name the model gives
// that variable's error; null when no classified equation has it.
const NAMEREF* lineqs_error_term(const MODELREC* model, const char* name, int32_t length);

// The language table entry of LINEQS.
struct LanguageOps;
extern const LanguageOps kLineqsOperations;

}  // namespace pelox::languages
