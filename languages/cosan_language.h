// The COSAN model language: its record COSANSPEC (the covariance matrix as
// a sum of terms, each a product of named matrices around an optional
// symmetric central matrix, and the means as the same products applied to
// a mean vector), which is also the model's COSAN internal form.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

// Transforms of a factor.
enum CosanTransform : int32_t {
    COSAN_PLAIN = 0,
    COSAN_INV = 1,  // the inverse of the matrix
    COSAN_IMI = 2,  // the inverse of the identity minus the matrix
};

struct COSANTERM {
    uint8_t no_central;   // 1: every factor appears on both sides
    int32_t nfactor;      // factors, outermost first
    int32_t* transforms;  // CosanTransform per factor
    int32_t mean_matrix;  // index into matrices, or -10000
    int32_t* factors;     // matrix index per factor
};

struct COSANMATRIX {
    const char* name;
    int32_t name_length;
    int32_t type;         // MatrixType (COSAN_GEN ... COSAN_MEANVEC)
    NAMEREF* parm_names;  // parallel to entries.parm_entries
    NAMEREF* row_names;   // set by the checks step
    NAMEREF* col_names;   // set by the checks step and VARNAMES
    int32_t nrow_names;
    int32_t ncol_names;
    int32_t nrows;  // 0 while not given
    int32_t ncols;
    SPARSEBLOCK entries;   // 0-based rows and columns
    double* start_values;  // parallel to entries.parm_entries
};

struct COSANSPEC {
    int32_t nvar;  // observed variables; first member, read as the form's order
    int32_t nterm;
    int32_t nmat;
    NAMEREF* names;  // observed variables in VAR= order
    COSANTERM* terms;
    COSANMATRIX* matrices;  // in order of first appearance
    int32_t* order;         // matrix indices sorted by upper-cased name
    int32_t widest;         // the largest column count of a factor
    MODELREC* model;
    void* output;  // MOMENTDERIV of the current evaluation
    // Start-value proposals of the initial estimation, one array per matrix
    // parallel to its parameter entries; null outside that phase.
    double**
        entry_starts;  // 1 when the last term and the last matrix are the saturated means added
    // to a model fitted with a mean structure but without a mean matrix.
    uint8_t saturated_means;
};

}  // extern "C"

namespace pelox::languages {

const char* cosan_transform_name(int32_t transform);

// First phase of a COSAN model (and of a REFMODEL model of a COSAN model):
// the COSAN, MATRIX and VARNAMES statements into its record.  Stops the
// step on an error.
void collect_cosan_statements(MODELREC* model);
// The order, transform, square and central-matrix checks of a record whose
// terms are read (also for records read from a model data set).  Stops the
// step on an error.
void check_cosan_terms(COSANSPEC* spec, MODELREC* model);
// The checks step of a model used by a group: mean structure, variables,
// duplicate elements, row and column names, the order by name.
void finish_cosan_model(MODELREC* model, int from_data_set);
// Second phase of a REFMODEL model: the referenced matrices merged with the
// model's own MATRIX and VARNAMES statements.
void merge_cosan_with_reference(MODELREC* model);
// The VARNAMES statement of the model's scope into the matrices' column
// names.  Stops the step on an error.
void read_cosan_varnames(MODELREC* model, COSANSPEC* spec);
// A model fitted with a mean structure whose terms have no mean matrix
// gets saturated means, as the other languages do: a term [_MEAN_] of one
// default parameter per observed variable, added after the model's own
// terms and matrices (note 8410).
void add_cosan_saturated_means(MODELREC* model, COSANSPEC* spec);

// Whether matrix k enters the model: as a factor of a term, or as a term's
// mean matrix in a model with a mean structure (mean matrices of a model
// without one are detached and their parameters are not the model's).
bool cosan_matrix_in_model(const COSANSPEC& spec, int k, bool mean_structure);

// A matrix that is never built as elements: an identity block (IDE, ZID).
inline bool cosan_identity_type(int32_t type) { return type == 1 || type == 2; }

struct LanguageOps;
extern const LanguageOps kCosanOperations;

}  // namespace pelox::languages
