// Two loads of one data set compared: their problem, variables, rows, the
// bits of every number, every text, and the cell that made each column
// character.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "host/data/table.h"

namespace pelox::host::data {

// A table as load_table leaves it, or its problem.
struct LoadedTable {
    std::string error;
    Table table;
};

inline void expect_same_table(const LoadedTable& got, const LoadedTable& want,
                              const std::string& what) {
    ASSERT_EQ(got.error, want.error) << what;
    const Table& a = got.table;
    const Table& b = want.table;
    ASSERT_EQ(a.rows, b.rows) << what;
    ASSERT_EQ(a.vars.size(), b.vars.size()) << what;
    for (size_t k = 0; k < a.vars.size(); ++k) {
        EXPECT_EQ(a.vars[k].name, b.vars[k].name) << what;
        EXPECT_EQ(a.vars[k].type, b.vars[k].type) << what << ", " << a.vars[k].name;
        EXPECT_EQ(a.vars[k].length, b.vars[k].length) << what << ", " << a.vars[k].name;
    }
    ASSERT_EQ(a.numbers.size(), b.numbers.size()) << what;
    for (size_t k = 0; k < a.numbers.size(); ++k) {
        ASSERT_EQ(a.numbers[k].size(), b.numbers[k].size()) << what << ", column " << k;
        for (size_t r = 0; r < a.numbers[k].size(); ++r) {
            ASSERT_EQ(std::bit_cast<uint64_t>(a.numbers[k][r]),
                      std::bit_cast<uint64_t>(b.numbers[k][r]))
                << what << ", column " << k << ", row " << r;
        }
    }
    EXPECT_EQ(a.texts, b.texts) << what;
    ASSERT_EQ(a.text_causes.size(), b.text_causes.size()) << what;
    for (size_t k = 0; k < a.text_causes.size(); ++k) {
        EXPECT_EQ(a.text_causes[k].line, b.text_causes[k].line) << what << ", column " << k;
        EXPECT_EQ(a.text_causes[k].row, b.text_causes[k].row) << what << ", column " << k;
        EXPECT_EQ(a.text_causes[k].text, b.text_causes[k].text) << what << ", column " << k;
    }
}

}  // namespace pelox::host::data
