// The cell that made a column of a data set character, as a note.
#include "core/data/text_cause.h"

#include <cstdint>
#include <string>

#include "core/data/data_set_names.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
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

bool is_character_variable(HOSTDS* ds, const char* name, int length) {
    const int number = variable_number(ds, name, length);
    VARINFO info{};
    return number > 0 && host_get_variable_info(ds, number, &info) == 0 &&
           info.type == kVarCharacter;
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
    host_emit_message(msg::kCatalogue, msg::kTextCause,
                      std::string(names.library, static_cast<size_t>(trimmed_length(
                                                     names.library, hostdata::kLibraryNameWidth))),
                      names.member_length, names.member, length, name,
                      static_cast<int64_t>(cause.line), cause.observation, cause.text_length,
                      cause.text);
}

}  // namespace pelox::core
