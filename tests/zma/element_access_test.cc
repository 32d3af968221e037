// Element access by the element-index rule, in memory and on disk, line
// ranges, and pieces of rows and columns.
#include "zma/element_index.h"
#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

// Checks how a row and column index becomes a stored double for the storage types, and that memory
// and disk copies answer alike. Matrices are built with make or make_on_disk, then read and
// written by single element, by the index range of a line, or by a piece of a row or column
// through zmavec. Tests that compare addresses or read through returned pointers into a block lock
// the matrix first, since an unlocked one may be moved to disk. Many inputs are plain sequences,
// so an expected value can be worked out from its stored index.
class ZmaElementTest : public ZmaTest {};

// Type 's' keeps the lower triangle by rows, so (1, 3) becomes (3, 1) at 3 * 4 / 2 + 1 = 7. Type
// 'u' finds (0, 2) at 2 * 3 / 2 + 0 = 3. Type 'b' stores one double per distance from the
// diagonal, so (4, 1) and (1, 4) both use double 3.
TEST_F(ZmaElementTest, IndexRuleOfEachType) {
    start();
    make(1, 4, 4, 's', sequence(10));
    EXPECT_EQ(el(1, 1, 3), 8.0);  // stored double 7
    EXPECT_EQ(el(1, 3, 1), el(1, 1, 3));
    zma_set_element(1, 1, 3, -1.5);
    EXPECT_EQ(el(1, 3, 1), -1.5);

    make(2, 3, 3, 'u', sequence(6));
    EXPECT_EQ(el(2, 0, 2), 4.0);  // stored double 3
    EXPECT_EQ(el(2, 2, 0), 0.0);
    // Position (2, 0) has no storage in an upper triangle. The write is dropped, and the stored
    // doubles must not change.
    zma_set_element(2, 2, 0, 5.0);
    EXPECT_EQ(stored(2), sequence(6));

    make(3, 5, 5, 'b', sequence(5));
    EXPECT_EQ(el(3, 4, 1), 4.0);
    EXPECT_EQ(el(3, 1, 4), 4.0);

    make(4, 4, 4, 'd', sequence(4));
    zmakey(4, 'l');
    // Off the diagonal the address is that of one shared zero, so it may be read but must not be
    // written through.
    EXPECT_EQ(zma_get_element_address(4, 2, 3), &z().mem.staticzero);
    EXPECT_EQ(zma_get_element_address(4, 2, 2), mat(4).ptr + 2);
}

TEST_F(ZmaElementTest, UpdateTakesTheValueAsLeftOperand) {
    start();
    struct Case {
        char op;
        double value;
        double result;
    };
    // The old element is 4 and stands on the right: 10 - 4 = 6 and 1 / 4 = 0.25. An unknown
    // operator leaves the element as it was.
    const Case cases[] = {{'-', 10, 6}, {'/', 1, 0.25}, {'+', 1, 5}, {'*', 3, 12}, {'?', 7, 4}};
    for (bool disk : {false, true}) {
        for (const Case& c : cases) {
            if (disk)
                make_on_disk(1, 2, 2, 'r', {0, 4, 0, 0});
            else
                make(1, 2, 2, 'r', {0, 4, 0, 0});
            zma_update_element(1, 0, 1, c.op, c.value);
            EXPECT_EQ(el(1, 0, 1), c.result) << "op " << c.op << (disk ? " on disk" : " in memory");
        }
    }
}

