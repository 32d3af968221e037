// The input mean vector of a group, printed with the moment tables of a
// model with a mean structure, checked against the means of the data file.
#include <gtest/gtest.h>

#include <string>

#include "tests/output/diagnostics/descriptive_fixture.h"

namespace pelox::test {
namespace {

std::vector<double> vector_values(const nlohmann::json& matrix) {
    return matrix["layers"][0]["values"][0].get<std::vector<double>>();
}

TEST(InputMeanVector, OneRowOfTheVariableMeans) {
    const std::string prog = write_program("mean_vector.pelox",
                                           "proc pelox data=holzinger_swineford_1939 method=ml "
                                           "pcorr meanstr;\npath x1 ===> x2, x2 ===> x3;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto vectors = tables_named(r, "InMean");
    ASSERT_EQ(vectors.size(), 1u) << r.log;
    const nlohmann::json& v = vectors[0];
    EXPECT_EQ(v["label"], "Mean Vector");
    EXPECT_EQ(v["template"], "Vetr.Pelox.InMean");
    EXPECT_FALSE(v.contains("by"));
    EXPECT_EQ(v["col_labels"], nlohmann::json::array({"x1", "x2", "x3"}));
    EXPECT_EQ(v["layers"][0]["shape"], "rb");
    const std::vector<double> got = vector_values(v);
    ASSERT_EQ(got.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], mean(holzinger().columns[k]), kStatTol * 10);
}

// Two groups: each vector carries the BY line of its group and the means of
// its half of the data (the first 150 and the last 151 cases).
TEST(InputMeanVector, EachGroupCarriesItsByLine) {
    std::ifstream in(source_path("examples/two_groups_equal_loadings.pelox"));
    std::stringstream text;
    text << in.rdbuf();
    std::string program = text.str();
    const std::string proc = "proc pelox method=ml vardef=df;";
    const size_t at = program.find(proc);
    ASSERT_NE(at, std::string::npos);
    program.replace(at, proc.size(), "proc pelox method=ml vardef=df pcorr meanstr;");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("mean_vector_groups.pelox", program));
    const auto vectors = tables_named(r, "InMean");
    ASSERT_EQ(vectors.size(), 2u) << r.log;
    const size_t bounds[3] = {0, 150, 301};
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(vectors[g]["by"]["name"], "Group");
        EXPECT_EQ(vectors[g]["by"]["value"], g + 1.0);
        const std::vector<Column> half = complete_rows(holzinger(), bounds[g], bounds[g + 1]);
        const std::vector<double> got = vector_values(vectors[g]);
        ASSERT_EQ(got.size(), 9u);
        for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(got[k], mean(half[k]), kStatTol * 10);
    }
}

}  // namespace
}  // namespace pelox::test
