// The example programs of tests/programs: each parses without error into the
// statement sequence, slots, lists and flags its statements describe, with
// its data sets resolved and its programming statements counted.
#include <filesystem>

#include "fit_vector.h"
#include "grammar/value_blocks.h"
#include "host/data/data_state.h"
#include "host/step/fp_traps.h"
#include "proc_options.h"
#include "tests/host/parse/parse_fixture.h"

using pelox::core::host_parse_statements;
using pelox::frame::make_grammar_descriptor;

namespace pelox::test {
namespace {

using namespace grammar;
using Names = std::vector<std::string>;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;

// Runs whole programs through the parser and compares the node tree it leaves in pr_ with expected
// lists. SetUp gives the host a WORK directory and the library EX before a test parses, since the
// programs name data sets in them. parse_program or parse_ok fills pr_, node() then finds a
// statement by keyword, and helpers such as ints() and names() read its slots. Lists of varying
// length lie flat, with a second list of running ends that tells where each entry stops. A test
// that parses again fetches its nodes again.
class ExampleProgramsTest : public ParseTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, so the option and the library below are added to the host
        // it leaves behind.
        ParseTest::SetUp();
        // The process id keeps test processes that run side by side apart: process 4242 uses
        // pelox_parse_4242. Tests within one process reuse the name one after another.
        work_dir_ =
            std::filesystem::temp_directory_path() / ("pelox_parse_" + std::to_string(::getpid()));
        // A directory that is already there is no error, so a leftover from an interrupted run
        // with the same process id does not stop the test.
        std::filesystem::create_directories(work_dir_);
        host_.set_option("WORK", work_dir_.string());
        host_.set_library("EX", source_path("examples/data"));
    }
    // A directory already gone counts as removed, but any other failure throws, because this
    // overload takes no error code.
    void TearDown() override { std::filesystem::remove_all(work_dir_); }

    // Parses a program's only submission and returns its keyword sequence.
    std::vector<std::string> parse_program(const std::string& file) {
        parse_ok(read_program("tests/programs/" + file));
        // This does not end the test, so a message without a text is reported with the log and the
        // keyword sequence is still compared.
        EXPECT_TRUE(all_messages_have_texts()) << log_text();
        std::vector<std::string> order;
        // Nodes are linked in statement order, and a repeated statement appears each time. The
        // expected keywords have at most eight characters, hence PARAMETE and RENAMEPA in the
        // tests below.
        for (STMTNODE* n = pr_.root; n != nullptr; n = n->next) order.push_back(keyword(n));
        return order;
    }

    std::filesystem::path work_dir_;
};

TEST_F(ExampleProgramsTest, PathModelWithProcOptions) {
    // The parentheses around the expected vector keep the commas inside its braces from being
    // taken as further macro arguments.
    EXPECT_EQ(parse_program("parse_path.pelox"),
              (std::vector<std::string>{"PROC", "VAR", "PATH", "PVAR"}));
    STMTNODE* proc = node("PROC");
    // That an option was written and that its data set was resolved are separate facts, so both
    // are checked. DataSetOptions shows a slot with a data set that is not marked given.
    EXPECT_TRUE(given(proc, procopt::kSlotData));
    EXPECT_NE(slot_of(proc, procopt::kSlotData)->value.dataset, nullptr);
    EXPECT_NE(slot_of(proc, procopt::kSlotOutEst)->value.dataset, nullptr);
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotMethod), 4);
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotNobs), 301);
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotAlpha), 0.1);
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotMaxIter), 500);
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotTechnique), 8);
    // The whole set is compared, so a flag set by mistake fails here just as one left out does.
    EXPECT_EQ(set_flags(proc),
              flag_texts({procopt::kPlots, procopt::kPlotQq, procopt::kPlotPp, procopt::kPshort}));
    EXPECT_EQ(names(node("VAR"), kListStatementSlot).size(), 9u);
    STMTNODE* path = node("PATH");
    // One code for each of the five paths. The left names and right ends below run parallel to it.
    EXPECT_EQ(ints(path, pathblock::kCodes), (Ints{9, 9, 9, 3, 3}));
    EXPECT_EQ(names(path, pathblock::kLeftNames),
              (Names{"visual", "textual", "speed", "visual", "textual"}));
    // Running ends into the list of right-hand names: the first path owns names 0 to 2, the fourth
    // names 9 and 10, the fifth only name 11.
    EXPECT_EQ(ints(path, pathblock::kRightEnds), (Ints{3, 6, 9, 11, 12}));
    // Eight items for five paths, since a path can have several. SPEC_NONE keeps the place of an
    // entry with no specification, so later items stay with their own path.
    EXPECT_EQ(ints(path, pathblock::kItemKinds),
              (Ints{SPEC_FIXED, SPEC_NAMES, SPEC_FIXED, SPEC_NAMES, SPEC_FIXED, SPEC_NAMES,
                    SPEC_NONE, SPEC_NAMES}));
    STMTNODE* pvar = node("PVAR");
    // The first group ends after 3 and the second after 12, so the second holds 9.
    EXPECT_EQ(ints(pvar, listblock::kGroupEnds), (Ints{3, 12}));
    EXPECT_EQ(names(pvar, listblock::kParmNames).size(), 12u);
}

