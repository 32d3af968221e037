// The "SimpleStatistics" table of a run, checked against means and standard
// deviations computed here from the data file itself.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/output/diagnostics/descriptive_fixture.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

PeloxRun run_holzinger(const std::string& options) {
    const std::string prog =
        write_program("simple_statistics.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml " + options +
                          ";\n"
                          "path visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

struct VardefCase {
    const char* vardef;
    double df_lost;
};

void PrintTo(const VardefCase& c, std::ostream* os) { *os << "VARDEF=" << c.vardef; }

class SimpleStatisticsVardef : public ::testing::TestWithParam<VardefCase> {};

TEST_P(SimpleStatisticsVardef, MeansAndStandardDeviationsOfTheData) {
    const VardefCase& c = GetParam();
    const PeloxRun r = run_holzinger(std::string("vardef=") + c.vardef);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(r.log.find("descriptive"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("simple statistics"), std::string::npos) << r.log;
    EXPECT_FALSE(logged(r, 2122));  // complete data: nothing left out

    const auto tables = tables_named(r, "SimpleStatistics");
    ASSERT_EQ(tables.size(), 1u) << r.log;
    const nlohmann::json& t = tables[0];
    EXPECT_EQ(t["label"], "Simple Statistics");
    EXPECT_EQ(t["template"], "Vetr.Pelox.SimpleStatistics");
    // The default group has no Group column and no labels.
    EXPECT_EQ(column_names(t), (std::vector<std::string>{"Variable", "Mean", "StD"}));
    EXPECT_EQ(t["columns"][0]["variables"]["Namewidth"], 2);
    EXPECT_EQ(t["variables"]["TitleText"], "");
    EXPECT_EQ(t["variables"]["NCompRecFoot"], 0);
    EXPECT_EQ(t["variables"]["NRec"], "301");
    EXPECT_EQ(t["variables"]["MeanLab"], "Mean");
    EXPECT_EQ(t["variables"]["StDLab"], "Standard Deviation");

    const Csv& csv = holzinger();
    ASSERT_EQ(t["rows"].size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
        const auto& row = t["rows"][k];
        EXPECT_EQ(row[0], csv.names[k]);
        EXPECT_NEAR(row[1].get<double>(), mean(csv.columns[k]), kStatTol * 10) << csv.names[k];
        EXPECT_NEAR(row[2].get<double>(), stdev(csv.columns[k], c.df_lost), kStatTol)
            << csv.names[k];
    }
    // The descriptives of x1 as commonly published for these data (N - 1
    // divisor): mean 4.936, standard deviation 1.167.
    if (c.df_lost == 1.0) {
        EXPECT_NEAR(t["rows"][0][1].get<double>(), 4.936, tol::kPrinted3);
        EXPECT_NEAR(t["rows"][0][2].get<double>(), 1.167, tol::kPrinted3);
    }
}

INSTANTIATE_TEST_SUITE_P(Divisors, SimpleStatisticsVardef,
                         ::testing::Values(VardefCase{"df", 1.0}, VardefCase{"n", 0.0}),
                         [](const ::testing::TestParamInfo<VardefCase>& param_info) {
                             return std::string(param_info.param.vardef);
                         });

// With PARTIAL variables the table shows the statistics after partialling:
// the standard deviation of the residual of the regression on the partial
// variable, its sum of squares divided by N - 1 - q under VARDEF=DF, and
// the labels say so.
TEST(SimpleStatistics, PartialVariablesShowResidualStandardDeviations) {
    const std::string prog = write_program(
        "simple_partial.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\nvar x1-x3;\npartial x9;\n"
        "path f ===> x1-x3;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    const auto tables = tables_named(r, "SimpleStatistics");
    ASSERT_EQ(tables.size(), 1u) << r.log;
    const nlohmann::json& t = tables[0];
    EXPECT_EQ(t["variables"]["MeanLab"], "Mean After Partialling");
    EXPECT_EQ(t["variables"]["StDLab"], "Standard Deviation After Partialling");
    ASSERT_EQ(t["rows"].size(), 3u);
    const Csv& csv = holzinger();
    const Column& z = csv.columns[8];
    const double mz = mean(z);
    double szz = 0.0;
    for (double v : z) szz += (v - mz) * (v - mz);
    for (size_t k = 0; k < 3; ++k) {
        const Column& y = csv.columns[k];
        const double my = mean(y);
        double syz = 0.0, syy = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            syz += (y[i] - my) * (z[i] - mz);
            syy += (y[i] - my) * (y[i] - my);
        }
        const double residual_ss = syy - syz * syz / szz;
        const double n = static_cast<double>(y.size());
        EXPECT_NEAR(t["rows"][k][2].get<double>(), std::sqrt(residual_ss / (n - 2.0)),
                    tol::kIterative)
            << csv.names[k];
        // The mean after partialling is the regression intercept.
        EXPECT_NEAR(t["rows"][k][1].get<double>(), my - syz / szz * mz, tol::kIterative)
            << csv.names[k];
    }
}

// Two groups: one table per group with the Group column and the group title;
// the halves are the first 150 and the last 151 cases of the full data.
TEST(SimpleStatistics, OneTablePerGroup) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/two_groups_equal_loadings.pelox"));
    const auto tables = tables_named(r, "SimpleStatistics");
    ASSERT_EQ(tables.size(), 2u) << r.log;
    const Csv& csv = holzinger();
    const size_t bounds[3] = {0, 150, 301};
    const char* titles[2] = {";Group 1. first half;", ";Group 2. second half;"};
    for (int g = 0; g < 2; ++g) {
        const nlohmann::json& t = tables[g];
        EXPECT_EQ(column_names(t), (std::vector<std::string>{"Group", "Variable", "Mean", "StD"}));
        EXPECT_EQ(t["variables"]["TitleText"], titles[g]);
        EXPECT_EQ(t["variables"]["NRec"], std::to_string(bounds[g + 1] - bounds[g]));
        const std::vector<Column> half = complete_rows(csv, bounds[g], bounds[g + 1]);
        ASSERT_EQ(t["rows"].size(), 9u);
        for (size_t k = 0; k < 9; ++k) {
            const auto& row = t["rows"][k];
            EXPECT_EQ(row[0], g + 1);
            EXPECT_EQ(row[1], csv.names[k]);
            EXPECT_NEAR(row[2].get<double>(), mean(half[k]), kStatTol * 10);
            EXPECT_NEAR(row[3].get<double>(), stdev(half[k], 1.0), kStatTol);
        }
    }
}

// Full information with incomplete observations: the table describes the
// complete observations only, says so in the log, and its footnote count is
// the number of complete records.  The data set labels two of its three
// variables: the table gains a Label column as wide as the longest label.
TEST(SimpleStatistics, FullInformationNotesThatIncompleteObservationsAreLeftOut) {
    const auto dir = scratch_dir();
    const Csv& full = holzinger();
    {
        std::ofstream out(dir / "hs_incomplete.csv");
        out << "x1,x2,x3\n";
        for (size_t i = 0; i < full.columns[0].size(); ++i) {
            out << full.columns[0][i] << ',';
            if (i % 10 == 3)
                out << '.';
            else
                out << full.columns[1][i];
            out << ',' << full.columns[2][i] << '\n';
        }
        std::ofstream(dir / "hs_incomplete.meta.json")
            << R"({"variables": [{"name": "x1", "label": "Visual perception"}, {"name": "x2"},
                                 {"name": "x3", "label": "Lozenges"}]})";
    }
    const std::string prog = write_program(
        "simple_fiml.pelox",
        "proc pelox data=hs_incomplete method=fiml;\npath x1 ===> x2, x2 ===> x3;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + dir.string() + " " + prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_TRUE(logged(r, 2122)) << r.log;
    const auto tables = tables_named(r, "SimpleStatistics");
    ASSERT_EQ(tables.size(), 1u) << r.log;
    const nlohmann::json& t = tables[0];
    const Csv written = read_csv((dir / "hs_incomplete.csv").string());
    const std::vector<Column> complete = complete_rows(written, 0, written.columns[0].size());
    EXPECT_EQ(column_names(t), (std::vector<std::string>{"Variable", "Label", "Mean", "StD"}));
    EXPECT_EQ(t["columns"][1]["variables"]["Namewidth"], 17);
    EXPECT_EQ(t["variables"]["NCompRecFoot"], 1);
    EXPECT_EQ(t["variables"]["NRec"], std::to_string(complete[0].size()));
    ASSERT_EQ(t["rows"].size(), 3u);
    const char* labels[3] = {"Visual perception", "", "Lozenges"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(t["rows"][k][1], labels[k]);
        EXPECT_NEAR(t["rows"][k][2].get<double>(), mean(complete[k]), kStatTol * 10);
        // Full information divides by N unless VARDEF= says otherwise.
        EXPECT_NEAR(t["rows"][k][3].get<double>(), stdev(complete[k], 0.0), kStatTol);
    }
}

}  // namespace
}  // namespace pelox::test
