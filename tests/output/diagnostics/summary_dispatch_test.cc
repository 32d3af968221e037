// The dispatcher in process: each kind reaches its printer, and the mean
// vector's name, label, BY line and failures follow the variant and group.
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "group_outputs.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "output/diagnostics/summary_printers.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"
#include "zma/zma.h"

using namespace pelox::zma;
using pelox::output::print_data_summary_table;
using pelox::output::set_work_moments;

namespace pelox::test {
namespace {

constexpr int kMomentMatrix = 11;

class SummaryDispatch : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        names_ = {{"height  ", 8, 0}, {"weight  ", 8, 0}};
        g_.var_list = names_.data();
        g_.nvar = 2;
        g_.moment_matrix = kMomentMatrix;
        start_moments();
    }
    // The matrix library with the group's moment matrix: order 3 packed,
    // the covariances of two variables, then the means.
    void start_moments() {
        ASSERT_EQ(zmainit(20, 512, 4096, 2, 90), 0);
        ASSERT_EQ(zmaallo(kMomentMatrix, 3, 3, 's'), 0);
        const double stored[6] = {4.0, 1.0, 9.0, 170.5, 68.25, 0.0};
        std::memcpy(zmawrit(kMomentMatrix), stored, sizeof stored);
        zmakey(kMomentMatrix, 'u');
    }
    void TearDown() override {
        if (ps_.zma.table != nullptr) zmaend();
        OutputTest::TearDown();
    }
    int logged(int number) {
        int n = 0;
        for (const auto& m : host_->log().messages()) n += m.catalogue == 352 && m.number == number;
        return n;
    }

    std::vector<NAMEREF> names_;
    GROUPREC g_{};
};

TEST_F(SummaryDispatch, InputMeansOfTheDefaultGroup) {
    print_data_summary_table(&ps_, SUMMARY_MEANS, 0, 0.0, &g_);
    const auto matrices = objects("matrix");
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0]["name"], "InMean");
    EXPECT_EQ(matrices[0]["label"], "Mean Vector");
    EXPECT_FALSE(matrices[0].contains("by"));
    EXPECT_EQ(matrices[0]["col_labels"], nlohmann::json::array({"height", "weight"}));
    EXPECT_EQ(matrices[0]["layers"][0]["values"], pelox::test::parse_json("[[170.5, 68.25]]"));
}

TEST_F(SummaryDispatch, RobustMeansOfANumberedGroup) {
    g_.number = 3;
    print_data_summary_table(&ps_, SUMMARY_MEANS, 1, 0.0, &g_);
    const auto matrices = objects("matrix");
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0]["name"], "MeanRobust");
    EXPECT_EQ(matrices[0]["label"], "Robust Mean Vector");
    EXPECT_EQ(matrices[0]["template"], "Vetr.Pelox.MeanRobust");
    EXPECT_EQ(matrices[0]["by"]["value"], 3.0);
    EXPECT_EQ(matrices[0]["variables"]["TitleText"], "Group 3.");
}

TEST_F(SummaryDispatch, NoVariablesPrintNoMeanVector) {
    g_.nvar = 0;
    print_data_summary_table(&ps_, SUMMARY_MEANS, 0, 0.0, &g_);
    print_data_summary_table(&ps_, SUMMARY_SIMPLE, 0, 0.0, &g_);
    EXPECT_TRUE(objects("matrix").empty());
    EXPECT_TRUE(objects("table").empty());
}

TEST_F(SummaryDispatch, MissingMomentMatrixIsNotedAndSkipped) {
    g_.moment_matrix = -10000;
    print_data_summary_table(&ps_, SUMMARY_MEANS, 0, 0.0, &g_);
    EXPECT_EQ(logged(2118), 1);
    EXPECT_TRUE(objects("matrix").empty());
}

// Simple statistics in process: means from the moment matrix's last row,
// standard deviations, skewness and kurtosis as the group holds them;
// unknown kinds print nothing.
TEST_F(SummaryDispatch, SimpleStatisticsReadTheGroup) {
    double sd[2] = {2.0, 3.0};
    double skew[2] = {0.5, -0.25};
    double kurt[2] = {1.5, missing_value()};
    g_.std_devs_g = sd;
    g_.univ_skewness = skew;
    g_.univ_kurtosis = kurt;
    g_.ncomplete = 40.0;
    print_data_summary_table(&ps_, SUMMARY_SIMPLE, 1, 0.0, &g_);
    print_data_summary_table(&ps_, 42, 0, 0.0, &g_);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["rows"], pelox::test::parse_json(R"([["height", 170.5, 2.0, 0.5, 1.5],
                                                           ["weight", 68.25, 3.0, -0.25, null]])"));
    EXPECT_EQ(tables[0]["variables"]["NRec"], "40");
    EXPECT_TRUE(objects("matrix").empty());
}

