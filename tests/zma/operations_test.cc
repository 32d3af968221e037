// Filled matrices, element-wise and scalar operations, and reductions.
#include <bit>
#include <cmath>

#include "tests/tolerances.h"
#include "zma_fixture.h"

using namespace pelox::zma;

namespace pelox::test {
namespace {

// Runs the fills, element-wise operations, scalar operations and reductions on small matrices and
// compares the results with values worked out by hand. Operands are made first, the operation
// writes a numbered result matrix, and stored(), full() or el() reads it back. Several tests
// repeat their work with z().general off and on, and both settings must give the same answers.
// Missing values are recognized by their bits. The final test runs the operations inside a host
// step with floating-point traps on, where success is reported through a global flag.
class ZmaOpsTest : public ZmaTest {
  protected:
    // Missing values are NaNs, which compare unequal even to themselves, so the bits are compared.
    // This also tells the ordinary missing value from a NaN with another pattern.
    bool is_ordinary_missing(double x) {
        return std::bit_cast<uint64_t>(x) == 0xFFFFD10000000000ull;
    }
    const double missing = std::bit_cast<double>(0xFFFFD10000000000ull);
};

TEST_F(ZmaOpsTest, FillsOfZmaj) {
    start();
    // Fill 'e' puts 1 on the diagonal and the given value elsewhere. In the packed triangle the
    // diagonal is at stored doubles 0, 2 and 5; in type 'b' below it is double 0 alone.
    ASSERT_EQ(zmaj(1, 3, 3, 's', 'e', 0.5), 0);
    EXPECT_EQ(stored(1), (std::vector<double>{1, 0.5, 1, 0.5, 0.5, 1}));
    ASSERT_EQ(zmaj(1, 4, 4, 'b', 'e', 0.2), 0);
    EXPECT_EQ(stored(1), (std::vector<double>{1, 0.2, 0.2, 0.2}));
    ASSERT_EQ(zmaj(1, 3, 3, 'r', 'd', 2), 0);
    EXPECT_EQ(full(1), (std::vector<double>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
    ASSERT_EQ(zmaj(1, 3, 3, 'd', 'd', 2), 0);
    EXPECT_EQ(stored(1), (std::vector<double>{2, 2, 2}));
    ASSERT_EQ(zmaj(1, 2, 5, 'r', 'c', 7), 0);
    EXPECT_EQ(stored(1), std::vector<double>(10, 7.0));
}

TEST_F(ZmaOpsTest, RandomFillsFollowTheirSeed) {
    start();
    // The fraction of the seed is dropped, so 12.7 and 12 start the same stream; rounding would
    // have given 13.
    ASSERT_EQ(zmaj(1, 2, 3, 'r', 'u', 12.7), 0);
    ASSERT_EQ(zmaj(2, 2, 3, 'r', 'u', 12), 0);
    EXPECT_EQ(stored(1), stored(2));
    for (double x : stored(1)) {
        EXPECT_GT(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    ASSERT_EQ(zmaj(3, 3, 3, 's', 'n', 99), 0);
    ASSERT_EQ(zmaj(4, 3, 3, 's', 'n', 99), 0);
    EXPECT_EQ(stored(3), stored(4));
    EXPECT_EQ(el(3, 0, 2), el(3, 2, 0));  // off-diagonal deviates appear twice
    // Out-of-range seeds come from the clock: the fill still works.
    for (double v : {0.0, -5.0, 3e9, 2147483647.0, missing}) {
        // A clock seed gives different numbers from run to run, so only their range can be
        // checked.
        ASSERT_EQ(zmaj(5, 1, 4, 'r', 'u', v), 0);
        for (double x : stored(5)) EXPECT_GT(x, 0.0) << "seed value " << v;
    }
}

TEST_F(ZmaOpsTest, BlocksSetToOneValue) {
    start();
    make(1, 4, 4, 'r', std::vector<double>(16, 5.0));
    // An upper bound of -1 means up to the last row or column, so rows 1 to 3 are cleared across
    // their full width.
    ASSERT_EQ(zmareps(1, 0.0, 1, -1, 0, -1, ' '), 0);
    EXPECT_EQ(stored(1), (std::vector<double>{5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    make(2, 3, 3, 'l', sequence(6));
    // Position (0, 2) lies above the diagonal of a lower triangle and has no storage, so the call
    // succeeds without changing anything.
    ASSERT_EQ(zmareps(2, 1.0, 0, 0, 2, 2, ' '), 0);
    EXPECT_EQ(stored(2), sequence(6));
    // With a type letter the call creates the matrix, and 4 and 2 become its row and column
    // counts: eight doubles.
    ASSERT_EQ(zmareps(3, 3.0, 0, 4, 0, 2, 'r'), 0);
    EXPECT_EQ(mat(3).nrows * 10 + mat(3).ncols, 42);
    EXPECT_EQ(stored(3), std::vector<double>(8, 3.0));
}

TEST_F(ZmaOpsTest, ElementwiseRowsColumnsAndScalars) {
    start();
    make(1, 3, 4, 'r', sequence(12));
    make(2, 1, 4, 'c', {10, 20, 30, 40});
    make(3, 3, 4, 'c', {1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12});  // the same matrix by columns
    make(4, 3, 1, 'r', {1, 2, 3});
    for (bool general : {false, true}) {
        z().general = general;
        // The single row of matrix 2 is repeated for the three rows of matrix 1, so the first
        // column becomes 1 + 10, 5 + 10 and 9 + 10.
        ASSERT_EQ(zmaelop(5, ' ', 1, '+', 2), 0);
        EXPECT_EQ(full(5), (std::vector<double>{11, 22, 33, 44, 15, 26, 37, 48, 19, 30, 41, 52}));
        // The same numbers stored by columns must give the same full result.
        ASSERT_EQ(zmaelop(6, ' ', 3, '+', 2), 0);
        EXPECT_EQ(full(6), full(5));
        ASSERT_EQ(zmaelop(7, ' ', 4, '*', 1), 0);  // row i scaled by element i
        EXPECT_EQ(full(7), (std::vector<double>{1, 2, 3, 4, 10, 12, 14, 16, 27, 30, 33, 36}));
        ASSERT_EQ(zmaelop(8, ' ', 1, '-', 3), 0);
        EXPECT_EQ(stored(8), std::vector<double>(12, 0.0));
    }
    make(9, 1, 1, 'r', {2});
    make(10, 1, 3, 'r', {1, 2, 3});
    // A 1 x 1 operand is applied to the elements of the other one, whose shape the result takes.
    ASSERT_EQ(zmaelop(11, ' ', 9, '*', 10), 0);
    EXPECT_EQ(full(11), (std::vector<double>{2, 4, 6}));
}

TEST_F(ZmaOpsTest, InnerProductsOverFullMatrices) {
    start();
    make(1, 3, 3, 's', {1, 2, 3, 4, 5, 6});
    make(2, 3, 3, 's', {6, 5, 4, 3, 2, 1});
    // Full matrices [1 2 4; 2 3 5; 4 5 6] and [6 5 3; 5 4 2; 3 2 1].
    const double expected = 6 + 10 + 12 + 10 + 12 + 10 + 12 + 10 + 6;
    make(3, 4, 4, 'b', {1, 2, 3, 4});
    make(4, 4, 4, 'b', {1, 1, 1, 1});
    make(5, 3, 3, 'r', sequence(9));
    make(6, 1, 3, 'r', {1, 0, 2});
    for (bool general : {false, true}) {
        z().general = general;
        zmaelop(7, ' ', 1, 'i', 2);
        EXPECT_EQ(el(7, 0, 0), expected);
        zmaelop(7, ' ', 3, 'i', 4);
        // Each stored double of a 4 x 4 type 'b' matrix counts as often as its distance occurs: 4
        // times on the diagonal, then 6, 4 and 2 times.
        EXPECT_EQ(el(7, 0, 0), 4 * 1 + 6 * 2 + 4 * 3 + 2 * 4);
        zmaelop(7, ' ', 5, 'i', 6);
        // The row {1, 0, 2} is repeated for the three rows, and its zero removes the middle column
        // from the sum.
        EXPECT_EQ(el(7, 0, 0), (1 + 6) + (4 + 12) + (7 + 18));
    }
}

TEST_F(ZmaOpsTest, MissingValuesInElementwiseOps) {
    start();
    make(1, 2, 3, 'r', {1, 2, 3, 4, 5, 6});
    make(2, 2, 3, 'r', {1, 1, 1, 1, 1, 1});
    zmakey(2, 'l');
    // Writing through the pointer needs the matrix locked, so the key calls stand on both sides of
    // it.
    zmawrit(2)[5] = missing;  // (1, 2)
    zmakey(2, 'p');
    zmaelop(3, ' ', 1, 'r', 2);
    EXPECT_TRUE(is_ordinary_missing(el(3, 1, 2)));
    EXPECT_EQ(el(3, 0, 1), 2.0);
    // The same missing operand gives 0 under 'z', missing under 'x', 0 under '=' and 1 under 'n'.
    // The element (1, 1) shows that 'z' still computes 5 where both values are present.
    zmaelop(3, ' ', 1, 'z', 2);
    EXPECT_EQ(el(3, 1, 2), 0.0);
    EXPECT_EQ(el(3, 1, 1), 5.0);
    zmaelop(3, ' ', 1, 'x', 2);
    EXPECT_TRUE(is_ordinary_missing(el(3, 1, 2)));
    zmaelop(3, ' ', 1, '=', 2);
    EXPECT_EQ(el(3, 1, 2), 0.0);
    EXPECT_EQ(el(3, 0, 0), 1.0);
    zmaelop(3, ' ', 1, 'n', 2);
    EXPECT_EQ(el(3, 1, 2), 1.0);
    zmaelop(3, ' ', 1, '<', 2);  // an ordered comparison with a missing operand stays quiet
    EXPECT_TRUE(is_ordinary_missing(el(3, 1, 2)));
    make(4, 1, 2, 'r', {1e-9, 2});
    make(5, 1, 2, 'r', {3, 3});
    zmaelop(6, ' ', 4, 'p', 5);
    // The exact 0 shows that a tiny base is taken as zero, since 1e-9 cubed would be 1e-27.
    EXPECT_EQ(stored(6), (std::vector<double>{0, 8}));
}

TEST_F(ZmaOpsTest, ResultTypesAndInPlaceResults) {
    start();
    make(1, 3, 3, 'r', sequence(9));
    make(2, 3, 3, 'c', sequence(9));
    // With a blank type in the call, this setting decides the storage type of the result when the
    // operands differ.
    z().type = 'c';
    zmaelop(3, ' ', 1, '+', 2);
    EXPECT_EQ(mat(3).type, 'c');
    z().type = 'r';
    zmakey(1, 'l');
    const double* block = mat(1).ptr;
    zmakey(1, 'p');
    zmaelop(1, ' ', 1, '*', 1);  // same shape and type: in place
    EXPECT_EQ(mat(1).ptr, block);
    EXPECT_EQ(el(1, 2, 2), 81.0);
    make(4, 1, 3, 'r', {1, 2, 3});
    zmaelop(4, ' ', 4, '+', 1);  // the repeated row grows into the full shape through matrix 0
    EXPECT_EQ(mat(4).nrows, 3);
    // Matrix 1 was squared in place just before, so the last element is 3 + 81 = 84.
    EXPECT_EQ(el(4, 2, 2), 84.0);
    EXPECT_EQ(mat(0).type, '.');
}

TEST_F(ZmaOpsTest, ScalarOperationsTable) {
    start();
    struct Case {
        char op;
        double h;
        double x;
        double result;
    };
    // The scalar h is the left operand where order matters: '-' with h = 5 and x = 2 gives 3. In
    // 'p' it is the exponent, so h = 0.5 and x = 9 give 3. Division by 1e-9 gives 0 rather than a
    // huge number, and 'p' with h = -1 does the same. For 'f', h = 1e-6 pulls 2.0000004 to 2 but
    // leaves 2.1 alone.
    const Case cases[] = {
        {'/', 1, 2, 0.5},
        {'/', 1, 1e-9, 0},
        {'/', 1, -4, -0.25},
        {'-', 0, 3, -3},
        {'-', 5, 2, 3},
        {'+', 1, 2, 3},
        {'*', 3, 2, 6},
        {'2', 0, -3, 9},
        {'b', 1, 5, 4},
        {'p', 0.5, 9, 3},
        {'p', 2, 3, 9},
        {'p', -1, 1e-9, 0},
        {'p', -0.5, 4, 0.5},
        {'f', 1e-6, 2.0000004, 2},
        {'f', 1e-6, 2.1, 2.1},
        {'f', 1e-6, -2.5000001, -2.5000001},
        {'f', -0.5, -2.5, -3},
        {'r', 0.25, 0.3, 0.25},
        {'r', 0.25, -0.375, -0.5},
        {'s', 0, 1e-9, 0},
        {'s', 0, -3, -1},
        {'l', 10, 1000, 3},
        {'e', 0, 0, 1},
        {'t', 0, -1.5, -2},
        {'<', 2, 5, 2},
        {'>', 2, 5, 5},
        {'z', 2, 1, 0},
        {'z', 2, 3, 3},
        {'a', 0, -2, 2},
        {'c', 7, 1, 7},
        {'.', 2, 3, 1},
        {'m', 0, 1, 1},
    };
    for (bool general : {false, true}) {
        z().general = general;
        for (const Case& c : cases) {
            make(1, 1, 1, 'r', {c.x});
            zmascop(2, c.h, c.op, 1);
            EXPECT_NEAR(el(2, 0, 0), c.result, tol::kRounding)
                << "op " << c.op << " h " << c.h << " x " << c.x;
        }
    }
    make(1, 1, 1, 'r', {1});
    zmascop(2, 0, 'e', 1);
    EXPECT_NEAR(el(2, 0, 0), std::exp(1.0), tol::kRounding);
    make(1, 1, 2, 'r', {1, missing});
    zmascop(2, 2, '.', 1);
    // The first element is 1, not missing, yet its result is. Operation '.' therefore takes in the
    // whole matrix, and one missing value reaches other elements.
    EXPECT_TRUE(is_ordinary_missing(el(2, 0, 0)));
    zmascop(2, 0, 'm', 1);
    EXPECT_EQ(stored(2), (std::vector<double>{1, 0}));
    // Box-Cox with h = 0 is the logarithm.
    make(1, 1, 2, 'r', {2, 5});
    zmascop(2, 0, 'b', 1);
    zmascop(3, 0, 'l', 1);
    EXPECT_EQ(stored(2), stored(3));
}

TEST_F(ZmaOpsTest, ScalarOpsKeepTheStoredPattern) {
    start();
    make(1, 2, 3, 'r', std::vector<double>(6, 0.0));
    zmascop(2, 1, 'i', 1);
    EXPECT_EQ(stored(2), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    make(3, 3, 3, 's', std::vector<double>(6, 0.0));
    // Numbering follows the stored doubles, so a symmetric 3 x 3 matrix gets 1 to 6 and not nine
    // numbers.
    zmascop(3, 1, 'i', 3);
    EXPECT_EQ(stored(3), sequence(6));
    make(4, 3, 3, 'l', sequence(6));
    zmascop(4, 1, '+', 4);
    EXPECT_EQ(mat(4).type, 'l');
    // Adding 1 touches only stored elements; the zeros above the diagonal are not stored and stay
    // zero.
    EXPECT_EQ(el(4, 0, 2), 0.0);
    EXPECT_EQ(el(4, 2, 2), 7.0);
    make(5, 3, 3, 'd', {2, 1e-9, -4});
    zmascop(6, 1, '/', 5);
    EXPECT_EQ(stored(6), (std::vector<double>{0.5, 0, -0.25}));
    zmascop(6, 0, 'c', 6);
    EXPECT_EQ(stored(6), std::vector<double>(3, 0.0));
    zmascop(6, missing, 'c', 6);
    EXPECT_TRUE(is_ordinary_missing(stored(6)[1]));
}

TEST_F(ZmaOpsTest, Reductions) {
    start();
    make(1, 3, 2, 'c', {1, 2, 3, 4, 5, 6});
    struct Case {
        char stat;
        char how;
        std::vector<double> result;
    };
    // The letter names the direction that is summed away. The columns of the 3 x 2 input are 1, 2,
    // 3 and 4, 5, 6, so '+' with 'r' gives 6 and 15, one per column, while 'c' gives one value per
    // row and 's' a single one.
    const Case cases[] = {
        {'+', 'r', {6, 15}},  {'+', 'c', {5, 7, 9}}, {'+', 's', {21}},      {'.', 's', {3.5}},
        {'*', 'r', {6, 120}}, {'s', 'r', {14, 77}},  {'>', 'c', {4, 5, 6}}, {'<', 's', {1}},
    };
    for (bool general : {false, true}) {
        z().general = general;
        for (const Case& c : cases) {
            zmaredu(2, 1, c.stat, c.how);
            EXPECT_EQ(stored(2), c.result) << c.stat << " " << c.how;
            EXPECT_EQ(mat(2).type, 'r');
        }
    }
    make(3, 3, 2, 'c', {1, 3, 2, 4, 4, 1});
    zmaredu(2, 3, 'b', 'r');
    // Statistic 'b' gives the index of the largest value. In the second column 4 occurs twice, and
    // the first index, 0, wins.
    EXPECT_EQ(stored(2), (std::vector<double>{1, 0}));
    make(4, 1, 2, 'r', {-3, 2});
    zmaredu(2, 4, '(', 'c');
    EXPECT_EQ(stored(2)[0], 2.0);
    zmaredu(2, 4, ')', 'c');
    // The result 3 comes from -3, so ')' works on absolute values.
    EXPECT_EQ(stored(2)[0], 3.0);
    make(5, 3, 3, 'l', {3, 1, 1, 1, 1, 1});
    zmaredu(2, 5, '.', 'c');
    EXPECT_EQ(stored(2)[0], 1.0);  // the zeros above the diagonal count
    make(6, 1, 3, 'r', {1, missing, 2});
    zmaredu(2, 6, 'm', 'c');
    EXPECT_EQ(stored(2)[0], 0.0);
    zmaredu(2, 6, 'x', 'c');
    EXPECT_TRUE(is_ordinary_missing(stored(2)[0]));
    zmaredu(6, 6, '+', 's');  // onto the input itself
    // The input is replaced by its own 1 x 1 reduction, so it must be read in full before its
    // storage is given up.
    EXPECT_EQ(mat(6).nrows * 10 + mat(6).ncols, 11);
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// Missing values meet every operation with the floating-point traps on: the
// comparing operations give missing values instead of a fault.
bool g_traps_case_done = false;

void missing_values_with_traps(PROCSTATE*) {
    // Leaving early keeps the flag false, so a failed start cannot pass as success.
    if (zmainit(20, 512, 4096, 2, 90) != 0) return;
    const double missing = std::bit_cast<double>(0xFFFFD10000000000ull);
    zmaj(1, 2, 2, 'r', 'c', 1.0);
    // Each element is missing, so the loops below meet a missing operand at every position.
    zmaj(2, 2, 2, 'r', 'c', missing);
    for (char op : std::string("+-*/p<>=bislgnruxz")) zmaelop(3, ' ', 1, op, 2);
    for (char op : std::string(".+-*/2<>abcefilmnprstxyz")) zmascop(3, 2.0, op, 2);
    for (char stat : std::string("><+.s*lmn)(xb")) zmaredu(3, 2, stat, 'r');
    zmaj(4, 2, 2, 'r', 'u', missing);
    zmaj(5, 2, 2, 'd', 'c', missing);
    double ld = 0;
    zmaldet(5, &ld);
    zmakey(2, 'r');
    g_traps_case_done = true;
}

TEST_F(ZmaOpsTest, MissingValuesDoNotFaultWithTrapsOn) {
    const host::StepResult r = run_step(&missing_values_with_traps, true);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.rc, 0);
    // A step that returned early could also end with no fault and code 0. Only the flag, set as
    // the last statement, shows that the whole sequence ran.
    EXPECT_TRUE(g_traps_case_done);
}

}  // namespace
}  // namespace pelox::test
