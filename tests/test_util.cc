// Shared test helpers.
#include "tests/test_util.h"

#include <fstream>
#include <sstream>

namespace pelox::test {

::testing::AssertionResult near_rel(double got, double want, double tol) {
    // With a NaN on one side only, the two cannot agree. Past this test a NaN in got means that
    // want is NaN too, and such a pair counts as equal.
    if (std::isnan(got) != std::isnan(want)) {
        return ::testing::AssertionFailure() << "got " << got << ", want " << want;
    }
    if (std::isnan(got) || rel_diff(got, want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (rel diff "
                                         << rel_diff(got, want) << " > " << tol << ")";
}

::testing::AssertionResult shows_rounded(const std::string& shown, double value) {
    // Without an exponent e is npos, and substr(0, e) takes the whole text. "-1.4E+80" splits into
    // the mantissa -1.4, with one decimal, and the exponent 80: value is divided by 10^40 twice
    // and may then lie 0.05 from -1.4.
    const size_t e = shown.find('E');
    const std::string mantissa = shown.substr(0, e);
    const size_t point = mantissa.find('.');
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(shown.substr(e + 1));
    // value scaled to the exponent in two halves: neither 10^308 nor
    // 10^-324 need be a double.
    const double scaled =
        value / std::pow(10.0, exponent / 2) / std::pow(10.0, exponent - exponent / 2);
    const double off = std::fabs(std::stod(mantissa) - scaled);
    // Half a unit of the last place, and a few units of rounding of the scaling.
    if (off <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-12) + 1e-13)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << shown << "\" is not " << value
                                         << " rounded to its last place (off " << off << ")";
}

std::string source_path(const std::string& rel) {
    return std::string(PELOX_SOURCE_DIR) + "/" + rel;
}
std::string binary_path(const std::string& rel) {
    return std::string(PELOX_BINARY_DIR) + "/" + rel;
}

// A file that cannot be opened gives an empty string and no error, so a wrong path shows only in
// what the caller finds in the text.
std::string read_source_file(const std::string& rel) {
    std::ifstream in(source_path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The header is dropped unread; every other cell must start with a number, since std::stod throws
// on an empty or non-numeric one.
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
        // A blank line yields no cell and is left out, so an index into rows need not match a line
        // of the file.
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pelox::test
