// Collecting, defining and appending to the output data sets of a step.
#include "datasets/output_sets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "datasets/model_dataset_format.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/factor_language.h"
#include "languages/lineqs_language.h"
#include "languages/lismod_language.h"
#include "languages/path_language.h"
#include "languages/ram_language.h"
#include "modelrec.h"

using pelox::languages::factor_spec;
using namespace pelox::core;

namespace pelox::datasets {

namespace {

constexpr int32_t kAllocationSite = 2350;

HOSTDS* slot_data_set(const STMTNODE* node, int slot) {
    if (node == nullptr || node->values == nullptr) return nullptr;
    return static_cast<HOSTDS*>(node->values[slot].value.dataset);
}

// The step's input data set: the first group's, else the PROC statement's.
HOSTDS* step_input(const PROCSTATE* ps) {
    return ps->group_count > 0 ? slot_data_set(ps->groups[0].node, procopt::kSlotData)
                               : slot_data_set(ps->options, procopt::kSlotData);
}

// The distinct OUTEST= handles of the models that are fitted, directly or
// as a mixture's components, in model order.
int collect_estimates_handles(const PROCSTATE* ps, HOSTDS** out) {
    // Each set once, also when only counting: models that share a set
    // (a PROC statement's OUTEST=) name the same handle.
    std::vector<HOSTDS*> found;
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (model.group_count <= 0 && !model.linked && !model.mixture_component) continue;
        HOSTDS* ds = slot_data_set(model.statement, procopt::kSlotOutEst);
        if (ds == nullptr || std::find(found.begin(), found.end(), ds) != found.end()) continue;
        if (out != nullptr) out[found.size()] = ds;
        found.push_back(ds);
    }
    return static_cast<int>(found.size());
}

// Every data-set definition call must succeed, else the set takes no rows:
// the host has said why, and the step's return code says it failed.
struct Definer {
    PROCSTATE* ps;
    OUTDATASET* set;
    void check(int rc) {
        if (rc != 0 && !set->failed) {
            set->failed = 1;
            raise_rc(ps, RC_HOST_FAILURE);
        }
    }
    // The set's type word and label, its list of `total` variables and the
    // BY variables as by_input has them.
    void begin(const char* type_word, char* label, int total, HOSTDS* by_input) {
        char type[kOutTypeWidth];
        set_text_cell(type, kOutTypeWidth, type_word);
        check(host_access_data_set_attribute(set->data_set, hostdata::kAttrSetType, type));
        check(host_access_data_set_attribute(set->data_set, hostdata::kAttrSetLabel, label));
        if (!set->failed)
            check(host_create_output_var_list(set->data_set, total, 0, &set->variables));
        if (!set->failed && set->by_count > 0)
            check(host_add_by_variables(set->variables, by_input,
                                        static_cast<const BYINFO*>(ps->by_info), set->by_count, 0));
    }
    void define(const char* name, int length, int label_message, const char* label_text,
                int label_length, const void* cell, int text_width, const VARINFO* copy) {
        if (set->failed) return;
        char label[256];
        VARDEF def;
        host_init_var_definition(&def);
        if (copy != nullptr) {
            def.format_width = copy->format_width;
            def.format_decimals = copy->format_decimals;
            std::memcpy(def.format_name, copy->format_name, sizeof def.format_name);
            std::memcpy(def.informat_name, copy->informat_name, sizeof def.informat_name);
            def.informat_width = copy->informat_width;
            def.informat_decimals = copy->informat_decimals;
        }
        def.name = name;
        def.name_length = static_cast<int16_t>(length);
        if (label_text == nullptr && label_message != 0) {
            const int n = host_get_message_text(msg::kCatalogue, label_message, label, 256);
            label_text = n > 0 ? label : nullptr;
            label_length = n > 0 ? n : 0;
        }
        def.label = label_text;
        def.label_length = static_cast<int16_t>(label_length);
        def.type = text_width > 0 ? kVarCharacter : kVarNumeric;
        def.length = text_width > 0 ? text_width : 8;
        check(host_define_output_variable(set->variables, &def, cell, text_width));
    }
};

// The INEST= variable of a parameter's name whose attributes its column
// takes: the PROC statement's data set, then the MODEL statements' in
// order; the last one that has it decides.
bool inest_variable_info(const PROCSTATE* ps, const NAMEREF& parm, VARINFO* info) {
    bool found = false;
    auto look = [&](const STMTNODE* node) {
        HOSTDS* ds = slot_data_set(node, procopt::kSlotInEst);
        if (ds == nullptr || !node->values[procopt::kSlotInEst].given) return;
        int number = 0;
        const int length = trimmed_length(parm.name, parm.length);
        if (host_find_variable(ds, parm.name, length, &number, 0) <= 0 || number <= 0) return;
        VARINFO v{};
        if (host_get_variable_info(ds, number, &v) != 0) return;
        *info = v;
        found = true;
    };
    look(ps->options);
    for (int32_t m = 0; m < ps->model_count; ++m) {
        if (ps->models[m].statement != ps->options) look(ps->models[m].statement);
    }
    return found;
}

// The distinct OUTMODEL= handles of the analysed models, in model order;
// *numbered when a model that brings a new set has a nonzero number and
// *cosan when an analysed model is a COSAN model.
int collect_model_handles(const PROCSTATE* ps, HOSTDS** out, bool* numbered, bool* cosan) {
    int count = 0;
    *numbered = *cosan = false;
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (model.group_count <= 0 && !model.linked && !model.mixture_component) continue;
        if (effective_language(&model) == LANG_COSAN) *cosan = true;
        HOSTDS* ds = model_output_handle(ps, model);
        if (ds == nullptr) continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k) seen = out[k] == ds;
        if (seen) continue;
        if (model.number != 0) *numbered = true;
        out[count++] = ds;
    }
    return count;
}

