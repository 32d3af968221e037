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

}  // namespace
}  // namespace pelox::test
