// The procedure's debug words: "word", "prefix*" or "word=number" in the
// debug option text, matched case-insensitively.
#pragma once

namespace pelox::core {

// 0 when the word is absent, 1 when present, the number when "word=number";
// the last matching word wins.
int get_debug_word(const char* word);

}  // namespace pelox::core
