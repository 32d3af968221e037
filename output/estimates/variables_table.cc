// The Variables tables: role-grouped for the PATH, RAM and LINEQS languages,
// one list for MSTRUCT and COSAN, the four lists of LISMOD.
#include "output/estimates/variables_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/lismod_language.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints the names of a model's variables in tables whose rows are groups of names. Each printer
// measures its widest group, takes one pool buffer of that width, and refills the buffer for each
// row. The table's columns are bound to the cell buffers before these are filled, so a cell must
// be complete when its row is put out, and the pool is released only after the table is finished.
// A model without names prints nothing and gives 0; a failed buffer request gives -1999 before a
// table is opened.
constexpr int kNoMemory = -1999;
constexpr int kSite = 9105;
// The type widths match the longest text of their column: "Endogenous" has 10 characters and
// "Manifest" has 8.
constexpr int kType1Width = 10;
constexpr int kType2Width = 8;
constexpr int kNameSeparator = 2;
// WidthMax lies between L (11, 12 or 13 by the digits of the counts) and 42.
constexpr int kWidthFloor = 11;
constexpr int kWidthCap = 42;
// The one-list tables: L is 23, 24 or 25 by the digits of the count; cap 64.
constexpr int kListWidthFloor = 23;
constexpr int kListWidthCap = 64;
// The FACTOR table: Type is 9 wide; L is 18, 19 or 20 by the digits of the
// larger count; cap 53.
constexpr int kFactorTypeWidth = 9;
constexpr int kFactorWidthFloor = 18;
constexpr int kFactorWidthCap = 53;

struct RoleTable {
    int32_t language;
    const char* name;
    int label;
};

constexpr RoleTable kRoleTables[] = {
    {LANG_LINEQS, "LINEQSVariables", msg::kLineqsVariablesLabel},
    {LANG_RAM, "RAMVariables", msg::kRamVariablesLabel},
    {LANG_PATH, "PATHVariables", msg::kPathVariablesLabel},
};

// One row: its two role texts and its run of names.
struct RoleGroup {
    const char* type1;
    const char* type2;
    const NAMEREF* names;
    int32_t count;
};

// Trailing blanks do not count, and a null name has length 0, so the width and the writing of a
// group agree on each name.
int name_length(const NAMEREF& r) {
    return r.name == nullptr ? 0 : trimmed_length(r.name, r.length);
}

// The names side by side, two blanks apart; one name keeps two blanks after it.
int joined_width(const RoleGroup& g) {
    if (g.count <= 0) return 0;
    int w = 0;
    // Names of 3, 5 and 4 characters give 12 plus two gaps of 2, or 16. A single name of 5 gives
    // 7.
    for (int32_t k = 0; k < g.count; ++k) w += name_length(g.names[k]);
    return g.count == 1 ? w + kNameSeparator : w + kNameSeparator * (g.count - 1);
}

// Adds one at 10 and one more at 100, then stops: 9 gives 0, 10 gives 1, 100 and 1000 give 2.
int digit_steps(int32_t count) { return (count >= 10 ? 1 : 0) + (count >= 100 ? 1 : 0); }

// The larger count decides: 12 endogenous and 100 exogenous names give 11 + 2 = 13.
int width_floor(int32_t n_endo, int32_t n_exo) {
    return kWidthFloor + digit_steps(std::max(n_endo, n_exo));
}

// The names of a group written from the left of a blank-filled buffer.
void write_names(char* buffer, int width, const RoleGroup& g) {
    // The whole cell is blanked first because the buffer still holds the previous row, whose names
    // may have been longer. A group without names therefore shows a blank cell.
    std::memset(buffer, ' ', static_cast<size_t>(width));
    int at = 0;
    for (int32_t k = 0; k < g.count; ++k) {
        const int n = name_length(g.names[k]);
        std::memcpy(buffer + at, g.names[k].name, static_cast<size_t>(n));
        // The offset must advance just as joined_width counts. Names of 3, 5 and 4 start at 0, 5
        // and 12 and end at 16, the measured width. The gap added after the last name is never
        // written. The buffer must be at least as wide as joined_width of the group.
        at += n + kNameSeparator;
    }
}

}  // namespace