TEST_F(ExampleProgramsTest, ConfirmatoryFactorWithConstraintsAndTests) {
    EXPECT_EQ(parse_program("parse_cfa.pelox"),
              (std::vector<std::string>{"PROC", "FACTOR", "PVAR", "COV", "BOUNDS", "LINCON",
                                        "NLOPTION", "FITINDEX", "LMTESTS"}));
    EXPECT_DOUBLE_EQ(number(node("PROC"), procopt::kSlotMethod), 3);
    STMTNODE* f = node("FACTOR");
    EXPECT_TRUE(flag(f, factorblock::kConfirmatory));
    EXPECT_EQ(names(f, listblock::kFactorNames), (Names{"visual", "textual", "speed"}));
    // Each factor has three variables: visual ends at 3, textual at 6 and speed at 9.
    EXPECT_EQ(ints(f, listblock::kFactorEnds), (Ints{3, 6, 9}));
    // Four items for three factors, because a start value in parentheses is an item of its own
    // beside the names it follows.
    EXPECT_EQ(ints(f, listblock::kItemKinds),
              (Ints{SPEC_NAMES, SPEC_NAMES, SPEC_START, SPEC_NAMES}));
    // SPEC_REPEAT is what the MATRIX tests get from "[.]", an item that brings no value of its
    // own.
    EXPECT_EQ(ints(node("PVAR"), listblock::kItemKinds), (Ints{SPEC_FIXED, SPEC_REPEAT}));
    EXPECT_EQ(names(node("COV"), listblock::kParmNames), (Names{"phi1", "phi2", "phi3"}));
    STMTNODE* b = node("BOUNDS");
    EXPECT_EQ(ints(b, boundsblock::kRelations), (Ints{BOUND_BETWEEN, BOUND_LOWER}));
    // The first bound covers names 0 to 2 and the second only name 3.
    EXPECT_EQ(ints(b, boundsblock::kItemNameEnds), (Ints{3, 4}));
    STMTNODE* l = node("LINCON");
    EXPECT_EQ(ints(l, linconblock::kRelations), (Ints{LINCON_EQ, LINCON_GE}));
    EXPECT_EQ(doubles(l, linconblock::kCoefficients), (Doubles{1, -1, 0, 1, 1}));
    STMTNODE* n = node("NLOPTION");
    EXPECT_DOUBLE_EQ(number(n, nloptblock::kTechnique), 10);
    EXPECT_DOUBLE_EQ(number(n, nloptblock::kMaxIter), 200);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, not a fixed distance, so a value as
    // small as 1e-9 is still told apart from zero.
    EXPECT_DOUBLE_EQ(number(n, nloptblock::kGConv), 1e-9);
    STMTNODE* fit = node("FITINDEX");
    // An index's flag number is its slot number added to kFitFirstSlotWord. The slot is printed on
    // failure to show which one was not set.
    for (int slot : {FIT_CHISQ, FIT_DF, FIT_RMSEA, FIT_BENTLERCFI}) {
        EXPECT_TRUE(flag(fit, numbered_flag(procopt::kFitFirstSlotWord + slot))) << slot;
    }
    EXPECT_TRUE(flag(fit, procopt::kFitOnly));
    EXPECT_TRUE(flag(fit, procopt::kFitNoAdjDf));
    STMTNODE* lm = node("LMTESTS");
    EXPECT_DOUBLE_EQ(number(lm, lmblock::kMaxRank), 5);
    EXPECT_EQ(names(lm, lmblock::kSetNames), (Names{"loads", "covs"}));
    EXPECT_EQ(ints(lm, lmblock::kRegions), (Ints{15, 16, 3}));
    // Set loads ends after one region, so it has 15. Set covs runs from there to 3 and has 16 and
    // 3.
    EXPECT_EQ(ints(lm, lmblock::kSetRegionEnds), (Ints{1, 3}));
}

