// The error for analysis variables a model does not use.
#include "languages/unused_variables.h"

#include "core/host_bindings.h"

namespace {
constexpr int kMsgNotInModel = 2311;
// A variable a VAR statement lists that no part of the model has used.
constexpr int32_t kUnusedAnalysisVariable = -2;
}  // namespace

void report_unused_analysis_variables(PROCSTATE* ps, const MODELREC* m) {
    for (int i = 0; i < m->variable_count; ++i) {
        const NAMEREF& d = m->variables[i];
        if (d.index != kUnusedAnalysisVariable) continue;
        host_emit_message(352, kMsgNotInModel, m->display_name_length, m->display_name, d.length,
                          d.name);
        raise_rc(ps, RC_SPECIFICATION);
    }
}
