// Helpers of the descriptive-output tests: the columns of a data file read
// here, their statistics computed independently of the program, and the
// outputs of a run picked from its JSON.
#pragma once

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {

// The outputs' values are sums over at most 301 observations of numbers near
// 5; a few hundred ulps of relative error covers the difference in
// summation order between the program and this test.
inline constexpr double kStatTol = 1e-12;

using Column = std::vector<double>;

// The numeric columns of a CSV file with a header line; "." is missing (NaN).
struct Csv {
    std::vector<std::string> names;
    std::vector<Column> columns;
};

inline Csv read_csv(const std::string& path) {
    Csv csv;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::stringstream header(line);
    for (std::string cell; std::getline(header, cell, ',');) {
        if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
        csv.names.push_back(cell);
    }
    csv.columns.resize(csv.names.size());
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream row(line);
        size_t k = 0;
        for (std::string cell; std::getline(row, cell, ',') && k < csv.columns.size(); ++k)
            csv.columns[k].push_back(cell == "." || cell.empty()
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : std::stod(cell));
    }
    return csv;
}

// Rows [first, last) of every column that are complete in all columns.
inline std::vector<Column> complete_rows(const Csv& csv, size_t first, size_t last) {
    std::vector<Column> out(csv.columns.size());
    for (size_t i = first; i < last; ++i) {
        bool complete = true;
        for (const Column& c : csv.columns) complete = complete && !std::isnan(c[i]);
        if (!complete) continue;
        for (size_t k = 0; k < csv.columns.size(); ++k) out[k].push_back(csv.columns[k][i]);
    }
    return out;
}

inline double mean(const Column& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// Standard deviation with divisor N - df_lost.
inline double stdev(const Column& x, double df_lost) {
    const double m = mean(x);
    double ss = 0.0;
    for (double v : x) ss += (v - m) * (v - m);
    return std::sqrt(ss / (static_cast<double>(x.size()) - df_lost));
}

inline std::vector<nlohmann::json> tables_named(const PeloxRun& r, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.value("name", "") == name) out.push_back(o);
    return out;
}

inline std::vector<std::string> column_names(const nlohmann::json& table) {
    std::vector<std::string> out;
    for (const auto& c : table["columns"]) out.push_back(c["name"]);
    return out;
}

inline bool logged(const PeloxRun& r, int number) {
    for (const auto& m : r.json["steps"][0]["messages"])
        if (m["catalogue"] == 352 && m["number"] == number) return true;
    return false;
}

inline const Csv& holzinger() {
    static const Csv csv = read_csv(source_path("examples/data/holzinger_swineford_1939.csv"));
    return csv;
}

}  // namespace pelox::test