// Every storage type answers every element the same from memory and from disk.
TEST_F(ZmaElementTest, MemoryAndDiskAgreeForEveryType) {
    start();
    for (char type : std::string("bcdlrsu")) {
        const bool square = letter_in(type, kSquareTypes);
        const int rows = 4;
        // Types that need not be square get 4 x 3, so that an exchange of rows and columns would
        // show.
        const int cols = square ? 4 : 3;
        const auto values = pseudo_random(zma_count(rows, cols, type), static_cast<unsigned>(type));
        make(1, rows, cols, type, values);
        make_on_disk(2, rows, cols, type, values);
        // Without this the comparison could run memory against memory and prove nothing about disk
        // access.
        ASSERT_EQ(mat(2).ptr, nullptr);
        EXPECT_EQ(full(1), full(2)) << zma_type_name(type);
        // Writing every element through the rule lands on the same stored doubles.
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                // Some positions share a stored double, and the last write wins. In type 'b'
                // distance 1 ends with 32, from (3, 2). Both copies are written in the same order,
                // so they must end alike.
                zma_set_element(1, i, j, 10.0 * i + j);
                zma_set_element(2, i, j, 10.0 * i + j);
            }
        }
        EXPECT_EQ(stored(1), stored(2)) << zma_type_name(type);
        for (int k = 0; k < static_cast<int>(values.size()); ++k) {
            EXPECT_EQ(zma_get_stored_element(1, k), zma_get_stored_element(2, k));
        }
    }
}

TEST_F(ZmaElementTest, StructuralZeroOnDiskIsNotRead) {
    start();
    make_on_disk(1, 3, 3, 'l', sequence(6));
    host_.fail_service("scratch_read", 1);
    EXPECT_EQ(el(1, 0, 2), 0.0);  // no transfer, so the injected failure does not fire
    EXPECT_EQ(z().error_count, 0);
}

TEST_F(ZmaElementTest, LineRanges) {
    struct Case {
        char type;
        int n;
        char rc;
        int index;
        char rw;
        int first, last;
    };
    // Reading a symmetric line needs the full range, but writing stops at the diagonal: row 3 of
    // 's' reads 0 to 5 and writes 0 to 3. Type 'b' writes only element 0. Triangles and diagonals
    // leave out their structural zeros.
    const Case cases[] = {{'s', 6, 'r', 3, 'w', 0, 3}, {'s', 6, 'r', 3, 'r', 0, 5},
                          {'b', 6, 'r', 4, 'w', 0, 0}, {'b', 6, 'c', 4, 'r', 0, 5},
                          {'u', 5, 'r', 2, 'r', 2, 4}, {'l', 5, 'c', 2, 'r', 2, 4},
                          {'l', 5, 'r', 2, 'w', 0, 2}, {'u', 5, 'c', 2, 'w', 0, 2},
                          {'d', 5, 'r', 3, 'r', 3, 3}, {'r', 5, 'c', 1, 'w', 0, 4}};
    for (const Case& c : cases) {
        // Starting from -9, an output that the call fails to set cannot pass for a valid index.
        int first = -9, last = -9;
        zma_line_range(c.type, c.n, c.n, c.rc, c.index, c.rw, &first, &last);
        EXPECT_EQ(first, c.first) << c.type << " " << c.rc << c.index << c.rw;
        EXPECT_EQ(last, c.last) << c.type << " " << c.rc << c.index << c.rw;
    }
}

TEST_F(ZmaElementTest, RowVectorShapeForBytes) {
    start();
    int r = 0, c = 0;
    // Bytes are rounded up to whole doubles: 20 / 8 = 2.5 gives 1 x 3, packed here as 103. Zero
    // bytes still give one row, with no columns.
    zmanrc(20, &r, &c);
    EXPECT_EQ(r * 100 + c, 103);
    zmanrc(16, &r, &c);
    EXPECT_EQ(c, 2);
    zmanrc(0, &r, &c);
    EXPECT_EQ(r * 100 + c, 100);
}

