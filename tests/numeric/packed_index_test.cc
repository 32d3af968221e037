// Index rule of row-packed lower storage: closed forms, the order of the
// arguments, and positions past the 32-bit range.
#include "packed_index.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pelox {
namespace {

// Checks the index arithmetic of packed triangles, first on small closed forms, then by walking
// whole rows, and finally where 32-bit arithmetic would overflow. The narrow get_packed_index is
// held to the wide version up to the end of its range.
TEST(PackedSize, ClosedForms) {
    EXPECT_EQ(packed_size(0), 0);
    EXPECT_EQ(packed_size(1), 1);
    EXPECT_EQ(packed_size(3), 6);
    EXPECT_EQ(packed_size(9), 45);
    static_assert(packed_size(4) == 10);
}

TEST(PackedIndex, ClosedForms) {
    EXPECT_EQ(packed_index(0, 0), 0);
    EXPECT_EQ(packed_index(1, 0), 1);
    EXPECT_EQ(packed_index(1, 1), 2);
    // Row 5 starts at 5·6/2 = 15, and column 2 makes it 17.
    EXPECT_EQ(packed_index(5, 2), 17);
    EXPECT_EQ(packed_index(8, 8), packed_size(9) - 1);
    static_assert(packed_index(3, 1) == 7);
}

TEST(PackedIndex, OrderOfArgumentsDoesNotMatter) {
    for (int64_t i = 0; i < 12; ++i) {
        for (int64_t j = 0; j < 12; ++j)
            EXPECT_EQ(packed_index(i, j), packed_index(j, i)) << i << "," << j;
    }
}

TEST(PackedIndex, RowsFollowOneAnotherWithoutGaps) {
    int64_t k = 0;
    for (int64_t i = 0; i < 30; ++i) {
        // The running counter k ties the end of each row to the start of the next; the assertion
        // stops at the first gap or overlap.
        for (int64_t j = 0; j <= i; ++j, ++k) ASSERT_EQ(packed_index(i, j), k) << i << "," << j;
    }
    EXPECT_EQ(k, packed_size(30));
}

// Row 65536 starts at 65536·65537/2 = 2^31 + 2^15, past the 32-bit range.
TEST(PackedIndex, PastTwoToTheThirtyOne) {
    const int64_t row = 65536;
    EXPECT_EQ(packed_size(row), (int64_t{1} << 31) + (int64_t{1} << 15));
    EXPECT_EQ(packed_index(row, 0), (int64_t{1} << 31) + (int64_t{1} << 15));
    EXPECT_EQ(packed_index(7, row), (int64_t{1} << 31) + (int64_t{1} << 15) + 7);
    // 3000000000·3000000001/2 + 3000000000; even the product before halving stays below 2^63.
    EXPECT_EQ(packed_index(3000000000, 3000000000), 4500000004500000000);
}

TEST(GetPackedIndex, AgreesWithTheWideIndexInItsRange) {
    EXPECT_EQ(get_packed_index(2, 5), 17);
    EXPECT_EQ(get_packed_index(5, 2), 17);
    EXPECT_EQ(get_packed_index(0, 0), 0);
    // 46340·46341 = 2147441940 still fits in a signed 32-bit integer, while 46341·46342 does not.
    EXPECT_EQ(get_packed_index(46340, 46340), packed_index(46340, 46340));
    EXPECT_EQ(get_packed_index(46340, 17), packed_index(17, 46340));
}

}  // namespace
}  // namespace pelox
