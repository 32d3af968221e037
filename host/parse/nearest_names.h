// The names a misspelt word was probably meant to be: for the notes that
// follow an unknown statement, option or value.  Each entry is a spelling
// list as the grammar writes it ("CANONICAL|OTHER|SHORT$"); an entry whose
// canonical spelling ends in '$' is an internal switch, never offered for a
// misspelling but listed among the values an option accepts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelox::host::parse {

// A note offers at most this many names.
inline constexpr size_t kMaxSuggestions = 5;

// The canonical spelling of every entry, in table order, each once: the
// values an option accepts, as the manual lists them.
std::vector<std::string> accepted_names(const std::vector<std::string_view>& entries);

// The canonical spellings of up to kMaxSuggestions entries with a spelling
// near the word (a few letters typed wrong, left out, added or swapped, or
// the word an abbreviation of it), nearest first; empty when none is near.
std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& entries);

// "A", "A or B", "A, B or C".
std::string or_list(const std::vector<std::string>& names);

// The spelling lists of a table of grammar entries (anything with `names`).
template <typename Range>
std::vector<std::string_view> spelling_lists(const Range& table) {
    std::vector<std::string_view> out;
    for (const auto& e : table) out.push_back(e.names);
    return out;
}

}  // namespace pelox::host::parse
