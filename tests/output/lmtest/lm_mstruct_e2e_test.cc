// LM tests of MSTRUCT models: the fixed covariances and means of the
// pattern, their default sets, statement sets and matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// (N - 1) r^2 of the saturated MSTRUCT model against the sample moments, relative: the fit at the
// default criteria.
constexpr double kClosedFormRel = 1e-7;
// The expected change of a covariance is the sample covariance itself.
constexpr double kChangeTol = 1e-8;
// The same model in MSTRUCT and in PATH at the default criteria, relative.
constexpr double kSameModelRel = 1e-6;
// Its expected change.
constexpr double kSameModelChange = 1e-7;

PeloxRun run_model_lm_mstruct(const std::string& file, const std::string& options,
                              const std::string& statements) {
    const std::string prog =
        write_program(file,
                      "proc pelox data=holzinger_swineford_1939 method=ml vardef=df modification "
                      "gconv=1e-14 " +
                          options + ";\n" + statements + "   nloptions absgconv=0;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

struct Ranked {
    std::string type, var1, var2;
    double lm, change;
};

std::vector<Ranked> ranked_lm_mstruct(const PeloxRun& r, const std::string& name) {
    std::vector<Ranked> out;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return out;
    const int ty = column(*t, "ParmType"), v1 = column(*t, "Var1"), v2 = column(*t, "Var2"),
              lm = column(*t, "LMStat"), ch = column(*t, "Change");
    for (const auto& row : (*t)["rows"])
        out.push_back({row[ty], row[v1], row[v2], row[lm].get<double>(), row[ch].get<double>()});
    return out;
}

// Uncorrelated tests: freeing the covariance of x_i and x_j has the score
// statistic N r_ij^2 (N = 300 with divisor N - 1) and the expected change
// s_ij, the sample covariance (closed forms at the diagonal model's
// estimates s_ii).
TEST(LmMstructE2e, DiagonalCovarianceHasTheCorrelationScoreTests) {
    const PeloxRun r =
        run_model_lm_mstruct("lm_mstruct_diag.pelox", "",
                             "   mstruct var = x1-x3;\n   matrix _cov_ [1,1] = v1 v2 v3;\n"
                             "   lmtests maxrank=2000000000 lmmat c = [_COV_];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    // A MAXRANK= far above the candidates ranks them all.
    EXPECT_TRUE(messages(r, 2211).empty() && messages(r, 2212).empty()) << r.log;
    // Sample covariances of x1-x3, divisor N - 1.
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const double n = static_cast<double>(rows.size());
    double mean[3] = {0, 0, 0}, s[3][3] = {};
    for (const auto& row : rows)
        for (int i = 0; i < 3; ++i) mean[i] += row[i] / n;
    for (const auto& row : rows)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s[i][j] += (row[i] - mean[i]) * (row[j] - mean[j]) / (n - 1);
    const auto cov = ranked_lm_mstruct(r, "LMRankCov");
    ASSERT_EQ(cov.size(), 3u) << r.log;
    for (const Ranked& e : cov) {
        EXPECT_EQ(e.type, "COV");
        const int i = e.var1[1] - '1', j = e.var2[1] - '1';
        ASSERT_TRUE(i >= 0 && i < 3 && j >= 0 && j < 3 && i > j) << e.var1 << e.var2;
        const double r2 = s[i][j] * s[i][j] / (s[i][i] * s[j][j]);
        EXPECT_NEAR(e.lm, (n - 1) * r2, kClosedFormRel * e.lm) << e.var1 << e.var2;
        EXPECT_NEAR(e.change, s[i][j], kChangeTol) << e.var1 << e.var2;
    }
    EXPECT_GT(cov[0].lm, cov[1].lm);
    // No mean structure: no Means set.
    EXPECT_EQ(table(r, "LMRankMeans"), nullptr);
    // The statement set's matrix: the variances are parameters, the
    // covariances hold the ranked statistics.
    const nlohmann::json* m = matrix_output(r, "_MSTRUCTCOV_");
    ASSERT_NE(m, nullptr) << r.log;
    const nlohmann::json* lm = matrix_layer(*m, "LM");
    const nlohmann::json* text = matrix_layer(*m, "N");
    ASSERT_TRUE(lm != nullptr && text != nullptr);
    EXPECT_EQ((*text)[0][0], "[v1]");
    EXPECT_EQ((*text)[2][2], "[v3]");
    for (const Ranked& e : cov) {
        const int i = e.var1[1] - '1', j = e.var2[1] - '1';
        EXPECT_DOUBLE_EQ((*lm)[i][j].get<double>(), e.lm);
        EXPECT_DOUBLE_EQ((*lm)[j][i].get<double>(), e.lm);
    }
    const nlohmann::json* custom = table(r, "LMRankCustomSet");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ((*custom)["rows"].size(), 3u);
}

// A fixed mean: the MSTRUCT model and the same model in PATH give one
// statistic and change for freeing it.
TEST(LmMstructE2e, FixedMeanMatchesThePathModel) {
    const PeloxRun ms =
        run_model_lm_mstruct("lm_mstruct_mean.pelox", "meanstr",
                             "   mstruct var = x1-x3;\n   matrix _mean_ [1,] = m1 m2 5.0;\n");
    const PeloxRun path =
        run_model_lm_mstruct("lm_path_mean.pelox", "meanstr",
                             "   var x1-x3;\n   path x1 <==> x2, x1 <==> x3, x2 <==> x3;\n"
                             "   mean x1 x2 x3 = m1 m2 5.0;\n");
    ASSERT_EQ(ms.exit_code, 0) << ms.log;
    ASSERT_EQ(path.exit_code, 0) << path.log;
    const auto a = ranked_lm_mstruct(ms, "LMRankMeans"), b = ranked_lm_mstruct(path, "LMRankMeans");
    ASSERT_EQ(a.size(), 1u) << ms.log;
    ASSERT_EQ(b.size(), 1u) << path.log;
    EXPECT_EQ(a[0].type + " " + a[0].var1, "MEAN x3");
    EXPECT_NEAR(a[0].lm, b[0].lm, kSameModelRel * b[0].lm);
    EXPECT_NEAR(a[0].change, b[0].change, kSameModelChange);
    // Every covariance is free: nothing to test in the covariances.
    EXPECT_EQ(table(ms, "LMRankCov"), nullptr);
}

// A set of means in an MSTRUCT model without a mean structure covers no
// region: message 2206, and the default sets are still printed.
TEST(LmMstructE2e, MeansSetWithoutMeansIsReported) {
    const PeloxRun r =
        run_model_lm_mstruct("lm_mstruct_nomean.pelox", "",
                             "   mstruct var = x1-x3;\n   matrix _cov_ [1,1] = v1 v2 v3;\n"
                             "   lmtests m = [_MEAN_];\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto msgs = messages(r, 2206);
    ASSERT_EQ(msgs.size(), 1u) << r.log;
    EXPECT_EQ(msgs[0]["args"][1], "m");
    EXPECT_NE(table(r, "LMRankCov"), nullptr);
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace pelox::test
