// Statements and options that a step accepts and does not act on: each gives
// a note naming it and its statement, only when it is written and only where
// it has no effect; the step runs on as without it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Runs small programs through the command line and compares the notes about ineffective options in
// the JSON result with an exact expected list. Each case goes the same way: write the data and the
// program to the scratch directory, run, check that the step succeeded, then collect its notes
// with inert_notes. Because the lists are compared whole, a case that expects none also proves
// that no note of the family was given. The model below is shared by most programs; its loadings
// l2, l3 and so on are free parameters that statements such as PROFILE can name.
const std::string kInertModel =
    "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
    " speed ===> x7-x9 = 1.0 l8 l9;\n";

// The notes of this family that a step gave: (number, [option, statement]).
using InertNote = std::pair<int, std::vector<std::string>>;

// Collects by message number first, in the order of the list below, and not in the order the
// program wrote the options. Expected lists must follow that: with "dampstep=0.01 ...
// asingular=1e-9" the 8922 note for ASINGULAR comes before the 8932 note for DAMPSTEP, although
// DAMPSTEP is written first.
std::vector<InertNote> inert_notes(const PeloxRun& r, size_t step) {
    std::vector<InertNote> out;
    // A number left out here is invisible to the tests in this file: its notes would neither
    // satisfy a case that expects them nor fail one that expects none.
    for (int number : {8921, 8922, 8923, 8924, 8925, 8926, 8932, 8933, 8934, 8938, 8939}) {
        // The arguments are kept as the message carries them, so their count depends on the
        // number: 8922 has option and statement, 8934 the statement alone.
        for (const auto& m : step_messages(r, step, number))
            out.push_back({number, m["args"].get<std::vector<std::string>>()});
    }
    return out;
}

// Writes the data set hs before the run, since the programs name it in DATA= and --work points
// WORK at the same scratch directory. The scale function gives 1.0 whatever its argument.
PeloxRun run_inert(const std::string& program) {
    write_rescaled_holzinger("hs", [](int) { return 1.0; });
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("inert.pelox", program));
}

