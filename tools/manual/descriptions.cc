// Reads the hand-written descriptions of the manual's lists.
#include "tools/manual/descriptions.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

namespace pelox::manual {

namespace {

// Loads a "|"-separated text file into a map whose keys are upper-cased. Each line is trimmed,
// skipped if blank or a "#" line, split into trimmed fields, checked and stored with its line
// number. The first bad line ends the reading, so entries stored before it are still in the map
// when false is returned.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The fields of a line, split at every "|".
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t bar = line.find('|', start);
        // On the last field `bar` is npos, so the length reaches past the end and substr takes the
        // rest. A trailing "|" adds one more empty field.
        out.push_back(trim(line.substr(start, bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

}  // namespace

bool read_descriptions(const std::string& path, Descriptions& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const auto f = fields(t);
        // Topic and default may be empty; "KEY | | | text" is accepted.
        if (f.size() != 4 || f[0].empty() || f[3].empty()) {
            error = path + ":" + std::to_string(number) +
                    ": expected \"KEY | topic | default | meaning\" with a key and a meaning";
            return false;
        }
        const std::string key = upper(f[0]);
        // Compared after upper-casing, so keys that differ only in case count as duplicates.
        if (out.count(key) != 0) {
            error = path + ":" + std::to_string(number) + ": \"" + f[0] + "\" described twice";
            return false;
        }
        out[key] = Description{f[1], f[2], f[3], number, false};
    }
    return true;
}

}  // namespace pelox::manual
