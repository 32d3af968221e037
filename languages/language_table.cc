// The table of model languages: what the model builder calls for each
// language code.
#include "core/statements/statement_scope.h"
#include "languages/cosan_language.h"
#include "languages/factor_language.h"
#include "languages/language_ops.h"
#include "languages/lineqs_language.h"
#include "languages/lismod_language.h"
#include "languages/mstruct_language.h"
#include "languages/path_language.h"
#include "languages/ram_language.h"

using pelox::core::find_name_in_list;

namespace pelox::languages {

const LanguageOps* language_ops(int32_t code) {
    if (code == LANG_PATH) return &kPathOperations;
    if (code == LANG_LINEQS) return &kLineqsOperations;
    if (code == LANG_RAM) return &kRamOperations;
    if (code == LANG_MSTRUCT) return &kMstructOperations;
    if (code == LANG_FACTOR) return &kFactorOperations;
    if (code == LANG_COSAN) return &kCosanOperations;
    if (code == LANG_LISMOD) return &kLismodOperations;
    if (code == LANG_DEFAULT) return &kDefaultModelOperations;
    return nullptr;
}

void run_language_first_phase(MODELREC* m, void (*read_statements)(MODELREC* model),
                              void (*finish)(MODELREC* model, int from_data_set)) {
    const bool from_data_set = stmt_bit(m->statement, kModelByteInModel, kModelInModelBit);
    if (!from_data_set) read_statements(m);
    if (m->language != LANG_REFMODEL && m->group_count > 0 && m->language_record != nullptr)
        finish(m, from_data_set ? 1 : 0);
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

}  // namespace pelox::languages
