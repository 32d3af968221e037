// A floating-point trap that stops a step names what the step was doing and
// the value of largest magnitude in the model, so that a mistyped exponent
// in a fixed value, a start value or a programming statement is found
// without turning the traps off.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kFaultWithLargestValue = 8861;
constexpr int kFaultWithLargestDeviationE2e = 8906;
constexpr int kFaultWithSmallestDeviation = 8972;

TEST(FaultContext, ATrapNamesTheLargestValueOfTheModel) {
    struct Case {
        const char* what;
        const char* statements;
        const char* named;  // what the message says the value is
    };
    const Case cases[] = {
        {"fixed path coefficient", "path x1 ===> x4 = 1e200, x4 ===> x2;",
         "the fixed path x1 ===> x4"},
        {"start value", "path x1 ===> x4 = b1(1e200), x4 ===> x2;", "parameter b1"},
        {"programming statement",
         "path x1 ===> x4 = b1, x4 ===> x2;\n"
         "   parameters a (1);\n   b1 = a * 1e200;",
         "parameter b1, computed by the programming statements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prog = write_program(
            "fault.pelox", std::string("proc pelox data=holzinger_swineford_1939;\n   ") +
                               c.statements + "\nrun;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.json["steps"][0]["fault"], "floating-point overflow") << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "OTHER_PROBLEM");
        const auto named = messages(r, kFaultWithLargestValue);
        ASSERT_EQ(named.size(), 1u) << r.log;
        ASSERT_EQ(named[0]["args"].size(), 3u);
        EXPECT_EQ(named[0]["args"][1], 1e200);
        EXPECT_EQ(named[0]["args"][2], c.named);
    }
}

// Data whose scale is tiny (the Holzinger-Swineford scores times 1e-160)
// overflow as reciprocals of their squares: the report names the smallest
// standard deviation and says to multiply, where dividing would make it
// worse.  A fit refuses such variances before any statistic is formed
// (message 2033, Units.DataBeyondDoublePrecisionEndHonestly); the data
// only described still meet the trap.
TEST(FaultContext, TinyDataAreToldToBeMultiplied) {
    write_rescaled_holzinger("hs_tiny", [](int) { return 1e-160; });
    const std::string prog = write_program(
        "tiny.pelox",
        "proc pelox data=hs_tiny method=none;\n   path x1 ===> x4, x4 ===> x2;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "OTHER_PROBLEM") << r.log;
    EXPECT_TRUE(messages(r, kFaultWithLargestDeviationE2e).empty()) << r.log;
    const auto named = messages(r, kFaultWithSmallestDeviation);
    ASSERT_EQ(named.size(), 1u) << r.log;
    ASSERT_EQ(named[0]["args"].size(), 3u);
    EXPECT_EQ(named[0]["args"][0], "the statistics of the data were computed");
    const double sd = named[0]["args"][1];
    EXPECT_GT(sd, 0.0);
    EXPECT_LT(sd, 1e-150);
    const std::string variable = named[0]["args"][2];
    EXPECT_TRUE(variable == "x1" || variable == "x4" || variable == "x2") << variable;
}

}  // namespace
}  // namespace pelox::test
