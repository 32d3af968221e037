// KURTOSIS on the nine Holzinger-Swineford tests: the simple statistics gain
// their skewness and kurtosis, and the kurtosis factoid and the largest
// contributions follow, against values computed independently from the data.
#include <gtest/gtest.h>

#include <string>

#include "tests/output/diagnostics/descriptive_fixture.h"

namespace pelox::test {
namespace {

// References computed independently from the data and written with ten decimals.
constexpr double kReferenceTol = 1e-9;
// The kurtosis-corrected chi-square against the printed ratio of ten decimals, times a chi-square
// near 85.
constexpr double kRatioTol = 1e-6;
// A reference near 450 written with ten decimals.
constexpr double kReferenceLargeTol = 1e-8;

const nlohmann::json* object_named(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

TEST(Kurtosis, NineTestsOfTheHolzingerSwinefordData) {
    const std::string prog =
        write_program("kurtosis.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml vardef=df kurtosis;\n"
                      "var x1-x9; path visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\n"
                      "run;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const nlohmann::json* simple = table(r, "SimpleStatistics");
    ASSERT_NE(simple, nullptr) << r.log;
    const auto& x8 = (*simple)["rows"][7];
    EXPECT_EQ(x8[column(*simple, "Variable")], "x8");
    EXPECT_NEAR(x8[column(*simple, "Skewness")].get<double>(), 0.5305340044, kReferenceTol);
    EXPECT_NEAR(x8[column(*simple, "Kurtosis")].get<double>(), 1.2397786847, kReferenceTol);

    const nlohmann::json* k = object_named(r, "Kurtosis");
    ASSERT_NE(k, nullptr);
    const double expected[] = {4.5909113660, 1.0463728421, 2.8302158916,
                               0.0463728421, 0.0601777232, 0.0728784586};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR((*k)["entries"][i]["value"].get<double>(), expected[i], kReferenceTol) << i;

    // The elliptic correction divides the chi-square by the relative
    // multivariate kurtosis 1 + K / p(p+2), K the excess of Mardia's value.
    const auto fit = fit_values(r);
    ASSERT_TRUE(fit.count(203) && fit.count(208)) << r.log;
    EXPECT_NEAR(fit.at(208), fit.at(203) / 1.0463728421, kRatioTol);

    const nlohmann::json* c = matrix_output(r, "ContKurtosis");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((*c)["col_labels"],
              nlohmann::json::array({"    180", "    163", "    262", "     78", "    233"}));
    EXPECT_NEAR((*matrix_layer(*c, ""))[0][0].get<double>(), 448.9519117380, kReferenceLargeTol);
}

}  // namespace
}  // namespace pelox::test
