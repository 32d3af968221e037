// Host services for writing data sets: the output variable list, the BY
// variables, variable definitions, the end of the definition and the
// observations, written to a temporary file put in place at the step's end.
#include <bit>
#include <cstring>

#include "host/data/data_state.h"
#include "host/lex/ascii.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

using namespace hostdata;

// Size of a double: the bytes copied from a numeric cell for each observation, and the length
// given to a numeric variable whatever its definition says.
constexpr int kNumericBytes = 8;

// The services are installed as plain function pointers with no host argument, so each one looks
// up the current host here.
Host& H() { return Host::current(); }

// Turns a caller's handle into a list of an output data set. On null the reason is already
// reported and *status holds the code to return; on success *status is left as it was, so callers
// start it at kOk.
VarList* output_list(VARLIST* handle, const char* service, int* status) {
    VarList* list = find_list(H(), handle);
    if (list == nullptr) {
        *status = misuse(H(), service, "the variable list is not open", kBadHandle);
    } else if (!list->output) {
        *status =
            misuse(H(), service, "the variable list belongs to an input data set", kWrongState);
        list = nullptr;
    }
    return list;
}

// A zero or negative width or decimals becomes 0, so -1 and 0 give the same format.
Format format_of(const char name[8], int16_t width, int16_t decimals) {
    Format f;
    f.name = counted_text(name, 8);
    f.width = width > 0 ? width : 0;
    f.decimals = decimals > 0 ? decimals : 0;
    return f;
}

// Reports a refused definition and returns kBadArgument, so a caller can return the result
// directly. The list is not changed: the variables defined before it stay.
int bad_definition(VarList* list, const std::string& name, const std::string& why) {
    set_last_error(H(), "variable " + name + ": " + why);
    data_message(H(), msg::data::kBadDefinition,
                 {name.empty() ? std::string("(no name)") : name, display_name(*list->ds), why});
    return kBadArgument;
}

// Compares in upper case, so "Age" is taken once "AGE" is there. BY variables sit in the same
// vector and count too.
bool name_taken(const VarList& list, const std::string& name) {
    const std::string u = upper(name);
    for (const OutputVar& v : list.vars) {
        if (upper(v.var.name) == u) return true;
    }
    return false;
}

// *out is cleared before the other checks, so a refused call leaves the caller a null handle.
int create_output_var_list(HOSTDS* handle, int total, int, VARLIST** out) {
    const char* service = "host_create_output_var_list";
    if (out == nullptr) return misuse(H(), service, "no place for the list", kBadArgument);
    *out = nullptr;
    DataSet* ds = find_set(H(), handle);
    if (ds == nullptr) return misuse(H(), service, "the data-set handle is not open", kBadHandle);
    if (!ds->output)
        return misuse(H(), service, display_name(*ds) + " is an input data set", kWrongState);
    // A data set gets one list: out_list is set below on success and blocks a second call.
    if (ds->out_list != nullptr)
        return misuse(H(), service, display_name(*ds) + " is defined already", kWrongState);
    if (total < 0) return misuse(H(), service, "a negative variable count", kBadArgument);
    auto list = std::make_unique<VarList>();
    list->ds = ds;
    list->output = true;
    // Zero means no limit; define_output_variable tests the capacity only when it is above 0.
    list->capacity = total;
    // A plain pointer; the list itself is owned by the host state's lists.
    ds->out_list = list.get();
    *out = handle_of(list.get());
    // Must come before the move below, after which list.get() is null.
    state(H()).live.insert(list.get());
    state(H()).lists.push_back(std::move(list));
    return kOk;
}

