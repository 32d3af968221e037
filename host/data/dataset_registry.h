// Data-set handles of the running step: a one- or two-level name resolved to
// the host's handle, the same handle for the same name within a step.
#pragma once

#include <string>

#include "host/hostctx.h"

extern "C" struct HOSTDS;

namespace pelox::host {

class Host;

// Resolves "member" (library WORK) or "lib.member" for input or output.
// Returns null and sets *error (one line) for a bad name, an unknown library
// or, for input, a member that does not exist.  *unreadable (when given) is
// set when the name is right and only the member's file is missing or cannot
// be read or used: a fault of the data, not of the statements that name it.
HOSTDS* resolve_data_set(Host& host, const std::string& name, bool output, std::string* error,
                         bool* unreadable = nullptr);

// The default input data set (the one written last in this run), or null.
HOSTDS* default_input_data_set(Host& host);

}  // namespace pelox::host
