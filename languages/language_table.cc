// The table of model languages: what the model builder calls for each
// language code.  Languages not built yet stop the step with a clear message.
#include <cstring>

#include "core/host_bindings.h"
#include "core/statement_scope.h"
#include "languages/cosan_language.h"
#include "languages/factor_language.h"
#include "languages/language_ops.h"
#include "languages/lineqs_language.h"
#include "languages/lismod_language.h"
#include "languages/mstruct_language.h"
#include "languages/path_language.h"
#include "languages/ram_language.h"

namespace {

constexpr int kMsgLanguageUnavailable = 1594;

void unavailable(MODELREC* m) {
    const char* keyword = language_name(effective_language(m));
    host_emit_message(352, kMsgLanguageUnavailable, m->display_name_length, m->display_name,
                      static_cast<int>(std::strlen(keyword)), keyword);
    PROCSTATE* ps = current_procstate();
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}

constexpr LanguageOps pending(int32_t code, const char* keyword) {
    return LanguageOps{code,    keyword, &unavailable, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr,      nullptr, nullptr, nullptr};
}

constexpr LanguageOps kPending[] = {};

}  // namespace

const LanguageOps* language_ops(int32_t code) {
    if (code == LANG_PATH) return &kPathOperations;
    if (code == LANG_LINEQS) return &kLineqsOperations;
    if (code == LANG_RAM) return &kRamOperations;
    if (code == LANG_MSTRUCT) return &kMstructOperations;
    if (code == LANG_FACTOR) return &kFactorOperations;
    if (code == LANG_COSAN) return &kCosanOperations;
    if (code == LANG_LISMOD) return &kLismodOperations;
    if (code == LANG_DEFAULT) return &kDefaultModelOperations;
    for (const LanguageOps& ops : kPending) {
        if (ops.code == code) return &ops;
    }
    return nullptr;
}

int map_dependents_then_independents(int32_t* map, const GROUPREC* group, const NAMEREF* dependents,
                                     int32_t observed_dependents, const NAMEREF* independents,
                                     int32_t observed_independents, int32_t independent_offset) {
    for (int i = 0; i < group->nvar; ++i) {
        const NAMEREF& v = group->var_list[i];
        int at = 0;
        if (find_name_in_list(v.name, v.length, dependents, observed_dependents, &at)) {
            map[i] = at;
        } else if (find_name_in_list(v.name, v.length, independents, observed_independents, &at)) {
            map[i] = independent_offset + at;
        } else {
            return 1;
        }
    }
    return 0;
}

int map_listed_variables(int32_t* map, const GROUPREC* group, const NAMEREF* variables,
                         int32_t count) {
    return map_dependents_then_independents(map, group, variables, count, nullptr, 0, 0);
}
