// Entry blocks of the supplementary statements (VARIANCE/STD, MEAN, PVAR,
// COV, PCOV) and the reading of parameter specifications shared by every
// list-based model language.
#pragma once

#include <cstdint>

#include "modelrec.h"

extern "C" {

struct PATHSPEC;

// One variable per entry: variables, parameters, values (fixed or start).
struct VARSPEC {
    NAMEREF* variables;
    NAMEREF* parms;
    double* values;
};

// Two names per entry: first and second variables (for loadings the
// variable and the factor), parameters, values.
struct PAIRSPEC {
    NAMEREF* first;
    NAMEREF* second;
    NAMEREF* parms;
    double* values;
};

}  // extern "C"

namespace pelox::languages {

// The statement a specification belongs to (chooses its messages).
enum StatementKind : int32_t {
    STMT_PAIR = 0,      // COV, PCOV
    STMT_VARIANCE = 1,  // VARIANCE, STD
    STMT_MEAN = 2,
    STMT_PVAR = 7,
    STMT_FACTOR = 8,
    STMT_PATH = 9,
};
const char* statement_kind_name(int32_t kind);

// The specification lists of one statement's value block.
struct SpecItems {
    const OPTSLOT* parm_names;  // chained name list
    const double* numbers;
    const int32_t* item_ends;   // per item: end in the name list or the number list
    const int32_t* item_kinds;  // per item: SpecItem
};
// Positions shared by all groups of one statement.
struct SpecCursor {
    int name_pos;
    int number_pos;
    int item;
};
// The entries of one group: parameters and values to fill, and the names
// that describe the entries in messages (codes: PATH entry codes or null).
struct EntryGroup {
    NAMEREF* parms;
    double* values;
    const NAMEREF* first;
    const NAMEREF* second;
    const int32_t* codes;
    int first_entry;
    int count;
};
struct SpecContext {
    const MODELREC* model;
    const char* keyword;  // blank-padded
    int keyword_length;
    bool refmodel;  // missing fixed values delete referenced entries
    int32_t kind;   // StatementKind
};

// Assigns parameter states, names and values to a group's entries from the
// items cursor->item .. end_item - 1.  With skip the items are consumed
// without assigning.  Returns 1 after an error message, else 0.
int parse_entry_parameters(const SpecContext& context, const SpecItems& items, SpecCursor* cursor,
                           int end_item, const EntryGroup& group, bool skip);

// Reads the model scope's VARIANCE (or STD), MEAN, PVAR or FACTOR statement
// into a VARSPEC; with factors the FACTOR statement's factor name of each
// entry goes there.  Returns 1 after an error message, else 0.
int parse_variance_statement(const MODELREC* model, const char* keyword, int keyword_length,
                             int32_t* count, VARSPEC* block, NAMEREF** factors = nullptr);
// Reads the model scope's COV or PCOV statement into a PAIRSPEC.
int parse_covariance_statement(const MODELREC* model, const char* keyword, int keyword_length,
                               int32_t* count, PAIRSPEC* block);

// Allocates n zero-filled entries of a block in pool 160.
void allocate_varspec(VARSPEC* block, int n);
void allocate_pairspec(PAIRSPEC* block, int n);

// 1 when a name of more than one character ends with two underscores (a
// prefix for generated names).
inline bool is_prefix_request(const char* text, int length) {
    return length > 1 && text[length - 2] == '_' && text[length - 1] == '_';
}

// Default parameters (free, generated "_Add" names, no start value) for the
// variables of list1 and list2 that no specified variable and no PATH entry
// of kind already covers; returns the number added into out.
int add_default_entries(const NAMEREF* list1, int count1, const NAMEREF* list2, int count2,
                        const NAMEREF* specified, int specified_count, VARSPEC* out,
                        const PATHSPEC* path, int32_t kind);
// Default covariances among all pairs (i, j < i) of list that no specified
// pair and no PATH covariance covers; returns the number added.
int add_default_covariances(const NAMEREF* list, int count, const NAMEREF* first,
                            const NAMEREF* second, int specified_count, PAIRSPEC* out,
                            const PATHSPEC* path, int32_t kind);

// Merges of the VARSPEC and PAIRSPEC blocks of a REFMODEL model with the
// referenced model's (VARIANCE/STD, MEAN, PVAR; COV, PCOV; loadings).
// name_bytes counts the bytes the renamed parameters will need.  Return 1
// after an error message, else 0.
int merge_variance_entries(const MODELREC* model, int32_t* name_bytes, VARSPEC* out,
                           const VARSPEC* reference, const VARSPEC* own, int32_t* count,
                           int reference_count, int own_count, const char* keyword,
                           int keyword_length);
int merge_covariance_entries(const MODELREC* model, int32_t* name_bytes, PAIRSPEC* out,
                             const PAIRSPEC* reference, const PAIRSPEC* own, int32_t* count,
                             int reference_count, int own_count);
int merge_loading_entries(const MODELREC* model, int32_t* name_bytes, PAIRSPEC* out,
                          const PAIRSPEC* reference, const PAIRSPEC* own, int32_t* count,
                          int reference_count, int own_count);

}  // namespace pelox::languages
