// The SqMultCorr table in real runs of the program on the Holzinger and
// Swineford (1939) data, read from the JSON report: the ML chain model
// x1 -> x4 -> x2 against the sample moments, and the three-factor model
// against its own printed estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using nlohmann::json;

// The chain's ML estimates converge far past the 7 digits of the published
// correlation and the 6-digit error variance; rounding those dominates.
constexpr double kRoundedReferenceTol = 1e-6;
// The three-factor reference is rebuilt from the printed estimates, the very
// doubles the table used: a few ulps of the sums.
constexpr double kSameEstimatesTol = 1e-12;
// The sample correlation of x1 and x4 and the ML error variance of x2 in the
// chain (covariances divided by N - 1).
constexpr double kCorrX1X4 = 0.3727063;
constexpr double kErrorVarX2 = 1.353965;

PeloxRun run_program(const std::string& text) {
    const std::string prog = write_program("sq_mult_corr.pelox", text);
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

std::vector<json> objects_named(const PeloxRun& r, const std::string& name) {
    std::vector<json> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o.contains("name") && o["name"] == name) out.push_back(o);
    return out;
}

int column(const json& t, const std::string& name) {
    for (size_t k = 0; k < t["columns"].size(); ++k)
        if (t["columns"][k]["name"] == name) return static_cast<int>(k);
    ADD_FAILURE() << "no column " << name << " in " << t["name"];
    return 0;
}

std::string trimmed(const json& cell) {
    std::string s = cell.get<std::string>();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Column `value` of every row, keyed by the trimmed text of column `key`.
std::map<std::string, double> by_name(const json& t, const std::string& key,
                                      const std::string& value) {
    std::map<std::string, double> out;
    const int k = column(t, key), v = column(t, value);
    for (const auto& row : t["rows"]) out[trimmed(row[k])] = row[v].get<double>();
    return out;
}

// The sample variance of a column of the data, divisor N - 1.
double sample_variance(const std::string& variable) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string line;
    std::getline(in, line);
    int at = -1, k = 0;
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ','); ++k)
        if (name == "\"" + variable + "\"") at = k;
    EXPECT_GE(at, 0) << variable;
    std::vector<double> x;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        for (int j = 0; j <= at; ++j) std::getline(row, cell, ',');
        x.push_back(std::stod(cell));
    }
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double ss = 0.0;
    for (double v : x) ss += (v - mean) * (v - mean);
    return ss / static_cast<double>(x.size() - 1);
}

void expect_no_phase_note(const PeloxRun& r) {
    EXPECT_EQ(r.log.find("squared-multiple-correlation"), std::string::npos) << r.log;
}

// In the chain, x4's only predictor is x1, so its R-square is their squared
// correlation; x2's error variance is its residual variance on x4.
TEST(SqMultCorrRun, ChainModelMatchesTheSampleMoments) {
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   path x1 ===> x4, x4 ===> x2;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    expect_no_phase_note(r);
    const std::vector<json> t = objects_named(r, "SqMultCorr");
    ASSERT_EQ(t.size(), 1u) << r.log;
    const std::map<std::string, double> rsq = by_name(t[0], "Variable", "RSquare");
    const std::map<std::string, double> error = by_name(t[0], "Variable", "ErrorVar");
    const std::map<std::string, double> total = by_name(t[0], "Variable", "TotalVar");
    ASSERT_EQ(rsq.size(), 2u);
    EXPECT_NEAR(rsq.at("x4"), kCorrX1X4 * kCorrX1X4, kRoundedReferenceTol);
    const double var_x2 = sample_variance("x2");
    EXPECT_NEAR(total.at("x2"), var_x2, kRoundedReferenceTol);
    EXPECT_NEAR(error.at("x2"), kErrorVarX2, kRoundedReferenceTol);
    EXPECT_NEAR(rsq.at("x2"), 1.0 - kErrorVarX2 / var_x2, kRoundedReferenceTol);
}

// Each indicator loads on one factor: var(x) = loading^2 var(factor) + error.
TEST(SqMultCorrRun, ThreeFactorModelMatchesItsEstimates) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/holzinger_three_factor.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    expect_no_phase_note(r);
    const std::vector<json> t = objects_named(r, "SqMultCorr");
    ASSERT_EQ(t.size(), 1u) << r.log;
    const std::vector<json> paths = objects_named(r, "PATHList");
    const std::vector<json> vars = objects_named(r, "PATHVarParms");
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(vars.size(), 1u);
    const std::map<std::string, double> variance = by_name(vars[0], "Variable", "Estimate");
    std::map<std::string, std::pair<std::string, double>>
        loading;  // indicator -> (factor, loading)
    {
        const int v1 = column(paths[0], "Var1"), v2 = column(paths[0], "Var2"),
                  e = column(paths[0], "Estimate");
        for (const auto& row : paths[0]["rows"])
            loading[trimmed(row[v2])] = {trimmed(row[v1]), row[e].get<double>()};
    }
    const std::map<std::string, double> rsq = by_name(t[0], "Variable", "RSquare");
    const std::map<std::string, double> total = by_name(t[0], "Variable", "TotalVar");
    const std::map<std::string, double> error = by_name(t[0], "Variable", "ErrorVar");
    ASSERT_EQ(rsq.size(), 9u);
    for (int i = 1; i <= 9; ++i) {
        const std::string x = "x" + std::to_string(i);
        SCOPED_TRACE(x);
        const auto& [factor, l] = loading.at(x);
        const double e = variance.at(x);
        const double implied = l * l * variance.at(factor) + e;
        EXPECT_NEAR(error.at(x), e, kSameEstimatesTol);
        EXPECT_NEAR(total.at(x), implied, kSameEstimatesTol * implied);
        EXPECT_NEAR(rsq.at(x), 1.0 - e / implied, kSameEstimatesTol);
    }
}

// A model whose every value is fixed has no parameters, and its implied
// moments are formed all the same: x2 = 0.5 x1 + e with both variances 1
// has total variance 0.25 + 1 and R-square 0.25 / 1.25, in closed form.
TEST(SqMultCorrRun, ModelWithoutParameters) {
    constexpr int kImpliedVariancesNotEvaluable = 2187;
    const PeloxRun r = run_program(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n var x1-x2;\n"
        " path x1 ===> x2 = 0.5;\n pvar x1 = 1.0, x2 = 1.0;\nrun;\n");
    ASSERT_FALSE(r.json.is_null()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(messages(r, kImpliedVariancesNotEvaluable).empty()) << r.log;
    const std::vector<json> t = objects_named(r, "SqMultCorr");
    ASSERT_EQ(t.size(), 1u) << r.log;
    EXPECT_NEAR(by_name(t[0], "Variable", "ErrorVar").at("x2"), 1.0, kSameEstimatesTol);
    EXPECT_NEAR(by_name(t[0], "Variable", "TotalVar").at("x2"), 1.25, kSameEstimatesTol);
    EXPECT_NEAR(by_name(t[0], "Variable", "RSquare").at("x2"), 0.2, kSameEstimatesTol);
}

}  // namespace
}  // namespace pelox::test
