// The rows of a written statistics data set, read back by the tests.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {

// The written set by _TYPE_ and _NAME_: its numeric cells by column.
using SetRows = std::map<std::string, std::map<std::string, double>>;

inline std::string trimmed(const std::string& s) {
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

inline SetRows read_rows(const std::string& member) {
    std::ifstream in(scratch_dir() / (member + ".csv"));
    auto split = [](const std::string& line) {
        std::vector<std::string> out;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) out.push_back(trimmed(c));
        return out;
    };
    std::string line;
    std::getline(in, line);
    const auto header = split(line);
    SetRows rows;
    while (std::getline(in, line)) {
        const auto cells = split(line);
        std::map<std::string, std::string> by;
        for (size_t k = 0; k < header.size() && k < cells.size(); ++k) by[header[k]] = cells[k];
        auto& row = rows[by["_TYPE_"] + "/" + by["_NAME_"]];
        for (const auto& [column, v] : by)
            row[column] = v.empty() || v == "." ? NAN : std::strtod(v.c_str(), nullptr);
    }
    return rows;
}

}  // namespace pelox::test