void define_model_set(PROCSTATE* ps, OUTPUTSETS* sets, OUTDATASET* set, char* label, bool cosan) {
    Definer d{ps, set};
    d.begin("PELOXMDL", label, set->by_count + set->number_variable + 4 + set->value_cells,
            step_input(ps));
    if (set->number_variable)
        d.define("_MDLNUM_", 8, msg::kLabelModelNumber, nullptr, 0, &sets->number_cell, 0, nullptr);
    d.define("_TYPE_", 6, msg::kLabelRowType, nullptr, 0, sets->type, kOutTypeWidth, nullptr);
    d.define("_NAME_", 6, msg::kLabelName, nullptr, 0, sets->name, kOutNameWidth, nullptr);
    if (cosan)
        d.define("_MATNR_", 7, msg::kLabelMatrixNumber, nullptr, 0, &sets->values[MDLCELL_MATNR], 0,
                 nullptr);
    d.define("_VAR1_", 6, msg::kLabelVar1, nullptr, 0, sets->name2, kOutNameWidth, nullptr);
    d.define("_VAR2_", 6, msg::kLabelVar2, nullptr, 0, sets->name3, kOutNameWidth, nullptr);
    d.define("_ESTIM_", 7, msg::kLabelEstimate, nullptr, 0, &sets->values[MDLCELL_ESTIM], 0,
             nullptr);
    d.define("_STDERR_", 8, msg::kLabelStdErr, nullptr, 0, &sets->values[MDLCELL_STDERR], 0,
             nullptr);
    d.define("_SDEST_", 7, msg::kLabelStdEstimate, nullptr, 0, &sets->values[MDLCELL_SDEST], 0,
             nullptr);
    d.define("_SDSE_", 6, msg::kLabelStdStdErr, nullptr, 0, &sets->values[MDLCELL_SDSE], 0,
             nullptr);
    if (!set->failed) d.check(host_end_output_definition(set->variables));
}

void define_estimates_set(PROCSTATE* ps, OUTPUTSETS* sets, OUTDATASET* set, char* label) {
    Definer d{ps, set};
    d.begin("EST", label, set->by_count + set->value_cells + 2, step_input(ps));
    d.define("_TYPE_", 6, msg::kLabelRowType, nullptr, 0, sets->type, kOutTypeWidth, nullptr);
    d.define("_NAME_", 6, msg::kLabelName, nullptr, 0, sets->name, kOutNameWidth, nullptr);
    d.define("_RHS_", 5, msg::kLabelRhs, nullptr, 0, &sets->values[0], 0, nullptr);
    for (int32_t i = 0; i < ps->parm_count; ++i) {
        const NAMEREF& parm = ps->parm_names[i];
        const int length = trimmed_length(parm.name, parm.length);
        VARINFO info{};
        const bool copied = inest_variable_info(ps, parm, &info);
        const bool own_label = copied && info.label != nullptr && info.label_length > 0;
        d.define(parm.name, length, 0, own_label ? info.label : parm.name,
                 own_label ? info.label_length : length, &sets->values[i + 1], 0,
                 copied ? &info : nullptr);
    }
    if (!set->failed) d.check(host_end_output_definition(set->variables));
}

