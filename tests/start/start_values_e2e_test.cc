// The start values in a run of the program: the table of the methods used.
#include <gtest/gtest.h>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The rows of the InitEstMethods table of the first step, and its header.
nlohmann::json methods_table(const PeloxRun& r) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o.value("name", "") == "InitEstMethods") return o;
    }
    return nullptr;
}

// The chain x1 -> x4 -> x2: observed moments (2), fill-in methods (5) and
// two-stage least squares (7).
TEST(StartValuesRun, FirstStepListsTheMethodsUsed) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/first_step.pelox"));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.log.find("initial-estimates phase is not available"), std::string::npos) << r.log;
    const nlohmann::json t = methods_table(r);
    ASSERT_FALSE(t.is_null()) << r.log;
    EXPECT_EQ(t["rows"], pelox::test::parse_json("[[1,2],[2,5],[3,7]]"));
    EXPECT_EQ(t["variables"]["HeaderText"], "Initial Estimation Methods");
}

// Every start value given: one row, method 1, with the one-method header.
TEST(StartValuesRun, AllValuesGivenListsOneMethod) {
    const std::string program =
        write_program("given.pelox",
                      "proc pelox data=holzinger_swineford_1939;\n"
                      "   path x1 ===> x4 = b1 (0.4), x4 ===> x2 = b2 (0.8);\n"
                      "   pvar x1 = v1 (1.3), x4 = e4 (1.1), x2 = e2 (1.9);\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + program);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json t = methods_table(r);
    ASSERT_FALSE(t.is_null()) << r.log;
    EXPECT_EQ(t["rows"], pelox::test::parse_json("[[1,1]]"));
    EXPECT_EQ(t["variables"]["HeaderText"], "Initial Estimation Method");
}

}  // namespace
}  // namespace pelox::test
