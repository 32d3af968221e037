// The role-grouped Variables tables of the PATH, RAM and LINEQS languages.
#include "output/estimates/variables_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/results_table.h"
#include "core/results_texts.h"
#include "core/text_utils.h"
#include "pelox_codes.h"

namespace {

constexpr int kCatalogue = 352;
constexpr int kNoMemory = -1999;
constexpr int kSite = 9105;
constexpr int kType1Width = 10;
constexpr int kType2Width = 8;
constexpr int kNameSeparator = 2;
// WidthMax lies between L (11, 12 or 13 by the digits of the counts) and 42.
constexpr int kWidthFloor = 11;
constexpr int kWidthCap = 42;

struct RoleTable {
    int32_t language;
    const char* name;
    int label;
};

constexpr RoleTable kRoleTables[] = {
    {LANG_LINEQS, "LINEQSVariables", 4992},
    {LANG_RAM, "RAMVariables", 4993},
    {LANG_PATH, "PATHVariables", 4995},
};

// One row: its two role texts and its run of names.
struct RoleGroup {
    const char* type1;
    const char* type2;
    const NAMEREF* names;
    int32_t count;
};

int name_length(const NAMEREF& r) {
    return r.name == nullptr ? 0 : trimmed_length(r.name, r.length);
}

// The names side by side, two blanks apart; one name keeps two blanks after it.
int joined_width(const RoleGroup& g) {
    if (g.count <= 0) return 0;
    int w = 0;
    for (int32_t k = 0; k < g.count; ++k) w += name_length(g.names[k]);
    return g.count == 1 ? w + kNameSeparator : w + kNameSeparator * (g.count - 1);
}

int width_floor(int32_t n_endo, int32_t n_exo) {
    const int32_t most = std::max(n_endo, n_exo);
    return kWidthFloor + (most >= 10 ? 1 : 0) + (most >= 100 ? 1 : 0);
}

}  // namespace

int print_role_variables_table(const NAMEREF* endogenous, const NAMEREF* exogenous,
                               int32_t endo_manifest, int32_t endo_latent, int32_t exo_manifest,
                               int32_t exo_latent, int32_t errors, MODELREC* model, int32_t) {
    PROCSTATE* ps = current_procstate();
    const int32_t language = shown_language(model);
    const RoleTable* table = &kRoleTables[2];
    for (const RoleTable& t : kRoleTables) {
        if (t.language == language) table = &t;
    }
    const bool lineqs = language == LANG_LINEQS;
    std::vector<RoleGroup> groups = {
        {"Endogenous", "Manifest", endogenous, endo_manifest},
        {"Endogenous", "Latent", endogenous + std::max(endo_manifest, 0), endo_latent},
        {"Exogenous", "Manifest", exogenous, exo_manifest},
        {"Exogenous", "Latent", exogenous + std::max(exo_manifest, 0), exo_latent},
    };
    if (lineqs)
        groups.push_back(
            {"Exogenous", "Error", exogenous + std::max(exo_manifest + exo_latent, 0), errors});
    int width = 0;
    for (const RoleGroup& g : groups) width = std::max(width, joined_width(g));
    if (width == 0) return 0;

    int32_t pool = 0;
    char* variables = static_cast<char*>(pmemzer(1, TASKMEM, width, &pool, kSite));
    if (variables == nullptr) return kNoMemory;
    const int32_t n_endo = endo_manifest + endo_latent;
    const int32_t n_exo = exo_manifest + exo_latent + (lineqs ? errors : 0);

    char type1[kType1Width];
    char type2[kType2Width];
    ResultsTable t(ps, table->name, host_make_message_text(kCatalogue, table->label));
    t.chars_column("Type1", type1, kType1Width, kType1Width);
    t.chars_column("Type2", type2, kType2Width, kType2Width);
    t.chars_column("Variables", variables, width, width);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_int(vars, "NEndo", n_endo);
    add_template_int(vars, "NExog", n_exo);
    add_template_int(vars, "WidthMax",
                     std::min(kWidthCap, std::max(width, width_floor(n_endo, n_exo))));
    t.bind(std::move(vars));
    for (const RoleGroup& g : groups) {
        std::memset(variables, ' ', static_cast<size_t>(width));
        fill_fixed_cell(type1, kType1Width, g.type1, static_cast<int>(std::strlen(g.type1)));
        fill_fixed_cell(type2, kType2Width, g.type2, static_cast<int>(std::strlen(g.type2)));
        int at = 0;
        for (int32_t k = 0; k < g.count; ++k) {
            const int n = name_length(g.names[k]);
            std::memcpy(variables + at, g.names[k].name, static_cast<size_t>(n));
            at += n + kNameSeparator;
        }
        t.row();
    }
    t.finish();
    pmemfre(TASKMEM, &pool);
    return 0;
}
