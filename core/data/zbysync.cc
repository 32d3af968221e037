// BY-group synchronisation of a secondary input data set.
#include "core/data/zbysync.h"

#include <cstring>

#include "core/data/data_set_names.h"
#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"

namespace pelox::core {

namespace {

// Brings a secondary data set to the BY group of the main one, or places it before its first group
// when list_rc says the BY variables do not match. Where the host finds no matching group, a note
// names both data sets. Impossible codes go through report_internal, which stops the step and so
// does not come back to zbysync.
void report_internal(const char* text) {
    host_report_internal_error(text, static_cast<int>(std::strlen(text)));
    host_stop_step(RC_INTERNAL, 0);
}

}  // namespace

const char* bysync_result_name(int code) {
    switch (code) {
        case BYSYNC_POSITIONED:
            return "positioned";
        case BYSYNC_NO_GROUP:
            return "no matching BY group";
        case BYSYNC_FAILED:
            return "failed";
        default:
            return "unknown";
    }
}

int zbysync(HOSTDS* main, HOSTDS* secondary, int list_rc) {
    // This precedes the range check, so list_rc is not looked at when a data set is absent.
    if (main == nullptr || secondary == nullptr) return BYSYNC_POSITIONED;
    if (list_rc < 0 || list_rc > 2) report_internal("zbysync: invalid listrc");
    if (list_rc != 0) {
        host_position_data_set(secondary, hostdata::kPositionBeforeGroups);
        return BYSYNC_POSITIONED;
    }
    const int r = host_sync_by_groups(main, secondary);
    if (r < 0 || r > 2) report_internal("zbysync: invalid return code from xbysync");
    // The note must precede the stop below, which does not return; only BYSYNC_NO_GROUP travels on
    // to the caller from here.
    if (r != BYSYNC_POSITIONED) {
        DataSetNames m;
        DataSetNames s;
        get_data_set_names(main, &m);
        get_data_set_names(secondary, &s);
        host_emit_message(msg::bysync::kCatalogue, msg::bysync::kNoMatchingGroup,
                          hostdata::kLibraryNameWidth, m.library, static_cast<int>(m.member_length),
                          m.member, hostdata::kLibraryNameWidth, s.library,
                          static_cast<int>(s.member_length), s.member);
        if (r == BYSYNC_FAILED) host_stop_step(RC_MODEL_DATA, 0);
    }
    return r;
}

}  // namespace pelox::core
