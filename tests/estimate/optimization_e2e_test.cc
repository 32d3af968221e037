// The program as users run it: the chain model with start values fits, and
// the status variables say so.
#include <gtest/gtest.h>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

TEST(OptimizationProgram, ChainModelFitsAndReportsSuccess) {
    const std::string prog =
        write_program("chain.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
                      "   path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24 (0.2);\n"
                      "   pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0);\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    // Fatal, unlike the checks around it, because the status lookups below index into this object.
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    // The standard errors can fail although the optimization succeeded, so the two are checked
    // apart.
    EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
    EXPECT_EQ(r.log.find("optimization phase is not available"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(OptimizationProgram, TwoStepsLoadTheOptimizerEachTime) {
    // LSML estimates in two stages. The same text is run twice in one program, so whatever the
    // first step leaves behind meets the second.
    const std::string step =
        "proc pelox data=holzinger_swineford_1939 method=lsml vardef=df;\n"
        "   path x1 ===> x4 = b41 (0.3);\n   pvar x1 = vx1 (1.0), x4 = e4 (1.0);\nrun;\n";
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("two.pelox", step + step));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    // The loop below would pass without checking anything on an empty list, so the count comes
    // first.
    ASSERT_EQ(r.json["steps"].size(), 2u);
    for (const auto& s : r.json["steps"]) EXPECT_EQ(s["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    // Here step is an index and hides the program text of the same name. Looking up each step
    // separately shows which of the two logged a message.
    for (size_t step = 0; step < 2; ++step)
        for (int number : {8920, 8927, 8928, 8929})
            EXPECT_TRUE(step_messages(r, step, number).empty()) << number << "\n" << r.log;
}

// A problem with nonlinear constraint rows reaches the quasi-Newton
// technique with its constraints; the optimizer refuses nothing.
TEST(OptimizationProgram, NonlinearConstraintRowsAreSolved) {
    // The row is nonlinear because c is a product of two parameters. It also binds: the chain's
    // unconstrained ML estimates give 0.371648 * 0.154682, about 0.057, which is below 0.1.
    const std::string prog = write_program("nlrows.pelox",
                                           "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                                           "   path x1 ===> x4 = b41, x4 ===> x2 = b24;\n"
                                           "   c = b41*b24;\n   nlincon c >= 0.1;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(r.log.find("not available"), std::string::npos) << r.log;
    const auto est = by_parameter(r, {"PATHList"}, "Estimate");
    // The product is formed again from the printed paths instead of being read from c. With the
    // solution on the boundary, the slack admits 0.0999995, while the unconstrained 0.057 still
    // fails.
    EXPECT_GE(est.at("b41") * est.at("b24"), 0.1 - 1e-6) << r.log;
}

}  // namespace
}  // namespace pelox::test
