// The missing-pattern and coverage tables of a FIML run on the
// Holzinger-Swineford data with values deleted by a fixed rule (row r from
// 1: x2 where r mod 10 = 3, x5 where r mod 12 = 7, x9 where r mod 9 = 1, x1
// and x4 where r mod 25 = 0): 217 complete rows and 84 incomplete ones in
// 10 patterns, whose counts and means follow from the rule and the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/output/diagnostics/descriptive_fixture.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

constexpr double kProportionTol = 1e-6;

PeloxRun run_missing(const std::string& options) {
    const std::string prog = write_program(
        "patterns.pelox",
        "proc pelox data=holzinger_swineford_missing method=fiml simple " + options +
            ";\n   var x1-x9;\n"
            "   path visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

std::vector<double> numbers(const nlohmann::json& t, const std::string& col) {
    std::vector<double> out;
    const int c = column(t, col);
    for (const auto& row : t["rows"]) out.push_back(row[c].get<double>());
    return out;
}

TEST(MissingPatternTables, RankedPatternsAndTheirMeans) {
    const PeloxRun r = run_missing("");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const nlohmann::json* rank = table(r, "RankMissPatterns");
    ASSERT_NE(rank, nullptr) << r.log;
    // Ten patterns ranked; the third (12 / 301 = 0.039867) is already below
    // the threshold, so the minimum of five is shown.
    EXPECT_EQ(numbers(*rank, "Freq"), (std::vector<double>{23, 23, 12, 10, 7}));
    EXPECT_EQ(numbers(*rank, "NMiss"), (std::vector<double>{1, 1, 1, 2, 2}));
    EXPECT_NEAR(numbers(*rank, "Proportion")[2], 12.0 / 301.0, tol::kMatrixChain);
    const int pattern = column(*rank, "Pattern");
    EXPECT_EQ((*rank)["rows"][2][pattern], "xxxx.xxxx");
    // The footer gives the proportion and the number of complete rows.
    const std::string footer = (*rank)["footnotes"][0];
    EXPECT_NE(footer.find("0.7209"), std::string::npos) << footer;
    EXPECT_NE(footer.find("217"), std::string::npos) << footer;
    const nlohmann::json* means = table(r, "MissPatternsMeans");
    ASSERT_NE(means, nullptr) << r.log;
    // x2 over the 12 rows of the pattern that lacks only x5.
    EXPECT_NEAR((*means)["rows"][1][column(*means, "Pattern3")].get<double>(), 7.270833,
                kProportionTol);
    // x5 is absent in that pattern: its mean is missing.
    EXPECT_TRUE((*means)["rows"][4][column(*means, "Pattern3")].is_null());
}

TEST(MissingPatternTables, CoverageOfMeansAndCovariances) {
    const PeloxRun r = run_missing("");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const nlohmann::json* m = matrix_output(r, "MeanCovCoverage");
    ASSERT_NE(m, nullptr) << r.log;
    const nlohmann::json* c = matrix_layer(*m, "");
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR((*c)[8][8].get<double>(), 267.0 / 301.0, tol::kMatrixChain);  // x9
    EXPECT_NEAR((*c)[8][1].get<double>(), 0.797342, kProportionTol);
    const nlohmann::json* ave = table(r, "AveCoverage");
    ASSERT_NE(ave, nullptr);
    EXPECT_NEAR(numbers(*ave, "AveCover")[0], 0.958287, kProportionTol);
    EXPECT_NEAR(numbers(*ave, "AveCover")[1], 0.919528, kProportionTol);
    const nlohmann::json* vars = table(r, "RankVariableCoverage");
    ASSERT_NE(vars, nullptr);
    std::vector<std::string> names;
    for (const auto& row : (*vars)["rows"]) names.push_back(row[column(*vars, "Var1")]);
    EXPECT_EQ(names, (std::vector<std::string>{"x9", "x2", "x5", "x1"}));
    const nlohmann::json* pairs = table(r, "RankCovCoverage");
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ((*pairs)["rows"][0][column(*pairs, "Var1")], "x9");
    EXPECT_EQ((*pairs)["rows"][0][column(*pairs, "Var2")], "x2");
    EXPECT_NEAR(numbers(*pairs, "Coverage")[0], 0.797342, kProportionTol);
}

TEST(MissingPatternTables, OptionsBoundOrSuppressTheTables) {
    const PeloxRun bounded = run_missing("maxmisspat=3 tmisspat=0.01");
    ASSERT_TRUE(bounded.json.is_object()) << bounded.log;
    const nlohmann::json* rank = table(bounded, "RankMissPatterns");
    ASSERT_NE(rank, nullptr) << bounded.log;
    EXPECT_EQ(numbers(*rank, "Freq"), (std::vector<double>{23, 23, 12}));
    const PeloxRun none = run_missing("nomisspat");
    ASSERT_TRUE(none.json.is_object()) << none.log;
    EXPECT_EQ(table(none, "RankMissPatterns"), nullptr);
    EXPECT_EQ(table(none, "AveCoverage"), nullptr);
    EXPECT_EQ(matrix_output(none, "MeanCovCoverage"), nullptr);
}

}  // namespace
}  // namespace pelox::test
