// The pattern form's parameter entries as covariance and mean elements.
#include "output/lmtest/lm_pattern_entries.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using pelox::output::for_each_pattern_entry;

namespace {

using Entry = std::array<int32_t, 4>;  // parameter, kind, row, column

std::vector<Entry> walk(const PATTERNFORM& f) {
    std::vector<Entry> out;
    for_each_pattern_entry(f, [&](int32_t th, int32_t kind, int32_t row, int32_t column) {
        out.push_back({th, kind, row, column});
    });
    return out;
}

TEST(PatternEntries, StorageOrderAndPackedPositions) {
    // In storage order: the packed order (0,0), (1,0), (1,1), (2,0); means 0, 1.
    PARMENTRY ordered_cov[4] = {{5, -10000, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}};
    PARMENTRY ordered_mean[2] = {{9, -10000, 0}, {10, 0, 0}};
    PATTERNFORM f{};
    f.variable_count = 3;
    f.parm_cov_count = 4;
    f.parm_cov_entries = ordered_cov;
    f.parm_mean_count = 2;
    f.parm_mean_entries = ordered_mean;
    EXPECT_EQ(
        walk(f),
        (std::vector<Entry>{
            {5, 0, 0, 0}, {6, 0, 1, 0}, {7, 0, 1, 1}, {8, 0, 2, 0}, {9, 1, 0, 0}, {10, 1, 1, 0}}));
    // Positioned: packed position and column; the row follows.
    PARMENTRY cov[3] = {{1, 4, 1}, {2, 0, 0}, {3, 5, 2}};
    PARMENTRY mean[1] = {{4, 2, 0}};
    f.parm_cov_count = 3;
    f.parm_cov_entries = cov;
    f.parm_mean_count = 1;
    f.parm_mean_entries = mean;
    EXPECT_EQ(walk(f),
              (std::vector<Entry>{{1, 0, 2, 1}, {2, 0, 0, 0}, {3, 0, 2, 2}, {4, 1, 2, 0}}));
}

}  // namespace
