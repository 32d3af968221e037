// Keys and locks, allocation over the caller's array, swapping to the
// utility file and the reuse of its extents.
#include <bit>
#include <cstring>

#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

class ZmaKeysTest : public ZmaTest {};

TEST_F(ZmaKeysTest, LockTransitions) {
    start();
    struct Case {
        char before;
        char key;
        char after;
    };
    // Key m marks an unlocked matrix; u unbolts; p leaves a bolted matrix bolted.
    const Case cases[] = {{'u', 'm', 'f'}, {'l', 'm', 'l'}, {'b', 'm', 'b'}, {'b', 'u', 'u'},
                          {'b', 'p', 'b'}, {'l', 'p', 'u'}, {'u', 'l', 'l'}, {'b', 'l', 'b'},
                          {'u', 'b', 'b'}, {'f', 'f', 'l'}};
    for (const Case& c : cases) {
        make(3, 2, 2, 'r', sequence(4));
        mat(3).lock = c.before;
        mat(3).numused = 0;
        EXPECT_EQ(zmakey(3, c.key), 0);
        EXPECT_EQ(mat(3).lock, c.after) << c.before << " + key " << zma_key_name(c.key);
        if (c.key == 'm' && c.before == 'u') {
            EXPECT_EQ(mat(3).numused, 1);
        }
        zmakey(3, 'r');
    }
}

TEST_F(ZmaKeysTest, ReleaseOfMatrixZeroKeepsItsNumberUsed) {
    start();
    zst().mem.depth = 1;  // as inside a library routine, which may allocate matrix 0
    ASSERT_EQ(zmaallo(0, 2, 2, 'r'), 0);
    zst().mem.depth = 0;
    zmakey(0, 'r');
    EXPECT_EQ(mat(0).type, '.');
    EXPECT_EQ(mat(0).numused, 1);
}

TEST_F(ZmaKeysTest, KeyListSkipsNoArg) {
    start();
    make(3, 2, 2, 'r', sequence(4));
    make(4, 2, 2, 'r', sequence(4));
    EXPECT_EQ(zmakeyl('l', {3, -3, 4}), 0);
    EXPECT_EQ(mat(3).lock, 'l');
    EXPECT_EQ(mat(4).lock, 'l');
    EXPECT_EQ(mat(0).locknext, 4);  // pushed at the head, in order
    EXPECT_EQ(mat(4).locknext, 3);
}

TEST_F(ZmaKeysTest, ReallocationInPlaceKeepsTheBlock) {
    start();
    make(3, 4, 4, 'r', sequence(16));
    double* block = mat(3).ptr;
    ASSERT_EQ(zmaallo(3, 2, 2, 'r'), 0);
    EXPECT_EQ(mat(3).ptr, block);
    EXPECT_EQ(mat(3).memspace, 16);
}

TEST_F(ZmaKeysTest, AdoptedArrayIsUsedInPlace) {
    start();
    double data[6] = {1, 2, 3, 4, 5, 6};
    const int listed = mat(0).memnext;
    ASSERT_EQ(zmamake(3, data, 2, 3, 'r', 'n'), 0);
    zmakey(3, 'l');
    zmawrit(3)[4] = 50;
    EXPECT_EQ(data[4], 50);
    zmakey(3, 'r');
    EXPECT_EQ(data[5], 6);
    EXPECT_EQ(mat(0).memnext, listed);
    ASSERT_EQ(zmamake(4, data, 3, 2, 'c', 'c'), 0);  // a copy
    zmakey(4, 'l');
    EXPECT_NE(zmaread(4), data);
    EXPECT_EQ(zmaread(4)[4], 50);
}

TEST_F(ZmaKeysTest, ReadOfZeroRowLockedMatrixIsNull) {
    start();
    ASSERT_EQ(zmaallo(3, 0, 4, 'r'), 0);
    EXPECT_EQ(zmaread(3), nullptr);
    EXPECT_EQ(z().error_count, 0);
}

// --- swapping ------------------------------------------------------------------------------

