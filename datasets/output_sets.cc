// Collecting, defining and appending to the output data sets of a step.
#include "datasets/output_sets.h"

#include <cstring>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/text_utils.h"
#include "grouprec.h"
#include "host/missing_values.h"
#include "modelrec.h"

namespace {

constexpr int32_t kAllocationSite = 2350;

enum OutputSetText : int {
    kMsgLabelType = 2350,
    kMsgLabelName = 2351,
    kMsgDataSetLabel = 2356,
    kMsgLabelRhs = 2363,
    kMsgNoParametersOneSet = 2368,
    kMsgNoParametersSets = 2369,
};

HOSTDS* slot_data_set(const STMTNODE* node, int slot) {
    if (node == nullptr || node->values == nullptr) return nullptr;
    return static_cast<HOSTDS*>(node->values[slot].value.dataset);
}

// The distinct OUTEST= handles of the models that are fitted, in model order.
int collect_estimates_handles(const PROCSTATE* ps, HOSTDS** out) {
    int count = 0;
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (model.group_count <= 0 && !model.linked) continue;
        HOSTDS* ds = slot_data_set(model.statement, procopt::kSlotOutEst);
        if (ds == nullptr) continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k) seen = out != nullptr && out[k] == ds;
        if (seen) continue;
        if (out != nullptr) out[count] = ds;
        ++count;
    }
    return count;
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
            const int n = host_get_message_text(352, label_message, label, 256);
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

void define_estimates_set(PROCSTATE* ps, OUTPUTSETS* sets, OUTDATASET* set, char* label,
                          int label_length) {
    Definer d{ps, set};
    char type[kOutTypeWidth] = {'E', 'S', 'T', ' ', ' ', ' ', ' ', ' '};
    d.check(host_access_data_set_attribute(set->data_set, hostdata::kAttrSetType, type));
    d.check(host_access_data_set_attribute(set->data_set, hostdata::kAttrSetLabel, label));
    (void)label_length;
    const int total = set->by_count + set->value_cells + 2;
    if (!set->failed)
        d.check(host_create_output_var_list(set->data_set, total, 0, &set->variables));
    if (!set->failed && set->by_count > 0) {
        HOSTDS* input = ps->group_count > 0 ? slot_data_set(ps->groups[0].node, procopt::kSlotData)
                                            : slot_data_set(ps->options, procopt::kSlotData);
        d.check(host_add_by_variables(set->variables, input,
                                      static_cast<const BYINFO*>(ps->by_info), set->by_count, 0));
    }
    d.define("_TYPE_", 6, kMsgLabelType, nullptr, 0, sets->type, kOutTypeWidth, nullptr);
    d.define("_NAME_", 6, kMsgLabelName, nullptr, 0, sets->name, kOutNameWidth, nullptr);
    d.define("_RHS_", 5, kMsgLabelRhs, nullptr, 0, &sets->values[0], 0, nullptr);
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

void define_output_datasets() {
    PROCSTATE* ps = current_procstate();
    auto* sets = static_cast<OUTPUTSETS*>(pmemzer(
        0, kPoolStepLists, static_cast<int32_t>(sizeof(OUTPUTSETS)), nullptr, kAllocationSite));
    ps->output_sets = sets;
    set_text_cell(sets->type, kOutTypeWidth, "");
    set_text_cell(sets->name, kOutNameWidth, "");
    set_text_cell(sets->name2, kOutNameWidth, "");
    set_text_cell(sets->name3, kOutNameWidth, "");
    sets->number_cell = missing_value();

    const int named = collect_estimates_handles(ps, nullptr);
    if (named > 0 && ps->parm_count <= 0) {
        host_emit_message(352, named == 1 ? kMsgNoParametersOneSet : kMsgNoParametersSets);
    } else if (named > 0) {
        auto* handles = static_cast<HOSTDS**>(pmemzer(0, kPoolStepLists,
                                                      static_cast<int32_t>(named * sizeof(HOSTDS*)),
                                                      nullptr, kAllocationSite));
        collect_estimates_handles(ps, handles);
        auto* est = static_cast<OUTDATASET*>(
            pmemzer(0, kPoolStepLists, static_cast<int32_t>(named * sizeof(OUTDATASET)), nullptr,
                    kAllocationSite));
        for (int k = 0; k < named; ++k) {
            est[k].data_set = est[k].named = handles[k];
            est[k].value_cells = ps->parm_count + 1;
            est[k].by_count = ps->by_count > 0 ? ps->by_count : 0;
        }
        sets->sets[OUTSET_EST] = est;
        sets->count[OUTSET_EST] = named;
    }

    int32_t capacity = 0;
    for (int kind = 0; kind < OUTSET_KINDS; ++kind) {
        for (int k = 0; k < sets->count[kind]; ++k) {
            const OUTDATASET& s = sets->sets[kind][k];
            if (s.value_cells + s.added_latent > capacity)
                capacity = s.value_cells + s.added_latent;
        }
    }
    if (capacity > 0) {
        sets->values = static_cast<double*>(
            pmemzer(0, kPoolStepLists, capacity * 8, nullptr, kAllocationSite));
        for (int32_t k = 0; k < capacity; ++k) sets->values[k] = missing_value();
        sets->value_capacity = capacity;
    }
    if (sets->count[OUTSET_EST] == 0) return;

    char label[2 + 256];
    int n = host_get_message_text(352, kMsgDataSetLabel, label + 2, 256);
    if (n < 0) n = 0;
    const auto length = static_cast<int16_t>(n);
    std::memcpy(label, &length, sizeof length);
    for (int k = 0; k < sets->count[OUTSET_EST]; ++k)
        define_estimates_set(ps, sets, &sets->sets[OUTSET_EST][k], label, n);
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