TEST(InertOptions, EachNotesWhenWrittenWhereItHasNoEffect) {
    // Left without its closing semicolon so that a case can add PROC options before it ends the
    // statement.
    const std::string fit = "proc pelox data=hs method=ml noprint";
    // A first step writes the estimates that INEST= reads.
    const std::string estimates =
        "proc pelox data=hs method=ml noprint outest=est;\n" + kInertModel + "run;\n";
    // The field step is the index of the step whose notes are compared: 0 for a single step, 1
    // where the program opens with the step that writes est. Cases come in pairs where an option
    // acts only in some setting, such as BASEFUNC= with and without DF=, or MODEL INEST= with one
    // model and with two. An option is expected under its full name even when the program writes a
    // short one: kr=off gives KEEPASPECTRATIO.
    const struct {
        const char* what;
        std::string program;
        size_t step;
        std::vector<InertNote> notes;
    } cases[] = {
        {"PROFILE",
         fit + ";\n" + kInertModel + "profile l2 / alpha=0.05 outtable piter;\nrun;\n",
         0,
         {{8921, {"", "PROFILE"}}}},
        {"NLOPTIONS RESTART",
         fit + ";\n" + kInertModel + "nloptions restart=1;\nrun;\n",
         0,
         {{8922, {"RESTART", "NLOPTIONS"}}}},
        {"NLOPTIONS settings the optimizer does not use",
         fit + ";\n" + kInertModel + "nloptions version=2 hescal=1 covfuzz=1e-6;\nrun;\n",
         0,
         {{8922, {"VERSION", "NLOPTIONS"}},
          {8922, {"HESCAL", "NLOPTIONS"}},
          {8922, {"COVFUZZ", "NLOPTIONS"}}}},
        {"NLOPTIONS settings stored and never used, with values or alone",
         fit + ";\n" + kInertModel +
             "nloptions dampstep=0.01 inhessian diahes nomiss phistparms asingular=1e-9;\nrun;\n",
         0,
         {{8922, {"ASINGULAR", "NLOPTIONS"}},
          {8932, {"DAMPSTEP", "NLOPTIONS"}},
          {8932, {"INHESSIAN", "NLOPTIONS"}},
          {8932, {"DIAHES", "NLOPTIONS"}},
          {8932, {"NOMISS", "NLOPTIONS"}},
          {8932, {"PHISTPARMS", "NLOPTIONS"}}}},
        {"NLOPTIONS print levels below the default",
         fit + ";\n" + kInertModel + "nloptions pshort psummary;\nrun;\n",
         0,
         {{8932, {"PSHORT", "NLOPTIONS"}}, {8932, {"PSUMMARY", "NLOPTIONS"}}}},
        {"NLOPTIONS DAMPSTEP alone",
         fit + ";\n" + kInertModel + "nloptions tech=quanew dampstep;\nrun;\n",
         0,
         {{8932, {"DAMPSTEP", "NLOPTIONS"}}}},
        {"PROC singularity criteria of the optimizer",
         fit + " asingular=1e-9 msingular=1e-12 vsingular=1e-9;\n" + kInertModel + "run;\n",
         0,
         {{8922, {"ASINGULAR", "PROC"}},
          {8922, {"MSINGULAR", "PROC"}},
          {8922, {"VSINGULAR", "PROC"}}}},
        {"FACTOR ALPHA and COVER of the rotated loadings",
         fit + ";\nvar x1-x9;\nfactor n=3 rotate=quartimin alpha=5 cover=0.3;\nrun;\n",
         0,
         {{8933, {"ALPHA", "FACTOR"}}, {8933, {"COVER", "FACTOR"}}}},
        {"FACTOR COVER alone",
         fit + ";\nvar x1-x9;\nfactor n=3 rotate=varimax cover;\nrun;\n",
         0,
         {{8933, {"COVER", "FACTOR"}}}},
        {"FACTOR without ALPHA and COVER",
         fit + ";\nvar x1-x9;\nfactor n=3 rotate=quartimin;\nrun;\n",
         0,
         {}},
        // A confirmatory FACTOR statement takes no options: its paths are
        // no ALPHA= or COVER=.
        {"confirmatory FACTOR",
         fit + ";\nfactor visual ===> x1-x3, textual ===> x4-x6 = 1.0 l5 l6,"
               " speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n",
         0,
         {}},
        {"NLOPTIONS XCONV",
         fit + ";\n" + kInertModel + "nloptions xconv=0.1;\nrun;\n",
         0,
         {{8926, {"XCONV", "NLOPTIONS"}}}},
        {"NLOPTIONS GCONV acts",
         fit + ";\n" + kInertModel + "nloptions gconv=1e-9;\nrun;\n",
         0,
         {}},
        {"PATHDIAGRAM sizes",
         fit + ";\n" + kInertModel +
             "pathdiagram setheight=500 setwidth=800 diagramheight=2 diagramwidth=2 kr=off;\n"
             "run;\n",
         0,
         {{8923, {"SETHEIGHT", "PATHDIAGRAM"}},
          {8923, {"SETWIDTH", "PATHDIAGRAM"}},
          {8923, {"DIAGRAMHEIGHT", "PATHDIAGRAM"}},
          {8923, {"DIAGRAMWIDTH", "PATHDIAGRAM"}},
          {8923, {"KEEPASPECTRATIO", "PATHDIAGRAM"}}}},
        {"KEEPASPECTRATIO alone",
         fit + ";\n" + kInertModel + "pathdiagram keepaspectratio;\nrun;\n",
         0,
         {{8923, {"KEEPASPECTRATIO", "PATHDIAGRAM"}}}},
        {"PATHDIAGRAM without size",
         fit + ";\n" + kInertModel + "pathdiagram decp=3;\nrun;\n",
         0,
         {}},
        {"PROC BASEFUNC without DF",
         fit + " basefunc=6.0;\n" + kInertModel + "run;\n",
         0,
         {{8924, {"BASEFUNC", "PROC"}}}},
        {"PROC BASEFUNC with DF", fit + " basefunc=6.0(df=36);\n" + kInertModel + "run;\n", 0, {}},
        {"FITINDEX BASEFUNC without DF",
         fit + ";\n" + kInertModel + "fitindex basefunc=6.0;\nrun;\n",
         0,
         {{8924, {"BASEFUNC", "FITINDEX"}}}},
        {"FITINDEX BASEFUNC with DF",
         fit + ";\n" + kInertModel + "fitindex basefunc=6.0(df=36);\nrun;\n",
         0,
         {}},
        {"MODEL INEST in a step with one model",
         estimates +
             "proc pelox method=ml noprint;\ngroup 1 / data=hs;\n"
             "model 1 / group=1 inest=est;\n" +
             kInertModel + "run;\n",
         1,
         {{8925, {"INEST", "MODEL"}}}},
        {"MODEL INEST in a step with two models",
         estimates +
             "proc pelox method=ml noprint;\ngroup 1 / data=hs;\ngroup 2 / data=hs;\n"
             "model 1 / group=1 inest=est;\n" +
             kInertModel + "model 2 / group=2;\n" + kInertModel + "run;\n",
         1,
         {}},
        {"PROC INEST",
         estimates + "proc pelox data=hs method=ml noprint inest=est;\n" + kInertModel + "run;\n",
         1,
         {}},
        {"PROC PROPMISSPAT and DEMPHAS",
         fit + " propmisspat=0.3 demphas=5;\n" + kInertModel + "run;\n",
         0,
         {{8938, {"PROPMISSPAT", "PROC"}}, {8939, {"DEMPHAS", "PROC"}}}},
        {"GROUP PROPMISSPAT, MODEL DEMPHAS",
         "proc pelox method=ml noprint;\ngroup 1 / data=hs propmisspat=0.1;\n"
         "model 1 / group=1 demphas=1;\n" +
             kInertModel + "run;\n",
         0,
         {{8938, {"PROPMISSPAT", "GROUP"}}, {8939, {"DEMPHAS", "MODEL"}}}},
        {"TMISSPAT and MAXMISSPAT act",
         fit + " tmisspat=0.3 maxmisspat=3;\n" + kInertModel + "run;\n",
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_inert(c.program);
        // A run that gave no JSON object has nothing to index, so the test stops here and shows
        // the log instead of failing inside the lookups below.
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        // The note must not change the outcome: the step still has to end with NO_PROBLEM.
        EXPECT_EQ(r.json["steps"][c.step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        // A note whose number has no catalogue text would still be found by its number, so the
        // texts are checked apart.
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        // Equality covers count, order and arguments, so a note given twice fails as well as one
        // that is absent.
        EXPECT_EQ(inert_notes(r, c.step), c.notes) << r.log;
    }
}

// The table of missing-value patterns ends at the first pattern, after the
// first five, whose proportion is below TMISSPAT=; PROPMISSPAT= changes
// nothing and says so.  Seven patterns of 40, 36, ..., 16 rows in 301
// (proportions 0.133 down to 0.053), each missing one variable.
TEST(InertOptions, TheMissingPatternTableEndsAtTmisspat) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / "hs_patterns.csv");
    std::string line;
    // The header is copied unchanged, as blanking one of its cells would lose a variable name.
    std::getline(in, line);
    out << line << "\n";
    // The variable pattern is also the index of the column to blank, and left counts the rows the
    // current pattern still needs.
    int pattern = 0, left = 40;
    for (int row = 0; std::getline(in, line); ++row) {
        std::vector<std::string> cells = split_csv_line(line);
        if (pattern < 7) {
            cells[static_cast<size_t>(pattern)].clear();
            // After 40 rows pattern becomes 1 and left 40 - 4 * 1 = 36; the seventh pattern gets
            // 40 - 4 * 6 = 16 rows. The increment has to come before the product, or the second
            // pattern would get 40 rows again. The seven take 196 rows, and those after them are
            // copied with no cell blanked.
            if (--left == 0) left = 40 - 4 * ++pattern;
        }
        for (size_t k = 0; k < cells.size(); ++k) out << (k ? "," : "") << cells[k];
        out << "\n";
    }
    // Closed by hand because the runs below read the file while the stream is still in scope; rows
    // left in its buffer would be missing from the data.
    out.close();
    // The last two patterns hold 20 and 16 of 301 rows, 0.066 and 0.053, so a threshold of 0.06
    // drops only the seventh and leaves 6. At 0.3 every pattern is below the threshold, yet the
    // first five stay. MAXMISSPAT=3 then cuts the table to 3, below that five. With no option all
    // 7 are shown.
    const struct {
        const char* options;
        size_t shown;
        std::vector<InertNote> notes;
    } cases[] = {
        {"", 7, {}},
        {"tmisspat=0.06", 6, {}},
        {"tmisspat=0.3", 5, {}},
        {"tmisspat=0.3 maxmisspat=3", 3, {}},
        {"propmisspat=0.3", 7, {{8938, {"PROPMISSPAT", "PROC"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Calls run_pelox itself, since run_inert would write the data set hs, which these
        // programs do not read.
        const PeloxRun r = run_pelox(
            "--work " + scratch_dir().string() + " " +
            write_program("patterns.pelox", std::string("proc pelox data=hs_patterns "
                                                        "method=fiml ") +
                                                c.options + ";\n" + kInertModel + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const nlohmann::json* t = table(r, "RankMissPatterns");
        // The table is looked up by name and may be absent, so the pointer is checked before it is
        // dereferenced.
        ASSERT_NE(t, nullptr) << r.log;
        EXPECT_EQ((*t)["rows"].size(), c.shown);
        // TMISSPAT= and MAXMISSPAT= change the row count and give no note; PROPMISSPAT= leaves 7
        // rows and gives one.
        EXPECT_EQ(inert_notes(r, 0), c.notes) << r.log;
    }
}

// ROBITER= limits the re-weighting that forms robust means and covariances:
// the two-stage method's, and under direct robust estimation those of the
// case-level residuals.  Where a step forms none, a note says that it has
// no effect there (once for each statement that gives it).
TEST(InertOptions, RobustIterationLimitNotesWhereItLimitsNothing) {
    // The VAR statement and the model are the same in each program, so the cases differ only in
    // the PROC and GROUP statements.
    const std::string path = "var x1-x9;\n" + kInertModel;
    // There is no step index, as each program is a single step. The note names the statement that
    // gave the limit, with the group's number when that was GROUP. Direct robust estimation
    // appears with and without RESIDUAL, and only the run without it expects a note; the last case
    // shows that ROBUST without ROBITER= gives none.
    const struct {
        const char* what;
        std::string program;
        std::vector<InertNote> notes;
    } cases[] = {
        {"direct robust estimation",
         "proc pelox data=hs method=ml robust robiter=100 noprint;\n" + path + "run;\n",
         {{8934, {"PROC"}}}},
        {"direct, the limit on the GROUP statement",
         "proc pelox method=ml robust noprint;\ngroup 1 / data=hs robiter=100;\nmodel 1 / "
         "group=1;\n" +
             path + "run;\n",
         {{8934, {"GROUP 1"}}}},
        {"no robust estimation",
         "proc pelox data=hs method=ml robiter=100 noprint;\n" + path + "run;\n",
         {{8934, {"PROC"}}}},
        {"two-stage robust estimation",
         "proc pelox data=hs method=ml robust=unstruct robiter=100 noprint;\n" + path + "run;\n",
         {}},
        {"direct, with the case-level residuals",
         "proc pelox data=hs method=ml robust robiter=100 residual;\n" + path + "run;\n",
         {}},
        {"direct, without the option",
         "proc pelox data=hs method=ml robust noprint;\n" + path + "run;\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_inert(c.program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        // The cases that expect no note matter as much as the others: a note given wherever
        // ROBITER= is written would fail on the two-stage and the residual runs.
        EXPECT_EQ(inert_notes(r, 0), c.notes) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
