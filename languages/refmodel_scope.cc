// REFMODEL scope checks shared by the languages.
#include "languages/refmodel_scope.h"

#include <cstring>

#include "core/host_bindings.h"
#include "core/scope_checks.h"
#include "core/statement_scope.h"
#include "core/text_utils.h"
#include "languages/model_pool.h"

namespace {
constexpr int kMsgNotLanguageStatement = 2590;
}  // namespace

void check_refmodel_scope(PROCSTATE* ps, MODELREC* m, const char* own_keyword, int keyword_length,
                          const char* language, std::initializer_list<const char*> foreign) {
    if (check_model_language_statement(m->statement, m, keyword_length, own_keyword))
        stop_with(ps, RC_SPECIFICATION);
    const int language_length = static_cast<int>(std::strlen(language));
    bool found = false;
    for (const char* keyword : foreign) {
        if (statement_in_model_scope(m, keyword) == nullptr) continue;
        host_emit_message(352, kMsgNotLanguageStatement, m->display_name_length, m->display_name,
                          language_length, language, trimmed_length(keyword, 8), keyword);
        found = true;
    }
    // The referenced model would be fitted without what the user wrote:
    // the step stops, as for the same statement in a plain model.
    if (found) stop_with(ps, RC_SPECIFICATION);
}
