// Start values from INEST= data sets: the PARMS rows of an estimates data
// set, read in every BY-group pass, synchronised with the BY group.
#include <cstring>

#include "core/data/reading_pass.h"
#include "core/data/text_cause.h"
#include "core/data/zbysync.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"
#include "datasets/datasets_phase.h"
#include "datasets/output_sets.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::datasets {

namespace {

constexpr int32_t kAllocationSite = 2380;

// What the reading of one INEST= data set came to.
enum InestResult : int {
    INEST_READ = 0,
    INEST_CHECK_FAILED = 1,
    INEST_NO_MEMORY = -1999,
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

// What the messages of an INEST= data set name: the MODEL statement's label
// (nothing for the PROC statement's data set).
struct InestScope {
    int length;
    const char* text;
};

InestScope scope_of(const MODELREC* model) {
    if (model == nullptr || model->label == nullptr) return {0, ""};
    return {model->label_length, model->label};
}

// Binds _TYPE_ to type and the numeric variable of each parameter to its
// place in values; false after the messages of what is missing or of the
// wrong type.
bool bind_inest_variables(ReadingPass& pass, const PROCSTATE* ps, const InestScope& scope,
                          char* type, double* values) {
    HOSTDS* ds = pass.data_set();
    int type_number = 0;
    if (host_find_variable(ds, "_TYPE_", 6, &type_number, 0) <= 0 || type_number <= 0) {
        host_emit_message(msg::kCatalogue, msg::kNoTypeVariable, scope.length, scope.text);
        return false;
    }
    if (!variable_is_character(ds, type_number)) {
        host_emit_message(msg::kCatalogue, msg::kTypeNotCharacter, scope.length, scope.text);
        return false;
    }
    pass.bind(type_number, type, kOutTypeWidth);
    bool failed = false;
    int bound = 0;
    for (int32_t i = 0; i < ps->parm_count; ++i) {
        const NAMEREF& parm = ps->parm_names[i];
        const int length = trimmed_length(parm.name, parm.length);
        int number = 0;
        if (host_find_variable(ds, parm.name, length, &number, 0) <= 0 || number <= 0) continue;
        VARINFO info{};
        host_get_variable_info(ds, number, &info);
        if (info.type == kVarNumeric) {
            pass.bind(number, &values[i], 8);
            ++bound;
        } else {
            host_emit_message(msg::kCatalogue, msg::kParameterNotNumeric, scope.length, scope.text,
                              length, parm.name);
            failed = true;
        }
    }
    if (bound == 0 && !failed) {
        host_emit_message(msg::kCatalogue, msg::kNoParameterVariable, scope.length, scope.text);
        failed = true;
    }
    return !failed;
}

// The PARMS rows of the BY group: a later row wins; a missing cell keeps
// what is there.
void take_parms_rows(ReadingPass& pass, PROCSTATE* ps, char* type, double* values) {
    int sync = 0;
    if (ps->by_count > 0) {
        HOSTDS* data = static_cast<HOSTDS*>(ps->options->values[procopt::kSlotData].value.dataset);
        sync = zbysync(data, pass.data_set(), ps->inest_by_status);
        if (sync != 0) host_emit_message(msg::kCatalogue, msg::kInestNotSynchronised);
    }
    if (sync == 0) pass.rewind();
    const int32_t P = ps->parm_count;
    while (pass.next()) {
        std::memset(type, ' ', kOutTypeWidth);
        for (int32_t i = 0; i < P; ++i) values[i] = missing_value();
        pass.fetch();
        if (trimmed_length(type, kOutTypeWidth) != 5 || compare_names(type, 5, "PARMS", 5) != 0)
            continue;
        for (int32_t i = 0; i < P; ++i)
            if (is_number(values[i])) ps->parm_values[i] = values[i];
    }
}

// Checks and reads one INEST= data set (model: the MODEL statement's
// record, null for the PROC statement's data set).
InestResult read_inest_data_set(PROCSTATE* ps, HOSTDS* ds, const MODELREC* model, int first_pass) {
    const int32_t P = ps->parm_count;
    int32_t task = -1;
    double* values = nullptr;
    if (P > 0) {
        values = pool_array_or_null<double>(TASKMEM, P, kAllocationSite, &task);
        if (values == nullptr) return INEST_NO_MEMORY;
    }
    OUTPUTSETS* sets = step_output_sets(ps);
    char own_type[kOutTypeWidth];
    char* type = sets != nullptr ? sets->type : own_type;

    ReadingPass pass;
    pass.open(ds, P + 1);
    const bool bound =
        pass.list() != nullptr && bind_inest_variables(pass, ps, scope_of(model), type, values);
    if (first_pass) host_close_data_set(ds);
    if (pass.list() != nullptr) pass.end_binding();
    if (bound) take_parms_rows(pass, ps, type, values);
    pass.close();
    if (values != nullptr) pmemfre(TASKMEM, &task);
    return bound ? INEST_READ : INEST_CHECK_FAILED;
}

}  // namespace

const char* by_group_pass_name(ByGroupPass pass) {
    switch (pass) {
        case ByGroupPass::first:
            return "first";
        case ByGroupPass::later:
            return "later";
    }
    return "unknown";
}

void read_initial_estimates(PROCSTATE* ps, ByGroupPass pass) {
    const int first = pass == ByGroupPass::first ? 1 : 0;
    if (HOSTDS* ds = inest_of(ps->options); ds != nullptr) {
        if (read_inest_data_set(ps, ds, nullptr, first) == INEST_NO_MEMORY)
            host_emit_message(msg::kCatalogue, msg::kNoMemoryProc);
    }
    // With one model its MODEL statement's data set is not read on its
    // own: the PROC statement's stands for the step.  The step has no
    // mixtures, so no MIXTURE statement's data set is read either.
    if (ps->model_count < 2) return;
    int32_t task = -1;
    auto* done = pool_array<HOSTDS*>(TASKMEM, ps->model_count, kAllocationSite, &task);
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
        if (read_inest_data_set(ps, ds, &model, first) == INEST_NO_MEMORY)
            host_emit_message(msg::kCatalogue, msg::kNoMemoryModel, model.label_length,
                              model.label != nullptr ? model.label : "");
        done[count++] = ds;
    }
    pmemfre(TASKMEM, &task);
}

}  // namespace pelox::datasets
