// Statements and options that a step accepts and does not act on: each gives
// a note naming it and its statement, only when it is written and only where
// it has no effect; the step runs on as without it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

const std::string kInertModel =
    "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
    " speed ===> x7-x9 = 1.0 l8 l9;\n";

// The notes of this family that a step gave: (number, [option, statement]).
using InertNote = std::pair<int, std::vector<std::string>>;

std::vector<InertNote> inert_notes(const PeloxRun& r, size_t step) {
    std::vector<InertNote> out;
    for (int number = 8921; number <= 8926; ++number) {
        for (const auto& m : step_messages(r, step, number))
            out.push_back({number, m["args"].get<std::vector<std::string>>()});
    }
    return out;
}

PeloxRun run_inert(const std::string& program) {
    write_rescaled_holzinger("hs", [](int) { return 1.0; });
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("inert.pelox", program));
}

TEST(InertOptions, EachNotesWhenWrittenWhereItHasNoEffect) {
    const std::string fit = "proc pelox data=hs method=ml noprint";
    // A first step writes the estimates that INEST= reads.
    const std::string estimates =
        "proc pelox data=hs method=ml noprint outest=est;\n" + kInertModel + "run;\n";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_inert(c.program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][c.step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(inert_notes(r, c.step), c.notes) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
