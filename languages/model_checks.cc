// The checks the language builders share for a model: the REFMODEL scope,
// the mean structure and the unused analysis variables.
#include "languages/model_checks.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using pelox::core::check_model_language_statement;
using pelox::core::host_emit_message;
using pelox::core::statement_in_model_scope;
using pelox::core::trimmed_length;

namespace pelox::languages {

namespace {
// A variable a VAR statement lists that no part of the model has used.
constexpr int32_t kUnusedAnalysisVariable = -2;

// Whether NOMEANSTR asks the model for no mean structure: its own
// statement's, or the PROC statement's where its own asks for none.
bool no_mean_structure_asked(const STMTNODE* node) {
    if (opt_on(node, procopt::kNoMeanStr)) return true;
    const PROCSTATE* ps = current_procstate();
    const STMTNODE* proc = ps != nullptr ? ps->options : nullptr;
    return proc != nullptr && proc != node && !opt_on(node, procopt::kMeanStr) &&
           opt_on(proc, procopt::kNoMeanStr);
}
}  // namespace

bool report_foreign_statements(PROCSTATE* ps, const MODELREC* m, const char* language, bool matrix,
                               std::initializer_list<const char*> foreign) {
    const int language_length = static_cast<int>(std::strlen(language));
    bool found = false;
    if (const STMTNODE* node = matrix ? statement_in_model_scope(m, "MATRIX  ") : nullptr) {
        const OPTSLOT& name = node->values[pelox::grammar::matrixblock::kName];
        host_emit_message(msg::kCatalogue, msg::kNotLanguageMatrix, m->display_name_length,
                          m->display_name, language_length, language,
                          name.extra != nullptr ? name.value.count : 0,
                          static_cast<const char*>(name.extra));
        found = true;
    }
    for (const char* keyword : foreign) {
        if (statement_in_model_scope(m, keyword) == nullptr) continue;
        host_emit_message(msg::kCatalogue, msg::kSupplementaryLanguage, m->display_name_length,
                          m->display_name, language_length, language, trimmed_length(keyword, 8),
                          keyword);
        found = true;
    }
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

void settle_mean_structure(MODELREC* m, bool mean_entries) {
    STMTNODE* node = m->statement;
    if (mean_entries) stmt_set_bit(node, kModelByteMeans, kModelMeansRequested, true);
    if (!mean_entries && !opt_on(node, procopt::kMeanStr)) return;
    if (m->covariance_analysis) {
        // The entries the user wrote win over the option, and the log says
        // so: the means were analysed without a word.
        if (mean_entries && no_mean_structure_asked(node))
            host_emit_message(msg::kCatalogue, msg::kNoMeanStrOverridden, m->display_name_length,
                              m->display_name);
        m->mean_structure = 1;
        return;
    }
    if (stmt_bit(node, kModelByteMeans, kModelMeansRequested))
        host_emit_message(msg::kCatalogue, msg::kMeansWithoutCovariances, m->display_name_length,
                          m->display_name);
    m->mean_structure = 0;
    opt_set(node, procopt::kMeanStr, false);
}

void report_unused_analysis_variables(PROCSTATE* ps, const MODELREC* m) {
    for (int i = 0; i < m->variable_count; ++i) {
        const NAMEREF& d = m->variables[i];
        if (d.index != kUnusedAnalysisVariable) continue;
        host_emit_message(msg::kCatalogue, msg::kNotInModel, m->display_name_length,
                          m->display_name, d.length, d.name);
        raise_rc(ps, RC_SPECIFICATION);
    }
}

}  // namespace pelox::languages
