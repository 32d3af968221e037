// REFMODEL scope checks shared by the languages.
#include "languages/refmodel_scope.h"

#include <cstring>

#include "core/host_bindings.h"
#include "core/scope_checks.h"
#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "grammar/value_blocks.h"
#include "languages/model_pool.h"

namespace {
// Looks in the scope of a model defined by REFMODEL for statements that do not belong there.
// report_foreign_statements looks up MATRIX if asked and then each keyword, sends one message per
// keyword found and returns without stopping. check_refmodel_scope first tests for a second
// statement of the language, then calls the other function and turns its result into a stop.
constexpr int kMsgNotLanguageStatement = 2590;
constexpr int kMsgNotLanguageMatrix = 2591;
}  // namespace

bool report_foreign_statements(PROCSTATE* ps, const MODELREC* m, const char* language, bool matrix,
                               std::initializer_list<const char*> foreign) {
    const int language_length = static_cast<int>(std::strlen(language));
    bool found = false;
    // With matrix false no lookup is made and the null skips the block. The keyword is padded with
    // blanks to 8 characters, like those in foreign.
    if (const STMTNODE* node = matrix ? statement_in_model_scope(m, "MATRIX  ") : nullptr) {
        const OPTSLOT& name = node->values[pelox::grammar::matrixblock::kName];
        host_emit_message(352, kMsgNotLanguageMatrix, m->display_name_length, m->display_name,
                          language_length, language, name.extra != nullptr ? name.value.count : 0,
                          static_cast<const char*>(name.extra));
        found = true;
    }
    for (const char* keyword : foreign) {
        if (statement_in_model_scope(m, keyword) == nullptr) continue;
        host_emit_message(352, kMsgNotLanguageStatement, m->display_name_length, m->display_name,
                          language_length, language, trimmed_length(keyword, 8), keyword);
        found = true;
    }
    // Raised after the loop, so every keyword found has been named before a caller acts on the
    // result.
    if (found) raise_rc(ps, RC_SPECIFICATION);
    return found;
}

void check_refmodel_scope(PROCSTATE* ps, MODELREC* m, const char* own_keyword, int keyword_length,
                          const char* language, std::initializer_list<const char*> foreign) {
    if (check_model_language_statement(m->statement, m, keyword_length, own_keyword))
        stop_with(ps, RC_SPECIFICATION);
    // The referenced model would be fitted without what the user wrote:
    // the step stops, as for the same statement in a plain model.
    if (report_foreign_statements(ps, m, language, false, foreign)) stop_with(ps, RC_SPECIFICATION);
}
