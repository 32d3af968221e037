// The LISMOD model language: x variables measured through latent xi
// factors, y variables through latent eta factors, and regressions among
// the etas and on the xis, through twelve named matrices.  Its record
// LISMODSPEC, the model forms 0 to 10, and the first and second phases.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"

namespace pelox::languages {

// The twelve matrices, in this order everywhere (record, defaults,
// messages, internal form).
enum LismodMatrix : int32_t {
    LISMOD_LAMBDAX = 0,
    LISMOD_LAMBDAY = 1,
    LISMOD_GAMMA = 2,
    LISMOD_BETA = 3,
    LISMOD_THETAX = 4,
    LISMOD_THETAY = 5,
    LISMOD_PSI = 6,
    LISMOD_PHI = 7,
    LISMOD_NUX = 8,
    LISMOD_NUY = 9,
    LISMOD_ALPHA = 10,
    LISMOD_KAPPA = 11,
    LISMOD_MATRIX_COUNT = 12,
};
// The matrix's spelling in statements and messages ("_LAMBDAX_" ...).
const char* lismod_matrix_name(int32_t matrix);
// The twelve spellings in matrix order.
const char* const* lismod_matrix_names();
// The matrix a MATRIX statement names (_THETADELTA_ and _THETAEPSILON_
// are _THETAX_ and _THETAY_), or -1.
int32_t lismod_matrix_of(const char* name, int length);
// The first eight matrices form the covariance structure; 8 to 11 are the
// mean-structure vectors (intercepts of x and y, means of eta and xi).
inline constexpr int32_t kLismodCovarianceMatrices = 8;

}  // namespace pelox::languages

extern "C" {

struct LISMODSPEC {
    int32_t nx;
    int32_t ny;
    int32_t neta;          // ETAVAR= names, or ny after the eta default
    int32_t nxi;           // XIVAR= names, or nx after the xi default
    int32_t matrix_count;  // MATRIX statements in the model's scope (0 when merged)
    // The four lists: one allocation in the order y, x, eta, xi; after the
    // eta default eta is y, after the xi default xi is x.
    NAMEREF* y;
    NAMEREF* x;
    NAMEREF* eta;
    NAMEREF* xi;
    NAMEREF* parms;  // parameter entries of the twelve matrices, in matrix order
    double* values;  // start values, parallel to parms
    int32_t form;    // LismodForm
    int32_t default_count;
    int32_t default_counts[pelox::languages::LISMOD_MATRIX_COUNT];
    uint8_t xi_is_x;
    uint8_t eta_is_y;
    uint8_t given[pelox::languages::LISMOD_MATRIX_COUNT];
    uint8_t excluded[pelox::languages::LISMOD_MATRIX_COUNT];
    // One per default parameter (state -16, named "_Add" and a number),
    // in the order of the default entries taken matrix by matrix.
    NAMEREF* default_parms;
    PARMENTRY* default_entries[pelox::languages::LISMOD_MATRIX_COUNT];
    SPARSEBLOCK blocks[pelox::languages::LISMOD_MATRIX_COUNT];
    // The variables whose variance estimates the admissibility checks
    // examine: y, then x unless xi is x, then eta unless eta is y.
    NAMEREF* examined;
    int32_t examined_count;
};

}  // extern "C"

namespace pelox::languages {

// The model forms: which lists were given and which stand in for the
// missing ones (xi := x, eta := y).
enum LismodForm : int32_t {
    LISMOD_FORM_ALL = 0,         // x, y, eta and xi given
    LISMOD_FORM_XI_IS_X = 1,     // x, y, eta
    LISMOD_FORM_ETA_IS_Y = 2,    // x, y, xi
    LISMOD_FORM_X_XI = 3,        // x and xi only
    LISMOD_FORM_X_Y = 4,         // x and y: xi := x, eta := y
    LISMOD_FORM_X_ONLY = 5,      // x only: xi := x
    LISMOD_FORM_Y_ONLY = 6,      // y only: eta := y
    LISMOD_FORM_Y_ETA_XI = 7,    // y, eta and xi
    LISMOD_FORM_Y_ETA_BETA = 8,  // y and eta with _BETA_
    LISMOD_FORM_Y_ETA = 9,       // y and eta without _BETA_: the etas are independent
    LISMOD_FORM_Y_XI = 10,       // y and xi: eta := y
};
const char* lismod_form_name(int32_t form);

// The matrix type (MatrixType) and order of matrix k under the record's
// current counts (neta and nxi effective: ny and nx when not given).
int32_t lismod_matrix_type(int32_t matrix);
void lismod_matrix_order(const LISMODSPEC& s, int32_t matrix, int* rows, int* columns);
// The parameter entries of the twelve matrices (the length of parms).
int lismod_parameter_count(const LISMODSPEC& s);

// First phase: the LISMOD statement's lists and the MATRIX statements, the
// checks, form and defaults of a model fitted to a group.  Stops the step on
// an error.
void parse_lismod_statement(MODELREC* model);
// Checks, model form and default parameters; inmodel switches the
// duplicate checks off.
void check_lismod_model(MODELREC* model, int inmodel);
// Default entries of one matrix block: the positions (i, 0) for i < n
// (vector), (i, j) with j <= i (lower triangle) or (i, i) (diagonal) that no
// entry of the block takes.  Returns their number; *entries is a new array
// of them (null when none).
int add_lismod_defaults(PARMENTRY** entries, int n, const SPARSEBLOCK& block, bool vector,
                        bool lower_triangle);
// Second phase of a model defined by REFMODEL: the referenced model's
// matrices merged with the model's own MATRIX entries.
void copy_lismod_from_reference(MODELREC* model);

struct LanguageOps;
extern const LanguageOps kLismodOperations;

}  // namespace pelox::languages