// The option slot of a group kind.
int group_kind_slot(int kind) {
    switch (kind) {
        case OUTSET_WEIGHT:
            return procopt::kSlotOutWgt;
        case OUTSET_STAT:
            return procopt::kSlotOutStat;
        default:
            return procopt::kSlotOut;
    }
}

// Whether a name is among the first n names of a set's list.
bool name_in_list(const OUTDATASET& set, const NAMEREF& name, int n) {
    int at = 0;
    return find_name_in_list(name.name, trimmed_length(name.name, name.length), set.names, n,
                             &at) != 0;
}

// The latent variables of a model: for PATH, LINEQS and RAM models the
// latent endogenous, then the latent exogenous variables; for LISMOD models
// the etas, then the xis; for FACTOR models the factors.
void latent_variables(const MODELREC* model, const NAMEREF** lists, int* counts) {
    counts[0] = counts[1] = 0;
    if (model == nullptr || model->language_record == nullptr) return;
    const int language = effective_language(model);
    if (language == LANG_FACTOR) {
        const FACTORSPEC* factor = factor_spec(model);
        lists[0] = factor->factors;
        counts[0] = factor->nfactor;
        return;
    }
    if (language == LANG_LINEQS) {
        // The error terms and disturbances follow the latent exogenous
        // variables; they are no variables of the rows.
        const auto* spec = static_cast<const LINEQSSPEC*>(model->language_record);
        lists[0] = spec->endo_vars + spec->nobs_endo;
        counts[0] = spec->nlat_endo;
        lists[1] = spec->exo_vars + spec->nobs_exo;
        counts[1] = spec->nlat_exo;
        return;
    }
    if (language == LANG_RAM) {
        const auto* spec = static_cast<const RAMSPEC*>(model->language_record);
        lists[0] = spec->endo + spec->nendo_obs;
        counts[0] = spec->nendo_lat;
        lists[1] = spec->exo + spec->nexo_obs;
        counts[1] = spec->nexo_lat;
        return;
    }
    if (language == LANG_LISMOD) {
        // Etas that stand for the y and xis that stand for the x are
        // observed variables.
        const auto* spec = static_cast<const LISMODSPEC*>(model->language_record);
        lists[0] = spec->eta;
        counts[0] = spec->eta_is_y ? 0 : spec->neta;
        lists[1] = spec->xi;
        counts[1] = spec->xi_is_x ? 0 : spec->nxi;
        return;
    }
    if (language != LANG_PATH) return;
    const auto* spec = static_cast<const PATHSPEC*>(model->language_record);
    lists[0] = spec->endo_vars + spec->nobs_endo;
    counts[0] = spec->nlat_endo;
    lists[1] = spec->exo_vars + spec->nobs_exo;
    counts[1] = spec->nlat_exo;
}

// The distinct handles of a group kind over the groups, whether a group
// that brings a new one has a number, and the most variables a set of the
// kind can get.
struct GroupSetPlan {
    std::vector<HOSTDS*> handles;
    bool numbered = false;
    int capacity = 0;
};

GroupSetPlan plan_group_sets(const PROCSTATE* ps, int kind) {
    const int slot = group_kind_slot(kind);
    const bool partials = kind == OUTSET_STAT;
    GroupSetPlan plan;
    for (int32_t g = 0; g < ps->group_count; ++g) {
        const GROUPREC& group = ps->groups[g];
        HOSTDS* ds = slot_data_set(group.node, slot);
        if (ds == nullptr) continue;
        plan.capacity += group.nvar + (partials && group.npartial > 0 ? group.npartial : 0);
        const NAMEREF* lists[2];
        int counts[2];
        latent_variables(group.model, lists, counts);
        plan.capacity += counts[0] + counts[1];
        if (std::find(plan.handles.begin(), plan.handles.end(), ds) != plan.handles.end()) continue;
        plan.handles.push_back(ds);
        if (group.number != 0) plan.numbered = true;
    }
    return plan;
}

