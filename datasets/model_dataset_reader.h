// The reader of INMODEL= model data sets: the caller's reading state, the
// reader codes, and what the language readers share (rows, entries,
// parameter references, name lists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/data_records.h"
#include "modelrec.h"
#include "sparse_block.h"

// What read_model_dataset does.
enum MdlReadCode : int {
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
// The reading code of a language code (0 when none).
int mdl_read_code_of_language(int32_t language);

// The result of a language reader whose rows hold texts that are no
// integers or names, or elements the language refuses: the caller stops
// the step with RC_SPECIFICATION (other non-zero results stop it with
// RC_MODEL_DATA).
inline constexpr int MDLREAD_SPECIFICATION_ERROR = 3;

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
// blank-padded to 8, the name fields without trailing blanks.
struct MdlRow {
    char type[8];
    std::string name;
    std::string var1;
    std::string var2;
    double estim;
    double matnr;
};

// The model's rows (selected by _MDLNUM_ when the check said so), in order.
std::vector<MdlRow> read_model_rows(MDLREADER* reader);

// Whether a row's _TYPE_ is the word (compared as 8 blank-padded bytes).
bool mdl_type_is(const MdlRow& row, const char* word);

// Whether two names are equal (case-insensitively, without trailing blanks).
bool mdl_same_name(const std::string& a, const std::string& b);
// Whether two rows name the same pair of variables, in either order.
bool mdl_same_pair(const MdlRow& x, const MdlRow& y);

// Puts an entry into a list that holds each place once: a later entry of
// the same place (same(earlier, entry)) replaces the earlier one where that
// stands.
template <class T, class Same>
void mdl_place(std::vector<T>* list, const T& entry, Same same) {
    for (T& earlier : *list) {
        if (same(earlier, entry)) {
            earlier = entry;
            return;
        }
    }
    list->push_back(entry);
}

// A copy of a text in the model pool as a NAMEREF with the given state.
NAMEREF mdl_pool_name(const std::string& text, int32_t state);

// The parameter reference of an element row: a named parameter (-11 with a
// start value, -10 without) or a fixed element (-12 for the value 1, -13
// otherwise).
NAMEREF mdl_parameter_reference(const MdlRow& row);
// A fixed element row without a value.
bool mdl_fixed_without_value(const MdlRow& row);

// Message 2423 for a row of the word without the name of `variable`
// ("_VAR1_" or "_VAR2_").
void mdl_name_missing(const MODELREC* model, const char* variable, const char* word);
// Whether a row of the word names its _VAR1_ (and with var2 its _VAR2_);
// false after message 2423 for each missing name.
bool mdl_names_given(const MdlRow& row, bool var2, const char* word, const MODELREC* model);

// Whether the READADDPARM switch holds for the model.
bool mdl_read_added(const MODELREC* model);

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
// The same for the three name fields of a row a reader takes.
bool mdl_valid_row_names(const MdlRow& row);

// The names of the rows of one name list (keyword, e.g. "RAMVAR"), each at
// its _VAR1_ position.  False after the messages (2688, 2448, 2687); the
// reader then fails with MDLREAD_SPECIFICATION_ERROR.
bool read_name_list(const std::vector<MdlRow>& rows, const char* keyword, const MODELREC* model,
                    std::vector<std::string>* names);

// One element of a matrix an element row gives (0-based row and column).
struct MdlElement {
    const MdlRow* row;
    int32_t i;
    int32_t j;
};

// Puts an element into its matrix's list: a later row of the same place
// replaces the earlier one where that stands (with both_ways, (j, i) is the
// place of (i, j)).
void mdl_place_element(std::vector<MdlElement>* list, const MdlElement& e, bool both_ways);

// Warning 2404 for a vector row whose _VAR2_ holds a column other than 1.
void mdl_vector_column_warning(const MdlRow& row, const char* word, int word_length,
                               const MODELREC* m);

// The element lists of count matrices as their sparse blocks: rows without
// a parameter name become fixed entries, the others parameter entries whose
// references and start values go to *names and *values (one array for all
// blocks, in block order).  Arrays are tagged with the caller's site.
void mdl_fill_blocks(const std::vector<MdlElement>* lists, SPARSEBLOCK* const* blocks, int count,
                     int site, NAMEREF** names, double** values);

// The language readers: 0 read, MDLREAD_SPECIFICATION_ERROR or another
// non-zero result after the messages of the failure.
int read_path_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_ram_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_lineqs_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_mstruct_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_factor_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_lismod_rows(MDLREADER* reader, MODELREC* model, bool added);
int read_cosan_rows(MDLREADER* reader, MODELREC* model, bool added);

// The check (code 1) and the re-read of the estimates (code 10).
int check_model_dataset(MDLREADER* reader, MODELREC* model);
int reread_model_estimates(HOSTDS* data_set);
