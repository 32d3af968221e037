// PROC statement options: value slots, flag bits, value keywords, ranges,
// and the GROUP and MODEL statements that share them.
#include "proc_options.h"

#include <cmath>

#include "core/data/missing.h"
#include "tests/host/parse/parse_fixture.h"

namespace pelox::test {
namespace {

using namespace procopt;
using ProcOptionsTest = ParseTest;

// Each test splices option text into a small PROC program, parses it, and reads the result back
// through the statement nodes. A value option lands in a numbered slot and a plain option sets a
// flag bit, so the checks go through number(), given(), names() and set_flags(). parse_ok() is
// used for text that must be accepted, while parse() is used where errors are expected and their
// numbers are then compared. The lookups read the result of the latest parse, so nodes are fetched
// again after every new parse. Table-driven tests print the option text on failure, because one
// loop covers many cases.
struct SlotCase {
    // Spliced between "proc pelox " and "; run;", so it must not carry its own semicolon.
    const char* options;
    int slot;
    // Keyword values are expected as numeric codes in the same kind of slot: asycov=unbiased must
    // read back as 2 and residual=norm as 3.
    double value;
};

// Aliases have their own rows with different values, such as wpenalty=0.1 and wpen=0.2, which must
// both reach kSlotWpenalty. The dfreduce=-3 row shows that a negative number is accepted where the
// option's range allows it.
TEST_F(ProcOptionsTest, NumberOptionsLandInTheirSlots) {
    const SlotCase cases[] = {
        {"alpha=0.1", kSlotAlpha, 0.1},
        {"alpharms=0.2", kSlotAlphaRms, 0.2},
        {"alphaecv=0.3", kSlotAlphaEcv, 0.3},
        {"nobs=100", kSlotNobs, 100},
        {"rdf=2", kSlotRdf, 2},
        {"edf=50", kSlotEdf, 50},
        {"ridge=0.01", kSlotRidge, 0.01},
        {"wridge=0.5", kSlotWridge, 0.5},
        {"wpenalty=0.1", kSlotWpenalty, 0.1},
        {"wpen=0.2", kSlotWpenalty, 0.2},
        {"maxmisspat=12", kSlotMaxMissPat, 12},
        {"propmisspat=0.5", kSlotPropMissPat, 0.5},
        {"tmisspat=0.1", kSlotTMissPat, 0.1},
        {"thresholdmisspat=0.2", kSlotTMissPat, 0.2},
        {"alphaout=0.01", kSlotAlphaOut, 0.01},
        {"alphalev=0.02", kSlotAlphaLev, 0.02},
        {"maxoutlier=5", kSlotMaxOutlier, 5},
        {"maxleverage=6", kSlotMaxLeverage, 6},
        {"demphas=2", kSlotDemphas, 2},
        {"robiter=30", kSlotRobIter, 30},
        {"robphi=0.5", kSlotRobPhi, 0.5},
        {"dfreduce=-3", kSlotDfReduce, -3},
        {"singular=1e-9", kSlotSingular, 1e-9},
        {"analytic=2", kSlotAnalytic, 2},
        {"closefit=0.04", kSlotCloseFit, 0.04},
        {"chicorrect=0.3", kSlotChiCorrect, 0.3},
        {"start=0.25", kSlotStart, 0.25},
        {"random=17", kSlotRandom, 17},
        {"slmw=0.1", kSlotSlmw, 0.1},
        {"instep=2", kSlotInstep, 2},
        {"lsprecision=0.4", kSlotLsPrecision, 0.4},
        {"utime=3", kSlotUtime, 3},
        {"maxiter=200", kSlotMaxIter, 200},
        {"maxfunc=500", kSlotMaxFunc, 500},
        {"gconv=1e-8", kSlotGconv, 1e-8},
        {"fconv=1e-6", kSlotFconv, 1e-6},
        {"covsing=1e-7", kSlotCovSing, 1e-7},
        {"asingular=1e-8", kSlotASingular, 1e-8},
        {"msingular=1e-9", kSlotMSingular, 1e-9},
        {"vsingular=1e-10", kSlotVSingular, 1e-10},
        {"linesearch=3", kSlotLineSearch, 3},
        {"g4=1", kSlotG4, 1},
        {"xconv=1e-5", kSlotXconv, 1e-5},
        {"basefunc=12.5", kSlotBaseFunc, 12.5},
        {"asycov=unbiased", kSlotAsycov, 2},
        {"residual=norm", kSlotResidualKind, 3},
    };
    // Every row is a separate parse, so a value stored for one row cannot satisfy the check of the
    // next.
    for (const SlotCase& c : cases) {
        parse_ok(std::string("proc pelox ") + c.options + "; run;");
        STMTNODE* proc = node("PROC");
        // The assertion leaves the test on a null node, before the slot helpers use it. The
        // remaining rows are then not run.
        ASSERT_NE(proc, nullptr) << c.options;
        // Presence is checked apart from the value because number() alone cannot show it: a slot
        // that was left out can read as 0, as the MODEL number does in the last test here.
        EXPECT_TRUE(given(proc, c.slot)) << c.options;
        EXPECT_DOUBLE_EQ(number(proc, c.slot), c.value) << c.options;
    }
}

// Synonyms share a code (ULS and LS give 2, WLS and ADF give 13), and so do reversed spellings
// such as MXLIRLS and IRLSMXL. The last two rows cover shortened and mixed-case spellings:
// "met=max" gives 4, the code of ML, and "METHOD=lsf" gives 12, the code of LSFIML.
TEST_F(ProcOptionsTest, MethodKeywordsStoreTheirCodes) {
    const std::pair<const char*, int> cases[] = {
        {"method=NONE", 1},    {"method=ULS", 2},      {"method=LS", 2},
        {"method=GLS", 3},     {"method=ML", 4},       {"m=M", 4},
        {"method=LSGLS", 5},   {"method=LSML", 6},     {"method=DWLS", 8},
        {"method=LSDWLS", 10}, {"method=FIML", 11},    {"method=LSFIML", 12},
        {"method=WLS", 13},    {"method=ADF", 13},     {"method=LSWLS", 14},
        {"method=LSADF", 14},  {"method=MXLIRLS", 15}, {"method=IRLSMXL", 15},
        {"met=max", 4},        {"METHOD=lsf", 12},
    };
    for (const auto& [opt, code] : cases) {
        parse_ok(std::string("proc pelox ") + opt + "; run;");
        EXPECT_DOUBLE_EQ(number(node("PROC"), kSlotMethod), code) << opt;
    }
}

// The table mixes full names, abbreviations and keyword arguments. A bare "robust" is expected to
// set the same kind of bit as an explicit residual(e) would by name, while residual(f) and
// twostage select other bits.
TEST_F(ProcOptionsTest, FlagOptionsSetTheirBits) {
    struct FlagCase {
        const char* option;
        OptFlag flag;
    };
    const FlagCase cases[] = {
        {"biaskur", kBiasKur},
        {"kurtosis", kKurtosis},
        {"ku", kKurtosis},
        {"pcorr", kPcorr},
        {"pweight", kPweight},
        {"simple", kSimple},
        {"s", kSimple},
        {"inwgtinv", kInWgtInv},
        {"nomisspat", kNoMissPat},
        {"pdeterm", kPdeterm},
        {"primat", kPrimat},
        {"mod", kModification},
        {"nomod", kNoMod},
        {"nostand", kNoStand},
        {"toteff", kEffPart},
        {"platcov", kPlatCov},
        {"meanstr", kMeanStr},
        {"nomeanstr", kNoMeanStr},
        {"extendpath", kGenPath},
        {"pestim", kPestim},
        {"pinitial", kPinitial},
        {"se", kStdErr},
        {"nose", kNoStdErr},
        {"orderspec", kOrderSpec},
        {"noorderspec", kNoOrderSpec},
        {"parmname", kParmName},
        {"noparmname", kNoParmName},
        {"readaddparm", kReadAddParm},
        {"noprint", kNoPrint},
        {"print", kPrint},
        {"short", kPshort},
        {"summary", kPsummary},
        {"all", kPall},
        {"pcoves", kPcoves},
        {"ordermodels", kOrderModels},
        {"ordergroups", kOrderGroups},
        {"orderall", kOrderAll},
        {"noindextype", kNoIndexType},
        {"cov", kCovariance},
        {"corr", kCorrelation},
        {"noadjdf", kNoAdjDf},
        {"cl", kCi},
        {"member", kMember},
        {"compsep", kSeparate},
        {"devtest", kDevTest},
        {"dercheck", kDerCheck},
        {"perror", kPerror},
        {"pundoc", kPundoc},
        {"testzma", kTestZma},
        {"chkmem", kChkMem},
        {"_force_seq", kForceSeq},
        {"_force_no_missgroup", kForceNoMissGroup},
        {"ridge", kRidge},
        {"residual", kResidual},
        {"res(tally)", procopt::kResidualTally},
        {"robust", kRobustResidualE},
        {"robust=residual(f)", kRobustResidualF},
        {"rob=twostage", kRobustTwoStage},
        {"information=obs", kInformationObserved},
        {"inform=expected", kInformationExpected},
        {"chicorr=typeh", kChiCorrTypeH},
        {"chicorrect=compsym", kChiCorrEqVarCov},
        {"meanpattern=zero", kMeanPatZero},
        {"covpattern=sigsqi", kCovPatSphericity},
    };
    for (const FlagCase& c : cases) {
        parse_ok(std::string("proc pelox ") + c.option + "; run;");
        // Counting the set bits catches an option that also sets a neighbour's bit, which the test
        // of the single flag below would miss. "res(tally)" is the one row that sets two bits, and
        // of these the table names just the tally bit.
        EXPECT_EQ(set_flags(node("PROC")).size(), std::string(c.option) == "res(tally)" ? 2u : 1u)
            << c.option;
        EXPECT_TRUE(flag(node("PROC"), c.flag)) << c.option;
    }
}

// The request list may stand in parentheses or square brackets, with or without commas, and PLOT=
// is accepted as well as PLOTS=. Any of the first three forms also sets kPlots itself, so the
// individual plot bits come on top of it.
TEST_F(ProcOptionsTest, PlotRequests) {
    parse_ok("proc pelox plots=(qq pp); run;");
    EXPECT_EQ(set_flags(node("PROC")), flag_texts({kPlots, kPlotQq, kPlotPp}));
    parse_ok("proc pelox plots; run;");
    EXPECT_EQ(set_flags(node("PROC")), flag_texts({kPlots}));
    parse_ok("proc pelox plots=[residuals, resbypred(var=y1-y3)] ; run;");
    EXPECT_EQ(set_flags(node("PROC")), flag_texts({kPlots, kPlotResidual, kPlotResByPred}));
    // The VAR= list inside a plot request goes to a slot of its own, with the range y1-y3 already
    // expanded to three names.
    EXPECT_EQ(names(node("PROC"), kSlotResByPredVars),
              (std::vector<std::string>{"y1", "y2", "y3"}));
    // This checks just the ALL bit; whether other plot bits accompany it is left open here.
    parse_ok("proc pelox plot=all; run;");
    EXPECT_TRUE(flag(node("PROC"), kPlotsAll));
}

TEST_F(ProcOptionsTest, MiscellaneousValueForms) {
    // The lone period is the second number of MAXITER=, not the end of anything, and parsing must
    // go on to BASEFUNC after it.
    parse_ok("proc pelox vardef=wdf maxiter=100 . basefunc(df=5)=3.5; run;");
    STMTNODE* p = node("PROC");
    // The keyword is stored in upper case and padded with blanks to eight characters, so exactly
    // eight are compared, without relying on a terminating null.
    EXPECT_EQ(std::string(slot_of(p, kSlotVardef)->value.text, 8), "WDF     ");
    EXPECT_DOUBLE_EQ(number(p, kSlotMaxIter), 100);
    // A period is stored as a missing value, which has to be tested with is_missing() and not by
    // comparing numbers.
    EXPECT_TRUE(is_missing(number(p, kSlotMaxIter2)));
    EXPECT_DOUBLE_EQ(number(p, kSlotBaseFunc), 3.5);
    EXPECT_DOUBLE_EQ(number(p, kSlotBaseFuncDf), 5);
    // The degrees of freedom can also follow the value in parentheses: "2 (3)" fills the same two
    // slots as "(df=5)=3.5" above.
    parse_ok("proc pelox basefunc=2 (3) technique=newton update=pb; run;");
    p = node("PROC");
    EXPECT_DOUBLE_EQ(number(p, kSlotBaseFunc), 2);
    EXPECT_DOUBLE_EQ(number(p, kSlotBaseFuncDf), 3);
    EXPECT_DOUBLE_EQ(number(p, kSlotTechnique), 4);
    EXPECT_DOUBLE_EQ(number(p, kSlotUpdate), 11);
}

// Pairs one faulty option with the number of the first message it must produce.
struct ErrorCase {
    const char* options;
    int message;
};

// The message number depends on the kind of fault: linesearch=2.5 gives 3904 for a fraction,
// method=foo gives 3905 for an unknown keyword, and nosuchoption gives 3901 for an unknown option.
// Range faults do not share one number, since alpha=1.5 gives 3902 but nobs=-1 gives 3903. In
// "plots=(qq" the appended semicolon arrives where the closing parenthesis is due, which gives
// 3900.
TEST_F(ProcOptionsTest, RangeAndSyntaxViolationsAreSyntaxErrors) {
    const ErrorCase cases[] = {
        {"maxmisspat=0", 3902},
        {"alpha=1.5", 3902},
        {"nobs=-1", 3903},
        {"linesearch=2.5", 3904},
        {"method=foo", 3905},
        {"nosuchoption", 3901},
        {"alpha", 3900},
        {"alpha=.", 3921},
        {"simple=1", 3924},
        {"random=0", 3903},
        {"robust=residual(x)", 3905},
        {"plots=(qq", 3900},
        {"edf=0.5", 3903},
        {"rob=direct(e", 3900},
    };
    for (const ErrorCase& c : cases) {
        parse(std::string("proc pelox ") + c.options + "; run;");
        // Exactly one error is required, so a fault must not set off follow-up errors in the rest
        // of the statement or in RUN.
        EXPECT_EQ(pr_.syntax_errors, 1) << c.options << "\n" << log_text();
        // front() on an empty vector is undefined behaviour, so the test stops here if nothing was
        // logged.
        ASSERT_FALSE(error_numbers().empty()) << c.options;
        EXPECT_EQ(error_numbers().front(), c.message) << c.options << "\n" << log_text();
        EXPECT_TRUE(all_messages_have_texts()) << log_text();
        // The PROC node always exists: it is the options record.
        EXPECT_NE(pr_.root, nullptr);
    }
}

TEST_F(ProcOptionsTest, SyntaxErrorMessageNamesLineColumnAndToken) {
    parse("proc pelox\n   maxmisspat=0;\nrun;");
    const auto& m = host_.log().messages().front();
    EXPECT_EQ(m.number, 3902);
    EXPECT_EQ(m.args[0], "2");
    // Columns count from 1 and point at the offending value, not at the option: three blanks, ten
    // letters and "=" fill columns 1 to 14, so the 0 stands in column 15. The third argument still
    // names the option, in upper case.
    EXPECT_EQ(m.args[1], "15");
    EXPECT_EQ(m.args[2], "MAXMISSPAT");
    parse("proc pelox;\npath x -> y\n  = a b c d ` ;\nrun;");
    ASSERT_EQ(pr_.syntax_errors, 1);
    const auto& n = host_.log().messages().front();
    EXPECT_EQ(n.number, 3919);
    EXPECT_EQ(n.args[0], "3");
    EXPECT_EQ(n.args[1], "13");
    EXPECT_EQ(n.args[2], "`");
}

// GROUP and MODEL nodes are read with the same kSlot and flag constants as PROC, next to slots of
// their own for number, label and group list.
TEST_F(ProcOptionsTest, GroupAndModelShareTheProcSlots) {
    parse_ok(
        "proc pelox; group 2 / label='second' nobs=50 kurtosis ridge=0.2 robphi=0.3 plots=qq;"
        " model 3 / name=m3 groups=1 2 4 to 8 by 2 meanstr nomod nobs=20 demphas=1; run;");
    STMTNODE* g = node("GROUP");
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(number(g, kGroupSlotNumber), 2);
    EXPECT_EQ(text(g, kGroupSlotLabel), "second");
    EXPECT_DOUBLE_EQ(number(g, kSlotNobs), 50);
    EXPECT_DOUBLE_EQ(number(g, kSlotRidge), 0.2);
    EXPECT_DOUBLE_EQ(number(g, kSlotRobPhi), 0.3);
    // RIDGE=0.2 leaves both a slot value and a flag, whereas NOBS=, ROBPHI= and the label leave no
    // flag.
    EXPECT_EQ(set_flags(g), flag_texts({kRidge, kKurtosis, kPlots, kPlotQq}));
    STMTNODE* m = node("MODEL");
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(number(m, kModelSlotNumber), 3);
    EXPECT_EQ(text(m, kModelSlotLabel), "m3");
    // "4 to 8 by 2" expands in place to 4, 6, 8 between the single numbers around it.
    EXPECT_EQ(doubles(m, kModelSlotGroups), (std::vector<double>{1, 2, 4, 6, 8}));
    EXPECT_DOUBLE_EQ(number(m, kSlotNobs), 20);
    EXPECT_DOUBLE_EQ(number(m, kSlotDemphas), 1);
    EXPECT_TRUE(flag(m, kMeanStr));
    EXPECT_TRUE(flag(m, kNoMod));
    // Options of the PROC statement alone are not options of GROUP or MODEL.
    parse("proc pelox; group 1 / method=ml; model 1 / robphi=0.2; run;");
    // ROBPHI= is refused on MODEL although GROUP accepts it above, so the two statements do not
    // take the same options. Two numbers in the list also show that parsing resumes after the
    // first error.
    EXPECT_EQ(error_numbers(), (std::vector<int>{3901, 3901}));
    parse("proc pelox; group 0; model 10000; refmodel 0; run;");
    // Zero is below the range and 10000 above it, and each of the three statements reports its own
    // error.
    EXPECT_EQ(error_numbers(), (std::vector<int>{3902, 3902, 3902}));
    // The GROUP and MODEL numbers may be left out; REFMODEL's may not.
    parse_ok("proc pelox; group / nobs=5; model; run;");
    EXPECT_FALSE(given(node("GROUP"), kGroupSlotNumber));
    EXPECT_DOUBLE_EQ(number(node("GROUP"), kSlotNobs), 5);
    EXPECT_FALSE(given(node("MODEL"), kModelSlotNumber));
    // A number left out reads as 0, a value that cannot be written since it is out of range.
    // given() is what states the absence directly.
    EXPECT_DOUBLE_EQ(number(node("MODEL"), kModelSlotNumber), 0);
    parse("proc pelox; refmodel / allnewparms; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

}  // namespace
}  // namespace pelox::test