TEST_F(ZmaKeysTest, SwappedMatricesKeepEveryBit) {
    start("zmalimit=2");
    // Values whose bits would show any loss: subnormals, signed zero, missing values.
    const std::vector<double> special = {
        -0.0, 4.9e-324, std::bit_cast<double>(0xFFFFD10000000000ull), 1.0 / 3.0, -1e308, 0.1};
    for (int m = 1; m <= 6; ++m)
        make(m, 2, 3, 'r', {special[m - 1], 1.0 * m, -2.0 * m, 3.5, 0.25 * m, special[0]});
    for (int round = 0; round < 3; ++round) {
        for (int m = 1; m <= 6; ++m) {
            EXPECT_EQ(mat(m).ptr, nullptr) << "an unlocked outside matrix lives on disk";
            ASSERT_EQ(zmakey(m, 'l'), 0);
            const double* p = zmaread(m);
            const double first = special[m - 1];
            EXPECT_EQ(std::memcmp(&p[0], &first, 8), 0) << "matrix " << m;
            EXPECT_EQ(p[1], 1.0 * m);
            EXPECT_EQ(std::bit_cast<uint64_t>(p[5]), std::bit_cast<uint64_t>(-0.0));
            zmakey(m, 'u');
        }
    }
    EXPECT_EQ(logged(210, 55), 1);
    EXPECT_GT(z().diskwrites, 18);
}

TEST_F(ZmaKeysTest, MemoryPressureEvictsUnlockedMatricesFirst) {
    start();
    make(1, 10, 10, 'r', sequence(100));
    make(2, 10, 10, 'r', sequence(100, 2.0));
    // Less room under the limit than one more block of 100.
    z().mem.limit = z().leave + z().mem.memspace + 50;
    zmakey(2, 'l');
    make(3, 10, 10, 'r', sequence(100, 3.0));
    EXPECT_EQ(mat(1).ptr, nullptr);  // the oldest unlocked matrix went to disk
    EXPECT_NE(mat(2).ptr, nullptr);  // the locked one stayed
    EXPECT_EQ(mat(1).current, 1);
    EXPECT_EQ(el(1, 9, 9), 100.0);  // read back from its disk copy
    EXPECT_EQ(el(2, 9, 9), 200.0);
}

TEST_F(ZmaKeysTest, RecentSearchWritesTheNewestFirst) {
    start("zmarecent");
    make(1, 10, 10, 'r', sequence(100));
    make(2, 10, 10, 'r', sequence(100));
    z().mem.limit = z().leave + z().mem.memspace + 50;
    make(3, 10, 10, 'r', sequence(100));
    EXPECT_NE(mat(1).ptr, nullptr);
    EXPECT_EQ(mat(2).ptr, nullptr);
}

TEST_F(ZmaKeysTest, FastenWithoutRoomLeavesTheMatrixOnDisk) {
    start("zmalimit=2");
    make(1, 3, 3, 'r', sequence(9));
    const int outside = z().outside;
    EXPECT_EQ(zmakey(1, 'f'), 1);
    EXPECT_EQ(mat(1).lock, 'f');
    EXPECT_EQ(mat(1).ptr, nullptr);
    EXPECT_EQ(z().outside, outside);  // never allocated outside the main pool
    EXPECT_EQ(z().error_count, 0);
}

TEST_F(ZmaKeysTest, ReleasedExtentsAreReused) {
    start("zmalimit=2");
    make(1, 1, 100, 'r', sequence(100));
    const double extent = mat(1).diskindex;
    EXPECT_EQ(z().mem.diskend, 1.0 + 800);
    zmakey(1, 'r');
    make(2, 1, 100, 'r', sequence(100));  // the same size: the released extent
    EXPECT_EQ(mat(2).diskindex, extent);
    EXPECT_EQ(z().mem.diskend, 1.0 + 800);
    zmakey(2, 'r');
    make(3, 1, 80, 'r', sequence(80));  // smaller: best fit
    EXPECT_EQ(mat(3).diskindex, extent);
    EXPECT_EQ(z().mem.diskend, 1.0 + 800);
    make(4, 1, 120, 'r', sequence(120));  // larger than every free extent: the file grows
    EXPECT_EQ(mat(4).diskindex, 1.0 + 800);
    EXPECT_EQ(z().mem.diskend, 1.0 + 800 + 960);
    EXPECT_EQ(el(3, 0, 79), 80.0);
    EXPECT_EQ(el(4, 0, 119), 120.0);
}

TEST_F(ZmaKeysTest, ResetKeepsBoltedMatricesWithoutDiskCopies) {
    start();
    make(1, 2, 2, 'r', sequence(4));
    make(2, 2, 2, 'r', sequence(4, 2.0));
    zmakey(2, 'b');
    zmaalld(3, 2, 2, 'r');
    zmarset(1);
    EXPECT_EQ(mat(1).type, '.');
    EXPECT_EQ(mat(2).type, 'r');
    EXPECT_EQ(zmaread(2)[3], 8.0);
    EXPECT_EQ(mat(3).diskindex, 0.0);
    EXPECT_EQ(z().mem.diskend, 1.0);
}

}  // namespace
}  // namespace pelox::test
