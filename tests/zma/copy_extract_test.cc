// Copies with type changes, in-place type changes, extraction, selection by
// index vectors and replacement of blocks; every general path against the
// direct one.
#include <bit>

#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

class ZmaCopyTest : public ZmaTest {};

TEST_F(ZmaCopyTest, ConversionsGiveTheDocumentedStoredDoubles) {
    start();
    // The nine values all differ, so each expected vector shows which elements were taken. Type b
    // keeps one value per distance from the diagonal, and the last row 7 8 9 supplies them: 9 at
    // distance 0, 8 at 1, 7 at 2.
    make(1, 3, 3, 'r', {1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        char to;
        std::vector<double> stored;
    };
    const Case cases[] = {
        {'s', {1, 4, 5, 7, 8, 9}},           // the lower triangle of the full matrix
        {'b', {9, 8, 7}},                    // row n-1 is written last
        {'c', {1, 4, 7, 2, 5, 8, 3, 6, 9}},  // column by column
        {'d', {1, 5, 9}},
        {'l', {1, 4, 5, 7, 8, 9}},
        {'u', {1, 2, 5, 3, 6, 9}},
    };
    for (bool general : {false, true}) {
        z().general = general;
        for (const Case& c : cases) {
            ASSERT_EQ(zmacopy(2, c.to, 1), 0);
            EXPECT_EQ(stored(2), c.stored) << "to " << c.to << (general ? " (general)" : "");
        }
    }
}

// Every pair of types, in memory and from disk, with and without the general
// paths: one table of copies whose full matrices must agree.
TEST_F(ZmaCopyTest, GeneralPathsEqualDirectPaths) {
    start();
    const std::string types = "bcdlrsu";
    for (char from : types) {
        // The number of values depends on the type: a 4 x 4 matrix takes 4 doubles as d or b, 10
        // as s, l or u and 16 as r or c. The seed comes from the type letter, so each source type
        // has its own repeatable values.
        const auto values = pseudo_random(zma_count(4, 4, from), 31u * from);
        make(1, 4, 4, from, values);
        for (char to : types) {
            z().general = 0;
            ASSERT_EQ(zmacopy(3, to, 1), 0);
            // The direct copy in memory is the reference for the other two routes. The comparisons
            // are exact, because a copy moves doubles and does no arithmetic that could round.
            const auto direct = stored(3);
            z().general = 1;
            ASSERT_EQ(zmacopy(4, to, 1), 0);
            EXPECT_EQ(stored(4), direct) << from << " -> " << to << " general";
            z().general = 0;
            // No main pool at all: the input stays on disk and so does the output.
            make_on_disk(2, 4, 4, from, values);
            // The tight limit holds for the disk copy alone. It goes back to 0.0 at the end of the
            // round, or the next direct copy would run under it as well.
            z().mem.limit = 1.0;
            ASSERT_EQ(zmacopy(5, to, 2), 0);
            EXPECT_EQ(mat(5).ptr, nullptr);
            EXPECT_EQ(stored(5), direct) << from << " -> " << to << " on disk";
            z().mem.limit = 0.0;
        }
    }
}

TEST_F(ZmaCopyTest, CopyOntoItself) {
    start();
    make(5, 3, 3, 'r', {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const double* block = mat(5).ptr;
    // A blank type keeps the type of the input, so this copy has nothing to change and the block
    // must stay at its address.
    EXPECT_EQ(zmacopy(5, ' ', 5), 0);
    EXPECT_EQ(mat(5).ptr, block);
    EXPECT_EQ(zmacopy(5, 's', 5), 0);
    EXPECT_EQ(mat(5).type, 's');
    EXPECT_EQ(stored(5), (std::vector<double>{1, 4, 5, 7, 8, 9}));
    // Type '.' marks a number that holds no matrix: nothing may be left behind in matrix 0.
    EXPECT_EQ(mat(0).type, '.');
}

TEST_F(ZmaCopyTest, FullMatrixOnDiskIsCopiedInChunksOfRows) {
    start("zmacomflow=1");
    const auto values = pseudo_random(40 * 10, 5u);
    make_on_disk(1, 40, 10, 'r', values);
    // Memory for a chunk of rows, but neither for the input nor for the output.
    z().mem.limit = z().leave + z().mem.memspace + 300;
    ASSERT_EQ(zmacopy(2, 'c', 1), 0);
    EXPECT_TRUE(log_has("zmacopy: special c = r disk code, chunk = 2."));
    EXPECT_EQ(mat(2).ptr, nullptr);
    // The c copy stores its doubles in another order, so it is compared element by element through
    // full; the r copy can be held against the values as written.
    EXPECT_EQ(full(2), full(1));
    ASSERT_EQ(zmacopy(3, 'r', 1), 0);
    EXPECT_EQ(stored(3), values);
}

TEST_F(ZmaCopyTest, TypeChangesInPlace) {
    start();
    make(1, 2, 3, 'r', sequence(6));
    zmaname(1, "M", 7, 8, 9, 10);
    // The transpose only reads the same six doubles anew: the rows of a 2 x 3 r matrix are the
    // columns of a 3 x 2 c matrix. The numbers given to zmaname change sides with it, 8 becoming
    // rownames and 9 collabels.
    zmatype(1, 't');
    EXPECT_EQ(mat(1).type, 'c');
    EXPECT_EQ(mat(1).nrows * 10 + mat(1).ncols, 32);
    EXPECT_EQ(el(1, 2, 0), 3.0);  // the transpose
    EXPECT_EQ(mat(1).rownames, 8);
    EXPECT_EQ(mat(1).collabels, 9);
    make(2, 4, 4, 'd', sequence(4));
    zmatype(2, 'r');
    // Rows and columns are checked as one number, 10 * nrows + ncols: the four diagonal elements
    // become a 1 x 4 row (14), and going back to d restores 4 x 4 (44).
    EXPECT_EQ(mat(2).nrows * 10 + mat(2).ncols, 14);
    zmatype(2, 'd');
    EXPECT_EQ(mat(2).nrows * 10 + mat(2).ncols, 44);
    make(3, 3, 3, 'l', sequence(6));
    zmatype(3, 's');
    // The fourth double is (2,0) in l. Type s shows it at (0,2) too, and u, which packs the upper
    // triangle by columns, has it at (0,2) alone.
    EXPECT_EQ(el(3, 0, 2), 4.0);
    zmatype(3, 'u');
    EXPECT_EQ(el(3, 0, 2), 4.0);
    EXPECT_EQ(el(3, 2, 0), 0.0);
}

TEST_F(ZmaCopyTest, ExtractionOfBlocks) {
    start();
    make(1, 4, 5, 'r', sequence(20, 1.0, 0.0));
    for (bool general : {false, true}) {
        z().general = general;
        // The bounds are first and last row, then first and last column, both inclusive; -1 as the
        // last means up to the end. With a blank type a single column comes out as c and a single
        // row as r.
        ASSERT_EQ(zmaextr(2, ' ', 1, 0, -1, 2, 2), 0);
        EXPECT_EQ(mat(2).type, 'c');
        EXPECT_EQ(stored(2), (std::vector<double>{2, 7, 12, 17}));
        ASSERT_EQ(zmaextr(2, ' ', 1, 1, 1, 0, -1), 0);
        EXPECT_EQ(mat(2).type, 'r');
        EXPECT_EQ(stored(2), (std::vector<double>{5, 6, 7, 8, 9}));
        ASSERT_EQ(zmaextr(2, 'c', 1, 1, 2, 1, 3), 0);
        EXPECT_EQ(full(2), (std::vector<double>{6, 7, 8, 11, 12, 13}));
    }
    z().general = 0;
    // With base 1 the bounds count from 1, so 1 to 2 are the first two rows. A lower bound of 0
    // still means the start, and the next call gives the same block.
    z().base = 1;
    ASSERT_EQ(zmaextr(2, ' ', 1, 1, 2, 1, 2), 0);
    EXPECT_EQ(full(2), (std::vector<double>{0, 1, 5, 6}));
    ASSERT_EQ(zmaextr(3, ' ', 1, 0, 2, 0, 2), 0);
    EXPECT_EQ(full(3), full(2));
    z().base = 0;
    make(4, 4, 4, 's', sequence(10));
    ASSERT_EQ(zmaextr(5, 'r', 4, 1, 2, 1, 2), 0);
    EXPECT_EQ(full(5), (std::vector<double>{3, 5, 5, 6}));
    // A leading block of a packed symmetric matrix is the start of its storage: the first 3 rows
    // are the first 6 doubles.
    ASSERT_EQ(zmaextr(5, 's', 4, 0, 2, 0, 2), 0);
    EXPECT_EQ(stored(5), sequence(6));
    ASSERT_EQ(zmaextr(1, ' ', 1, 1, 2, 1, 3), 0);  // onto the input itself
    EXPECT_EQ(full(1), (std::vector<double>{6, 7, 8, 11, 12, 13}));
}

TEST_F(ZmaCopyTest, SelectionByIndexVectors) {
    start();
    make(1, 3, 3, 'r', sequence(9, 1.0, 0.0));
    make(2, 1, 2, 'r', {2, 0});
    // An index may repeat: row 1 is selected twice and appears twice in the result.
    make(3, 2, 1, 'c', {1.0, 1.0});
    make(4, 1, 2, 'r', {2.9, 0});
    for (bool general : {false, true}) {
        z().general = general;
        // The row indices come before the column indices, and kNoArg in either place takes all of
        // them. Columns 2 and 0 of the first row 0 1 2 give 2 0.
        ASSERT_EQ(zmaindx(5, ' ', 1, kNoArg, 2), 0);
        EXPECT_EQ(full(5), (std::vector<double>{2, 0, 5, 3, 8, 6}));
        ASSERT_EQ(zmaindx(5, ' ', 1, 3, kNoArg), 0);
        EXPECT_EQ(full(5), (std::vector<double>{3, 4, 5, 3, 4, 5}));
        ASSERT_EQ(zmaindx(5, ' ', 1, 4, 4), 0);  // 2.9 selects 2
        EXPECT_EQ(full(5), (std::vector<double>{8, 6, 2, 0}));
    }
    z().base = 1;
    make(6, 1, 1, 'r', {1});
    ASSERT_EQ(zmaindx(5, ' ', 1, 6, kNoArg), 0);
    EXPECT_EQ(full(5), (std::vector<double>{0, 1, 2}));
}

TEST_F(ZmaCopyTest, ReplacementOfBlocks) {
    start();
    make(2, 2, 2, 'r', {1, 2, 3, 4});
    for (bool general : {false, true}) {
        z().general = general;
        // Made anew in each pass, or the block written by the first pass would hide a second one
        // that writes nothing.
        make(1, 4, 4, 'r', std::vector<double>(16, 0.0));
        ASSERT_EQ(zmarep(1, 1, 1, 2), 0);
        EXPECT_EQ(full(1), (std::vector<double>{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0}));
    }
    make(3, 3, 3, 'd', {9, 9, 9});
    ASSERT_EQ(zmarep(3, 0, 1, 2), 0);  // only (1, 1) falls inside the block on the diagonal
    EXPECT_EQ(stored(3), (std::vector<double>{9, 3, 9}));
    make(4, 3, 3, 's', std::vector<double>(6, 0.0));
    // Only the lower triangle of the block is taken: 1, 3 and 4 are stored, the 2 above the
    // diagonal is dropped, and (1,2) reads as 3 by symmetry.
    ASSERT_EQ(zmarep(4, 1, 1, 2), 0);
    EXPECT_EQ(full(4), (std::vector<double>{0, 0, 0, 0, 1, 3, 0, 3, 4}));
    make(5, 4, 4, 'c', std::vector<double>(16, 0.0));
    z().general = 1;
    ASSERT_EQ(zmarep(5, 2, 0, 2), 0);
    EXPECT_EQ(full(5), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0}));
}

// --- faults that a raised error limit lets pass ----------------------------------------------

TEST_F(ZmaCopyTest, ReplacementThatDoesNotFitWritesNothing) {
    start("zmaabort=10");
    make(1, 3, 3, 'r', std::vector<double>(9, 0.0));
    make(2, 2, 2, 'r', {1, 2, 3, 4});
    double guard_before = 0;
    zmakey(1, 'l');
    // This is element (2,2), the one place where the block below would still fit. The fit must be
    // checked before the first write, or its 1 would land here.
    guard_before = mat(1).ptr[8];
    EXPECT_EQ(zmarep(1, 2, 2, 2), 1);  // would reach row 3 and column 3 of a 3 x 3 matrix
    EXPECT_EQ(z().error_count, 1);
    EXPECT_EQ(full(1), std::vector<double>(9, 0.0));
    EXPECT_EQ(guard_before, 0.0);
    EXPECT_EQ(zmarep(1, 0, 0, 1), 1);  // a matrix replaced into itself
    EXPECT_EQ(z().error_count, 2);
}

TEST_F(ZmaCopyTest, ResultTooBigForABoltedOutputIsNotCopied) {
    start("zmaabort=10");
    double sentinel[12];
    for (double& x : sentinel) x = -7.0;
    // The first four doubles are the identity, so the product would be matrix 2 itself, 6 doubles
    // for a block of 4. The -7 in the other eight shows any write beyond the block.
    sentinel[0] = sentinel[3] = 1.0;
    sentinel[1] = sentinel[2] = 0.0;
    // A bolted 2 x 2 output over the caller's array: room for 4 doubles only.
    ASSERT_EQ(zmamake(1, sentinel, 2, 2, 'r', 'n'), 0);
    zmakey(1, 'b');
    make(2, 2, 3, 'r', sequence(6));
    // The return value is 0 even so; the refused copy shows only in error_count.
    EXPECT_EQ(zmamult(1, ' ', 1, 2), 0);  // a 2 x 3 result built in matrix 0
    EXPECT_EQ(z().error_count, 1);
    for (int k = 4; k < 12; ++k) EXPECT_EQ(sentinel[k], -7.0) << "written past the block at " << k;
    EXPECT_EQ(mat(0).type, '.');
}

TEST_F(ZmaCopyTest, IndexValuesAreCheckedBeforeConversion) {
    start("zmaabort=10");
    make(1, 3, 3, 'r', sequence(9));
    // The valid indices are 0 to 2. 3 and -1 lie just outside, 1e300 fits no integer, and the last
    // is a NaN, for which every ordered comparison is false. Converting either of these two to an
    // integer is undefined in C++, hence the check on the double.
    for (double bad : {3.0, -1.0, 1e300, std::bit_cast<double>(0xFFFFD10000000000ull)}) {
        make(2, 1, 1, 'r', {bad});
        const int before = z().error_count;
        EXPECT_EQ(zmaindx(5, ' ', 1, 2, kNoArg), 2) << bad;
        // Each bad index adds exactly one error, so the four rounds stay below the 10 given to
        // zmaabort.
        EXPECT_EQ(z().error_count, before + 1);
    }
}

}  // namespace
}  // namespace pelox::test
