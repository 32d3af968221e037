// The status of a step over its BY groups and the BY line that names each
// in the output and the log: every BY group whose optimization
// or standard errors failed counts toward the step's status variables and
// exit status, in whatever order the BY groups come.
#pragma once

#include <cstdint>

#include "host/data_records.h"
#include "procstate.h"

namespace pelox::frame {

// The status variables as the end of the step reports them.
struct StepStatus {
    const char* opt = "OPT_OK";
    const char* se = "SE_OK";
    const char* hess = "HESS_OK";
};

// Starts the next BY group; the first is number 1.  With BY variables its
// BY line ("g=2") is read from the data set and heads the output that
// follows, so that every BY group's results say which BY group they are.
void begin_by_group(PROCSTATE* ps, HOSTDS* data);
// Ends the BY group: its BY line no longer heads the output.
void end_by_group(PROCSTATE* ps);
// A BY group whose data cannot be used: return code 108 for the step and,
// with BY variables, a message that names the BY group.  The BY groups
// after it are analysed all the same.
void note_unusable_by_group(PROCSTATE* ps);
// After the BY group's optimization: counts its failures from the run's
// status bits and, with BY variables, names the BY group in a warning.
void note_by_group_outcome(PROCSTATE* ps);
// After the last BY group: with BY variables and a failed BY group, how
// many BY groups failed and the first of them.
void report_failed_by_groups(const PROCSTATE* ps);
// PELOX_OPT, PELOX_SE and PELOX_HESS of the step.  With a return code other
// than 0 all three are their OK values, whatever failed.
StepStatus step_status(const PROCSTATE& ps);

}  // namespace pelox::frame