TEST_F(ZmaElementTest, PiecesOfRowsAndColumns) {
    start();
    double work[8];
    // Values start at 0 and rise by 1, so each equals its stored index. Row 2 from column 1 starts
    // at 2 * 5 + 1 = 11.
    make(1, 5, 5, 'r', sequence(25, 1.0, 0.0));
    zmakey(1, 'l');
    EXPECT_EQ(zmavec(1, 'r', 2, 1, 3, work, 'r'), mat(1).ptr + 11);  // contiguous: no copy
    EXPECT_EQ(zmavec(1, 'r', 2, 1, 3, work, 'c'), work);
    EXPECT_EQ(work[2], 13.0);
    make(2, 4, 3, 'r', sequence(12, 1.0, 0.0));
    zmakey(2, 'l');
    zmavec(2, 'c', 1, 0, 3, work, 'r');
    EXPECT_EQ(std::vector<double>(work, work + 4), (std::vector<double>{1, 4, 7, 10}));
    make(3, 4, 4, 's', sequence(10, 1.0, 0.0));
    zmakey(3, 'l');
    // Row 1 runs along the stored row to the diagonal (1, 2) and then down column 1 (4, 7), so it
    // has to be gathered.
    const double* p = zmavec(3, 'r', 1, 0, 3, work, 'r');
    EXPECT_EQ(std::vector<double>(p, p + 4), (std::vector<double>{1, 2, 4, 7}));
    make(4, 5, 5, 'l', sequence(15, 1.0, 0.0));
    make(5, 5, 5, 'u', sequence(15, 1.0, 0.0));
    zmakeyl('l', {4, 5});
    p = zmavec(4, 'r', 3, 2, 4, work, 'c');
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{8, 9, 0}));
    p = zmavec(5, 'c', 3, 2, 4, work, 'c');
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{8, 9, 0}));
    // Column 2 of the lower triangle has two structural zeros, then indices 5, 8 and 12, with
    // growing steps.
    p = zmavec(4, 'c', 2, 0, 4, work, 'r');
    EXPECT_EQ(std::vector<double>(p, p + 5), (std::vector<double>{0, 0, 5, 8, 12}));
    make(6, 4, 4, 'd', sequence(4, 1.0, 0.0));
    zmakey(6, 'l');
    p = zmavec(6, 'r', 2, 0, 3, work, 'r');
    EXPECT_EQ(std::vector<double>(p, p + 4), (std::vector<double>{0, 0, 2, 0}));
    make(7, 5, 5, 'b', sequence(5, 1.0, 0.0));
    zmakey(7, 'l');
    p = zmavec(7, 'r', 3, 0, 4, work, 'r');
    EXPECT_EQ(std::vector<double>(p, p + 5), (std::vector<double>{3, 2, 1, 0, 1}));
    // From the diagonal onward the distances 0, 1 follow the stored order, so the piece can point
    // straight at the block.
    EXPECT_EQ(zmavec(7, 'r', 3, 3, 4, work, 'r'), mat(7).ptr);
    make(8, 1, 6, 'c', sequence(6));
    zmakey(8, 'l');
    // A single row stored by columns is contiguous, so no work array is needed.
    EXPECT_EQ(zmavec(8, 'r', 0, 0, 5, nullptr, 'r'), mat(8).ptr);
    z().check = 0;  // with the check on, an empty piece is also reported
    EXPECT_EQ(zmavec(8, 'r', 0, 3, 2, work, 'r'), nullptr);
    z().check = 1;
    make(9, 3, 3, 's', {0, 0, 0, 0, 0, 0});
    zmakey(9, 'l');
    const double row[3] = {7, 8, 9};
    // In mode 'w' the array is the source and must only be read, as it is declared const. Values 8
    // and 9 land at (1, 0) and (2, 0), stored doubles 1 and 3.
    zmavec(9, 'r', 0, 0, 2, const_cast<double*>(row), 'w');
    EXPECT_EQ(stored(9), (std::vector<double>{7, 8, 0, 9, 0, 0}));
}

TEST_F(ZmaElementTest, PiecesOnDiskMatchPiecesInMemory) {
    start();
    for (char type : std::string("bcdlrsu")) {
        const auto values = pseudo_random(zma_count(5, 5, type), 7u + type);
        make(1, 5, 5, type, values);
        make_on_disk(2, 5, 5, type, values);
        zmakey(1, 'l');
        for (char rc : {'r', 'c'}) {
            for (int index = 0; index < 5; ++index) {
                // Separate work arrays keep the second call from overwriting the first result
                // before the two are compared.
                double a[5], b[5];
                const double* pa = zmavec(1, rc, index, 0, 4, a, 'r');
                const double* pb = zmavec(2, rc, index, 0, 4, b, 'r');
                EXPECT_EQ(std::vector<double>(pa, pa + 5), std::vector<double>(pb, pb + 5))
                    << zma_type_name(type) << " " << rc << index;
            }
        }
        zmakey(1, 'r');
    }
}

}  // namespace
}  // namespace pelox::test