int add_by_variables(VARLIST* handle, HOSTDS* data, const BYINFO* by, int count, int) {
    const char* service = "host_add_by_variables";
    int status = kOk;
    VarList* list = output_list(handle, service, &status);
    if (list == nullptr) return status;
    // BY variables lead the columns. A second call is refused once one has been added, while a
    // call with count 0 leaves the list empty and can be repeated.
    if (list->ended || !list->vars.empty()) {
        return misuse(H(), service,
                      "the BY variables must come first in " + display_name(*list->ds),
                      kWrongState);
    }
    DataSet* src = find_set(H(), data);
    if (src == nullptr || src->output)
        return misuse(H(), service, "the BY data set is not an open input data set", kBadHandle);
    // The count may be smaller than by->count, which takes just the leading BY variables.
    if (by == nullptr || count < 0 || count > by->count || (count > 0 && by->numbers == nullptr)) {
        return misuse(H(), service,
                      "the BY information does not list " + std::to_string(count) + " variables",
                      kBadArgument);
    }
    // Checks the numbers in a pass of its own, so a bad one is refused before the list has
    // changed.
    for (int k = 0; k < count; ++k) {
        const int32_t number = by->numbers[k];
        if (number < 1 || number > static_cast<int32_t>(src->table.vars.size())) {
            return misuse(
                H(), service,
                "BY variable number " + std::to_string(number) + " is not in " + display_name(*src),
                kBadArgument);
        }
    }
    for (int k = 0; k < count; ++k) {
        OutputVar v;
        // Numbers count from 1 and the table from 0: BY variable 3 is vars[2]. The same index,
        // kept in by_index, later finds the column's values and marks the variable as having no
        // cell.
        v.var = src->table.vars[static_cast<size_t>(by->numbers[k] - 1)];
        v.by_index = by->numbers[k] - 1;
        list->vars.push_back(std::move(v));
    }
    // Kept as a pointer and read again at each observation, so the BY data set has to stay open
    // until the last one is written.
    list->by_source = src;
    return kOk;
}

int init_var_definition(VARDEF* def) {
    if (def == nullptr) return misuse(H(), "host_init_var_definition", "no VARDEF", kBadArgument);
    // Zeroing comes first, since it would wipe out the blanks and defaults set below.
    std::memset(def, 0, sizeof *def);
    std::memset(def->format_name, ' ', sizeof def->format_name);
    std::memset(def->informat_name, ' ', sizeof def->informat_name);
    def->type = kVarNumeric;
    def->length = kNumericBytes;
    return kOk;
}

// Builds the variable aside and appends it as the last step, so a refusal at any check leaves the
// list unchanged. The cell's address is kept, not its contents: the memory must stay valid, and
// hold the current values, at each write_observation.
int define_output_variable(VARLIST* handle, const VARDEF* def, const void* cell, int cell_length) {
    const char* service = "host_define_output_variable";
    int status = kOk;
    VarList* list = output_list(handle, service, &status);
    if (list == nullptr) return status;
    if (list->ended)
        return misuse(H(), service, "the definition of " + display_name(*list->ds) + " has ended",
                      kWrongState);
    if (def == nullptr) return misuse(H(), service, "no definition", kBadArgument);
    const std::string name = counted_text(def->name, def->name_length);
    const int check = check_name(name);
    if (check != kNameValid) {
        return bad_definition(list, name,
                              check == kNameTooLong ? "the name is longer than 32 characters"
                                                    : "the name is not a valid variable name");
    }
    if (name_taken(*list, name))
        return bad_definition(list, name, "the data set has a variable of that name already");
    // BY variables use up capacity as well: a list made for 5 with 2 BY variables takes 3 more.
    if (list->capacity > 0 && static_cast<int>(list->vars.size()) >= list->capacity) {
        return bad_definition(
            list, name, "the list was made for " + std::to_string(list->capacity) + " variables");
    }
    if (cell == nullptr) return bad_definition(list, name, "no cell to write the values from");
    OutputVar v;
    v.var.name = name;
    v.var.type = def->type;
    if (def->type == kVarNumeric) {
        v.var.length = kNumericBytes;
    } else if (def->type == kVarCharacter) {
        // A length of 0 or less falls back to the cell's: 0 with a 20-byte cell gives 20.
        // host_init_var_definition presets 8, so a text variable keeps 8 unless the caller changes
        // it.
        const int length = def->length > 0 ? def->length : cell_length;
        if (length < 1 || length > kMaxTextLength)
            return bad_definition(list, name, "a text length out of range");
        // Needed apart from the range check, which does not look at cell_length when the
        // definition gives its own length.
        if (cell_length < 1) return bad_definition(list, name, "the text cell has no length");
        v.var.length = length;
    } else {
        return bad_definition(list, name, "a type other than numeric (1) or character (2)");
    }
    if (def->label_length < 0 || def->label_length > kMaxLabelLength) {
        return bad_definition(list, name, "a label length out of range");
    }
    // The label as the caller counts it: one copied from an input variable
    // keeps what that one holds, a NUL included.
    if (def->label != nullptr) v.var.label = counted_text_whole(def->label, def->label_length);
    v.var.format = format_of(def->format_name, def->format_width, def->format_decimals);
    v.var.informat = format_of(def->informat_name, def->informat_width, def->informat_decimals);
    v.cell = cell;
    // The caller's cell_length is ignored for a numeric variable.
    v.cell_length = def->type == kVarNumeric ? kNumericBytes : cell_length;
    list->vars.push_back(std::move(v));
    return kOk;
}

