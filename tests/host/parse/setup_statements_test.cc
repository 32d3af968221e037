// Set-up and analysis statements: variable lists and BY, BOUNDS, LINCON,
// PARAMETERS, SIMTESTS, EFFPART, STRUCTEQ, LMTESTS, FITINDEX, NLOPTIONS,
// PATHDIAGRAM, PROFILE, OUTFILES and REFMODEL; programming statements,
// comments and the statement order of the result.
#include "core/data/missing.h"
#include "fit_vector.h"
#include "grammar/value_blocks.h"
#include "proc_options.h"
#include "tests/host/parse/parse_fixture.h"
#include "tests/tolerances.h"

using pelox::core::host_expand_name_list;
using pelox::core::host_get_list_name;

namespace pelox::test {
namespace {

using namespace grammar;
using SetupStatementsTest = ParseTest;
using Names = std::vector<std::string>;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;

// Each test parses a complete program and compares the slots of the resulting statement nodes with
// expected lists, numbers, texts and flags. Statements with several items are stored as flat lists
// plus lists of cumulative ends: item k runs from the end of item k-1 up to, but not including,
// its own end, and a repeated end means an empty item. The lists of one statement therefore have
// to be read together, in written order. Faulty programs go through parse(), followed by checks of
// the error count and often the first message number. The last test covers what is not stored as a
// node: programming statements and comments.
TEST_F(SetupStatementsTest, VariableListsAndBy) {
    parse_ok(
        "proc pelox; var x1-x3 'odd name'n y; partial p1; weight w; freq; missvar m01-m03;"
        " testfunc t1-t2; run;");
    EXPECT_EQ(names(node("VAR"), kListStatementSlot), (Names{"x1", "x2", "x3", "odd name", "y"}));
    EXPECT_EQ(names(node("PARTIAL"), kListStatementSlot), Names{"p1"});
    EXPECT_EQ(names(node("WEIGHT"), kListStatementSlot), Names{"w"});
    // FREQ without a name is legal: the slot counts as given but holds no names, so given() and
    // count() answer different questions.
    EXPECT_TRUE(given(node("FREQ"), kListStatementSlot));
    EXPECT_EQ(count(node("FREQ"), kListStatementSlot), 0);
    EXPECT_EQ(names(node("MISSVAR"), kListStatementSlot), (Names{"m01", "m02", "m03"}));
    EXPECT_EQ(names(node("TESTFUNC"), kListStatementSlot), (Names{"t1", "t2"}));
    // "$" spellings are typed without the "$" and stored under the statement.
    parse_ok("proc pelox; variables a; frequency f; weights w; run;");
    EXPECT_NE(node("VAR"), nullptr);
    EXPECT_NE(node("FREQ"), nullptr);
    EXPECT_NE(node("WEIGHT"), nullptr);

    // A range needs one common prefix and rising numbers, so x3-x1 and x1-y3 both give 3910, while
    // a1-a999999 is well formed but too long and gives 3913. WEIGHT takes a single variable, so
    // its second name is the error.
    const std::pair<const char*, int> bad[] = {
        {"var x3-x1;", 3910},  {"var x1-y3;", 3910}, {"var a1-a999999;", 3913},
        {"weight a b;", 3900}, {"by a;", 3927},      {"var 3x;", 3900},
    };
    for (const auto& [stmts, msg] : bad) {
        parse(std::string("proc pelox; ") + stmts + " run;");
        EXPECT_EQ(pr_.syntax_errors, 1) << stmts;
        EXPECT_EQ(error_numbers().front(), msg) << stmts << "\n" << log_text();
    }
}

TEST_F(SetupStatementsTest, LongListsChainTheirBlocks) {
    // The range gives 1200 names and the name literal one more, so the list holds 1201 names and
    // its last index is 1200.
    parse_ok("proc pelox; var a1-a1200 'b c'n; run;");
    STMTNODE* v = node("VAR");
    const Names all = names(v, kListStatementSlot);
    ASSERT_EQ(all.size(), 1201u);
    EXPECT_EQ(all[1199], "a1200");
    EXPECT_EQ(all[1200], "b c");
    int length = 0;
    // Indexes start at 0, so index 1100 is a1101. Looking up a name far down the list makes the
    // lookup follow the chain of blocks, not just the first one.
    const char* text = host_get_list_name(slot_of(v, kListStatementSlot), 1100, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "a1101");
    // Index 1201 is one past the end. The lookup must return null and also reset the length, which
    // still holds 5 from the previous call.
    EXPECT_EQ(host_get_list_name(slot_of(v, kListStatementSlot), 1201, &length), nullptr);
    EXPECT_EQ(length, 0);
    // A name of 256 characters is too long and is reported with its own number, 3909.
    parse("proc pelox; var " + std::string(256, 'x') + "; run;");
    EXPECT_EQ(error_numbers().front(), 3909);
}

TEST_F(SetupStatementsTest, RangesHaveABudget) {
    // Each range is within its own limit; together they ask for too much.
    std::string text = "proc pelox; var";
    // 21 ranges of 100000 names ask for 2,100,000 in total. The number expected is 3925, not the
    // 3913 of a single range that is too long.
    for (int k = 0; k < 21; ++k)
        text += " v" + std::to_string(k) + "_1-v" + std::to_string(k) + "_100000";
    parse(text + "; run;");
    EXPECT_EQ(error_numbers().front(), 3925);
    // A step of 0 would never reach 9999, so it has to be refused before the range is expanded.
    parse("proc pelox; model 1 / groups=1 to 9999 by 0; run;");
    EXPECT_EQ(error_numbers().front(), 3910);
    // The number of steps would be about 1e600, which is beyond the range of a double. The range
    // must end in one syntax error and not in an attempt to expand it.
    parse("proc pelox; profile a / alpha=0 to 1e300 by 1e-300; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

// Each comma-separated item has one entry in the relation list and in both value lists, while its
// names are found through the ends. The first item holds a and b, so the ends start at 2 and then
// rise by one for each later item.
TEST_F(SetupStatementsTest, BoundsRelationsAndNlincon) {
    parse_ok(
        "proc pelox; bounds 0 <= a b <= 1, a >= 0.5, c < 3, 5 >= d >= -1, e = 2, 0 le f ge 1, 9 > "
        "g lt 3; run;");
    STMTNODE* b = node("BOUNDS");
    EXPECT_EQ(names(b, boundsblock::kNames), (Names{"a", "b", "a", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(ints(b, boundsblock::kItemNameEnds), (Ints{2, 3, 4, 5, 6, 7, 8}));
    // The code depends on which side of the name each number bounds. "0 le f ge 1" bounds f from
    // below twice and gives BOUND_LOWER_BOTH, and "9 > g lt 3" bounds g from above twice and gives
    // BOUND_UPPER_BOTH. A strict "c < 3" is stored as a plain upper bound.
    EXPECT_EQ(ints(b, boundsblock::kRelations),
              (Ints{BOUND_BETWEEN, BOUND_LOWER, BOUND_UPPER, BOUND_BETWEEN_DOWN, BOUND_EQUAL,
                    BOUND_LOWER_BOTH, BOUND_UPPER_BOTH}));
    const Doubles first = doubles(b, boundsblock::kFirst);
    // The numbers are kept in written order, not sorted: for "5 >= d >= -1" the first value is the
    // upper bound 5 and the second the lower bound -1. The relation code is needed to tell which
    // is which.
    EXPECT_EQ(first, (Doubles{0, 0.5, 3, 5, 2, 0, 9}));
    const Doubles second = doubles(b, boundsblock::kSecond);
    EXPECT_EQ(second[0], 1);
    // An item with one bound still takes a place in the second list, filled with a missing value,
    // so that the lists stay parallel.
    EXPECT_TRUE(is_missing(second[1]));
    EXPECT_EQ(second[3], -1);
    parse_ok("proc pelox; nlincon c1 >= 0; nlc c2 = 1; run;");
    // The second argument picks a later statement of the same keyword, counted from 0. NLC is thus
    // stored under NLINCON, as its second occurrence.
    EXPECT_NE(node("NLINCON", 1), nullptr);
    // "e = 2" is accepted above, but an equality with the number in front is not.
    parse("proc pelox; bounds 0 = a; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(SetupStatementsTest, LinconTermsAndRelations) {
    parse_ok("proc pelox; lincon a + 2 b = 3 - c, a >= b, 0.5 * x - y + 1 le 2 z; run;");
    STMTNODE* l = node("LINCON");
    // Constants have no entry here, so there are 8 names for 10 terms. A reader must step through
    // the names just on the terms whose code is a name code.
    EXPECT_EQ(names(l, linconblock::kNames), (Names{"a", "b", "c", "a", "b", "x", "y", "z"}));
    // The ends count terms, constants included: "a + 2 b = 3 - c" has 4, "a >= b" has 2 and the
    // last relation has 4.
    EXPECT_EQ(ints(l, linconblock::kTermEnds), (Ints{4, 6, 10}));
    EXPECT_EQ(ints(l, linconblock::kRelations), (Ints{LINCON_EQ, LINCON_GE, LINCON_LE}));
    // Terms stay on the side where they were written and keep the sign they had there: "- c" on
    // the right is stored as -1 and is not moved to the left. The side is told by the term code
    // alone. "2 b" and "0.5 * x" show that the asterisk is optional.
    EXPECT_EQ(doubles(l, linconblock::kCoefficients), (Doubles{1, 2, 3, -1, 1, 1, 0.5, -1, 1, 2}));
    EXPECT_EQ(ints(l, linconblock::kTermCodes),
              (Ints{TERM_LEFT_NAME, TERM_LEFT_NAME, TERM_RIGHT_CONSTANT, TERM_RIGHT_NAME,
                    TERM_LEFT_NAME, TERM_RIGHT_NAME, TERM_LEFT_NAME, TERM_LEFT_NAME,
                    TERM_LEFT_CONSTANT, TERM_RIGHT_NAME}));
    // A sum without a relation is not a constraint and is a syntax error.
    parse("proc pelox; lincon a + b; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(SetupStatementsTest, ParametersGroupsValuesAndMarkers) {
    // Values close a group, so "f (0.5) g" makes two groups, f with one value and g with none.
    parse_ok("proc pelox; parameters a b c = 1 2, d e 3 4, f (0.5) g, h = (7), k .; parms z; run;");
    STMTNODE* p = node("PARAMETE");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(names(p, parmsblock::kNames), (Names{"a", "b", "c", "d", "e", "f", "g", "h", "k"}));
    EXPECT_EQ(ints(p, parmsblock::kGroupNameEnds), (Ints{3, 5, 6, 7, 8, 9}));
    // The fourth end repeats 5 because g has no values. The numbers of names and values in a group
    // need not match either: a, b and c share the two values 1 and 2.
    EXPECT_EQ(ints(p, parmsblock::kGroupValueEnds), (Ints{2, 4, 5, 5, 6, 7}));
    // The marker is 2 for the groups written with "=", here the first and the fifth, and 1 for the
    // others.
    EXPECT_EQ(ints(p, parmsblock::kMarkers), (Ints{2, 1, 1, 1, 2, 1}));
    const Doubles v = doubles(p, parmsblock::kValues);
    EXPECT_EQ(v[4], 0.5);
    EXPECT_TRUE(is_missing(v[6]));
    // PARMS is stored under the same keyword as PARAMETERS, cut to eight characters, and a second
    // statement makes a second node.
    EXPECT_NE(node("PARAMETE", 1), nullptr);
}

TEST_F(SetupStatementsTest, SimtestsEffpartAndStructeq) {
    parse_ok("proc pelox; simtests t1 = [f1 f2] t2 = (f3), 'my test'n = {f4}; run;");
    STMTNODE* s = node("SIMTESTS");
    EXPECT_EQ(names(s, simtestsblock::kTests), (Names{"t1", "t2", "my test"}));
    EXPECT_EQ(names(s, simtestsblock::kFunctions), (Names{"f1", "f2", "f3", "f4"}));
    // Test t1 owns functions 0 and 1, t2 owns function 2 and 'my test' owns function 3. All three
    // bracket styles are accepted and the comma between tests is optional.
    EXPECT_EQ(ints(s, simtestsblock::kTestEnds), (Ints{2, 3, 4}));
    int length = 0;
    const char* name = host_get_list_name(slot_of(s, simtestsblock::kTests), 2, &length);
    EXPECT_EQ(std::string(name, length), "my test");
    EXPECT_EQ(host_get_list_name(slot_of(s, simtestsblock::kTests), 3, &length), nullptr);
    // With null for the other two arguments, the call returns the number of names in the list,
    // here f1 to f4.
    EXPECT_EQ(host_expand_name_list(slot_of(s, simtestsblock::kFunctions), nullptr, nullptr), 4);

    parse_ok(
        "proc pelox; effpart f1 -> y1 y2, y3 <- f2, f3 f4; structeq y1 y2 / label='main'; determ x "
        "/ name=d; run;");
    STMTNODE* e = node("EFFPART");
    // The directions are compared once with the named constants and once with plain numbers, so
    // renumbering the constants makes the test fail.
    EXPECT_EQ(ints(e, effpartblock::kDirections), (Ints{EFF_AFFECTING, EFF_AFFECTED_BY, EFF_NONE}));
    // "f1 -> y1 y2": f1 affects y1 and y2 (kind 2); "y3 <- f2": y3 is affected by f2 (kind 1).
    EXPECT_EQ(ints(e, effpartblock::kDirections), (Ints{2, 1, 3}));
    EXPECT_EQ(ints(e, effpartblock::kFirstEnds), (Ints{1, 2, 4}));
    // "f3 f4" has no arrow, so both names go to the first list and the second end stays at 3.
    EXPECT_EQ(ints(e, effpartblock::kSecondEnds), (Ints{2, 3, 3}));
    EXPECT_EQ(text(node("STRUCTEQ"), structeqblock::kLabel), "main");
    EXPECT_EQ(names(node("STRUCTEQ"), structeqblock::kVars), (Names{"y1", "y2"}));
    // LABEL= and NAME= are two spellings for the same slot.
    EXPECT_EQ(text(node("DETERM"), structeqblock::kLabel), "d");
}

TEST_F(SetupStatementsTest, LmtestsOptionsAndSets) {
    parse_ok(
        "proc pelox; lmtests nodefault maxrank=10 set1 = [_A_ cov mv -> lv, lv < mv, matrix = "
        "[_PHI_ _PSI_]]"
        " 'other set'n = (thetax ramp11 all); run;");
    STMTNODE* l = node("LMTESTS");
    EXPECT_TRUE(flag(l, lmblock::kNoDefault));
    EXPECT_DOUBLE_EQ(number(l, lmblock::kMaxRank), 10);
    EXPECT_EQ(names(l, lmblock::kSetNames), (Names{"set1", "other set"}));
    // "mv -> lv" and "lv < mv" describe the same region from either end, and both give 3. The
    // MATRIX= entry adds no region; its names go to a list of their own.
    EXPECT_EQ(ints(l, lmblock::kRegions), (Ints{48, 9, 3, 3, 30, 51, 101}));
    EXPECT_EQ(ints(l, lmblock::kSetRegionEnds), (Ints{4, 7}));
    EXPECT_EQ(names(l, lmblock::kMatrices), (Names{"_PHI_", "_PSI_"}));
    // The second set names no matrices, so its end repeats 2.
    EXPECT_EQ(ints(l, lmblock::kSetMatrixEnds), (Ints{2, 2}));
    parse_ok("proc pelox; lmtest default; run;");
    EXPECT_NE(node("LMTESTS"), nullptr);
    parse("proc pelox; lmtests s = [nosuchregion]; run;");
    EXPECT_EQ(error_numbers().front(), 3905);
}

TEST_F(SetupStatementsTest, FitindexOptions) {
    parse_ok(
        "proc pelox; fitindex on(only)=[chisq rmsea] off=aic noadjdf chicorrect=typeh alpharms=0.1 "
        "basefunc=3(df=2); run;");
    STMTNODE* f = node("FITINDEX");
    // ON= and OFF= name a statistic by its fit-vector slot.
    const auto on = [](int slot) { return numbered_flag(procopt::kFitFirstSlotWord + slot); };
    // An OFF= flag has the number of the matching ON= flag plus a fixed offset, so a statistic can
    // be switched off without disturbing its ON bit.
    const auto off = [](int slot) {
        return numbered_flag(procopt::kFitOffOffset + procopt::kFitFirstSlotWord + slot);
    };
    // ON(ONLY)= sets kFitOnly in addition to the bits of the listed statistics. The numeric
    // options ALPHARMS= and BASEFUNC= leave no flag.
    EXPECT_EQ(set_flags(f),
              flag_texts({on(FIT_CHISQ), on(FIT_RMSEA), off(FIT_AIC), procopt::kFitNoAdjDf,
                          procopt::kFitChiCorrTypeH, procopt::kFitOnly}));
    EXPECT_DOUBLE_EQ(number(f, procopt::kFitindexSlotAlphaRms), 0.1);
    EXPECT_DOUBLE_EQ(number(f, procopt::kFitindexSlotBaseFunc), 3);
    EXPECT_DOUBLE_EQ(number(f, procopt::kFitindexSlotBaseFuncDf), 2);
    parse("proc pelox; fitindex on=[nosuchindex]; run;");
    EXPECT_EQ(error_numbers().front(), 3905);
}

TEST_F(SetupStatementsTest, NloptionsSlots) {
    parse_ok(
        "proc pelox; nloptions tech=nmsimp maxiter=500 1000 gconv=1e-8 2 dampstep inhessian=0.5 "
        "hescal=2 phistory"
        " socket=s1 update=bfgs absconv=-5; run;");
    STMTNODE* n = node("NLOPTION");
    ASSERT_NE(n, nullptr);
    namespace nl = nloptblock;
    // Keyword values are stored as codes, here 14 for NMSIMP, just as UPDATE=BFGS below is stored
    // as 6.
    EXPECT_DOUBLE_EQ(number(n, nl::kTechnique), 14);
    EXPECT_DOUBLE_EQ(number(n, nl::kMaxIter), 500);
    EXPECT_DOUBLE_EQ(number(n, nl::kMaxIter2), 1000);
    EXPECT_DOUBLE_EQ(number(n, nl::kGConv), 1e-8);
    // The optional second number of GCONV= goes to a separate slot, as the second number of
    // MAXITER= does.
    EXPECT_DOUBLE_EQ(number(n, nl::kGConvN), 2);
    EXPECT_DOUBLE_EQ(number(n, nl::kInHessian), 0.5);
    EXPECT_DOUBLE_EQ(number(n, nl::kHesCal), 2);
    EXPECT_DOUBLE_EQ(number(n, nl::kUpdate), 6);
    EXPECT_DOUBLE_EQ(number(n, nl::kAbsConv), -5);
    // DAMPSTEP without a value leaves its slot empty and shows up as a flag alone, whereas
    // INHESSIAN=0.5 sets both the slot and the flag.
    EXPECT_FALSE(given(n, nl::kDampStep));
    EXPECT_EQ(text(n, nl::kSocket), "s1");
    EXPECT_EQ(set_flags(n), flag_texts({nl::kDampStepGiven, nl::kInHessianGiven, nl::kPHistory}));
    parse("proc pelox; nloptions hescal=4; run;");
    EXPECT_EQ(error_numbers().front(), 3902);
}

TEST_F(SetupStatementsTest, PathdiagramOptionsAndPaths) {
    parse_ok(
        "proc pelox; pathdiagram model=[1 3 to 5] diagram=[initial standard] arrange=grip "
        "structadd=[x1 x2]"
        " means=label structural(only) omitpath=[x1 -> y1, 1 -> y2, a <-> b] label=[x1='First' "
        "y1=why]"
        " title='A title' fitindex=[chisq cfi] emphstruct decp=2 keepaspectratio=off; run;");
    STMTNODE* d = node("PATHDIAG");
    ASSERT_NE(d, nullptr);
    namespace db = diagramblock;
    EXPECT_EQ(doubles(d, db::kModels), (Doubles{1, 3, 4, 5}));
    EXPECT_DOUBLE_EQ(number(d, db::kArrangement), 4);
    EXPECT_EQ(names(d, db::kStructAdd), (Names{"x1", "x2"}));
    // OMITPATH's five lists: left names, right names, cumulative ends, directions.
    EXPECT_EQ(names(d, db::kOmitBase), (Names{"x1", "a"}));
    EXPECT_EQ(names(d, db::kOmitBase + 1), (Names{"y1", "y2", "b"}));
    // The 1 in "1 -> y2" is the constant and not a name, so the left list gains nothing and its
    // end repeats 1. The path is recognised by its direction code, DIAG_FROM_ONE.
    EXPECT_EQ(ints(d, db::kOmitBase + 2), (Ints{1, 1, 2}));
    EXPECT_EQ(ints(d, db::kOmitBase + 3), (Ints{1, 2, 3}));
    EXPECT_EQ(ints(d, db::kOmitBase + 4), (Ints{DIAG_RIGHT, DIAG_FROM_ONE, DIAG_BOTH}));
    EXPECT_EQ(names(d, db::kLabelNames), (Names{"x1", "y1"}));
    // A label may be quoted or a bare word, and the case of the letters is kept. Texts and names
    // are parallel lists.
    EXPECT_EQ(names(d, db::kLabelTexts), (Names{"First", "why"}));
    EXPECT_EQ(host_expand_name_list(slot_of(d, db::kLabelNames), slot_of(d, db::kStructAdd),
                                    slot_of(d, db::kLabelTexts)),
              2);
    EXPECT_EQ(text(d, db::kTitle), "A title");
    EXPECT_DOUBLE_EQ(number(d, db::kEstimateDecimals), 2);
    EXPECT_EQ(ints(d, db::kFitNumbers), (Ints{DIAGFIT_CHISQ, DIAGFIT_BENTLERCFI}));
    // EMPHSTRUCT without a value sets its flag, checked below, but leaves the size slot empty.
    EXPECT_FALSE(given(d, db::kEmphasisSize));
    EXPECT_TRUE(flag(d, db::kInitial));
    EXPECT_TRUE(flag(d, db::kStandardized));
    EXPECT_TRUE(flag(d, db::kMeansAsLabels));
    EXPECT_TRUE(flag(d, db::kStructural));
    // STRUCTURAL(ONLY) sets this bit together with the plain STRUCTURAL bit.
    EXPECT_TRUE(flag(d, db::kStructuralOnly));
    EXPECT_TRUE(flag(d, db::kFitSelection));
    EXPECT_TRUE(flag(d, db::kEmphasis));
    EXPECT_TRUE(flag(d, db::kKeepAspectRatioOff));
    // Each chosen fit statistic also sets a flag whose number is its DIAGFIT code, besides its
    // entry in the kFitNumbers list.
    EXPECT_TRUE(flag(d, numbered_flag(DIAGFIT_CHISQ)));
    // The constant 1 is the number accepted at the left of a path above; a 2 in its place is an
    // error.
    parse("proc pelox; pathdiagram omitpath=[2 -> y]; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
    // MODEL= takes its numbers in brackets here, so even a single bare number is refused.
    parse("proc pelox; pathdiagram model=1; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(SetupStatementsTest, ProfileOutfilesRefmodel) {
    parse_ok(
        "proc pelox; profile a b c / alpha=0.01 0.05 to 0.15 by 0.05 forchi=chi outtable; run;");
    STMTNODE* p = node("PROFILE");
    EXPECT_EQ(names(p, profileblock::kParms), (Names{"a", "b", "c"}));
    const Doubles alpha = doubles(p, profileblock::kAlphas);
    // The list is one single value plus 0.05, 0.10 and 0.15. The assertion guards the index 3 used
    // next.
    ASSERT_EQ(alpha.size(), 4u);
    // Adding 0.05 repeatedly does not give exactly 0.15 in binary, hence the tolerance. The end of
    // the range must still be kept despite that rounding error.
    EXPECT_NEAR(alpha[3], 0.15, tol::kMatrixChain);
    EXPECT_DOUBLE_EQ(number(p, profileblock::kForChi), 2);
    EXPECT_EQ(set_flags(p), flag_texts({profileblock::kAlphaGiven, profileblock::kOutTable}));

    parse_ok("proc pelox; refmodel 2 / allnewparms parm_prefix=new_; run;");
    STMTNODE* r = node("REFMODEL");
    EXPECT_DOUBLE_EQ(number(r, kRefmodelSlotNumber), 2);
    EXPECT_TRUE(flag(r, procopt::kRefAllNewParms));
    EXPECT_EQ(text(r, kRefmodelSlotPrefix), "new_");
    EXPECT_FALSE(given(r, kRefmodelSlotSuffix));
    parse("proc pelox; refmodel; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);

    parse_ok(
        "proc pelox; outfiles outstat=s1 [group=1 2] outmodel=m1 {model=1 to 3} outwgt=w1 "
        "[groups=2]; run;");
    STMTNODE* o = node("OUTFILES");
    EXPECT_NE(slot_of(o, outfilesblock::kOutstat)->value.dataset, nullptr);
    EXPECT_NE(slot_of(o, outfilesblock::kOutmodel)->value.dataset, nullptr);
    // GROUP= and GROUPS= are both accepted, in any bracket style used here, and each data set
    // option keeps its numbers in its own slot.
    EXPECT_EQ(doubles(o, outfilesblock::kOutstatGroups), (Doubles{1, 2}));
    EXPECT_EQ(doubles(o, outfilesblock::kOutmodelModels), (Doubles{1, 2, 3}));
    EXPECT_EQ(doubles(o, outfilesblock::kOutwgtGroups), Doubles{2});
    // An output data set without its bracketed list of groups or models is a syntax error.
    parse("proc pelox; outfiles outstat=s1; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

TEST_F(SetupStatementsTest, ProgrammingStatementsCommentsAndOrder) {
    parse_ok(
        "proc pelox /* options */ method=ml;\n* a comment statement;\npath x -> y = b;\n"
        "b = a * 2;\nif a > 0 then c = 1; else c = 2;\nparameters a;\nrun;\nthis is ignored");
    // The assignment, the IF with its THEN part and the ELSE count as three statements, since each
    // ends with its own semicolon.
    EXPECT_EQ(work_.program_statements, 3);
    ASSERT_EQ(host_.step().program_statements.size(), 3u);
    EXPECT_EQ(host_.step().program_statements[0].line, 4);
    // The text is kept as written, including the semicolon, and the line counts from the start of
    // the program: the first two lines hold PROC and the comment statement.
    EXPECT_EQ(host_.step().program_statements[0].text, "b = a * 2;");
    EXPECT_EQ(host_.step().program_statements[2].text, "else c = 2;");
    std::vector<std::string> order;
    for (STMTNODE* n = pr_.root; n != nullptr; n = n->next) order.push_back(keyword(n));
    // Comment and programming statements leave no node, and text after RUN is not parsed, so three
    // nodes remain in written order.
    EXPECT_EQ(order, (std::vector<std::string>{"PROC", "PATH", "PARAMETE"}));
    EXPECT_EQ(node("PATH")->line, 3);
    EXPECT_EQ(node("PATH")->index, 1);

    const std::pair<const char*, int> bad[] = {
        {"pathx x -> y;", 3912},   {"path x -> y", 3908},  {"var 'abc;", 3907},
        {"/* never closed", 3906}, {"var x 1e999;", 3918},
    };
    for (const auto& [text, msg] : bad) {
        // No RUN is appended, so that the unfinished cases reach the end of the input inside a
        // statement, a quoted string or a comment. "1e999" is complete but too large for a double.
        parse(std::string("proc pelox; ") + text);
        EXPECT_EQ(pr_.syntax_errors, 1) << text;
        EXPECT_EQ(error_numbers().front(), msg) << text << "\n" << log_text();
        EXPECT_TRUE(all_messages_have_texts());
    }
    parse("proc pelox; path x -> ; var a; mean = 3; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
    EXPECT_NE(node("VAR"), nullptr) << "the parse goes on after the faulty statement";
    // The assignment to MEAN after the faulty PATH is still taken as a programming statement.
    EXPECT_EQ(work_.program_statements, 1);
    parse("data x; run;");
    EXPECT_EQ(error_numbers().front(), 3923);
    // Even a program that does not begin with PROC gives a non-null root.
    EXPECT_NE(pr_.root, nullptr);
}

}  // namespace
}  // namespace pelox::test
