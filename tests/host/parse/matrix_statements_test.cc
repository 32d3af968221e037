// The matrix-based model statements: RAM entries and VAR= lists, MATRIX
// locations and marks, COSAN terms, VARNAMES, LISMOD and MSTRUCT lists.
#include "core/data/missing.h"
#include "grammar/value_blocks.h"
#include "tests/host/parse/parse_fixture.h"

namespace pelox::test {
namespace {

using namespace grammar;
using MatrixStatementsTest = ParseTest;
using Names = std::vector<std::string>;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;

// Parses one-line programs with matrix statements and compares the flat lists each node holds. An
// entry's parts are spread over parallel lists, such as codes, positions, names and numbers, and a
// reader must walk them together, using the kinds and running ends to know how much each entry
// takes. The tests therefore mix entry forms in one statement, so that a wrong length shifts the
// entries after it. Malformed text goes through parse() instead of parse_ok().
TEST_F(MatrixStatementsTest, RamEntriesAndSpecifications) {
    parse_ok(
        "proc pelox; ram var = x1-x3 f1, _A_ 2 1 beta (0.5), 1 2 1 ., _P_ 1 1 0.5, _W_ 4 1 (0.2),"
        " _RAMA_ 3 4, _ramp_ 4 4 phi 0.9, 2 3 3 0.7 th, _A_ 1 4 (0.8) lam; run;");
    STMTNODE* r = node("RAM");
    EXPECT_EQ(names(r, ramblock::kVarNames), (Names{"x1", "x2", "x3", "f1"}));
    // Empty because the variables were listed without positions; the bracketed form below fills
    // it.
    EXPECT_EQ(ints(r, ramblock::kVarNameEnds), Ints{});
    EXPECT_EQ(ints(r, ramblock::kMatrixCodes),
              (Ints{RAM_A, RAM_BY_NUMBER, RAM_P, RAM_W, RAM_A, RAM_P, RAM_BY_NUMBER, RAM_A}));
    // A named matrix takes two numbers, row and column, and an entry by number takes three with
    // the matrix first. Six entries of two and two of three give 18.
    EXPECT_EQ(doubles(r, ramblock::kPositions),
              (Doubles{2, 1, 1, 2, 1, 1, 1, 4, 1, 3, 4, 4, 4, 2, 3, 3, 1, 4}));
    // A name with a number is SPEC_START in either order, with or without parentheses. A bare
    // number is fixed, one in parentheses alone is a start value, and "." deletes.
    EXPECT_EQ(ints(r, ramblock::kSpecCodes),
              (Ints{SPEC_START, SPEC_DELETE, SPEC_FIXED, SPEC_START_ONLY, SPEC_NONE, SPEC_START,
                    SPEC_START, SPEC_START}));
    EXPECT_EQ(names(r, ramblock::kParmNames), (Names{"beta", "phi", "th", "lam"}));
    EXPECT_EQ(doubles(r, ramblock::kNumbers), (Doubles{0.5, 0.5, 0.2, 0.9, 0.7, 0.8}));

    parse_ok("proc pelox; ram var=[x1-x3 = 1 to 3, f1 f2 = 5 4], _A_ 1 4; run;");
    r = node("RAM");
    // "1 to 3" is expanded to 1 2 3, and f1 and f2 then take 5 and 4. Both end lists break at 3
    // and 5.
    EXPECT_EQ(doubles(r, ramblock::kVarPositions), (Doubles{1, 2, 3, 5, 4}));
    EXPECT_EQ(ints(r, ramblock::kVarNameEnds), (Ints{3, 5}));
    EXPECT_EQ(ints(r, ramblock::kVarPositionEnds), (Ints{3, 5}));

    // Rows and columns are 1 to 9999; matrix numbers 1 to 3.
    for (const char* bad : {"_A_ 0 1", "_A_ 10000 1", "_P_ 1 1.5", "4 1 1", "_X_ 1 1"}) {
        parse(std::string("proc pelox; ram ") + bad + "; run;");
        EXPECT_EQ(pr_.syntax_errors, 1) << bad;
    }
}

TEST_F(MatrixStatementsTest, MatrixLocationsMarksAndItems) {
    parse_ok(
        "proc pelox; matrix _PHI_ [1,1] = 1.0, [2, ] = a b (0.3), [@2, @1] p21, [ , 3] = c__,"
        " [1 to 3, 2 3] = (0.5) [.], = x y; run;");
    STMTNODE* m = node("MATRIX");
    EXPECT_EQ(text(m, matrixblock::kName), "_PHI_");
    EXPECT_EQ(ints(m, matrixblock::kMarks), (Ints{2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2}));
    // Two ends per location, rows then columns. "[2, ]" ends at 3 and 3, so its column part is
    // empty; "[1 to 3, 2 3]" ends at 9 and 11. The last entry has no location and stays at 11
    // twice.
    EXPECT_EQ(ints(m, matrixblock::kIndexEnds), (Ints{1, 2, 3, 3, 4, 5, 5, 6, 9, 11, 11, 11}));
    EXPECT_EQ(doubles(m, matrixblock::kIndexNumbers), (Doubles{1, 1, 2, 2, 1, 3, 1, 2, 3, 2, 3}));
    EXPECT_EQ(ints(m, matrixblock::kItemKinds),
              (Ints{SPEC_FIXED, SPEC_NAMES, SPEC_START, SPEC_NAMES, SPEC_NAMES, SPEC_START_ONLY,
                    SPEC_REPEAT, SPEC_NAMES}));
    // "a b (0.3)" is two items, the names and the start value, so the second location ends at 3.
    EXPECT_EQ(ints(m, matrixblock::kLocationItemEnds), (Ints{1, 3, 4, 5, 7, 8}));
    EXPECT_EQ(names(m, matrixblock::kParmNames), (Names{"a", "b", "p21", "c__", "x", "y"}));

    parse_ok("proc pelox; matrix _COV_; run;");
    m = node("MATRIX");
    EXPECT_EQ(text(m, matrixblock::kName), "_COV_");
    EXPECT_EQ(count(m, matrixblock::kMarks), 0);
    parse_ok("proc pelox; matrix A [1,1]; run;");
    // A location without a specification still gets one item, which keeps the item ends in step.
    EXPECT_EQ(ints(node("MATRIX"), matrixblock::kItemKinds), Ints{SPEC_NONE});
    parse("proc pelox; matrix A [1 1]; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(MatrixStatementsTest, CosanTermsAndVarnames) {
    parse_ok(
        "proc pelox; cosan var = x1-x6, F(2, GEN) * P(2, SYM) + U(6, DIA) + A(3,,INV) B [/ M] + "
        "[MEAN = N]; run;");
    STMTNODE* c = node("COSAN");
    EXPECT_EQ(names(c, cosanblock::kVarNames).size(), 6u);
    EXPECT_EQ(names(c, cosanblock::kFactorNames), (Names{"F", "P", "U", "A", "B"}));
    EXPECT_EQ(doubles(c, cosanblock::kColumns), (Doubles{2, 2, 6, 3, 0}));
    // A type left out, as in "A(3,,INV)" or plain B, is stored as 0, the same as GEN.
    EXPECT_EQ(doubles(c, cosanblock::kTypes), (Doubles{0, 7, 3, 0, 0}));
    EXPECT_EQ(doubles(c, cosanblock::kTransforms), (Doubles{0, 0, 0, 1, 0}));
    EXPECT_EQ(count(c, cosanblock::kTermCount), 4);
    // "F * P" ends at 2, U at 3, and A with B at 5. The last term has only a mean and no matrix,
    // so it ends at 5 again.
    EXPECT_EQ(ints(c, cosanblock::kTermFactorEnds), (Ints{2, 3, 5, 5}));
    EXPECT_EQ(names(c, cosanblock::kMeanNames), (Names{"M", "N"}));
    // The first two terms have no mean, so their ends stay 0; M belongs to the third and N to the
    // fourth.
    EXPECT_EQ(ints(c, cosanblock::kTermMeanEnds), (Ints{0, 0, 1, 2}));
    parse("proc pelox; cosan F(2, XXX); run;");
    EXPECT_EQ(error_numbers().front(), 3905);

    parse_ok("proc pelox; varnames F = [f1 f2], P = F, U x1-x3; run;");
    STMTNODE* v = node("VARNAMES");
    EXPECT_EQ(names(v, varnamesblock::kMatrixNames), (Names{"F", "P", "U"}));
    EXPECT_EQ(names(v, varnamesblock::kColumnNames), (Names{"f1", "f2", "x1", "x2", "x3"}));
    // Code 2 is followed by a running end into the column names: 2 for F, 5 for U. Code 1 for P
    // has no end, and its matrix F is in the list below.
    EXPECT_EQ(ints(v, varnamesblock::kCodes), (Ints{2, 2, 1, 2, 5}));
    EXPECT_EQ(names(v, varnamesblock::kOtherMatrices), Names{"F"});
    parse_ok("proc pelox; vnames A a1; run;");
    EXPECT_NE(node("VARNAMES"), nullptr);
}

TEST_F(MatrixStatementsTest, LismodAndMstructLists) {
    parse_ok("proc pelox; lismod yvar = y1-y4, xv = x1 x2, eta = e1 e2, ksi = k1; run;");
    STMTNODE* l = node("LISMOD");
    EXPECT_EQ(names(l, lismodblock::kY).size(), 4u);
    EXPECT_EQ(names(l, lismodblock::kX), (Names{"x1", "x2"}));
    EXPECT_EQ(names(l, lismodblock::kEta), (Names{"e1", "e2"}));
    EXPECT_EQ(names(l, lismodblock::kXi), Names{"k1"});
    parse_ok("proc pelox; mstruct var = a b var = c; run;");
    // A second VAR= adds to the list and does not replace it.
    EXPECT_EQ(names(node("MSTRUCT"), mstructblock::kVar), (Names{"a", "b", "c"}));
}

}  // namespace
}  // namespace pelox::test
