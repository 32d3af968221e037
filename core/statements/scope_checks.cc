// Scope readers: single-list statements and the language of a model scope.
#include "core/statements/scope_checks.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "proc_options.h"

namespace pelox::core {

namespace g = pelox::grammar;

namespace {

// Reads one scope of the flat statement list and reports specification errors on the way. The list
// readers turn a statement's name slot into NAMEREF entries and look for a second statement of the
// same kind. The language functions rest on two classifiers: one recognises statements that name a
// model language outright, the other tells which language a supplementary statement implies, given
// the language known so far. determine_model_language runs them one after the other over the same
// scope, so a language statement placed last still governs the supplementary statements before it.
// Not every message raises the return code as well.
constexpr int kSite = 1111;

// The keyword is padded with blanks to 8 characters for stmt_keyword_is, while length counts it
// without the padding for messages: RAM is stored with five blanks and length 3.
struct KeywordCode {
    const char* keyword;
    int32_t language;
    int32_t length;
};
constexpr KeywordCode kLanguageStatements[] = {
    {"LINEQS  ", LANG_LINEQS, 6}, {"RAM     ", LANG_RAM, 3},      {"COSAN   ", LANG_COSAN, 5},
    {"FACTOR  ", LANG_FACTOR, 6}, {"PATH    ", LANG_PATH, 4},     {"MSTRUCT ", LANG_MSTRUCT, 7},
    {"LISMOD  ", LANG_LISMOD, 6}, {"REFMODEL", LANG_REFMODEL, 8},
};
// A MATRIX statement naming one of these implies LISMOD. _COV_ and _MEAN_ are not listed because
// classify_supplementary takes them as MSTRUCT; a name in both places would end up as LISMOD,
// whose test runs last.
constexpr const char* kLismodMatrices[] = {
    "_LAMBDAX_", "_LAMBDAY_", "_GAMMA_", "_BETA_",  "_THETAX_", "_THETAY_",     "_PSI_",
    "_PHI_",     "_NUX_",     "_NUY_",   "_ALPHA_", "_KAPPA_",  "_THETADELTA_", "_THETAEPSILON_"};

// The n keywords lie end to end, 8 characters each, so k = 2 reads from offset 16. With n = 0 no
// node is a boundary.
bool is_boundary(const STMTNODE* node, int n, const char* boundaries) {
    for (int k = 0; k < n; ++k) {
        if (stmt_keyword_is(node, boundaries + 8 * k)) return true;
    }
    return false;
}

bool name_is(const char* text, int length, const char* name) {
    return names_equal(text, length, name, static_cast<int>(std::strlen(name)));
}

// The matrix name of a MATRIX statement.
void matrix_name(const STMTNODE* node, const char** text, int* length) {
    const OPTSLOT& s = node->values[g::matrixblock::kName];
    *text = static_cast<const char*>(s.extra);
    *length = *text != nullptr ? s.value.count : 0;
}

// PassedOver is kept apart from No so that determine_model_language can report the matrix, while
// find_supplementary_statement walks on over it.
enum class Supplementary { No, Yes, PassedOver };

// Whether node is a supplementary statement and the language it implies
// while `t` is the scope's language.  A MATRIX statement whose matrix the
// scope's language cannot have is passed over.
Supplementary classify_supplementary(const STMTNODE* node, int32_t t, int32_t* language,
                                     int32_t* length) {
    // FACTOR and PATH keep PVAR and MEAN for themselves. With t = LANG_FACTOR a PVAR implies
    // FACTOR; with t = LANG_LINEQS it implies PATH, and the caller sees the mismatch with its own
    // language.
    const bool factor_or_path = t == LANG_FACTOR || t == LANG_PATH;
    if (stmt_keyword_is(node, "PVAR    ")) {
        *length = 4;
        *language = factor_or_path ? t : LANG_PATH;
    } else if (stmt_keyword_is(node, "MEAN    ")) {
        *length = 4;
        *language = factor_or_path ? t : LANG_LINEQS;
    } else if (stmt_keyword_is(node, "COV     ")) {
        *length = 3;
        *language = t == LANG_LINEQS || t == LANG_FACTOR ? t : LANG_LINEQS;
    } else if (stmt_keyword_is(node, "PCOV    ")) {
        *length = 4;
        *language = LANG_PATH;
    } else if (stmt_keyword_is(node, "STD     ")) {
        *length = 3;
        *language = LANG_LINEQS;
    } else if (stmt_keyword_is(node, "VARIANCE")) {
        *length = 8;
        *language = LANG_LINEQS;
    } else if (stmt_keyword_is(node, "RENAMEPA")) {
        *length = 8;
        *language = LANG_REFMODEL;
    } else if (stmt_keyword_is(node, "MATRIX  ")) {
        *length = 6;
        if (t == LANG_COSAN) {
            *language = LANG_COSAN;
        } else if (t == LANG_LISMOD || t == LANG_MSTRUCT || t == kNoLanguage) {
            // The name decides here, not t: _PHI_ implies LISMOD even while t is LANG_MSTRUCT,
            // which determine_model_language then reports as a conflict.
            const char* text = nullptr;
            int n = 0;
            matrix_name(node, &text, &n);
            *language = kNoLanguage;
            if (name_is(text, n, "_COV_") || name_is(text, n, "_MEAN_")) *language = LANG_MSTRUCT;
            for (const char* m : kLismodMatrices) {
                if (name_is(text, n, m)) *language = LANG_LISMOD;
            }
            if (*language == kNoLanguage) return Supplementary::PassedOver;
        } else {
            *language = kNoLanguage;
        }
    } else {
        return Supplementary::No;
    }
    return Supplementary::Yes;
}

// The result points into the static table, so a caller can keep it across a walk; null means that
// the node names no model language.
const KeywordCode* language_statement(const STMTNODE* node) {
    for (const KeywordCode& k : kLanguageStatements) {
        if (stmt_keyword_is(node, k.keyword)) return &k;
    }
    return nullptr;
}

// Group number and label of a list's owner for messages.
int owner_number(const GROUPREC* g, int32_t scope) {
    return scope == SCOPE_PROC || g == nullptr ? 0 : g->number;
}
int owner_label_length(const GROUPREC* g, int32_t scope) {
    return scope == SCOPE_PROC || g == nullptr ? 0 : g->label_len;
}
const char* owner_label(const GROUPREC* g, int32_t scope) {
    return scope == SCOPE_PROC || g == nullptr ? nullptr : g->label;
}

void report_second_statement(PROCSTATE* ps, const char* keyword, int keyword_length,
                             const GROUPREC* group, int32_t scope) {
    if (scope == SCOPE_TESTFUNC) {
        host_emit_message(msg::kCatalogue, msg::kSecondTestfunc, keyword_length, keyword);
    } else if (scope == SCOPE_PROC) {
        host_emit_message(msg::kCatalogue, msg::kSecondProc, keyword_length, keyword);
    } else {
        host_emit_message(msg::kCatalogue, msg::kSecondGroup, owner_number(group, scope),
                          owner_label_length(group, scope), owner_label(group, scope),
                          keyword_length, keyword);
    }
    raise_rc(ps, RC_SPECIFICATION);
}

}  // namespace

const char* list_scope_name(int32_t scope) {
    switch (scope) {
        case SCOPE_GROUP:
            return "group";
        case SCOPE_TESTFUNC:
            return "testfunc";
        case SCOPE_PROC:
            return "proc";
        default:
            return "?";
    }
}

// The order is fixed: fill the array, reject an intercept, reject a second statement, then drop
// repeats. *list and *count are already set when a rejection returns 0, so a caller must go by the
// result. Repeats only give a message; the result stays 1.
int read_name_list_statement(PROCSTATE* ps, NAMEREF** list, int32_t* count, const char* keyword,
                             int keyword_length, STMTNODE* first, int n, const char* boundaries,
                             const GROUPREC* group, int32_t scope) {
    STMTNODE* node = nullptr;
    if (!find_statement_in_scope(keyword, nullptr, first, &node, n, boundaries, 0)) {
        *count = kStateDeleted;
        // *list is left untouched here, so *count must be checked before the list is used.
        return 1;
    }
    const OPTSLOT& names = node->values[g::kListStatementSlot];
    int32_t total = names.value.count;
    NAMEREF* entries = nullptr;
    if (total > 0) {
        entries = pool_array<NAMEREF>(kPoolGroups, total, kSite);
        for (int i = 0; i < total; ++i) {
            name_list_get(names.extra, i, &entries[i].name, &entries[i].length);
            entries[i].index = kStateFresh;
        }
    }
    *list = entries;
    *count = total;

    for (int i = 0; i < total; ++i) {
        const NAMEREF& e = entries[i];
        // Both spellings are refused; the second is the first cut to eight characters.
        if (name_is(e.name, e.length, "Intercept") || name_is(e.name, e.length, "Intercep")) {
            if (scope == SCOPE_TESTFUNC) {
                host_emit_message(msg::kCatalogue, msg::kInterceptTestfunc, e.length, e.name);
            } else {
                host_emit_message(msg::kCatalogue, msg::kInterceptName, owner_number(group, scope),
                                  owner_label_length(group, scope), owner_label(group, scope),
                                  e.length, e.name, keyword_length, keyword);
            }
            raise_rc(ps, RC_SPECIFICATION);
            return 0;
        }
    }
    STMTNODE* second = nullptr;
    // Starting at node->next keeps the statement just read from being found again, and the same
    // boundaries keep the search inside this scope.
    if (find_statement_in_scope(keyword, nullptr, node->next, &second, n, boundaries, 0)) {
        report_second_statement(ps, keyword, keyword_length, group, scope);
        return 0;
    }
    // A name given again: the earlier occurrence is dropped.
    for (int i = 0; i < total; ++i) {
        int at = 0;
        // Each entry is compared only with those after it, so the last occurrence survives: of A B
        // A the first A is marked and B A remains. A name given three times yields two messages.
        if (!find_name_in_list(entries[i].name, entries[i].length, entries + i + 1, total - i - 1,
                               &at))
            continue;
        const NAMEREF& e = entries[i];
        if (scope == SCOPE_TESTFUNC) {
            host_emit_message(msg::kCatalogue, msg::kRepeatTestfunc, e.length, e.name);
        } else if (scope == SCOPE_PROC) {
            host_emit_message(msg::kCatalogue, msg::kRepeatProc, e.length, e.name, keyword_length,
                              keyword);
        } else {
            host_emit_message(msg::kCatalogue, msg::kRepeatGroup, owner_number(group, scope),
                              owner_label_length(group, scope), owner_label(group, scope), e.length,
                              e.name, keyword_length, keyword);
        }
        entries[i].index = kStateDeleted;
    }
    // Closes the gaps in place and keeps the order. kept never runs ahead of i, so no entry is
    // overwritten before it is read.
    int kept = 0;
    for (int i = 0; i < total; ++i) {
        if (entries[i].index != kStateDeleted) entries[kept++] = entries[i];
    }
    *count = kept;
    return 1;
}

// Takes only name 0 of the slot. *name is set only together with *count = 1, so the count must be
// tested first.
int read_single_name_statement(PROCSTATE* ps, NAMEREF** name, int32_t* count, const char* keyword,
                               int keyword_length, STMTNODE* first, int n, const char* boundaries,
                               const GROUPREC* group, int32_t scope) {
    STMTNODE* node = nullptr;
    if (!find_statement_in_scope(keyword, nullptr, first, &node, n, boundaries, 0)) {
        *count = kStateDeleted;
        return 1;
    }
    const OPTSLOT& slot = node->values[g::kListStatementSlot];
    *count = 0;
    if (slot.value.count > 0 && slot.extra != nullptr) {
        NAMEREF* e = pool_array<NAMEREF>(kPoolGroups, 1, kSite);
        name_list_get(slot.extra, 0, &e->name, &e->length);
        e->index = kStateFresh;
        *name = e;
        *count = 1;
    }
    STMTNODE* second = nullptr;
    if (find_statement_in_scope(keyword, nullptr, node->next, &second, n, boundaries, 0)) {
        report_second_statement(ps, keyword, keyword_length, group, scope);
        return 0;
    }
    return 1;
}

// *count is added to, not set: the caller initialises it and can then sum the hits of several
// searches.
int find_model_language_statement(STMTNODE* start, int n, const char* boundaries, STMTNODE** node,
                                  int32_t* language, int32_t* keyword_length, int32_t* count) {
    for (STMTNODE* s = start; s != nullptr; s = s->next) {
        if (const KeywordCode* k = language_statement(s)) {
            *node = s;
            *language = k->language;
            *keyword_length = k->length;
            *count += 1;
            return 1;
        }
        if (is_boundary(s, n, boundaries)) return 0;
    }
    return 0;
}

// expected only steers the classification. A statement whose implied language differs from it is
// still a hit, and comparing the two is left to the caller.
int find_supplementary_statement(STMTNODE* start, int n, const char* boundaries, STMTNODE** node,
                                 int32_t expected, int32_t* language, int32_t* keyword_length) {
    for (STMTNODE* s = start; s != nullptr; s = s->next) {
        if (classify_supplementary(s, expected, language, keyword_length) == Supplementary::Yes) {
            *node = s;
            return 1;
        }
        if (is_boundary(s, n, boundaries)) return 0;
    }
    return 0;
}

// Starts after the model's own statement and looks for a different language keyword. It raises no
// return code itself; the result 1 tells the caller that the message went out.
int check_model_language_statement(STMTNODE* node, const MODELREC* model, int length,
                                   const char* keyword) {
    for (STMTNODE* s = node->next; s != nullptr; s = s->next) {
        // Only the first length characters are compared. Repeats of the model's own statement are
        // skipped here; determine_model_language reports those.
        if (std::memcmp(s->keyword, keyword, static_cast<size_t>(length)) == 0) continue;
        if (stmt_keyword_is(s, "MODEL   ") || stmt_keyword_is(s, "GROUP   ")) return 0;
        const KeywordCode* k = language_statement(s);
        // REFMODEL may stand beside a language statement, as determine_model_language also allows.
        if (k != nullptr && k->language != LANG_REFMODEL) {
            host_emit_message(msg::kCatalogue, msg::kOtherLanguageStatement,
                              model->display_name_length, model->display_name, length, keyword,
                              k->length, k->keyword);
            return 1;
        }
    }
    return 0;
}

// first must lie after the statement that opens the scope, since a start on a boundary keyword
// would end both walks at once. Result 0 does not mean success: several errors only raise the
// return code and let the checks go on.
int determine_model_language(STMTNODE* first, int n, const char* boundaries, MODELREC* model,
                             int32_t* language, int32_t* found, int32_t* inferred) {
    PROCSTATE* ps = current_procstate();
    const int name_length = model->display_name_length;
    const char* name = model->display_name;
    *language = kNoLanguage;
    *found = 0;
    *inferred = 0;

    // 1. The model-language statements.
    bool refmodel = false;
    const KeywordCode* own = nullptr;  // the statement that is not REFMODEL
    for (STMTNODE* s = first; s != nullptr; s = s->next) {
        const KeywordCode* k = language_statement(s);
        if (k == nullptr) {
            if (is_boundary(s, n, boundaries)) break;
            continue;
        }
        *found = 1;
        // REFMODEL has its own flag, so it can stand once beside one other language. REFMODEL with
        // RAM is accepted, RAM twice is a repeat, and RAM with PATH falls through to the
        // two-language message below.
        if (k->language == LANG_REFMODEL ? refmodel
                                         : (own != nullptr && own->language == k->language)) {
            host_emit_message(msg::kCatalogue, msg::kSecondStatement, name_length, name, k->length,
                              k->keyword);
            raise_rc(ps, RC_SPECIFICATION);
            // Ends only this pass; the supplementary statements are still checked against what was
            // found so far.
            break;
        }
        if (k->language == LANG_REFMODEL) {
            refmodel = true;
        } else if (own == nullptr) {
            own = k;
        } else {
            host_emit_message(msg::kCatalogue, msg::kTwoLanguages, name_length, name, own->length,
                              own->keyword, k->length, k->keyword);
            raise_rc(ps, RC_SPECIFICATION);
            return 1;
        }
    }

    // 2. The supplementary statements.
    const bool inmodel =
        model->statement->values != nullptr &&
        (model->statement->values[procopt::kSlotInModel].given ||
         (ps->options->values != nullptr && ps->options->values[procopt::kSlotInModel].given));
    // Without a language statement, the first supplementary statement that implies a language
    // fills this in, and later ones are judged by it, so their order matters. PVAR then MEAN
    // agree: PVAR gives PATH, and MEAN under PATH implies PATH. MEAN then PVAR clash: MEAN gives
    // LINEQS, and PVAR under LINEQS implies PATH.
    int32_t known = own != nullptr ? own->language : kNoLanguage;
    for (STMTNODE* s = first; s != nullptr; s = s->next) {
        int32_t implied = kNoLanguage;
        int32_t length = 0;
        const Supplementary kind = classify_supplementary(s, known, &implied, &length);
        if (kind == Supplementary::No) {
            if (is_boundary(s, n, boundaries)) break;
            continue;
        }
        *found = 1;
        if (!refmodel && own == nullptr && inmodel)
            break;  // the INMODEL= data set gives the language
        // Without REFMODEL this gives a message only: the return code is not raised, and the
        // statement has no say in the language.
        if (implied == LANG_REFMODEL) {
            if (!refmodel)
                host_emit_message(msg::kCatalogue, msg::kRenameWithoutRefmodel, name_length, name);
            continue;
        }
        const char* matrix = nullptr;
        int matrix_length = 0;
        if (stmt_keyword_is(s, "MATRIX  ")) matrix_name(s, &matrix, &matrix_length);
        if (known == kNoLanguage) {
            // No language is known yet, so a matrix name that belongs to neither LISMOD nor
            // MSTRUCT is an error unless a REFMODEL is present.
            if (kind == Supplementary::PassedOver && !refmodel) {
                host_emit_message(msg::kCatalogue, msg::kCosanMatrix, name_length, name,
                                  matrix_length, matrix);
                raise_rc(ps, RC_SPECIFICATION);
            } else if (implied != kNoLanguage && implied != LANG_COSAN) {
                known = implied;
                // A REFMODEL model takes its language from the model it
                // names, not from its supplementary statements.
                if (own == nullptr && !refmodel) *inferred = 1;
            }
            continue;
        }
        // Under REFMODEL a mismatch is let through. Otherwise a RAM model with an STD statement,
        // which implies LINEQS, goes on to the messages below.
        if (refmodel || implied == known) continue;
        // A statement that the model's language does not read would be
        // ignored without a word: it is an error.
        const char* lang = language_name(known);
        const int lang_length = static_cast<int>(std::strlen(lang));
        if (matrix != nullptr || kind == Supplementary::PassedOver) {
            host_emit_message(msg::kCatalogue, msg::kNotLanguageMatrix, name_length, name,
                              lang_length, lang, matrix_length, matrix);
        } else {
            host_emit_message(msg::kCatalogue, msg::kSupplementaryLanguage, name_length, name,
                              lang_length, lang, length, s->keyword);
        }
        raise_rc(ps, RC_SPECIFICATION);
    }

    // 3. The language.
    if (refmodel) {
        *language = LANG_REFMODEL;
    } else if (own != nullptr) {
        *language = own->language;
    } else if (!inmodel) {
        *language = known;
    }
    if (*language == kNoLanguage) *inferred = 0;
    return 0;
}

}  // namespace pelox::core
