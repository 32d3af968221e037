// The RAM model language: its record RAMSPEC, the first phase (the RAM
// statement's VAR= list and entries), and the checks that classify the
// variables and add the default parameters.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

struct RAMSPEC {
    int32_t nvar;
    int32_t* rows;  // 1-based positions; rows and cols share one block
    int32_t* cols;  // 1 for _W_ entries
    int32_t nentry;
    int32_t* codes;  // RamEntryCode
    NAMEREF* names;  // the variables by position; state: 2 observed, 3 latent
    NAMEREF* names_p;
    NAMEREF* rownames;
    NAMEREF* colnames;
    NAMEREF* parms;
    double* values;
    int32_t* def_rows;
    int32_t* def_cols;
    int32_t* order;  // positions minus one: endogenous observed, latent, exogenous ...
    int32_t nexo_obs;
    int32_t nendo_obs;
    int32_t nexo_lat;
    int32_t nendo_lat;
    int32_t ndef;
    int32_t* def_codes;
    NAMEREF* def_rownames;
    NAMEREF* def_colnames;
    NAMEREF* def_parms;
    NAMEREF* endo;  // state: the variable's position (1-based)
    NAMEREF* exo;
    double* def_values;
    SPARSEBLOCK a;
    SPARSEBLOCK p;
    SPARSEBLOCK w;
};

}  // extern "C"

namespace pelox::languages {

// Matrix codes of a RAM entry; each matrix has two codes of one meaning.
enum RamEntryCode : int32_t {
    RAM_CODE_W = 1,
    RAM_CODE_W_NUMBER = 2,
    RAM_CODE_P = 3,
    RAM_CODE_P_NUMBER = 4,
    RAM_CODE_A = 5,
    RAM_CODE_A_NUMBER = 6,
    RAM_CODE_BY_NUMBER = 8,
    RAM_CODE_DROPPED = -10000,
};
const char* ram_entry_code_name(int32_t code);

inline bool ram_is_w(int32_t code) { return code == RAM_CODE_W || code == RAM_CODE_W_NUMBER; }
inline bool ram_is_p(int32_t code) { return code == RAM_CODE_P || code == RAM_CODE_P_NUMBER; }
inline bool ram_is_a(int32_t code) { return code == RAM_CODE_A || code == RAM_CODE_A_NUMBER; }
// "_W_", "_P_" or "_A_".
const char* ram_matrix_label(int32_t code);

// First phase of a RAM model.  Stops the step on an error.
void process_ram_model(MODELREC* model);
// The checks step: observed and latent, endogenous and exogenous variables,
// the duplicate checks (off for a record read from a model data set), the
// mean structure and the default entries.
void finish_ram_model(MODELREC* model, int from_data_set);
// 1 and *index when one of the first count entries lies in the same matrix
// at the same place (a covariance in either orientation).
int find_earlier_ram_entry(int32_t row, int32_t col, int32_t code, const int32_t* rows,
                           const int32_t* cols, int count, const int32_t* codes, int* index);

// Second phase of a RAM model defined by REFMODEL: the referenced entries
// merged with the model's own, then the checks (duplicate checks on).
void merge_ram_with_reference(MODELREC* model);

// The language table entry of RAM.
struct LanguageOps;
extern const LanguageOps kRamOperations;

}  // namespace pelox::languages
