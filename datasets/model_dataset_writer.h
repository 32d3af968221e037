// The writer of the model data set: the row cells of one model's block,
// the standardized columns, and the language writers it dispatches to.
#pragma once

#include <cstdint>

#include "datasets/output_sets.h"
#include "evaluate/standardized_solution.h"
#include "languages/entry_blocks.h"
#include "modelrec.h"
#include "sparse_block.h"

namespace pelox::datasets {

// How a row's _SDEST_ and _SDSE_ are decided.
enum MdlStdRule : int {
    MDLSTD_S = 0,     // the standardized-solution evaluator
    MDLSTD_ONE = 1,   // 1 and missing (variance of an exogenous variable)
    MDLSTD_ZERO = 2,  // 0 and missing (means, intercepts)
    MDLSTD_NONE = 3,  // both missing
};
const char* mdl_std_rule_name(int rule);

// The element a rule S row standardizes: StdSolKind and the row and column
// variables in the language's numbering.
struct MdlStdItem {
    int32_t kind = pelox::evaluate::STD_PATH;
    int32_t row = 0;
    int32_t column = 0;
};

// One model's block under way.
struct MdlWriter {
    PROCSTATE* ps;
    OUTDATASET* set;
    OUTPUTSETS* cells;
    MODELREC* model;
    pelox::evaluate::STDSOLEVAL* std;  // null: no standardized set-up, rule S rows stay missing
    bool has_se;                       // _STDERR_ holds the parameters' standard errors
    bool std_se = true;                // rule S rows may have _SDSE_ (with has_se)

    // The MDLTYPE row of the model's language.
    void type_row(const char* language_name);
    // A variable row: the name, its position (from 1) in _VAR1_ and the
    // role word (or nothing) in _VAR2_.
    void variable_row(const char* type, const NAMEREF& name, int position, const char* role);
    // An element row: a parameter row when parm names one, else a fixed row
    // with `fixed`.  var1/var2 are the name fields (null: blank).  With
    // negate a parameter enters with a minus sign: its _ESTIM_ is negated
    // (its standard error is not).  Returns false, writing nothing, for an
    // entry that is not in the model.
    bool element_row(const char* type, const NAMEREF& parm, double fixed, const NAMEREF* var1,
                     const NAMEREF* var2, int rule, const MdlStdItem& item, bool negate = false);
    // A row of a name (may be empty), numbers (from 1; 0: blank) in _VAR1_
    // and _VAR2_ and a value in _ESTIM_; the other value cells missing.
    void plain_row(const char* type, const char* name, int name_length, int var1, int var2,
                   double estim);
    // The same with numbers (from 1) in _VAR1_ and _VAR2_ (0: blank).
    bool numbered_row(const char* type, const NAMEREF& parm, double fixed, int var1, int var2,
                      int rule, const MdlStdItem& item);
    // The rows of a list of means or intercepts (standardized to 0).
    void mean_rows(const char* type, const VARSPEC& list, int32_t count);

  private:
    void begin(const char* type);
    bool fill_element(const NAMEREF& parm, double fixed, int rule, const MdlStdItem& item,
                      bool negate);
};

// Matrix kinds of write_mdl_matrix_entries: how its rows are standardized.
enum MdlMatrixKind : int {
    MDLMAT_NONE = 0,       // not standardized
    MDLMAT_VECTOR = 1,     // means and intercepts: 0
    MDLMAT_GENERAL = 2,    // coefficients: rule S, as paths
    MDLMAT_SYMMETRIC = 3,  // covariances: rule S
};
const char* mdl_matrix_kind_name(int kind);

// The rows of one matrix's entries under one _TYPE_ word; row_variables
// and column_variables give the evaluator's number of the variable at each
// row and column (null: the row or column itself).
void write_mdl_matrix_entries(MdlWriter& w, const char* word, const SPARSEBLOCK& block,
                              bool symmetric, int kind, const int32_t* row_variables,
                              const int32_t* column_variables);

// The block of one model in each language that has a writer.
void write_mdl_path(MdlWriter& w);
void write_mdl_ram(MdlWriter& w);
void write_mdl_lineqs(MdlWriter& w);
void write_mdl_mstruct(MdlWriter& w);
void write_mdl_factor(MdlWriter& w);
void write_mdl_lismod(MdlWriter& w);
void write_mdl_cosan(MdlWriter& w);

// Writes all blocks of one model set; returns 0.
int write_model_dataset(PROCSTATE* ps, OUTDATASET* set);

}  // namespace pelox::datasets
