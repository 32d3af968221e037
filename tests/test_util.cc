// Shared test helpers.
#include "tests/test_util.h"

#include <fstream>
#include <sstream>

namespace pelox::test {

::testing::AssertionResult near_rel(double got, double want, double tol) {
    if (std::isnan(got) != std::isnan(want)) {
        return ::testing::AssertionFailure() << "got " << got << ", want " << want;
    }
    if (std::isnan(got) || rel_diff(got, want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel diff "
                                         << rel_diff(got, want) << " > " << tol << ")";
}

std::string source_path(const std::string& rel) {
    return std::string(PELOX_SOURCE_DIR) + "/" + rel;
}
std::string binary_path(const std::string& rel) {
    return std::string(PELOX_BINARY_DIR) + "/" + rel;
}

std::string read_source_file(const std::string& rel) {
    std::ifstream in(source_path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::vector<double>> read_source_csv_rows(const std::string& rel) {
    std::stringstream text(read_source_file(rel));
    std::string line;
    std::getline(text, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(text, line)) {
        std::stringstream cells(line);
        std::string cell;
        std::vector<double> row;
        while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pelox::test
