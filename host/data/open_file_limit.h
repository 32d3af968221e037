// What a failure for the limit of open files says about what to do: a run
// that meets the limit, the process's (ulimit -n) or the system's, is told
// which, wherever it met it (the procedure module's load, a data set's
// read, a temporary file).
#pragma once

#include <string>

namespace pelox::host::data {

// The advice that follows the system's reason where `err` is EMFILE or
// ENFILE ("; the run has as many files open as its limit allows: raise the
// limit of open files (ulimit -n)"); empty for any other error.
std::string open_file_limit_advice(int err);

// Which limit of open files a loader's reason (dlerror's text, which ends in
// the system's words) says was met: EMFILE, ENFILE, or 0 for none.
int open_file_limit_in(const std::string& reason);

}  // namespace pelox::host::data