int print_role_variables_table(PROCSTATE* ps, const NAMEREF* endogenous, const NAMEREF* exogenous,
                               int32_t endo_manifest, int32_t endo_latent, int32_t exo_manifest,
                               int32_t exo_latent, int32_t errors, MODELREC* model, int32_t) {
    const int32_t language = shown_language(model);
    // A language that is not in the list is shown as PATH, the third entry.
    const RoleTable* table = &kRoleTables[2];
    for (const RoleTable& t : kRoleTables) {
        if (t.language == language) table = &t;
    }
    const bool lineqs = language == LANG_LINEQS;
    // Latent names follow the manifest ones in the same array, so with 3 manifest names the latent
    // group starts at index 3. The max with 0 keeps a negative count from moving the pointer ahead
    // of the array.
    std::vector<RoleGroup> groups = {
        {"Endogenous", "Manifest", endogenous, endo_manifest},
        {"Endogenous", "Latent", endogenous + std::max(endo_manifest, 0), endo_latent},
        {"Exogenous", "Manifest", exogenous, exo_manifest},
        {"Exogenous", "Latent", exogenous + std::max(exo_manifest, 0), exo_latent},
    };
    if (lineqs)
        groups.push_back(
            {"Exogenous", "Error", exogenous + std::max(exo_manifest + exo_latent, 0), errors});
    // One column serves all the groups, so the widest one sets its width. Zero means that no group
    // has anything to show, and the return comes before any buffer or table is made.
    int width = 0;
    for (const RoleGroup& g : groups) width = std::max(width, joined_width(g));
    if (width == 0) return 0;

    int32_t pool = 0;
    char* variables = pool_array_or_null<char>(TASKMEM, width, kSite, &pool);
    if (variables == nullptr) return kNoMemory;
    const int32_t n_endo = endo_manifest + endo_latent;
    // Error terms count as exogenous only for LINEQS, the one language that gets a row for them.
    const int32_t n_exo = exo_manifest + exo_latent + (lineqs ? errors : 0);

    char type1[kType1Width];
    char type2[kType2Width];
    ResultsTable t(ps, table->name, host_make_message_text(msg::kCatalogue, table->label));
    t.chars_column("Type1", type1, kType1Width, kType1Width);
    t.chars_column("Type2", type2, kType2Width, kType2Width);
    t.chars_column("Variables", variables, width, width);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_int(vars, "NEndo", n_endo);
    add_template_int(vars, "NExog", n_exo);
    // The column itself has the full width; only this template value is bounded. With counts below
    // 10, a width of 7 gives 11 and a width of 60 gives 42.
    add_template_int(vars, "WidthMax",
                     std::min(kWidthCap, std::max(width, width_floor(n_endo, n_exo))));
    t.bind(std::move(vars));
    // From here each group gets a row, even one without names, so the number of rows depends on
    // the language alone.
    for (const RoleGroup& g : groups) {
        fill_fixed_cell(type1, kType1Width, g.type1, static_cast<int>(std::strlen(g.type1)));
        fill_fixed_cell(type2, kType2Width, g.type2, static_cast<int>(std::strlen(g.type2)));
        write_names(variables, width, g);
        t.row();
    }
    t.finish();
    pmemfre(TASKMEM, &pool);
    return 0;
}

int print_variable_list_table(PROCSTATE* ps, const NAMEREF* variables, int32_t count,
                              MODELREC* model, int32_t) {
    const bool cosan = shown_language(model) == LANG_COSAN;
    // A null list is treated as empty, whatever its count, and ends in the early return below. The
    // two role texts stay blank because this table has no type column.
    const RoleGroup group = {"", "", variables, variables == nullptr ? 0 : count};
    const int width = joined_width(group);
    if (width == 0) return 0;

    int32_t pool = 0;
    char* cell = pool_array_or_null<char>(TASKMEM, width, kSite, &pool);
    if (cell == nullptr) return kNoMemory;
    // The single row can be written before the table is opened, as nothing overwrites the cell
    // later.
    write_names(cell, width, group);

    ResultsTable t(ps, cosan ? "COSANVariables" : "MSTRUCTVariables",
                   host_make_message_text(msg::kCatalogue, cosan ? msg::kCosanVariablesLabel
                                                                 : msg::kMstructVariablesLabel));
    t.chars_column("Variables", cell, width, width);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_int(vars, "Nvar", group.count);
    // Twelve names raise the floor from 23 to 24, which wins over a narrower list; a list 80 wide
    // is held to 64.
    add_template_int(
        vars, "WidthMax",
        std::min(kListWidthCap, std::max(width, kListWidthFloor + digit_steps(group.count))));
    t.bind(std::move(vars));
    t.row();
    t.finish();
    pmemfre(TASKMEM, &pool);
    return 0;
}

