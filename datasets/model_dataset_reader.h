// The reader of INMODEL= model data sets: the caller's reading state, the
// reader codes, and what the language readers share (rows, entries,
// parameter references, name lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/data_records.h"
#include "languages/entry_blocks.h"
#include "modelrec.h"
#include "procstate.h"
#include "sparse_block.h"

namespace pelox::datasets {

// What read_model_dataset does.
enum MdlReadCode : int {
    MDLREAD_NONE = 0,   // no reader: a language without model data sets
    MDLREAD_CHECK = 1,  // variable checks and the model's language
    MDLREAD_MIXTURE = 2,
    MDLREAD_LINEQS = 3,
    MDLREAD_RAM = 4,
    MDLREAD_PATH = 5,
    MDLREAD_LISMOD = 6,
    MDLREAD_FACTOR = 7,
    MDLREAD_MSTRUCT = 8,
    MDLREAD_COSAN = 9,
    MDLREAD_REREAD = 10,  // the estimates of the current BY group again
};
const char* mdl_read_code_name(int code);
// The reading code of a language code (MDLREAD_NONE when none).
MdlReadCode mdl_read_code_of_language(int32_t language);

// Results of the language readers, each failure after its messages.  The
// caller stops the step with RC_SPECIFICATION for a specification error and
// with RC_MODEL_DATA for the others.  A place of the model given twice
// (message 8905) is a specification error in every language, as the same
// duplicate in a program is.
enum MdlReadResult : int {
    MDLREAD_READ = 0,
    MDLREAD_ROW_REFUSED = 1,          // a row the model cannot take (an entry on itself, no value)
    MDLREAD_ROW_INCOMPLETE = 2,       // rows without the names or numbers of their places
    MDLREAD_SPECIFICATION_ERROR = 3,  // texts that are no integers or names, elements refused,
                                      // a place given twice
};
const char* mdl_read_result_name(int result);

// Results of the check (code 1).
enum MdlCheckResult : int {
    MDLCHECK_READY = 0,
    MDLCHECK_FAILED = 1,
    MDLCHECK_NO_MODEL = -1,  // no rows for the model or no language found
};

// The caller's state between the check and the language's reading: the
// check opens and binds the variable list, which the caller closes.
struct MDLREADER {
    HOSTDS* data_set = nullptr;
    VARLIST* variables = nullptr;
    double mdlnum = 0.0;
    double estim = 0.0;
    double matnr = 0.0;
    char type[8];
    char name[32];
    char var1[32];
    char var2[32];
    uint8_t select = 0;      // rows are selected by _MDLNUM_
    uint8_t has_matnr = 0;   // _MATNR_ exists and is numeric
    uint8_t matnr_kind = 0;  // 0 absent, 1 numeric, 2 of another type
    int32_t number = 0;      // the model's number
};

// One row of the data set, as the readers see it: _TYPE_ upper case and
// blank-padded to 8, the name fields without trailing blanks, and where it
// stands (its data set, and its observation counted from 1) for messages.
struct MdlRow {
    char type[8];
    std::string name;
    std::string var1;
    std::string var2;
    double estim;
    double matnr;
    HOSTDS* data_set;
    int64_t observation;
};

// The model's rows (selected by _MDLNUM_ when the check said so), in order.
std::vector<MdlRow> read_model_rows(MDLREADER* reader);

// Whether a row's _TYPE_ is the word (compared as 8 blank-padded bytes).
bool mdl_type_is(const MdlRow& row, const char* word);

// Checks the three name fields of a row a reader takes (host_validate_name);
// false after message 2688 for each bad one.
bool mdl_valid_row_names(const MdlRow& row);

// A _TYPE_ word a language reader takes: the kind (or code) of its rows,
// and whether it is the word of an entry added by default, which is read
// only with READADDPARM.
struct MdlWord {
    const char* word;
    int kind;
    bool added;
};

// The word of the table that a row has, null when none (or an added word
// without READADDPARM).
template <size_t N>
const MdlWord* mdl_word_of(const MdlRow& row, const MdlWord (&words)[N], bool added) {
    for (const MdlWord& w : words)
        if (mdl_type_is(row, w.word) && (added || !w.added)) return &w;
    return nullptr;
}

// The rows that have a word of the table, in row order: each one's name
// fields are checked (mdl_valid_row_names), then take(row, word) makes the
// reader's entry of it and says whether the row names the variables its
// kind needs (after message 2423 for each it lacks).  A specification
// error when a name field holds no name, else MDLREAD_ROW_INCOMPLETE when a
// row lacks a name, else MDLREAD_READ.
template <size_t N, class Take>
MdlReadResult mdl_take_rows(const std::vector<MdlRow>& rows, const MdlWord (&words)[N], bool added,
                            Take take) {
    bool valid = true;
    bool names_ok = true;
    for (const MdlRow& row : rows) {
        const MdlWord* w = mdl_word_of(row, words, added);
        if (w == nullptr) continue;
        valid = mdl_valid_row_names(row) && valid;
        names_ok = take(row, *w) && names_ok;
    }
    if (!valid) return MDLREAD_SPECIFICATION_ERROR;
    return names_ok ? MDLREAD_READ : MDLREAD_ROW_INCOMPLETE;
}

// Whether two names are equal (case-insensitively, without trailing blanks).
bool mdl_same_name(const std::string& a, const std::string& b);
// Whether two rows name the same pair of variables, in either order.
bool mdl_same_pair(const MdlRow& x, const MdlRow& y);

// Message 8905: two rows give one place of the model (a path, variance,
// covariance, mean, matrix element or list position).  A later row would
// replace the earlier one and change the model unseen, so each place is
// given once, as a program must give it.
void mdl_repeated_place(const MdlRow& earlier, const MdlRow& later, const MODELREC* model);

// Puts an entry into a list that holds each place once; an entry of a place
// the list holds (same(earlier, entry)) is refused after message 8905 on the
// two rows (row_of(entry) gives an entry's row).  False when refused.
template <class T, class Same, class RowOf>
bool mdl_place(std::vector<T>* list, const T& entry, Same same, RowOf row_of,
               const MODELREC* model) {
    for (const T& earlier : *list) {
        if (same(earlier, entry)) {
            mdl_repeated_place(*row_of(earlier), *row_of(entry), model);
            return false;
        }
    }
    list->push_back(entry);
    return true;
}

// A copy of a text in the model pool as a NAMEREF with the given state.
NAMEREF mdl_pool_name(const std::string& text, int32_t state);

// The parameter reference of an element row: a named parameter (-11 with a
// start value, -10 without) or a fixed element (-12 for the value 1, -13
// otherwise).
NAMEREF mdl_parameter_reference(const MdlRow& row);
// A fixed element row without a value.
bool mdl_fixed_without_value(const MdlRow& row);

// Entry `at` of a list of variables from a row: the variable of _VAR1_,
// the row's parameter reference and value.
void mdl_set_variable(VARSPEC* list, int at, const MdlRow& row);
// Entry `at` of a list of pairs from a row: _VAR1_ and _VAR2_, the row's
// parameter reference and value.
void mdl_set_pair(PAIRSPEC* list, int at, const MdlRow& row);

// Message 2423 for a row of the word without the name of `variable`
// ("_VAR1_" or "_VAR2_").
void mdl_name_missing(const MODELREC* model, const char* variable, const char* word);
// Whether a row of the word names its _VAR1_ (and with var2 its _VAR2_);
// false after message 2423 for each missing name.
bool mdl_names_given(const MdlRow& row, bool var2, const char* word, const MODELREC* model);

// Whether the READADDPARM switch holds for the model.
bool mdl_read_added(const PROCSTATE* ps, const MODELREC* model);

// Message arguments: the model's name text.
void mdl_message(int number, const MODELREC* model);

// The _VAR1_ (or _VAR2_) integer of a row; false after message 2688.
bool mdl_row_integer(const std::string& field, const char* variable, int* value);
// The same where the field may be blank: kMdlBlankField then.
inline constexpr int32_t kMdlBlankField = -10000;
bool mdl_row_position(const std::string& field, const char* variable, int* value);

// Checks every name the model keeps (host_validate_name); false after
// message 2688 for each bad one.
bool mdl_valid_name(const std::string& name, const char* variable);

// The names of the rows of one name list (keyword, e.g. "RAMVAR"), each at
// its _VAR1_ position, each name and position once.  False after the
// messages (2688, 8905, 2448, 2687); the reader then fails with
// MDLREAD_SPECIFICATION_ERROR.
bool read_name_list(const std::vector<MdlRow>& rows, const char* keyword, const MODELREC* model,
                    std::vector<std::string>* names);
// The rows of a variable list whose positions count within each role
// (_VAR2_: PATHVAR, EQSVAR, FACTVAR), which the readers do not take (the
// model's entries give its variables) but check as a program's list is
// checked: each name once and a variable the model's other rows name, each
// role one of `roles`, each position of a role once and from 1 to the number
// of the role's rows.  False after the messages (2688, 8905, 2423, 8975 to
// 8977); the reader then fails with MDLREAD_SPECIFICATION_ERROR.
bool check_role_list(const std::vector<MdlRow>& rows, const char* keyword,
                     std::span<const char* const> roles, const MODELREC* model);

// One element of a matrix an element row gives (0-based row and column).
struct MdlElement {
    const MdlRow* row;
    int32_t i;
    int32_t j;
};

// Puts an element into its matrix's list, each place once (with both_ways,
// (j, i) is the place of (i, j)); false after message 8905 when the list
// holds its place.
bool mdl_place_element(std::vector<MdlElement>* list, const MdlElement& e, bool both_ways,
                       const MODELREC* model);

// The element rows of one matrix of a matrix language and how they are
// read.
struct MdlMatrixRows {
    const char* word = nullptr;        // the _TYPE_ of its rows
    const char* added_word = nullptr;  // the _TYPE_ of its added rows (null: none)
    int rows = 0;                      // the order: rows and columns
    int columns = 0;
    bool vector = false;          // one column: _VAR2_ is not read (a warning when it is not 1)
    bool symmetric = false;       // (i, j) and (j, i) are one place
    bool lower_triangle = false;  // a symmetric place is kept in the lower triangle
    bool no_diagonal = false;     // a diagonal element is refused
    bool own_word = false;        // messages name the row's own word, not the matrix's
};

// Results of mdl_read_elements.
enum MdlElementsResult : int {
    MDLELEMENTS_READ = 0,
    MDLELEMENTS_BAD_FIELDS = 1,  // rows whose fields hold no integer or no name
    MDLELEMENTS_REFUSED = 2,     // an element outside the matrix, on a refused diagonal, no value,
                                 // or of a place an earlier row gives
};
const char* mdl_elements_result_name(int result);

// The elements of one matrix, each place once (added rows only with
// `added`).  Fields that hold no integer or no name are reported row by
// row; the first element in error (outside the matrix, messages 2405, 2406
// or 2399 for an empty matrix; on a refused diagonal, 2398; a fixed element
// without a value, 2446; a place an earlier row gives, 8905) ends the
// reading.
MdlElementsResult mdl_read_elements(const std::vector<MdlRow>& rows, const MdlMatrixRows& matrix,
                                    bool added, const MODELREC* model,
                                    std::vector<MdlElement>* out);

// Warning 2404 for a vector row whose _VAR2_ holds a column other than 1.
void mdl_vector_column_warning(const MdlRow& row, const char* word, int word_length,
                               const MODELREC* m);

// The element lists of count matrices as their sparse blocks: rows without
// a parameter name become fixed entries, the others parameter entries whose
// references and start values go to *names and *values (one array for all
// blocks, in block order).  Arrays are tagged with the caller's site.
void mdl_fill_blocks(const std::vector<MdlElement>* lists, SPARSEBLOCK* const* blocks, int count,
                     int site, NAMEREF** names, double** values);

// The language readers.
MdlReadResult read_path_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_ram_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_lineqs_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_mstruct_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_factor_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_lismod_rows(MDLREADER* reader, MODELREC* model, bool added);
MdlReadResult read_cosan_rows(MDLREADER* reader, MODELREC* model, bool added);

// The check (code 1) and the re-read of the estimates (code 10).
int check_model_dataset(PROCSTATE* ps, MDLREADER* reader, MODELREC* model);
int reread_model_estimates(PROCSTATE* ps, HOSTDS* data_set);

}  // namespace pelox::datasets
