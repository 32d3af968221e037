// Readers of the statements of one scope (a MODEL or GROUP statement opens
// a scope that lasts until the next one): the single-list statements, and
// the decision of a model's language from its statements.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::core {

// Who owns a name list, for the readers' messages.
enum ListScope : int32_t {
    SCOPE_GROUP = 0,      // a GROUP scope: messages name the group
    SCOPE_TESTFUNC = -1,  // the TESTFUNC statement
    SCOPE_PROC = -2,      // the PROC scope: group number 0, no label
};
const char* list_scope_name(int32_t scope);

// The language a statement gives when none is known.
inline constexpr int32_t kNoLanguage = -10000;
// The expected language while the PROC scope is searched.
inline constexpr int32_t kProcScopeLanguage = -9999;

// Reads a VAR, PARTIAL, MISSVAR or TESTFUNC list of the scope that starts at
// first (n boundary keywords end it; n = 0 searches the whole list).  No
// statement: *count = -10000, result 1.  Otherwise the names go to a pool-150
// NAMEREF array with state -1; "Intercept", a second statement in the scope
// or a repeated name are reported (repeats keep the later one).  Returns 0
// after an error (return code raised to 2000).
int read_name_list_statement(PROCSTATE* ps, NAMEREF** list, int32_t* count, const char* keyword,
                             int keyword_length, STMTNODE* first, int n, const char* boundaries,
                             const GROUPREC* group, int32_t scope);
// The variable of a WEIGHT or FREQ statement: count 1 with the name, 0 when
// the statement names none, -10000 without statement.  Returns 0 after an error.
int read_single_name_statement(PROCSTATE* ps, NAMEREF** name, int32_t* count, const char* keyword,
                               int keyword_length, STMTNODE* first, int n, const char* boundaries,
                               const GROUPREC* group, int32_t scope);

// 1 and the next model-language statement from start before a boundary, with
// its language code and keyword length (*count raised by one); else 0.
int find_model_language_statement(STMTNODE* start, int n, const char* boundaries, STMTNODE** node,
                                  int32_t* language, int32_t* keyword_length, int32_t* count);
// 1 and the next supplementary statement from start before a boundary, with
// the language it implies while `expected` is the scope's language
// (kNoLanguage when it implies none); else 0.
int find_supplementary_statement(STMTNODE* start, int n, const char* boundaries, STMTNODE** node,
                                 int32_t expected, int32_t* language, int32_t* keyword_length);
// Message 2061 and 1 when another model-language statement follows the
// model's own statement (keyword over length) in its scope; else 0.
int check_model_language_statement(STMTNODE* node, const MODELREC* model, int length,
                                   const char* keyword);
// Decides a model's language from the statements of its scope: *language is
// the code (LANG_REFMODEL when a REFMODEL statement is present) or
// kNoLanguage; *found tells whether specification statements were seen;
// *inferred whether the language came from a supplementary statement.
// Returns 1 after message 2063 (return code 2000), else 0.
int determine_model_language(STMTNODE* first, int n, const char* boundaries, MODELREC* model,
                             int32_t* language, int32_t* found, int32_t* inferred);

}  // namespace pelox::core