// The sets of the plan, each with room for its variables' names and
// attributes.
OUTDATASET* allocate_group_sets(const PROCSTATE* ps, const GroupSetPlan& plan) {
    const int count = static_cast<int>(plan.handles.size());
    PoolArena lists(kPoolStepLists, kAllocationSite);
    auto* sets = lists.take<OUTDATASET>(count);
    for (int k = 0; k < count; ++k) {
        OUTDATASET& set = sets[k];
        set.data_set = set.named = plan.handles[k];
        set.by_count = ps->by_count > 0 ? ps->by_count : 0;
        set.number_variable = plan.numbered ? 1 : 0;
        set.names = lists.take<NAMEREF>(plan.capacity);
        set.infos = lists.take<VARINFO>(plan.capacity);
        set.has_info = lists.take<uint8_t>(plan.capacity);
    }
    return sets;
}

// The set of a kind that a group names, or null.
OUTDATASET* set_of_group(OUTDATASET* sets, int count, const GROUPREC& group, int slot) {
    HOSTDS* ds = slot_data_set(group.node, slot);
    for (int k = 0; k < count; ++k)
        if (ds != nullptr && sets[k].named == ds) return &sets[k];
    return nullptr;
}

// Observed variables: each group's own (and in statistics sets its PARTIAL
// variables), in its list order, with the input's attributes.
void add_observed_variables(const PROCSTATE* ps, OUTDATASET* sets, int count, int kind) {
    const int slot = group_kind_slot(kind);
    const bool partials = kind == OUTSET_STAT;
    for (int32_t g = 0; g < ps->group_count; ++g) {
        const GROUPREC& group = ps->groups[g];
        OUTDATASET* set = set_of_group(sets, count, group, slot);
        if (set == nullptr) continue;
        const int before = set->value_cells;
        HOSTDS* input = slot_data_set(group.node, procopt::kSlotData);
        const int partial = partials && group.npartial > 0 ? group.npartial : 0;
        for (int v = 0; v < group.nvar + partial; ++v) {
            const NAMEREF& name =
                v < group.nvar ? group.var_list[v] : group.partial_list[v - group.nvar];
            if (name_in_list(*set, name, before)) continue;
            const int cell = set->value_cells++;
            set->names[cell] = name;
            if (input != nullptr && group.var_numbers != nullptr &&
                host_get_variable_info(input, group.var_numbers[v], &set->infos[cell]) == 0)
                set->has_info[cell] = 1;
        }
    }
}

// Latent variables of the groups' models, after all observed ones.
void add_latent_variables(const PROCSTATE* ps, OUTDATASET* sets, int count, int kind) {
    const int slot = group_kind_slot(kind);
    for (int32_t g = 0; g < ps->group_count; ++g) {
        const GROUPREC& group = ps->groups[g];
        OUTDATASET* set = set_of_group(sets, count, group, slot);
        if (set == nullptr) continue;
        const NAMEREF* lists[2];
        int counts[2];
        latent_variables(group.model, lists, counts);
        for (int l = 0; l < 2; ++l) {
            for (int k = 0; k < counts[l]; ++k) {
                const int present = set->value_cells + set->added_latent;
                if (name_in_list(*set, lists[l][k], present)) continue;
                set->names[present] = lists[l][k];
                ++set->added_latent;
            }
        }
    }
}

// The sets of a group kind: one per distinct handle over the groups, its
// observed variables the union of the groups' analysis variables (and, in
// statistics sets, PARTIAL variables) in order of first appearance, then
// in statistics and DATA sets the latent variables of the groups' models.
void collect_group_sets(PROCSTATE* ps, OUTPUTSETS* sets, int kind) {
    const GroupSetPlan plan = plan_group_sets(ps, kind);
    const int count = static_cast<int>(plan.handles.size());
    if (count == 0) return;
    OUTDATASET* group_sets = allocate_group_sets(ps, plan);
    add_observed_variables(ps, group_sets, count, kind);
    if (kind != OUTSET_WEIGHT) add_latent_variables(ps, group_sets, count, kind);
    sets->sets[kind] = group_sets;
    sets->count[kind] = count;
}

