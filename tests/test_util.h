// Shared test helpers: tolerant comparisons, the derivative-check harness
// (derivative_check.h) and paths to the example data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/derivative_check.h"
#include "tests/tolerances.h"

namespace pelox::test {

// Relative difference that falls back to absolute near zero.
inline double rel_diff(double got, double want) {
    const double scale = std::fabs(want) > 1.0 ? std::fabs(want) : 1.0;
    return std::fabs(got - want) / scale;
}

// gtest predicate: |got - want| <= tol * max(1, |want|).
::testing::AssertionResult near_rel(double got, double want, double tol);
#define EXPECT_NEAR_REL(got, want, tol) EXPECT_TRUE(::pelox::test::near_rel((got), (want), (tol)))

// gtest predicate: `shown`, a number as a report writes it ("0.37",
// "-1.4E+80"), is `value` rounded to the last place it shows.
::testing::AssertionResult shows_rounded(const std::string& shown, double value);

// Whether the suite runs in its small form (PELOX_UNIT_GRID=small, as the
// sanitizer run sets it): a heavy test then takes each of its code paths
// once, and the Release suite checks every case.
inline bool small_form() {
    const char* mode = std::getenv("PELOX_UNIT_GRID");
    return mode != nullptr && std::string(mode) == "small";
}

// Absolute path of a file under the source tree, e.g. "examples/data/x.csv".
std::string source_path(const std::string& rel);
// Absolute path of a file under the build tree (e.g. the pelox executable).
std::string binary_path(const std::string& rel);
// The bytes of a file under the source tree.
std::string read_source_file(const std::string& rel);
// The numbers of a CSV file under the source tree, a row per line after its
// header line.
std::vector<std::vector<double>> read_source_csv_rows(const std::string& rel);

}  // namespace pelox::test
