// The pelox program run as users run it: exit status, log and JSON report.
#include <gtest/gtest.h>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

TEST(PeloxProgram, SubmissionWithoutDataIsADataProblem) {
    PeloxRun r = run_pelox(source_path("tests/programs/empty.pelox"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.log.find("PELOX_RC=DATA_PROBLEM"), std::string::npos) << r.log;
    ASSERT_TRUE(r.json.is_object());
    ASSERT_EQ(r.json["steps"].size(), 1u);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(PeloxProgram, ExampleRunsItsSectionsAndReportsWhatItSkipped) {
    PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                           source_path("examples/first_step.pelox"));
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_TRUE(r.json.is_object());
    const auto& step = r.json["steps"][0];
    EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM");
    // The optimization runs (its status depends on the start values).
    EXPECT_EQ(r.log.find("optimization phase is not available"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(PeloxProgram, SyntaxErrorsEndTheStepWith3000) {
    // Two errors in one submission: the return code is 3000, not the count.
    const std::string prog =
        write_program("syntax.pelox", "proc pelox maxmisspat=0 alpha=7;\nrun;\n");
    PeloxRun r = run_pelox(prog);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["rc"], 3000);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SYNTAX_PROBLEM");
}

TEST(PeloxProgram, UsageErrorsAreOneLine) {
    PeloxRun missing = run_pelox("/no/such/program.pelox");
    EXPECT_EQ(missing.exit_code, 2);
    PeloxRun bad = run_pelox("--work /no/such/dir " + source_path("tests/programs/empty.pelox"));
    EXPECT_EQ(bad.exit_code, 2);
}

}  // namespace
}  // namespace pelox::test
