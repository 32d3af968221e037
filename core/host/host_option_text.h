// Host option texts read by number.
#pragma once

#include "host/hostctx.h"

namespace pelox::core {

// The text of host option id (HostOptionId) into buffer, at most width
// characters and terminated; the default text when the host has none.
// Returns the length of the text in the buffer.
int get_host_option_text(int id, char* buffer, int width, const char* default_text);

}  // namespace pelox::core
