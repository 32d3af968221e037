// The spellings of a grammar entry, written "CANONICAL|OTHER|SHORT$": the
// '|' separates them, and a final '$' marks a second spelling or an
// internal switch, typed without the '$'.
#pragma once

#include <string_view>

namespace pelox::host::parse {

// Calls f with each spelling of the entry, its '$' removed, until f
// returns true; returns whether it did.
template <typename F>
bool any_spelling(std::string_view entry, F f) {
    size_t start = 0;
    while (start <= entry.size()) {
        size_t bar = entry.find('|', start);
        if (bar == std::string_view::npos) bar = entry.size();
        std::string_view s = entry.substr(start, bar - start);
        if (s.size() > 1 && s.back() == '$') s.remove_suffix(1);
        if (f(s)) return true;
        start = bar + 1;
    }
    return false;
}

}  // namespace pelox::host::parse
