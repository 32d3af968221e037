// The Determination table on the Holzinger and Swineford (1939) data: the
// three-factor model (all and latent rows vanish since |Sigma_all| =
// |Theta||Phi|), and the regression chain with STRUCTEQ and DETERM sets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The references have 6 decimals; the fits converge well past them.
constexpr double kDeterminationReferenceTol = 1e-6;
// Exact zeros in theory, differences of log-determinants in practice.
constexpr double kIdentityTol = 1e-12;

// Every step's Determination rows: label -> value (a string for a missing value).
std::vector<std::map<std::string, json>> determination(const PeloxRun& r) {
    std::vector<std::map<std::string, json>> out;
    for (const auto& step : r.json["steps"]) {
        std::map<std::string, json> rows;
        for (const auto& o : step["output"]["objects"])
            if (o.contains("name") && o["name"] == "Determination")
                for (const auto& row : o["rows"]) rows[row[0].get<std::string>()] = row[1];
        out.push_back(rows);
    }
    return out;
}

TEST(DeterminationE2E, FactorModelAndStatementSets) {
    const std::string prog = write_program("determination.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml pdeterm gconv=1e-12;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9;
run;
proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12;
   path x1 ===> x4 = b41, x4 ===> x5 = b54, x5 ===> x9 = b95, x1 ===> x9 = b91;
   structeq x4 x5 x9;
   structeq x4 x4 / label="twice";
   determ zz qq;
   determ x5 x5;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto d = determination(r);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0].at("Manifest Variables").get<double>(), 0.986142, kDeterminationReferenceTol);
    EXPECT_NEAR(d[0].at("All Variables").get<double>(), 0.0, kIdentityTol);
    EXPECT_NEAR(d[0].at("Latent Variables").get<double>(), 0.0, kIdentityTol);
    // The chain is recursive: |I - B| = 1, so the all-variable row is 0; it
    // has no latent variables (missing, no message).
    EXPECT_NEAR(d[1].at("All Variables").get<double>(), 0.0, kIdentityTol);
    EXPECT_TRUE(d[1].at("Latent Variables").is_null());
    EXPECT_NEAR(d[1].at("x4 x5 x9").get<double>(), 0.237633, kDeterminationReferenceTol);
    // x4 on its own: its R-square.
    EXPECT_NEAR(d[1].at("twice").get<double>(), 0.138910, kDeterminationReferenceTol);
    // x5 on its own: its R-square.
    EXPECT_NEAR(d[1].at("x5").get<double>(), 0.537538, kDeterminationReferenceTol);
    EXPECT_EQ(d[1].size(), 6u);  // no row for the set of unknown names
    std::map<int, int> counts;
    for (const auto& m : r.json["steps"][1]["messages"]) ++counts[m["number"].get<int>()];
    EXPECT_EQ(counts[msg::kDuplicateLabelled], 1);
    EXPECT_EQ(counts[msg::kDetermNameTwice], 1);
    EXPECT_EQ(counts[msg::kDetermUnknownName], 2);
}

}  // namespace
}  // namespace pelox::test