void define_group_set(PROCSTATE* ps, OUTPUTSETS* sets, OUTDATASET* set, int kind, char* label) {
    Definer d{ps, set};
    const bool covariances = !opt_on(ps->options, procopt::kCorrelation);
    const bool names = kind != OUTSET_DATA;
    // Every ADF weight kind names three variables per row.
    const bool extra_names =
        kind == OUTSET_WEIGHT && weight_kind_of_method(ps->method) == WEIGHTKIND_ADF;
    const char* type = kind == OUTSET_WEIGHT ? "WEIGHT"
                       : kind == OUTSET_DATA ? "DATA"
                       : covariances         ? "COV"
                                             : "CORR";
    const int total = set->by_count + set->number_variable + (names ? 2 : 0) +
                      (extra_names ? 2 : 0) + set->value_cells + set->added_latent;
    d.begin(type, label, total, step_input(ps));
    if (set->number_variable)
        d.define("_GPNUM_", 7, msg::kLabelGroupNumber, nullptr, 0, &sets->number_cell, 0, nullptr);
    if (names) {
        d.define("_TYPE_", 6, msg::kLabelRowType, nullptr, 0, sets->type, kOutTypeWidth, nullptr);
        d.define("_NAME_", 6, kind == OUTSET_WEIGHT ? msg::kLabelWeightName : msg::kLabelName,
                 nullptr, 0, sets->name, kOutNameWidth, nullptr);
    }
    if (extra_names) {
        d.define("_NAM2_", 6, msg::kLabelName2, nullptr, 0, sets->name2, kOutNameWidth, nullptr);
        d.define("_NAM3_", 6, msg::kLabelName3, nullptr, 0, sets->name3, kOutNameWidth, nullptr);
    }
    for (int k = 0; k < set->value_cells + set->added_latent; ++k) {
        const NAMEREF& name = set->names[k];
        const int length = trimmed_length(name.name, name.length);
        const VARINFO* info = set->has_info[k] ? &set->infos[k] : nullptr;
        const bool own_label = info != nullptr && info->label != nullptr && info->label_length > 0;
        d.define(name.name, length, 0, own_label ? info->label : name.name,
                 own_label ? info->label_length : length, &sets->values[k], 0, info);
    }
    if (!set->failed) d.check(host_end_output_definition(set->variables));
}

// The OUTMODEL= sets of the analysed models; true when an analysed model
// is a COSAN model (the sets then carry _MATNR_).
bool collect_model_sets(const PROCSTATE* ps, OUTPUTSETS* sets) {
    bool numbered = false;
    bool cosan = false;
    std::vector<HOSTDS*> handles(static_cast<size_t>(ps->model_count > 0 ? ps->model_count : 0));
    const int count = collect_model_handles(ps, handles.data(), &numbered, &cosan);
    if (count == 0) return cosan;
    auto* model_sets = pool_array<OUTDATASET>(kPoolStepLists, count, kAllocationSite);
    for (int k = 0; k < count; ++k) {
        model_sets[k].data_set = model_sets[k].named = handles[k];
        model_sets[k].value_cells = MDLCELL_COUNT;
        model_sets[k].by_count = ps->by_count > 0 ? ps->by_count : 0;
        model_sets[k].number_variable = numbered ? 1 : 0;
    }
    sets->sets[OUTSET_MODEL] = model_sets;
    sets->count[OUTSET_MODEL] = count;
    return cosan;
}

// The OUTEST= sets of the fitted models; a step without parameters has
// none (message 2368 or 2369).
void collect_estimates_sets(const PROCSTATE* ps, OUTPUTSETS* sets) {
    const int named = collect_estimates_handles(ps, nullptr);
    if (named == 0) return;
    if (ps->parm_count <= 0) {
        host_emit_message(msg::kCatalogue,
                          named == 1 ? msg::kNoParametersOneSet : msg::kNoParametersSets);
        return;
    }
    PoolArena lists(kPoolStepLists, kAllocationSite);
    auto* handles = lists.take<HOSTDS*>(named);
    collect_estimates_handles(ps, handles);
    auto* est = lists.take<OUTDATASET>(named);
    for (int k = 0; k < named; ++k) {
        est[k].data_set = est[k].named = handles[k];
        est[k].value_cells = ps->parm_count + 1;
        est[k].by_count = ps->by_count > 0 ? ps->by_count : 0;
    }
    sets->sets[OUTSET_EST] = est;
    sets->count[OUTSET_EST] = named;
}

// The value cells every set is bound to, as many as the widest set has
// values, each missing; false when no set has any.
bool allocate_value_cells(OUTPUTSETS* sets) {
    int32_t capacity = 0;
    for (int kind = 0; kind < OUTSET_KINDS; ++kind) {
        for (int k = 0; k < sets->count[kind]; ++k) {
            const OUTDATASET& s = sets->sets[kind][k];
            if (s.value_cells + s.added_latent > capacity)
                capacity = s.value_cells + s.added_latent;
        }
    }
    if (capacity == 0) return false;
    sets->values = pool_array<double>(kPoolStepLists, capacity, kAllocationSite);
    for (int32_t k = 0; k < capacity; ++k) sets->values[k] = missing_value();
    sets->value_capacity = capacity;
    return true;
}

}  // namespace

