// The PATH model language: its record PATHSPEC, the first phase (PATH,
// PVAR, PCOV and MEAN statements), the build (checks, classification of the
// variables, default parameters) and the merge of a REFMODEL model.
#pragma once

#include <cstdint>

#include "languages/entry_blocks.h"
#include "modelrec.h"

extern "C" {

struct PATHSPEC {
    int32_t npath;
    int32_t npvar;
    int32_t npcov;
    int32_t nmean;
    int32_t* path_code;
    NAMEREF* path_left;  // empty for codes 2 and 5
    NAMEREF* path_right;
    NAMEREF* path_parm;
    VARSPEC pvar;
    VARSPEC mean;
    PAIRSPEC pcov;
    double* path_value;
    int32_t ndef_var_endo;
    int32_t ndef_var_exo;
    int32_t ndef_cov;
    int32_t ndef_mean;
    int32_t nobs_exo;
    int32_t nobs_endo;
    int32_t nlat_exo;
    int32_t nlat_endo;
    NAMEREF* endo_vars;  // observed (-6) first, then latent (-7)
    NAMEREF* exo_vars;   // observed (-2) first, then latent (-3)
    VARSPEC def_var_endo;
    VARSPEC def_var_exo;
    VARSPEC def_mean;
    PAIRSPEC def_cov;
};

}  // extern "C"

namespace pelox::languages {

// Variable states of a classified PATHSPEC.
enum PathVariableState : int32_t {
    VAR_OBS_EXO = -2,
    VAR_LAT_EXO = -3,
    VAR_OBS_ENDO = -6,
    VAR_LAT_ENDO = -7,
    VAR_UNCLASSIFIED = -10000,
};
const char* path_variable_state_name(int32_t state);

// Entry codes of the unified list of a merge beside the PATH codes.
enum PathListCode : int32_t {
    PATH_LIST_PVAR = 21,
    PATH_LIST_PCOV = 22,
    PATH_LIST_MEAN = 23,
};
const char* path_list_code_name(int32_t code);

// First phase of a PATH model (or of a REFMODEL model whose referenced
// language is PATH).  Stops the step with 2000 on an error.
void collect_path_statements(MODELREC* model);
// Second phase of a REFMODEL model: the referenced PATHSPEC merged with the
// model's own statements.
void merge_path_with_reference(MODELREC* model);
// n > 0 zero-filled PATH entries of spec (npath set), in the model pool.
void allocate_path_entries(PATHSPEC* spec, int n);
// The PATH entries of the model scope's PATH statement into spec.  Returns
// 1 after an error message.
int parse_path_statement(MODELREC* model, PATHSPEC* spec);
// Checks, classification and defaults; from_inmodel suppresses the
// specification checks of a record read from a model data set.
void build_path_model(MODELREC* model, int from_inmodel);

// The arrow of a PATH code in messages: "<===", "<==>" or "===>".
const char* path_arrow_text(int32_t code);
// The left text of a PATH entry in messages: "1" for a mean, the variable
// (right) for a variance, else the left name.
NAMEREF path_left_text(int32_t code, const NAMEREF& left, const NAMEREF& right);

// 1 and *position when one of the first count non-deleted PATH entries
// specifies the same parameter as the entry (kind, name1, name2); kind is a
// PATH code (2, 3, 5, 8, 9).
int find_equivalent_path_entry(const char* name1, int length1, const char* name2, int length2,
                               int32_t kind, const NAMEREF* left, const NAMEREF* right, int count,
                               const int32_t* codes, int* position);

// The language table entry of PATH.
struct LanguageOps;
extern const LanguageOps kPathOperations;

}  // namespace pelox::languages
