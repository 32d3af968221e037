// A group's matrix read for the kernels: the same values whether the matrix
// library keeps it in memory or on the utility file, and the same ML value
// from either.
#include <gtest/gtest.h>

#include "evaluate/discrepancy_kernels.h"
#include "evaluate/group_matrix_read.h"
#include "tests/evaluate/eval_fixture.h"
#include "zma/zma_fixture.h"

namespace {

class GroupMatrixRead : public pelox::test::ZmaTest {};

// A 3 x 3 moment matrix with a means row: (p + 1)(p + 2)/2 stored values.
const std::vector<double> kStored = {2.0, 0.6, 1.5, 0.3, 0.2, 1.1, 0.5, -1.0, 2.5, 0.0};

struct ReadCase {
    int64_t first, count;
    size_t want_size;
};

TEST_F(GroupMatrixRead, OnDiskEqualsInMemory) {
    start();
    make(3, 4, 4, 's', kStored);
    make_on_disk(4, 4, 4, 's', kStored);
    ASSERT_EQ(mat(4).ptr, nullptr);
    ASSERT_GT(mat(4).diskindex, 0.0);
    const ReadCase cases[] = {{0, 6, 6}, {6, 3, 3}, {0, 10, 10}, {8, 3, 0}, {-1, 2, 0}};
    for (const ReadCase& c : cases) {
        const std::vector<double> in_memory = read_group_matrix(3, c.first, c.count);
        const std::vector<double> on_disk = read_group_matrix(4, c.first, c.count);
        ASSERT_EQ(in_memory.size(), c.want_size) << c.first;
        ASSERT_EQ(on_disk.size(), c.want_size) << c.first;
        for (size_t k = 0; k < c.want_size; ++k) {
            EXPECT_EQ(in_memory[k], kStored[c.first + k]) << k;
            EXPECT_EQ(on_disk[k], kStored[c.first + k]) << k;
        }
    }
    EXPECT_TRUE(read_group_matrix(5, 0, 1).empty());  // not allocated
    // The reads leave the locks as they found them.
    EXPECT_EQ(zmatabl(3, 'l'), kLockUnlocked);
    EXPECT_EQ(zmatabl(4, 'l'), kLockUnlocked);
}

TEST_F(GroupMatrixRead, ABoltedMatrixIsReadInPlaceAndStaysBolted) {
    start();
    make(3, 4, 4, 's', kStored);
    ASSERT_EQ(zmakey(3, 'b'), 0);
    const std::vector<double> v = read_group_matrix(3, 6, 3);
    ASSERT_EQ(v.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(v[k], kStored[6 + k]);
    EXPECT_EQ(zmatabl(3, 'l'), kLockBolted);
    zmakey(3, 'u');
}

TEST_F(GroupMatrixRead, DiscrepancyFromTheUtilityFileEqualsTheOneFromMemory) {
    evaltest::TrapsOn traps;
    start();
    make(3, 4, 4, 's', kStored);
    make_on_disk(4, 4, 4, 's', kStored);
    const std::vector<double> sigma = {1.8, 0.5, 1.6, 0.2, 0.1, 1.0}, mu = {0.4, -0.8, 2.2};
    for (int32_t kind : {DISC_ULS, DISC_ML}) {
        DiscrepancyState a, b;
        const std::vector<double> sa = read_group_matrix(3, 0, 6), ma = read_group_matrix(3, 6, 3);
        const std::vector<double> sb = read_group_matrix(4, 0, 6), mb = read_group_matrix(4, 6, 3);
        ASSERT_EQ(prepare_discrepancy(kind, 3, sa.data(), ma.data(), sigma.data(), mu.data(), true, nullptr, a),
                  EVAL_OK);
        ASSERT_EQ(prepare_discrepancy(kind, 3, sb.data(), mb.data(), sigma.data(), mu.data(), true, nullptr, b),
                  EVAL_OK);
        EXPECT_EQ(a.value, b.value) << discrepancy_kind_name(kind);
        EXPECT_GT(a.value, 0.0);
    }
}

}  // namespace
