// Start values from INEST= data sets: the PARMS rows of an estimates data
// set, read in every BY-group pass, synchronised with the BY group.
#include "datasets/inest_reader.h"

#include <cstring>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/text_utils.h"
#include "core/zbysync.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/missing_values.h"
#include "modelrec.h"

namespace {

constexpr int32_t kAllocationSite = 2380;

enum InestMessage : int {
    kMsgNoTypeVariable = 2380,
    kMsgTypeNotCharacter = 2381,
    kMsgParameterNotNumeric = 2382,
    kMsgNotSynchronised = 2383,
    kMsgNoParameterVariable = 2384,
    kMsgNoMemoryProc = 2389,
    kMsgNoMemoryModel = 2390,
};

HOSTDS* inest_of(const STMTNODE* node) {
    if (node == nullptr || node->values == nullptr) return nullptr;
    return static_cast<HOSTDS*>(node->values[procopt::kSlotInEst].value.dataset);
}

// A value that is a number: not missing, infinite or NaN.
bool is_number(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

}  // namespace

const char* inest_result_name(int code) {
    switch (code) {
        case INEST_READ:
            return "READ";
        case INEST_CHECK_FAILED:
            return "CHECK_FAILED";
        case INEST_NO_MEMORY:
            return "NO_MEMORY";
        default:
            return "unknown";
    }
}

int read_inest_data_set(HOSTDS* ds, const MODELREC* model, int first_pass) {
    PROCSTATE* ps = current_procstate();
    const int32_t P = ps->parm_count;
    const char* scope = model != nullptr && model->label != nullptr ? model->label : "";
    const int scope_length = model != nullptr && model->label != nullptr ? model->label_length : 0;
    int32_t task = -1;
    double* values = nullptr;
    if (P > 0) {
        values = static_cast<double*>(pmemzer(1, TASKMEM, P * 8, &task, kAllocationSite));
        if (values == nullptr) return INEST_NO_MEMORY;
    }
    OUTPUTSETS* sets = step_output_sets(ps);
    char own_type[kOutTypeWidth];
    char* type = sets != nullptr ? sets->type : own_type;

    VARLIST* list = nullptr;
    host_open_var_list(ds, P + 1, &list);
    bool failed = list == nullptr;
    int type_number = 0;
    if (!failed &&
        (host_find_variable(ds, "_TYPE_", 6, &type_number, 0) <= 0 || type_number <= 0)) {
        host_emit_message(352, kMsgNoTypeVariable, scope_length, scope);
        failed = true;
    } else if (!failed) {
        VARINFO info{};
        host_get_variable_info(ds, type_number, &info);
        if (info.type != kVarCharacter) {
            host_emit_message(352, kMsgTypeNotCharacter, scope_length, scope);
            failed = true;
        } else {
            host_bind_variable(list, type_number, 0, type, kOutTypeWidth, kOutTypeWidth, 0, 0);
        }
    }
    if (!failed) {
        int bound = 0;
        for (int32_t i = 0; i < P; ++i) {
            const NAMEREF& parm = ps->parm_names[i];
            const int length = trimmed_length(parm.name, parm.length);
            int number = 0;
            if (host_find_variable(ds, parm.name, length, &number, 0) <= 0 || number <= 0) continue;
            VARINFO info{};
            host_get_variable_info(ds, number, &info);
            if (info.type == kVarNumeric) {
                host_bind_variable(list, number, 0, &values[i], 8, 8, 0, 0);
                ++bound;
            } else {
                host_emit_message(352, kMsgParameterNotNumeric, scope_length, scope, length,
                                  parm.name);
                failed = true;
            }
        }
        if (bound == 0 && !failed) {
            host_emit_message(352, kMsgNoParameterVariable, scope_length, scope);
            failed = true;
        }
    }
    if (first_pass) host_close_data_set(ds);
    if (list != nullptr) host_end_var_binding(list);
    if (failed) {
        if (list != nullptr) host_close_var_list(list);
        if (values != nullptr) pmemfre(TASKMEM, &task);
        return INEST_CHECK_FAILED;
    }

    int sync = 0;
    if (ps->by_count > 0) {
        HOSTDS* data = static_cast<HOSTDS*>(ps->options->values[procopt::kSlotData].value.dataset);
        sync = zbysync(data, ds, ps->inest_by_status);
        if (sync != 0) host_emit_message(352, kMsgNotSynchronised);
    }
    if (sync == 0) host_position_data_set(ds, hostdata::kPositionGroupStart);
    DSREADREQ request{};
    request.data_set = ds;
    request.code = kReadRequestNext;
    request.flags = kReadRequestFlag;
    for (;;) {
        const int rc = host_read_next_observation(&request);
        if (rc != 0 || request.check != 0)
            host_handle_read_status(&request, rc, hostdata::kStatusReading);
        if (request.current == nullptr) break;
        std::memset(type, ' ', kOutTypeWidth);
        for (int32_t i = 0; i < P; ++i) values[i] = missing_value();
        host_fetch_variables(list, nullptr);
        if (trimmed_length(type, kOutTypeWidth) != 5 || compare_names(type, 5, "PARMS", 5) != 0)
            continue;
        // A later PARMS row wins; a missing cell keeps what is there.
        for (int32_t i = 0; i < P; ++i)
            if (is_number(values[i])) ps->parm_values[i] = values[i];
    }
    host_close_var_list(list);
    if (values != nullptr) pmemfre(TASKMEM, &task);
    return INEST_READ;
}

void read_initial_estimates(int first) {
    PROCSTATE* ps = current_procstate();
    if (HOSTDS* ds = inest_of(ps->options); ds != nullptr) {
        if (read_inest_data_set(ds, nullptr, first) == INEST_NO_MEMORY)
            host_emit_message(352, kMsgNoMemoryProc);
    }
    // With one model its MODEL statement's data set is not read on its
    // own: the PROC statement's stands for the step.  The step has no
    // mixtures, so no MIXTURE statement's data set is read either.
    if (ps->model_count < 2) return;
    int32_t task = -1;
    auto* done = static_cast<HOSTDS**>(
        pmemzer(0, TASKMEM, static_cast<int32_t>(ps->model_count * sizeof(HOSTDS*)), &task,
                kAllocationSite));
    int count = 0;
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (model.statement == nullptr || model.statement == ps->options ||
            !stmt_keyword_is(model.statement, "MODEL   "))
            continue;
        HOSTDS* ds = inest_of(model.statement);
        if (ds == nullptr || !model.statement->values[procopt::kSlotInEst].given) continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k) seen = done[k] == ds;
        if (seen) continue;
        if (read_inest_data_set(ds, &model, first) == INEST_NO_MEMORY)
            host_emit_message(352, kMsgNoMemoryModel, model.label_length,
                              model.label != nullptr ? model.label : "");
        done[count++] = ds;
    }
    pmemfre(TASKMEM, &task);
}
