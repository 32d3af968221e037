// Mixture rows in the INMODEL= data set of a model: no statement reads a
// mixture, so a model whose data set holds only mixture rows has no
// language, and the step says so and stops.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

TEST(MixtureRowsE2E, ModelSetOfMixtureRowsStopsWithItsMessage) {
    std::ofstream(scratch_dir() / "mdl_mix.csv") << "_TYPE_,_NAME_,_VAR1_,_VAR2_,_ESTIM_\n"
                                                    "MIXPROP,P1,Model1,,0.5\n"
                                                    "MIXPROP,P2,Model2,,0.5\n";
    std::string meta = "{\"type\": \"PELOXMDL\", \"variables\": [";
    for (const char* v : {"_TYPE_", "_NAME_", "_VAR1_", "_VAR2_"})
        meta += std::string("{\"name\": \"") + v + "\", \"type\": \"character\", \"length\": 32}, ";
    meta += "{\"name\": \"_ESTIM_\", \"type\": \"numeric\", \"length\": 8}]}\n";
    std::ofstream(scratch_dir() / "mdl_mix.meta.json") << meta;
    const PeloxRun r = run_pelox(
        "--work " + scratch_dir().string() + " --lib hs=" + source_path("examples/data") + " " +
        write_program("mix.pelox",
                      "proc pelox data=hs.holzinger_swineford_1939 inmodel=mdl_mix;\n"
                      "   var x1-x3;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(messages(r, 2429).size(), 1u) << r.log;
    EXPECT_EQ(r.json["steps"][0]["rc"], 1008) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(table(r, "Fit"), nullptr);
}

}  // namespace
}  // namespace pelox::test
