// Display names of models and groups.
#include "frame/display_names.h"

#include <cstring>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "host/message_numbers.h"

using pelox::core::host_get_message_text;
using pelox::core::pool_array;

namespace pelox::frame {

namespace {
constexpr int kBufferBytes = 512;
constexpr int kSite = 1202;
}  // namespace

char* make_display_name(int message, int number, int32_t pool, int32_t* length) {
    char buffer[kBufferBytes];
    std::memset(buffer, ' ', sizeof buffer);
    int n = host_get_message_text(msg::kCatalogue, message, buffer, kBufferBytes - 1, number);
    if (n < 0) n = 0;
    // The byte after the text is a blank: messages trim it.
    const int kept = n + 1;
    auto* name = pool_array<char>(pool, kept, kSite);
    std::memcpy(name, buffer, static_cast<size_t>(kept));
    *length = kept;
    return name;
}

}  // namespace pelox::frame
