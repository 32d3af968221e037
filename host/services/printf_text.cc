// printf-style formatting into a string of the text's own length.
#include "host/services/printf_text.h"

#include <cstdio>

namespace pelox::host {

std::string vprintf_text(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // writing pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    // One extra byte holds the terminator vsnprintf writes; the resize removes it.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string printf_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vprintf_text(format, args);
    va_end(args);
    return s;
}

}  // namespace pelox::host
