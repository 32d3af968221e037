// BY-group synchronisation: puts a secondary input data set (INEST=,
// INMODEL=, the baseline-fit or the weight data set) at the BY group in
// which the main DATA= data set stands, before its reader starts a pass.
#pragma once

#include "host/data_records.h"

namespace pelox::core {

// Results of zbysync.
enum BySyncResult : int {
    BYSYNC_POSITIONED = 0,  // read on without positioning again
    BYSYNC_NO_GROUP = 1,    // a note was written; leave the data set unread for this BY group
    BYSYNC_FAILED = 2,      // the note was written and the step stopped (not returned in practice)
};
const char* bysync_result_name(int code);

// list_rc is what host_check_by_variables said of the secondary data set
// when the statements were processed (0 match, 1 and 2 no match).  Either
// data set absent: 0.  list_rc 1 or 2: the secondary data set is read whole
// (positioned before its first BY group) and the result is 0.  Otherwise the
// host matches the BY groups; 1 and 2 write message 5 of catalogue 153, and
// 2 stops the step with RC_MODEL_DATA.  An impossible list_rc or host result
// is an internal error that stops the step with RC_INTERNAL.
int zbysync(HOSTDS* main, HOSTDS* secondary, int list_rc);

}  // namespace pelox::core
