// The standard descriptors 0-2 of a process started without some of them
// (`>&-`, as job runners, daemons and cron wrappers start programs).
#pragma once

#include <string>

namespace pelox::host {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is not open,
// so that no file the run opens later takes its number: a report or the log
// file opened as descriptor 1 or 2 would get the listing or the log written
// into it.  /dev/null is opened for reading only, so a write to a standard
// stream that was closed still fails with EBADF, and the loss of the listing
// or the log is said and counted as it was before.  Call it before anything
// else opens a file.  Returns "" or the reason /dev/null could not be opened.
std::string hold_closed_standard_streams();

// Whether descriptor `fd` (0, 1 or 2) was closed when the process started
// and is held on /dev/null by hold_closed_standard_streams.
bool standard_stream_was_closed(int fd);

}  // namespace pelox::host
