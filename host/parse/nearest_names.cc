// Edit distance between names, without regard to case.
#include "host/parse/nearest_names.h"

#include <algorithm>

#include "host/lex/ascii.h"
#include "host/parse/spellings.h"
#include "name_distance.h"

namespace pelox::host::parse {

namespace {

// The spellings of an entry, '$' marks removed.
std::vector<std::string_view> spellings(std::string_view entry) {
    std::vector<std::string_view> out;
    any_spelling(entry, [&](std::string_view s) {
        if (!s.empty()) out.push_back(s);
        return false;
    });
    return out;
}

bool is_public(std::string_view entry) {
    const size_t bar = entry.find('|');
    const std::string_view first = entry.substr(0, bar);
    return !first.empty() && first.back() != '$';
}

std::string canonical(std::string_view entry) {
    return upper(std::string(spellings(entry).front()));
}

// Abbreviations shorter than this are too ambiguous to offer what they start.
constexpr size_t kMinAbbreviation = 3;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() > prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<std::string> accepted_names(const std::vector<std::string_view>& entries) {
    std::vector<std::string> out;
    for (std::string_view e : entries) {
        std::string name = canonical(e);
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& entries) {
    struct Near {
        size_t score;
        std::string name;
    };
    std::vector<Near> near;
    const size_t allowed = allowed_name_errors(word.size());
    for (std::string_view e : entries) {
        if (!is_public(e)) continue;
        size_t best = allowed + 1;
        for (std::string_view s : spellings(e)) {
            // An abbreviation ranks with one typing error.
            if (word.size() >= kMinAbbreviation && starts_with_nocase(s, word)) {
                best = std::min<size_t>(best, 1);
                continue;
            }
            // The distance is at least the difference of the lengths, so a
            // spelling far shorter or longer than the word is passed over
            // without the quadratic count.
            const size_t gap =
                word.size() > s.size() ? word.size() - s.size() : s.size() - word.size();
            if (gap > allowed) continue;
            best = std::min(best, name_distance(word, s));
        }
        if (best > allowed) continue;
        std::string name = canonical(e);
        auto same =
            std::find_if(near.begin(), near.end(), [&](const Near& n) { return n.name == name; });
        if (same == near.end()) {
            near.push_back(Near{best, std::move(name)});
        } else {
            same->score = std::min(same->score, best);
        }
    }
    std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
        return a.score != b.score ? a.score < b.score : a.name < b.name;
    });
    std::vector<std::string> out;
    for (size_t k = 0; k < near.size() && k < kMaxSuggestions; ++k) out.push_back(near[k].name);
    return out;
}

std::string or_list(const std::vector<std::string>& names) {
    std::string s;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) s += k + 1 == names.size() ? " or " : ", ";
        s += names[k];
    }
    return s;
}

}  // namespace pelox::host::parse