// Missing statistics pass through to the cells with floating-point traps on.
TEST_F(SummaryDispatch, MissingStatisticsDoNotTrap) {
    double sd[2] = {missing_value(), 3.0};
    g_.std_devs_g = sd;
    g_.ncomplete = missing_value();
    // The step frees its memory at the end: the library lives inside it.
    zmaend();
    const auto r = run_as_step(*host_, [&] {
        host_->instance()->slots[kSlotProcState] = &ps_;
        start_moments();
        zma_set_element(kMomentMatrix, 2, 0, missing_value());
        print_data_summary_table(&ps_, SUMMARY_SIMPLE, 0, 0.0, &g_);
        print_data_summary_table(&ps_, SUMMARY_MEANS, 0, 0.0, &g_);
        zmaend();
    });
    EXPECT_TRUE(r.fault.empty()) << r.fault;
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["variables"]["NRec"], ".");
    EXPECT_EQ(objects("matrix").size(), 1u);
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// ResData holds one row per residual that is not missing; with every
// residual missing it is empty, the averages are missing and no histogram
// is sent.
TEST_F(SummaryDispatch, ResidualHistogramDataSkipsMissingResiduals) {
    // Three covariances and two means (the group has no model, so its means
    // count), then the corner, which is not a residual.
    std::vector<double> r = {0.5, missing_value(), -0.25, 0.1, missing_value(), 7.0};
    set_work_moments(&r);
    print_data_summary_table(&ps_, 13, 0, 0.0, &g_);
    std::vector<double> none(6, missing_value());
    set_work_moments(&none);
    print_data_summary_table(&ps_, 16, 0, 0.0, &g_);
    print_data_summary_table(&ps_, 9, 0, 0.0, &g_);
    set_work_moments(nullptr);
    std::vector<nlohmann::json> data;
    for (const auto& t : objects("data_object"))
        if (t["name"] == "ResData") data.push_back(t);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]["rows"], pelox::test::parse_json("[[0.5], [-0.25], [0.1]]"));
    EXPECT_TRUE(data[1]["rows"].empty());
    const auto graphs = objects("graph");
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0]["name"], "RawResidualHistogram");
    int averages = 0;
    for (const auto& t : objects("table"))
        if (t["name"] == "AveRawRes") {
            ++averages;
            ASSERT_FALSE(t["rows"].empty());
            for (const auto& row : t["rows"]) EXPECT_TRUE(row.back().is_null());
        }
    EXPECT_EQ(averages, 1);
}

}  // namespace
}  // namespace pelox::test

#include "modelrec.h"
#include "pelox_codes.h"

namespace pelox::test {
namespace {

// A correlation analysis whose largest diagonal raw residual is above 0.01
// gets message 2117 with that residual, except under ULS and DWLS.
TEST_F(SummaryDispatch, LargeDiagonalResidualOfACorrelationAnalysis) {
    MODELREC model{};
    model.covariance_analysis = 0;
    g_.model = &model;
    g_.has_model = 1;
    std::vector<double> r = {0.02, 0.3, -0.005};
    set_work_moments(&r);
    for (int method : {METHOD_ML, METHOD_ULS, METHOD_DWLS}) {
        ps_.method = method;
        print_data_summary_table(&ps_, 9, 0, 0.0, &g_);
    }
    set_work_moments(nullptr);
    ASSERT_EQ(logged(2117), 1);
    for (const auto& m : host_->log().messages())
        if (m.number == 2117) {
            EXPECT_NE(m.text.find("0.02"), std::string::npos) << m.text;
        }
    // Raw residuals of a correlation analysis also get their distribution.
    int distributions = 0;
    for (const auto& t : objects("table")) distributions += t["name"] == "DistRawRes";
    EXPECT_EQ(distributions, 3);
}

}  // namespace
}  // namespace pelox::test
