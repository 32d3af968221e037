// printf-style formatting into a string of the text's own length: no fixed
// buffer for a long text or a number of many digits to overflow or cut short.
#pragma once

#include <cstdarg>
#include <string>

namespace pelox::host {

// The text printf would write for format and its arguments; empty when the
// format cannot be written.
std::string vprintf_text(const char* format, va_list args);
std::string printf_text(const char* format, ...);

}  // namespace pelox::host
