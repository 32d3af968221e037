// The internal forms of a model that the evaluation reads: RAMFORM (code 2),
// COSANFORM (code 3, the COSAN language record itself) and PATTERNFORM
// (code 9), all in the final parameter numbering.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

struct COSANSPEC;
// A COSAN model's form is its language record; its first int32 is the number
// of observed variables.
using COSANFORM = COSANSPEC;

// The RAM form: the model
//   eta = B eta + Gamma xi + Wd + zeta,  cov(xi) = Pii, cov(zeta) = Pdd,
//   cov(xi, zeta) = Pid (rows: independent variables), E(xi) = Wi,
// over nE dependent variables eta and nX independent variables xi; the
// implied moments are those of the reticular action model
//   Sigma = J (I - A)^-1 P (I - A)^-T J',  A = [[B, Gamma], [0, 0]],
//   P = [[Pdd, Pid'], [Pid, Pii]]
// (McArdle and McDonald 1984), J selecting the observed variables.  Form
// positions: dependent variables 0 .. nE-1, independent nE .. nE+nX-1.
struct RAMFORM {
    // With the recursive flag: for each dependent variable in language
    // order, its position in the form; null otherwise.
    int32_t* endo_order;
    int32_t n_exo_obs;          // observed independent variables (the first of their set)
    int32_t n_endo_obs;         // observed dependent variables (the first unless recursive)
    int32_t n_endo;             // nE
    int32_t n_exo;              // nX
    int32_t* work_pool_handle;  // the evaluator's temporary pool during a call
    uint8_t negated_entries;    // sign bytes of B, Gamma and Wd are in force (LINEQS)
    uint8_t recursive;          // every B edge goes from a lower to a higher position
    uint8_t no_b;               // B has no entry at all
    uint8_t no_gamma;           // Gamma has no entry at all
    // Work areas of the evaluator; null when built.
    void* intercept_means;
    void* residual_cov;
    void* exo_cov;
    void* t_matrix;
    void* t_gamma;
    SPARSEBLOCK b;      // dependent <- dependent: row enters, column is the source
    SPARSEBLOCK gamma;  // dependent <- independent
    SPARSEBLOCK pdd;    // covariances of the dependents' residuals, row >= column
    SPARSEBLOCK pii;    // covariances of the independent variables, row >= column
    SPARSEBLOCK pid;    // independent (row) with dependent residual (column)
    SPARSEBLOCK wd;     // intercepts of the dependent variables (column 0)
    SPARSEBLOCK wi;     // means of the independent variables (column 0)
    MODELREC* model;
    void* output;  // MOMENTDERIV of the current evaluation
    // Start-value proposals of the initial estimation, one per parameter
    // entry of each block (missing: none); null outside that phase.
    double* entry_starts[7];
    // nE + nX pointers by form position; each NAMEREF's state is the
    // variable's index in language order.
    NAMEREF** variable_refs;
};

// The pattern form: every covariance and mean is a parameter or a fixed
// value.  Covariance entries keep the packed position row(row+1)/2 + column
// in their row member; a list whose first entry has row -10000 is read by
// position.
struct PATTERNFORM {
    int32_t variable_count;  // p
    uint8_t flag;            // copied from the MSTRUCT record
    int32_t fixed_cov_count;
    int32_t parm_cov_count;
    PARMENTRY* parm_cov_entries;
    FIXEDENTRY* fixed_cov_entries;
    int32_t fixed_mean_count;
    int32_t parm_mean_count;
    PARMENTRY* parm_mean_entries;
    FIXEDENTRY* fixed_mean_entries;
    MODELREC* model;
    void* output;
    NAMEREF* variables;  // states 0, 1, 2 ... in order
};

}  // extern "C"

// The seven blocks of a RAM form in record order.
enum RamBlock : int32_t {
    RAM_B = 0,
    RAM_GAMMA = 1,
    RAM_PDD = 2,
    RAM_PII = 3,
    RAM_PID = 4,
    RAM_WD = 5,
    RAM_WI = 6,
    RAM_BLOCK_COUNT = 7,
};
const char* ram_block_name(int32_t block);

// A block of a RAM form by its RamBlock code.
inline SPARSEBLOCK& ram_block(RAMFORM& f, int32_t block) {
    switch (block) {
        case RAM_B:
            return f.b;
        case RAM_GAMMA:
            return f.gamma;
        case RAM_PDD:
            return f.pdd;
        case RAM_PII:
            return f.pii;
        case RAM_PID:
            return f.pid;
        case RAM_WD:
            return f.wd;
        default:
            return f.wi;
    }
}
inline const SPARSEBLOCK& ram_block(const RAMFORM& f, int32_t block) {
    return ram_block(const_cast<RAMFORM&>(f), block);
}
