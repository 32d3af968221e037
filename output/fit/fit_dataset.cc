// The OUTFIT= fit-index data set: one per step, made with its first row,
// BY variables first, then the five fit variables bound to the record's
// buffers.
#include <cstring>

#include "core/host/host_rc.h"
#include "core/memory/pool_arena.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "output/fit/fit_table.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int32_t kAllocationSite = 352;
constexpr int kDataSetVariables = 5;

void check(int rc) {
    if (rc < 0) host_rc_check(rc);
}

// Defines one variable bound to cell; length is the text length (0 numeric).
void define(VARLIST* list, const char* name, int label_message, const void* cell, int length) {
    char label[256];
    const int n = host_get_message_text(msg::kCatalogue, label_message, label,
                                        static_cast<int>(sizeof label));
    VARDEF def;
    host_init_var_definition(&def);
    def.name = name;
    def.name_length = static_cast<int16_t>(std::strlen(name));
    def.label = n > 0 ? label : nullptr;
    def.label_length = static_cast<int16_t>(n > 0 ? n : 0);
    def.type = length > 0 ? kVarCharacter : kVarNumeric;
    def.length = length > 0 ? length : 8;
    check(host_define_output_variable(list, &def, cell, length));
}

}  // namespace

FITDATASET* open_fit_dataset(PROCSTATE* ps) {
    if (ps->fit_dataset != nullptr) return static_cast<FITDATASET*>(ps->fit_dataset);
    STMTNODE* options = ps->options;
    if (options == nullptr || options->values == nullptr) return nullptr;
    auto* ds = static_cast<HOSTDS*>(options->values[procopt::kSlotOutFit].value.dataset);
    if (ds == nullptr) return nullptr;

    auto* fd = pool_array<FITDATASET>(kPoolStepLists, 1, kAllocationSite);
    fd->data_set = ds;
    std::memset(fd->type, ' ', sizeof fd->type);
    std::memset(fd->fit_index, ' ', sizeof fd->fit_index);
    std::memset(fd->print_char, ' ', sizeof fd->print_char);
    ps->fit_dataset = fd;

    char type[8] = {'P', 'E', 'L', 'O', 'X', 'F', 'I', 'T'};
    check(host_access_data_set_attribute(ds, hostdata::kAttrSetType, type));
    char label[2 + 256];
    int n = host_get_message_text(msg::kCatalogue, msg::kDataSetLabel, label + 2, 256);
    if (n < 0) n = 0;
    const int16_t length = static_cast<int16_t>(n);
    std::memcpy(label, &length, sizeof length);
    check(host_access_data_set_attribute(ds, hostdata::kAttrSetLabel, label));

    const int by_count = ps->by_count > 0 ? ps->by_count : 0;
    check(host_create_output_var_list(ds, by_count + kDataSetVariables, 0, &fd->variables));
    if (by_count > 0 && ps->group_count > 0 && ps->groups[0].node != nullptr) {
        auto* input =
            static_cast<HOSTDS*>(ps->groups[0].node->values[procopt::kSlotData].value.dataset);
        check(host_add_by_variables(fd->variables, input, static_cast<const BYINFO*>(ps->by_info),
                                    by_count, 0));
    }
    // Each text variable is declared with the length of the buffer it is
    // bound to, so the host never reads past one.
    define(fd->variables, "_TYPE_", msg::kLabelFitBlock, fd->type, kFitTypeLength);
    define(fd->variables, "IndexCode", msg::kLabelIndexCode, &fd->index_code, 0);
    define(fd->variables, "FitIndex", msg::kLabelFitIndex, fd->fit_index, kFitIndexLength);
    define(fd->variables, "FitValue", msg::kLabelFitValue, &fd->fit_value, 0);
    define(fd->variables, "PrintChar", msg::kLabelPrintChar, fd->print_char, kFitPrintLength);
    check(host_end_output_definition(fd->variables));
    return fd;
}

void write_fit_observation(FITDATASET* fd) {
    // The host reports a failed write itself; later rows are not tried.
    if (fd == nullptr || fd->write_failed) return;
    if (host_write_observation(fd->variables, 0) != 0) fd->write_failed = 1;
}

}  // namespace pelox::output
