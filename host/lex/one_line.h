// A text as one line of the log or the listing: what a user's text may hold
// (a label from a data set's description, a title from a program) never
// acts on the terminal or the editor the line is read in.
#pragma once

#include <string>
#include <string_view>

namespace pelox::host {

// Each control character (a line break, a NUL, ESC, …) written as an escape
// ("\n", "\r", "\t", "\xHH"), so that it neither splits the line, leaving
// the rest without its place, nor cuts it short, nor moves the cursor,
// clears the screen or sets the window's title; so is each byte that is no
// part of well-formed UTF-8, each byte of a C1 control, and DEL.  A
// bidirectional formatting control (U+202E and its kind), which would show
// the rest of the line turned around, is written as its code point
// ("\u202E").  Other characters are the text's own.
std::string one_line_text(std::string_view text);

// Whether one_line_text would change the text.
bool needs_one_line_escapes(std::string_view text);

}  // namespace pelox::host
