// Display names of models and groups: the name a message passes for them.
#pragma once

#include <cstdint>

namespace pelox::frame {

// Formats catalogue 352 text `message` with `number` into a blank-filled
// buffer and keeps the text and the blank after it in a block of `pool`;
// *length is the text length plus one.
char* make_display_name(int message, int number, int32_t pool, int32_t* length);

}  // namespace pelox::frame
