// The latent-variable start methods in a run of the program: which of them
// gives the loadings of a PATH submission, as the InitEstMethods table
// lists it (4 primary latent method, 5 fill-in methods, 6 fallback latent
// method).
#include <gtest/gtest.h>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

nlohmann::json methods_rows(const std::string& name, const std::string& statements) {
    const std::string program =
        write_program(name, "proc pelox data=holzinger_swineford_1939;\n" + statements + "run;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + program);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.value("name", "") == "InitEstMethods") return o["rows"];
    ADD_FAILURE() << r.log;
    return nullptr;
}

TEST(LatentStartsRun, ThreeFactorModelUsesThePrimaryLatentMethod) {
    EXPECT_EQ(methods_rows("three_factors.pelox",
                           "   path visual ===> x1 = 1, visual ===> x2 x3,\n"
                           "        textual ===> x4 = 1, textual ===> x5 x6,\n"
                           "        speed ===> x7 = 1, speed ===> x8 x9;\n"),
              pelox::test::parse_json("[[1,4],[2,5]]"));
}

TEST(LatentStartsRun, TwoIndicatorsLeaveNoInstrumentSoTheFallbackRuns) {
    EXPECT_EQ(methods_rows("two_indicators.pelox", "   path f ===> x1 x2;\n   pvar f = 1;\n"),
              pelox::test::parse_json("[[1,5],[2,6]]"));
}

}  // namespace
}  // namespace pelox::test
