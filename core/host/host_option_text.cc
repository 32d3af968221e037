// Host option texts by number, with a default for an unset option.
#include "core/host/host_option_text.h"

#include <cstring>

#include "core/host/host_bindings.h"

namespace pelox::core {

int get_host_option_text(int id, char* buffer, int width, const char* default_text) {
    if (buffer == nullptr || width < 0) return 0;
    const int n = host_get_option_by_id(id, buffer, width);
    if (n >= 0 && n <= width) {
        buffer[n] = '\0';
        return n;
    }
    // The host answers a negative status for an option it does not have.
    const char* d = default_text != nullptr ? default_text : "";
    int length = static_cast<int>(std::strlen(d));
    if (length > width) length = width;
    std::memcpy(buffer, d, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

}  // namespace pelox::core