TEST_F(ExampleProgramsTest, LineqsWithParametersAndAProgrammingStatement) {
    EXPECT_EQ(parse_program("parse_lineqs.pelox"),
              (std::vector<std::string>{"PROC", "LINEQS", "VARIANCE", "COV", "PARAMETE"}));
    EXPECT_TRUE(flag(node("PROC"), procopt::kMeanStr));
    STMTNODE* l = node("LINEQS");
    EXPECT_EQ(names(l, lineqsblock::kDependents).size(), 6u);
    // Twelve terms for six equations, two each. The kinds and marks below have one entry per term,
    // so equation 6 owns entries 10 and 11.
    EXPECT_EQ(ints(l, lineqsblock::kTermEnds), (Ints{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(ints(l, lineqsblock::kKinds),
              (Ints{SPEC_NAMES, SPEC_UNIT, SPEC_NAMES, SPEC_UNIT, SPEC_START, SPEC_UNIT, SPEC_FIXED,
                    SPEC_UNIT, SPEC_NAMES, SPEC_UNIT, SPEC_NAMES, SPEC_UNIT}));
    // The single 1 belongs to the eleventh term, the first one of the sixth equation.
    EXPECT_EQ(ints(l, lineqsblock::kMarks), (Ints{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2}));
    STMTNODE* p = node("PARAMETE");
    EXPECT_EQ(names(p, parmsblock::kNames), (Names{"lam1", "lam2", "lam3", "lamsum"}));
    EXPECT_EQ(ints(p, parmsblock::kMarkers), (Ints{2, 1}));
    // Names and values are lists of their own lengths: four names here, but two values.
    EXPECT_EQ(doubles(p, parmsblock::kValues), (Doubles{0.7, 0.7}));
    // A programming statement makes no node, so it is absent from the sequence above and shows
    // only in this count and in the host's step.
    EXPECT_EQ(work_.program_statements, 1);
    // ASSERT ends the test on a wrong size, before element 0 of an empty vector could be read.
    ASSERT_EQ(host_.step().program_statements.size(), 1u);
    EXPECT_EQ(host_.step().program_statements[0].text, "lamsum = lam1 + lam2 + lam3;");
}

TEST_F(ExampleProgramsTest, TwoGroupsTwoModelsReferenceAndRenaming) {
    EXPECT_EQ(parse_program("parse_groups.pelox"),
              (std::vector<std::string>{"PROC", "GROUP", "GROUP", "MODEL", "PATH", "PVAR", "MODEL",
                                        "REFMODEL", "RENAMEPA"}));
    // Without DATA= and without a data set written earlier, the PROC's slot stays empty.
    EXPECT_FALSE(given(node("PROC"), procopt::kSlotData));
    STMTNODE* g1 = node("GROUP", 0);
    // The second argument counts from zero among the nodes with that keyword, so this is the
    // second GROUP statement.
    STMTNODE* g2 = node("GROUP", 1);
    EXPECT_EQ(text(g1, kGroupSlotLabel), "first half");
    EXPECT_DOUBLE_EQ(number(g2, kGroupSlotNumber), 2);
    EXPECT_NE(slot_of(g1, procopt::kSlotData)->value.dataset, nullptr);
    // Pointers are compared, not contents: a second handle opened for the same data set would
    // fail.
    EXPECT_EQ(slot_of(g1, procopt::kSlotData)->value.dataset,
              slot_of(g2, procopt::kSlotData)->value.dataset)
        << "one handle per name";
    // GROUP nodes keep DATA= and NOBS= in the slots numbered as on the PROC node.
    EXPECT_DOUBLE_EQ(number(g1, procopt::kSlotNobs), 150);
    STMTNODE* m1 = node("MODEL", 0);
    // Braces make this a list with the one element 1; parentheses would make one element of value
    // zero.
    EXPECT_EQ(doubles(m1, kModelSlotGroups), Doubles{1});
    EXPECT_EQ(text(m1, kModelSlotLabel), "base");
    STMTNODE* r = node("REFMODEL");
    EXPECT_DOUBLE_EQ(number(r, kRefmodelSlotNumber), 1);
    EXPECT_EQ(text(r, kRefmodelSlotSuffix), "_g2");
    STMTNODE* rn = node("RENAMEPA");
    EXPECT_EQ(names(rn, renameblock::kOldNames), (Names{"a1", "a2", "a3", "u1"}));
    // Old and new names pair up by position: a1 becomes b1, and u1 becomes v1.
    EXPECT_EQ(names(rn, renameblock::kNewNames), (Names{"b1", "b2", "b3", "v1"}));
    EXPECT_EQ(ints(rn, renameblock::kItemKinds), (Ints{SPEC_NAMES, SPEC_NAMES, SPEC_START}));
}

TEST_F(ExampleProgramsTest, MatrixLanguagesAndExploratoryFactor) {
    EXPECT_EQ(parse_program("parse_matrices.pelox"),
              (std::vector<std::string>{"PROC", "MODEL", "RAM", "MODEL", "MSTRUCT", "MATRIX",
                                        "MODEL", "LISMOD", "MATRIX", "MATRIX", "MODEL", "COSAN",
                                        "MATRIX", "VARNAMES", "MODEL", "FACTOR"}));
    STMTNODE* ram = node("RAM");
    EXPECT_EQ(names(ram, ramblock::kVarNames), (Names{"x1", "x2", "x3", "f1"}));
    EXPECT_EQ(ints(ram, ramblock::kMatrixCodes), (Ints{5, 5, 5, 3, 3, 8, 8}));
    // One code per entry, in step with the seven matrix codes above.
    EXPECT_EQ(ints(ram, ramblock::kSpecCodes), (Ints{SPEC_FIXED, SPEC_NAMES, SPEC_START, SPEC_NAMES,
                                                     SPEC_NAMES, SPEC_NAMES, SPEC_NAMES}));
    EXPECT_EQ(names(node("MSTRUCT"), mstructblock::kVar), (Names{"x4", "x5", "x6"}));
    STMTNODE* cov = node("MATRIX", 0);
    EXPECT_EQ(text(cov, matrixblock::kName), "_COV_");
    // Three variables give a symmetric matrix 3 * 4 / 2 = 6 distinct elements, and there are as
    // many names.
    EXPECT_EQ(names(cov, matrixblock::kParmNames).size(), 6u);
    EXPECT_EQ(text(node("MATRIX", 1), matrixblock::kName), "_LAMBDAY_");
    EXPECT_EQ(names(node("LISMOD"), lismodblock::kEta), Names{"speed"});
    // The index runs over the whole submission, not one model: MSTRUCT has MATRIX 0, LISMOD has 1
    // and 2, and COSAN has 3.
    STMTNODE* f = node("MATRIX", 3);
    // Marks come in pairs, row part then column part. A 1 stands for a part written with @, as
    // "[@2, @1]" shows in the MATRIX tests, so here both column parts have it.
    EXPECT_EQ(ints(f, matrixblock::kMarks), (Ints{2, 1, 2, 1}));
    EXPECT_EQ(doubles(f, matrixblock::kIndexNumbers), (Doubles{1, 2, 3, 1, 4, 5, 6, 2}));
    // The first term is a product of two matrices and the second has one.
    EXPECT_EQ(ints(node("COSAN"), cosanblock::kTermFactorEnds), (Ints{2, 3}));
    EXPECT_EQ(ints(node("VARNAMES"), varnamesblock::kCodes), (Ints{2, 2, 1}));
    STMTNODE* fac = node("FACTOR");
    EXPECT_FALSE(flag(fac, factorblock::kConfirmatory));
    EXPECT_DOUBLE_EQ(number(fac, factorblock::kFactors), 2);
    EXPECT_DOUBLE_EQ(number(fac, factorblock::kRotation), 2);
}

TEST_F(ExampleProgramsTest, AnalysisStatements) {
    EXPECT_EQ(parse_program("parse_analysis.pelox"),
              (std::vector<std::string>{"PROC", "PATH", "EFFPART", "STRUCTEQ", "DETERM", "PATHDIAG",
                                        "PROFILE", "OUTFILES", "TESTFUNC", "SIMTESTS", "NLINCON",
                                        "FITINDEX"}));
    STMTNODE* proc = node("PROC");
    EXPECT_EQ(count(proc, kBySlot), 1);
    EXPECT_TRUE(flag(proc, procopt::kPlotsAll));
    EXPECT_TRUE(flag(proc, procopt::kResidual));
    EXPECT_TRUE(flag(proc, procopt::kResidualTally));
    EXPECT_DOUBLE_EQ(number(proc, procopt::kSlotResidualKind), 3);
    EXPECT_EQ(work_.program_statements, 2);
    EXPECT_EQ(names(node("SIMTESTS"), simtestsblock::kFunctions), (Names{"t1", "t2"}));
    // NLINCON is read with the slots and relation codes of BOUNDS, so a change to that block
    // touches both statements.
    EXPECT_EQ(ints(node("NLINCON"), boundsblock::kRelations), Ints{BOUND_LOWER});
}

TEST_F(ExampleProgramsTest, DataSetOptions) {
    // The default input data set is the one written last; none yet here.
    parse_ok("proc pelox outstat=s1 outmodel=m1 inwgt(inv)=ex.holzinger_swineford_1939; run;");
    STMTNODE* proc = node("PROC");
    EXPECT_NE(slot_of(proc, procopt::kSlotOutStat)->value.dataset, nullptr);
    EXPECT_NE(slot_of(proc, procopt::kSlotOutModel)->value.dataset, nullptr);
    EXPECT_NE(slot_of(proc, procopt::kSlotInWgt)->value.dataset, nullptr);
    EXPECT_TRUE(flag(proc, procopt::kInWgtInv));
    EXPECT_FALSE(given(proc, procopt::kSlotData));
    // Another spelling of the option, square brackets and the longer INWGTINV must lead to the
    // same slot and flag as inwgt(inv) above.
    parse_ok("proc pelox inweight[inwgtinv]=ex.holzinger_swineford_1939; run;");
    EXPECT_TRUE(flag(node("PROC"), procopt::kInWgtInv));
    EXPECT_NE(slot_of(node("PROC"), procopt::kSlotInWgt)->value.dataset, nullptr);

    // With a data set written earlier in the run, it is the PROC's input
    // when DATA= is not written; the slot is then not marked given.
    host::data::DataState& data = host_.data_state();
    // Setting the host's record directly stands for an earlier step that wrote the data set. The
    // flag and the name belong together.
    data.has_last_written = true;
    data.last_written = host::data::MemberName{"EX", "holzinger_swineford_1939"};
    parse_ok("proc pelox; run;");
    EXPECT_FALSE(given(node("PROC"), procopt::kSlotData));
    EXPECT_NE(slot_of(node("PROC"), procopt::kSlotData)->value.dataset, nullptr);
    // BY looks up its variables in the input data set, so this also shows that the default one
    // serves for x1.
    parse_ok("proc pelox; by x1; run;");
    EXPECT_EQ(count(node("PROC"), kBySlot), 1);
    // Cleared so that the cases below run without a default input data set.
    data.has_last_written = false;

    const char* bad[] = {"data=nolib.x", "outest=bad-name"};
    for (const char* opt : bad) {
        // A library that is not assigned and a malformed name are faults of the text: the parse
        // returns with one syntax error and does not throw.
        parse(std::string("proc pelox ") + opt + "; run;");
        EXPECT_EQ(pr_.syntax_errors, 1) << opt;
        EXPECT_FALSE(error_numbers().empty());
    }
    // A data set that does not exist is a fault of the data, as one that
    // cannot be read: the step stops once the statements are read.
    for (const char* opt : {"data=nosuchset", "data=ex.nosuchset"}) {
        EXPECT_THROW(parse(std::string("proc pelox ") + opt + "; run;"), host::StepStop) << opt;
        EXPECT_EQ(error_numbers().front(), 3911) << opt;
    }
}

TEST_F(ExampleProgramsTest, ByStatementReadsTheInputDataSet) {
    parse_ok(
        "proc pelox data=ex.holzinger_swineford_1939; by notsorted descending x9 x1--x3 x4-x5; "
        "path x1 -> x2; run;");
    // BY adds its information to the PROC node and makes no node of its own.
    EXPECT_EQ(node("BY"), nullptr);
    STMTNODE* proc = node("PROC");
    EXPECT_TRUE(given(proc, kBySlot));
    // Six variables: x9, three from x1--x3 and two from x4-x5. The reads of six elements below
    // rest on this count.
    EXPECT_EQ(count(proc, kBySlot), 6);
    // The cast is unchecked and fits only the extra pointer of the BY slot.
    const auto* by = static_cast<const BYINFO*>(slot_of(proc, kBySlot)->extra);
    ASSERT_NE(by, nullptr);
    EXPECT_EQ(by->flags & kByNotSorted, kByNotSorted);
    EXPECT_EQ(std::vector<int>(by->numbers, by->numbers + 6), (std::vector<int>{9, 1, 2, 3, 4, 5}));
    // DESCENDING applies to the next variable alone, so x9 has 1 and the ranges after it have 0.
    EXPECT_EQ(std::vector<int>(by->descending, by->descending + 6),
              (std::vector<int>{1, 0, 0, 0, 0, 0}));
    // Comparing the whole list shows that a second BY gives this one error and no others after it.
    parse("proc pelox data=ex.holzinger_swineford_1939; by x1; by x2; run;");
    EXPECT_EQ(error_numbers(), std::vector<int>{3914});
    parse("proc pelox data=ex.holzinger_swineford_1939; by nosuchvar; run;");
    EXPECT_EQ(error_numbers(), std::vector<int>{3927});
}

TEST_F(ExampleProgramsTest, ParserFaultsEndCleanly) {
    // Out of memory inside the parse stops the step with RC_MEMORY.
    host_.step().submission = read_program("tests/programs/parse_matrices.pelox");
    GRAMMARDESC* desc = make_grammar_descriptor();
    // Armed only once the submission and descriptor are ready, so that the failure falls inside
    // the parse.
    host_.arena().fail_allocation(1);
    // Caught by hand rather than with EXPECT_THROW, because the return code in the exception is
    // checked too.
    try {
        host_parse_statements(desc, &pr_, nullptr, nullptr, nullptr, nullptr, &work_, 1, nullptr);
        ADD_FAILURE() << "the parse should have stopped the step";
    } catch (const host::StepStop& s) {
        EXPECT_EQ(s.rc, 1016);
    }
    EXPECT_EQ(host_.log().messages().back().number, 3915);
    // A descriptor with a wrong header is refused.
    GRAMMARDESC bad = *make_grammar_descriptor();
    bad.terminal_count = 1000;
    // Clears what the stopped parse may have left, so the error count and root below come from
    // this call alone.
    std::memset(&pr_, 0, sizeof pr_);
    // A refused descriptor is reported by a negative return value, unlike the memory failure
    // above, which throws.
    EXPECT_LT(
        host_parse_statements(&bad, &pr_, nullptr, nullptr, nullptr, nullptr, &work_, 1, nullptr),
        0);
    EXPECT_EQ(pr_.syntax_errors, 1);
    EXPECT_EQ(pr_.root, nullptr);
}

}  // namespace
}  // namespace pelox::test
