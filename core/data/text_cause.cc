// The character variables of a data set, and the cell that made a column
// character, as a note.
#include "core/data/text_cause.h"

#include <cstdint>
#include <string>

#include "core/data/data_set_names.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"

namespace pelox::core {

namespace {

// The variable's number in ds, 0 when it has none.
int variable_number(HOSTDS* ds, const char* name, int length) {
    int number = 0;
    if (ds == nullptr || name == nullptr || host_find_variable(ds, name, length, &number, 0) <= 0)
        return 0;
    return number > 0 ? number : 0;
}

}  // namespace

bool variable_is_character(HOSTDS* ds, int number) {
    VARINFO info{};
    return number > 0 && host_get_variable_info(ds, number, &info) == 0 &&
           info.type == kVarCharacter;
}

int character_variable(HOSTDS* ds, const char* name, int length) {
    const int number = variable_number(ds, name, length);
    return variable_is_character(ds, number) ? number : 0;
}

void note_text_cause(HOSTDS* ds, const char* name, int length) {
    const int number = variable_number(ds, name, length);
    if (number == 0) return;
    DSTEXTCAUSE cause{};
    cause.variable = number;
    if (host_access_data_set_attribute(ds, hostdata::kAttrTextCause, &cause) != 0 ||
        cause.line <= 0)
        return;
    DataSetNames names{};
    get_data_set_names(ds, &names);
    host_emit_message(msg::kCatalogue, msg::kTextCause, library_name(names), names.member_length,
                      names.member, length, name, static_cast<int64_t>(cause.line),
                      cause.observation, cause.text_length, cause.text);
}

}  // namespace pelox::core