// Keeps list order, the order write_observation uses for its cells, so header and rows line up.
std::vector<Variable> variables_of(const VarList& list) {
    std::vector<Variable> vars;
    for (const OutputVar& v : list.vars) vars.push_back(v.var);
    return vars;
}

// The flag is not cleared here: after one failure, write_observation returns kWriteFailed without
// repeating the message.
void write_failed(DataSet& ds, const std::string& why) {
    ds.write_failed = true;
    set_last_error(H(), "writing " + display_name(ds) + ": " + why);
    data_message(H(), msg::data::kWriteFailed, {display_name(ds), why});
}

int end_output_definition(VARLIST* handle) {
    const char* service = "host_end_output_definition";
    int status = kOk;
    VarList* list = output_list(handle, service, &status);
    if (list == nullptr) return status;
    if (list->ended) return kOk;
    // Set before the work that can fail, so a failed end still closes the definition. A repeated
    // call returns kOk without opening the file again; an earlier failure then shows at
    // write_observation.
    list->ended = true;
    DataSet& ds = *list->ds;
    if (list->vars.empty()) {
        write_failed(ds, "it has no variables");
        return kWriteFailed;
    }
    std::string e = ds.file.open(ds.dir, ds.stem);
    // The header is written only if the open succeeded; otherwise e keeps the open's problem.
    if (e.empty()) e = ds.file.write(csv_header(variables_of(*list)));
    if (!e.empty()) {
        write_failed(ds, e);
        return kWriteFailed;
    }
    return kOk;
}

int write_observation(VARLIST* handle, int) {
    const char* service = "host_write_observation";
    int status = kOk;
    VarList* list = output_list(handle, service, &status);
    if (list == nullptr) return status;
    if (!list->ended) {
        return misuse(H(), service,
                      "the definition of " + display_name(*list->ds) + " has not ended",
                      kWrongState);
    }
    DataSet& ds = *list->ds;
    if (ds.write_failed) return kWriteFailed;
    // BY values: the first observation of the BY data set's current group.
    const DataSet* src = list->by_source;
    // -1 stands for no current group: numeric BY variables are then written as missing and text
    // ones as empty.
    int64_t by_row = -1;
    // The group runs from group_begin up to but not including group_end, so equal bounds mean an
    // empty group with no row to read.
    if (src != nullptr && src->by_started && src->group_begin < src->group_end)
        by_row = src->group_begin;
    std::vector<Cell> cells(list->vars.size());
    std::vector<Variable> vars;
    vars.reserve(list->vars.size());
    for (size_t k = 0; k < list->vars.size(); ++k) {
        const OutputVar& v = list->vars[k];
        vars.push_back(v.var);
        if (v.by_index >= 0) {
            const size_t bk = static_cast<size_t>(v.by_index);
            if (v.var.type == kVarNumeric) {
                cells[k].number = by_row >= 0 ? src->table.numbers[bk][static_cast<size_t>(by_row)]
                                              : missing_value();
            } else if (by_row >= 0) {
                cells[k].text = src->table.texts[bk][static_cast<size_t>(by_row)];
            }
        } else if (v.var.type == kVarNumeric) {
            // Copying bytes puts no alignment demand on the caller's cell.
            std::memcpy(&cells[k].number, v.cell, kNumericBytes);
        } else {
            cells[k].text = counted_text(static_cast<const char*>(v.cell), v.cell_length);
        }
    }
    // An injected failure takes the same path as a real one, and the row is not written.
    std::string e = H().should_fail("data_write") ? std::string("injected failure") : std::string();
    if (e.empty()) e = ds.file.write(csv_row(vars, cells));
    if (!e.empty()) {
        write_failed(ds, e);
        return kWriteFailed;
    }
    return kOk;
}

}  // namespace

// The services have internal linkage, so these entries are how code elsewhere reaches them.
void install_write_services(Host& h) {
    using namespace hostsvc;
    h.install<CreateOutputVarList>(&create_output_var_list);
    h.install<AddByVariables>(&add_by_variables);
    h.install<InitVarDefinition>(&init_var_definition);
    h.install<DefineOutputVariable>(&define_output_variable);
    h.install<EndOutputDefinition>(&end_output_definition);
    h.install<WriteObservation>(&write_observation);
}

}  // namespace pelox::host::data