int print_factor_variables_table(PROCSTATE* ps, const NAMEREF* variables, const NAMEREF* factors,
                                 int32_t nvars, int32_t nfactor, MODELREC* model) {
    const std::vector<RoleGroup> groups = {{"Variables", "", variables, nvars},
                                           {"Factors", "", factors, nfactor}};
    // Both groups share the one cell, so the wider of them sets its size. The printer gives up
    // only when neither has a name.
    int width = 0;
    for (const RoleGroup& g : groups) width = std::max(width, joined_width(g));
    if (width == 0) return 0;
    int32_t pool = 0;
    char* cell = pool_array_or_null<char>(TASKMEM, width, kSite, &pool);
    if (cell == nullptr) return kNoMemory;
    char type[kFactorTypeWidth];
    ResultsTable t(ps, "FACTORVariables",
                   host_make_message_text(msg::kCatalogue, msg::kFactorVariablesLabel));
    t.chars_column("Type", type, kFactorTypeWidth, kFactorTypeWidth);
    t.chars_column("Variables", cell, width, width);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_int(vars, "NVar", nvars);
    add_template_int(vars, "NFact", nfactor);
    // With 12 variables and 3 factors the larger count gives a floor of 18 + 1 = 19.
    add_template_int(
        vars, "WidthMax",
        std::min(kFactorWidthCap,
                 std::max(width, kFactorWidthFloor + digit_steps(std::max(nvars, nfactor)))));
    t.bind(std::move(vars));
    // Both rows always, an empty group with a blank cell: the table keeps
    // one shape whatever the factor count, as the other variables tables do.
    for (const RoleGroup& g : groups) {
        fill_fixed_cell(type, kFactorTypeWidth, g.type1, static_cast<int>(std::strlen(g.type1)));
        write_names(cell, width, g);
        t.row();
    }
    t.finish();
    pmemfre(TASKMEM, &pool);
    return 0;
}

int print_lismod_variables_table(PROCSTATE* ps, const NAMEREF* y, const NAMEREF* eta,
                                 const NAMEREF* x, const NAMEREF* xi, int32_t ny, int32_t ne,
                                 int32_t nx, int32_t nk, MODELREC* model) {
    // The cast relies on the caller passing a LISMOD model. Without a language record both flags
    // are false and the eta and xi lists are printed as they are.
    const auto* spec = static_cast<const LISMODSPEC*>(model->language_record);
    const bool eta_is_y = spec != nullptr && spec->eta_is_y != 0;
    const bool xi_is_x = spec != nullptr && spec->xi_is_x != 0;
    static constexpr char kEtaIdentical[] = "(Identical to Y-variables)";
    static constexpr char kXiIdentical[] = "(Identical to X-variables)";
    // Both texts have 26 characters. The copy below uses this one length for either, so they must
    // stay equally long.
    constexpr int kIdenticalWidth = sizeof(kEtaIdentical) - 1;
    struct LismodRow {
        const char* type;
        RoleGroup names;
        const char* identical;  // the text that stands for the list, or null
    };
    // A list that is identical to another gets a count of 0, which keeps its names out of both the
    // measuring and the writing, and a text takes their place.
    const LismodRow rows[] = {
        {"Y-variables", {"", "", y, ny}, nullptr},
        {"X-variables", {"", "", x, nx}, nullptr},
        {"Eta-variables", {"", "", eta, eta_is_y ? 0 : ne}, eta_is_y ? kEtaIdentical : nullptr},
        {"Xi-variables", {"", "", xi, xi_is_x ? 0 : nk}, xi_is_x ? kXiIdentical : nullptr},
    };
    int width = 0;
    // A substitute text counts like a list of names, so the buffer has at least 26 characters
    // whenever one is used.
    for (const LismodRow& r : rows)
        width = std::max(width, r.identical != nullptr ? kIdenticalWidth : joined_width(r.names));
    if (width == 0) return 0;

    int32_t pool = 0;
    char* variables = pool_array_or_null<char>(TASKMEM, width, kSite, &pool);
    if (variables == nullptr) return kNoMemory;
    // Thirteen is the length of "Eta-variables", the longest type text.
    constexpr int kTypeWidth = 13;
    char type[kTypeWidth];
    ResultsTable t(ps, "LISMODVariables",
                   host_make_message_text(msg::kCatalogue, msg::kLismodVariablesLabel));
    t.chars_column("Type", type, kTypeWidth, kTypeWidth);
    t.chars_column("Variables", variables, width, width);
    t.end_columns();
    // WidthMax lies between 38 (one more for each count of ten or more and
    // one more for each of a hundred or more) and 49.
    int floor = 38;
    // Each of the four counts adds its own steps, unlike the other tables, where the largest
    // decides: 12, 8, 3 and 100 give 38 + 1 + 2 = 41. The eta and xi counts enter even when their
    // lists are replaced by a text.
    for (int32_t n : {nx, ny, ne, nk}) floor += digit_steps(n);
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_int(vars, "Nx", nx);
    add_template_int(vars, "Ny", ny);
    add_template_int(vars, "Ne", ne);
    add_template_int(vars, "Nk", nk);
    add_template_int(vars, "WidthMax", std::min(49, std::max(width, floor)));
    t.bind(std::move(vars));
    for (const LismodRow& r : rows) {
        fill_fixed_cell(type, kTypeWidth, r.type, static_cast<int>(std::strlen(r.type)));
        write_names(variables, width, r.names);
        // Written after write_names, which has just blanked the cell for an empty group, so the
        // rest of the cell stays blank.
        if (r.identical != nullptr)
            std::memcpy(variables, r.identical, static_cast<size_t>(kIdenticalWidth));
        t.row();
    }
    t.finish();
    pmemfre(TASKMEM, &pool);
    return 0;
}

}  // namespace pelox::output
