// The model statements with parameter specifications: PATH arrows and codes,
// specification items, LINEQS terms and marks, the VARIANCE family, COV,
// FACTOR in both forms, and RENAMEPARM.
#include "core/data/missing.h"
#include "grammar/value_blocks.h"
#include "tests/host/parse/parse_fixture.h"

namespace pelox::test {
namespace {

using namespace grammar;
using ModelStatementsTest = ParseTest;
using Names = std::vector<std::string>;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;

// Each table row is parsed as the one entry of its own PATH statement, so the code list must hold
// exactly one value. Spellings that differ only in shaft length or in "-" against "=" share a
// code. With nothing on the left, the code depends on how the right side is written: bare names,
// parentheses, square brackets or bars.
TEST_F(ModelStatementsTest, PathArrowsGiveTheirCodes) {
    const std::pair<const char*, int> cases[] = {
        {"y <=== x", PATH_LEFT},
        {"x ===> y", PATH_RIGHT},
        {"x -> y", PATH_RIGHT},
        {"x > y", PATH_RIGHT},
        {"x --> y", PATH_RIGHT},
        {"x => y", PATH_RIGHT},
        {"y <- x", PATH_LEFT},
        {"y < x", PATH_LEFT},
        {"y <== x", PATH_LEFT},
        {"x <-> y", PATH_COV},
        {"x <> y", PATH_COV},
        {"x <==> y", PATH_COV},
        {"<==> x1 x2", PATH_VAR},
        {"<-> (x1 x2)", PATH_COV_AMONG},
        {"<==> [x1 x2]", PATH_VARCOV_AMONG},
        {"<-> |(x1 x2)|", PATH_VARCOV_AMONG},
        {"1 -> x1 x2", PATH_MEAN},
    };
    for (const auto& [entry, code] : cases) {
        parse_ok(std::string("proc pelox; path ") + entry + "; run;");
        STMTNODE* p = node("PATH");
        // A missing node ends the whole test, not just this row, because ints below needs a node
        // to read from.
        ASSERT_NE(p, nullptr) << entry;
        EXPECT_EQ(ints(p, pathblock::kCodes), Ints{code}) << entry;
    }
    // Arrows are written without blanks inside them.
    parse("proc pelox; path x - > y; run;");
    // The blanks split "->" into "-" and ">", and this must count as one syntax error, not
    // several.
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(ModelStatementsTest, PathEntriesAndSpecificationItems) {
    parse_ok(
        "proc pelox; path f1 -> x1-x3 = l1 l2 l3, f2 -> x4 x5 1.0 (0.7), x1 <-> x2, <-> f1 f2 = "
        "[.],"
        " y <- f1 f2 = b1 b2 (0.3 0.4), 1 -> x1 = ., f1 <-> f2 = (0.2); run;");
    STMTNODE* p = node("PATH");
    // Names from all entries lie in one flat list. An entry with no variable on the left, such as
    // "<-> f1 f2" or "1 -> x1", adds nothing here.
    EXPECT_EQ(names(p, pathblock::kLeftNames), (Names{"f1", "f2", "x1", "y", "f1"}));
    EXPECT_EQ(names(p, pathblock::kRightNames),
              (Names{"x1", "x2", "x3", "x4", "x5", "x2", "f1", "f2", "f1", "f2", "x1", "f2"}));
    // Ends are running totals, so an entry owns the names from the previous end up to its own. The
    // fourth entry repeats 3 and the sixth repeats 4, which marks their left sides as empty.
    EXPECT_EQ(ints(p, pathblock::kLeftEnds), (Ints{1, 2, 3, 3, 4, 4, 5}));
    EXPECT_EQ(ints(p, pathblock::kRightEnds), (Ints{3, 5, 6, 8, 10, 11, 12}));
    // The literal numbers pin the values behind the names in the arrow test: 9 is PATH_RIGHT, 8
    // PATH_LEFT, 3 PATH_COV, 5 PATH_COV_AMONG and 2 PATH_MEAN.
    EXPECT_EQ(ints(p, pathblock::kCodes), (Ints{9, 9, 3, 5, 8, 2, 3}));
    EXPECT_EQ(names(p, pathblock::kParmNames), (Names{"l1", "l2", "l3", "b1", "b2"}));
    const Doubles numbers = doubles(p, pathblock::kNumbers);
    // The size is asserted first so that the indexed reads below stay within the list.
    ASSERT_EQ(numbers.size(), 6u);
    EXPECT_EQ(numbers[0], 1.0);
    EXPECT_EQ(numbers[1], 0.7);
    EXPECT_EQ(numbers[2], 0.3);
    EXPECT_EQ(numbers[3], 0.4);
    // Comparing bits checks for the exact missing value that "." stands for, where is_missing
    // would only say that the number is missing.
    EXPECT_EQ(std::bit_cast<uint64_t>(numbers[4]), kMissingOrdinaryBits);
    EXPECT_EQ(numbers[5], 0.2);
    EXPECT_EQ(ints(p, pathblock::kItemKinds),
              (Ints{SPEC_NAMES, SPEC_FIXED, SPEC_START_ONLY, SPEC_NONE, SPEC_REPEAT, SPEC_NAMES,
                    SPEC_START, SPEC_FIXED, SPEC_START_ONLY}));
    // An item's end counts in the list its kind uses: parameter names for SPEC_NAMES, numbers for
    // the others. Hence 3 is followed by 1: three names l1-l3, then the first number, 1.0.
    // SPEC_NONE and SPEC_REPEAT add no number and repeat the running 2.
    EXPECT_EQ(ints(p, pathblock::kItemEnds), (Ints{3, 1, 2, 2, 2, 5, 4, 5, 6}));
    // These ends count items per entry. The second entry owns items 1 and 2, the fixed 1.0 and the
    // start value 0.7.
    EXPECT_EQ(ints(p, pathblock::kPathItemEnds), (Ints{1, 3, 4, 5, 7, 8, 9}));
}

TEST_F(ModelStatementsTest, LineqsTermKindsMarksAndValues) {
    parse_ok(
        "proc pelox; lineqs y = x + e, y2 = - b x, y3 = b1 (0.5) x1 + 2 x2 - 0.5 x3 + * f1 - (0.3) "
        "f2 + d3,"
        " y4 = b4*f1 + e4 0.2 x9, y5 = .; run;");
    STMTNODE* l = node("LINEQS");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(names(l, lineqsblock::kDependents), (Names{"y", "y2", "y3", "y4", "y5"}));
    // "y4" has three terms, since 0.2 opens a new one without a sign, taking the total from 9 to
    // 12. The lone "." of "y5" counts as a term too.
    EXPECT_EQ(ints(l, lineqsblock::kTermEnds), (Ints{2, 3, 9, 12, 13}));
    EXPECT_EQ(ints(l, lineqsblock::kKinds),
              (Ints{SPEC_UNIT, SPEC_UNIT, SPEC_NAMES, SPEC_START, SPEC_FIXED, SPEC_FIXED, SPEC_NONE,
                    SPEC_START_ONLY, SPEC_UNIT, SPEC_NAMES, SPEC_UNIT, SPEC_FIXED, SPEC_DELETE}));
    // A 1 marks a term written with a minus: "- b x", "- 0.5 x3" and "- (0.3) f2". The other
    // terms, signed or not, carry 2.
    EXPECT_EQ(ints(l, lineqsblock::kMarks), (Ints{2, 2, 1, 2, 2, 1, 2, 1, 2, 2, 2, 2, 2}));
    // A named coefficient comes just before its variable in the same list, so the term kind is
    // needed to tell how many names a term takes. The deleted term of "y5" takes none.
    EXPECT_EQ(names(l, lineqsblock::kTermNames), (Names{"x", "e", "b", "x", "b1", "x1", "x2", "x3",
                                                        "f1", "f2", "d3", "b4", "f1", "e4", "x9"}));
    const Doubles v = doubles(l, lineqsblock::kNumbers);
    // Numbers are indexed by term, with a missing value where a term gives none, as for "- b x" at
    // index 2.
    EXPECT_EQ(v[0], 1.0);
    EXPECT_TRUE(is_missing(v[2]));
    EXPECT_EQ(v[3], 0.5);
    EXPECT_EQ(v[4], 2.0);
    // A fixed coefficient takes its sign into the number, while the start value at index 7 stays
    // 0.3 and leaves the minus to its mark.
    EXPECT_EQ(v[5], -0.5);
    EXPECT_EQ(v[7], 0.3);
    EXPECT_EQ(v[11], 0.2);
    EXPECT_TRUE(is_missing(v[12]));
    EXPECT_EQ(ints(l, lineqsblock::kWork), (Ints{0, 0, 0, 0, 0}));
    // A term after the first needs a sign unless it starts with a number.
    parse("proc pelox; lineqs y = x e; run;");
    EXPECT_EQ(pr_.syntax_errors, 0) << "b x is a coefficient and a variable";
    parse("proc pelox; lineqs y = x + e f; run;");
    EXPECT_EQ(pr_.syntax_errors, 0);
    parse("proc pelox; lineqs y = x + e f g; run;");
    // "e f" is already a coefficient and its variable, so "g" would have to open a new term, and
    // it has neither a sign nor a number.
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(ModelStatementsTest, VarianceGroupsAndCovariancePairs) {
    parse_ok("proc pelox; variance x1-x3 = 1.0 [.], f1 f2 (0.5 0.6) e1 0.3 e2, d1; run;");
    STMTNODE* v = node("VARIANCE");
    EXPECT_EQ(names(v, listblock::kNames), (Names{"x1", "x2", "x3", "f1", "f2", "e1", "e2", "d1"}));
    // A name after a specification starts a new group even without a comma: "e1 0.3 e2" closes one
    // group at 6 and another at 7.
    EXPECT_EQ(ints(v, listblock::kGroupEnds), (Ints{3, 5, 6, 7, 8}));
    EXPECT_EQ(ints(v, listblock::kItemKinds),
              (Ints{SPEC_FIXED, SPEC_REPEAT, SPEC_START_ONLY, SPEC_FIXED, SPEC_NONE, SPEC_NONE}));
    EXPECT_EQ(ints(v, listblock::kGroupItemEnds), (Ints{2, 3, 4, 5, 6}));
    parse_ok("proc pelox; std e1 = 1; pvar f1 = v1; mean x1 = m1; run;");
    EXPECT_NE(node("STD"), nullptr);
    // Each parse starts from a fresh set of nodes, so the VARIANCE of the first program is gone,
    // and STD is not filed under that name.
    EXPECT_EQ(node("VARIANCE"), nullptr);
    EXPECT_EQ(names(node("PVAR"), listblock::kParmNames), Names{"v1"});

    parse_ok("proc pelox; cov a b c = c1-c3, f1 f2 * f3 f4 = p1-p4, e1 e2; run;");
    STMTNODE* c = node("COV");
    EXPECT_EQ(names(c, listblock::kNames), (Names{"a", "b", "c", "f1", "f2", "e1", "e2"}));
    EXPECT_EQ(names(c, pairblock::kSecondNames), (Names{"f3", "f4"}));
    EXPECT_EQ(ints(c, listblock::kGroupEnds), (Ints{3, 5, 7}));
    // Only a group with "*" has second names. The first group ends at 0 and the last repeats 2, so
    // both are covariances within a single list.
    EXPECT_EQ(ints(c, pairblock::kSecondEnds), (Ints{0, 2, 2}));
    EXPECT_EQ(names(c, listblock::kParmNames), (Names{"c1", "c2", "c3", "p1", "p2", "p3", "p4"}));
}

TEST_F(ModelStatementsTest, FactorConfirmatoryExploratoryAndTakeover) {
    parse_ok("proc pelox; factor f1 ===> x1-x3 = l1-l3, f2 -> x4 x5 (0.6 0.7), f1 -> x6; run;");
    STMTNODE* f = node("FACTOR");
    EXPECT_EQ(set_flags(f), flag_texts({factorblock::kConfirmatory}));
    // Factors are kept one per entry and not merged, so the second "f1" entry appears again with
    // its own end.
    EXPECT_EQ(names(f, listblock::kFactorNames), (Names{"f1", "f2", "f1"}));
    EXPECT_EQ(ints(f, listblock::kFactorEnds), (Ints{3, 5, 6}));
    EXPECT_EQ(names(f, listblock::kNames), (Names{"x1", "x2", "x3", "x4", "x5", "x6"}));
    EXPECT_EQ(ints(f, listblock::kItemKinds), (Ints{SPEC_NAMES, SPEC_START_ONLY, SPEC_NONE}));

    parse_ok(
        "proc pelox; factor N=3 ROTATE=OBLIMIN(0.5) norm alpha=5 cover=0.4 riter=50 heywood pc; "
        "run;");
    f = node("FACTOR");
    EXPECT_DOUBLE_EQ(number(f, factorblock::kFactors), 3);
    EXPECT_DOUBLE_EQ(number(f, factorblock::kRotation), 31);
    EXPECT_EQ(doubles(f, factorblock::kRotationNumbers), Doubles{0.5});
    EXPECT_DOUBLE_EQ(number(f, factorblock::kNorm), 1);
    EXPECT_DOUBLE_EQ(number(f, factorblock::kAlpha), 5);
    EXPECT_DOUBLE_EQ(number(f, factorblock::kCover), 0.4);
    EXPECT_DOUBLE_EQ(number(f, factorblock::kRotIter), 50);
    // The flag list is compared whole, so no other flag may be set. COVER= sets a flag as well as
    // storing its number, and "pc" sets kComponent.
    EXPECT_EQ(set_flags(f), flag_texts({factorblock::kHeywood, factorblock::kCoverGiven,
                                        factorblock::kComponent}));

    parse_ok("proc pelox; factor rotate=orthgencf(1 2 3 4) norm=none; run;");
    EXPECT_DOUBLE_EQ(number(node("FACTOR"), factorblock::kRotation), 34);
    EXPECT_EQ(doubles(node("FACTOR"), factorblock::kRotationNumbers), (Doubles{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(number(node("FACTOR"), factorblock::kNorm), 0);
    parse("proc pelox; factor rotate=oblicf(1); run;");
    // Only the first error is compared, so further ones may follow it. The two bad number lists
    // have different error numbers.
    EXPECT_EQ(error_numbers().front(), 3922);
    parse("proc pelox; factor rotate=varimax(1); run;");
    EXPECT_EQ(error_numbers().front(), 3900);

    parse_ok("proc pelox; factor; run;");
    // A FACTOR statement with no entries and no options is recorded by this flag alone.
    EXPECT_EQ(set_flags(node("FACTOR")), flag_texts({factorblock::kTakeover}));
}

TEST_F(ModelStatementsTest, RenameparmClauses) {
    parse_ok(
        "proc pelox; renameparm a b c = x, beta__ = new__ (0.3), d e = 0.5 ., f g = y z (0.3 0.4); "
        "run;");
    STMTNODE* r = node("RENAMEPA");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(names(r, renameblock::kOldNames),
              (Names{"a", "b", "c", "beta__", "d", "e", "f", "g"}));
    EXPECT_EQ(ints(r, renameblock::kClauseOldEnds), (Ints{3, 4, 6, 8}));
    // Three old names may share the single new name "x", and "new__" keeps its underscores:
    // neither is expanded at this stage.
    EXPECT_EQ(names(r, renameblock::kNewNames), (Names{"x", "new__", "y", "z"}));
    EXPECT_EQ(ints(r, renameblock::kItemKinds),
              (Ints{SPEC_NAMES, SPEC_NAMES, SPEC_START, SPEC_FIXED, SPEC_NAMES, SPEC_START}));
    // As in PATH, name items and number items count separately. The fixed item "0.5 ." holds two
    // numbers, moving the number total from 1 to 3.
    EXPECT_EQ(ints(r, renameblock::kItemEnds), (Ints{1, 2, 1, 3, 4, 5}));
    EXPECT_EQ(ints(r, renameblock::kClauseItemEnds), (Ints{1, 3, 4, 6}));
    const Doubles n = doubles(r, renameblock::kNumbers);
    EXPECT_EQ(n[1], 0.5);
    EXPECT_TRUE(is_missing(n[2]));
    parse_ok("proc pelox; rename a = b; run;");
    // RENAME is a second spelling of the statement and must give the same node name.
    EXPECT_NE(node("RENAMEPA"), nullptr);
}

}  // namespace
}  // namespace pelox::test
