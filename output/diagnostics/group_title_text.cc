// Title text of a group's descriptive and residual outputs.
#include "output/diagnostics/group_title_text.h"

#include "core/output/output_folders.h"
#include "core/text/text_utils.h"

using namespace pelox::core;

namespace pelox::output {

HOSTTEXT* group_title_text(const GROUPREC* group) {
    char buffer[kTitleBufferSize];
    int used = 0;
    // Without a label the length is forced to 0, whatever label_len holds.
    const int label_length = group->label != nullptr ? group->label_len : 0;
    format_group_title(buffer, &used, group->number, group->label, label_length);
    return host_make_text(buffer, trimmed_length(buffer, used));
}

std::string group_graph_title(const GROUPREC& group) {
    if (group.number < 1) return {};
    char place[64];
    int used = 0;
    format_group_prefix(place, &used, group.number);
    // The last character of the prefix is dropped and a blank takes its place. If nothing was
    // written the length stays at 0 instead of turning negative, and the title is one blank.
    return std::string(place, static_cast<size_t>(used > 0 ? used - 1 : 0)) + " ";
}

}  // namespace pelox::output