const char* output_set_kind_name(int kind) {
    switch (kind) {
        case OUTSET_MODEL:
            return "OUTMODEL";
        case OUTSET_EST:
            return "OUTEST";
        case OUTSET_DATA:
            return "OUT";
        case OUTSET_STAT:
            return "OUTSTAT";
        case OUTSET_WEIGHT:
            return "OUTWGT";
        default:
            return "unknown";
    }
}

OUTPUTSETS* step_output_sets(const PROCSTATE* ps) {
    return ps == nullptr ? nullptr : static_cast<OUTPUTSETS*>(ps->output_sets);
}

void set_text_cell(char* cell, int width, const char* text, int length) {
    std::memset(cell, ' ', static_cast<size_t>(width));
    if (text != nullptr && length > 0)
        std::memcpy(cell, text, static_cast<size_t>(length < width ? length : width));
}

void set_text_cell(char* cell, int width, const char* text) {
    set_text_cell(cell, width, text, text == nullptr ? 0 : static_cast<int>(std::strlen(text)));
}

void define_output_datasets(PROCSTATE* ps) {
    auto* sets = pool_array<OUTPUTSETS>(kPoolStepLists, 1, kAllocationSite);
    ps->output_sets = sets;
    set_text_cell(sets->type, kOutTypeWidth, "");
    set_text_cell(sets->name, kOutNameWidth, "");
    set_text_cell(sets->name2, kOutNameWidth, "");
    set_text_cell(sets->name3, kOutNameWidth, "");
    sets->number_cell = missing_value();
    const bool cosan_models = collect_model_sets(ps, sets);
    collect_estimates_sets(ps, sets);
    for (int kind : {OUTSET_WEIGHT, OUTSET_STAT, OUTSET_DATA}) collect_group_sets(ps, sets, kind);
    if (!allocate_value_cells(sets)) return;

    char label[2 + 256];
    int n = host_get_message_text(msg::kCatalogue, msg::kDataSetLabel, label + 2, 256);
    if (n < 0) n = 0;
    const auto length = static_cast<int16_t>(n);
    std::memcpy(label, &length, sizeof length);
    for (int kind : {OUTSET_WEIGHT, OUTSET_STAT, OUTSET_DATA})
        for (int k = 0; k < sets->count[kind]; ++k)
            define_group_set(ps, sets, &sets->sets[kind][k], kind, label);
    for (int k = 0; k < sets->count[OUTSET_EST]; ++k)
        define_estimates_set(ps, sets, &sets->sets[OUTSET_EST][k], label);
    for (int k = 0; k < sets->count[OUTSET_MODEL]; ++k)
        define_model_set(ps, sets, &sets->sets[OUTSET_MODEL][k], label, cosan_models);
    ps->outputs_defined = 1;
}

void append_output_row(OUTDATASET* set) {
    if (set == nullptr || set->failed || set->variables == nullptr) return;
    // The host reports a failed write and marks the step; the set takes no
    // further rows so that one failure gives one message.
    if (host_write_observation(set->variables, 0) != 0) {
        set->failed = 1;
        raise_rc(current_procstate(), RC_HOST_FAILURE);
    }
}

HOSTDS* model_output_handle(const PROCSTATE* ps, const MODELREC& model) {
    if (HOSTDS* ds = slot_data_set(model.statement, procopt::kSlotOutModel); ds != nullptr)
        return ds;
    const STMTNODE* proc = ps->options;
    if (proc == nullptr || proc->values == nullptr || !proc->values[procopt::kSlotOutModel].given)
        return nullptr;
    return slot_data_set(proc, procopt::kSlotOutModel);
}

OUTDATASET* group_output_set(const PROCSTATE* ps, const GROUPREC* group, int kind) {
    const OUTPUTSETS* sets = step_output_sets(ps);
    if (sets == nullptr || group == nullptr || kind < OUTSET_DATA || kind > OUTSET_WEIGHT)
        return nullptr;
    HOSTDS* ds = slot_data_set(group->node, group_kind_slot(kind));
    for (int k = 0; ds != nullptr && k < sets->count[kind]; ++k)
        if (sets->sets[kind][k].named == ds) return &sets->sets[kind][k];
    return nullptr;
}

}  // namespace pelox::datasets
