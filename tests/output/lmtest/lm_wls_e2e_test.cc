// LM tests of a WLS fit: against the drop in chi-square of the model with
// the element freed (exact when the moments are linear in the parameters),
// and against central differences of the fit function of refits with the
// element fixed at +-h.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tests/derivative_check.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The statistic against the drop in chi-square when the element is freed, exact for moments linear
// in the parameters: two fits at the default criteria.
constexpr double kFreedDrop = 1e-6;
// The statistic against the drop in chi-square of a linear case, both fits exact up to rounding:
// relative.
constexpr double kDropRel = 1e-9;
// The expected change against the freed estimate.
constexpr double kLmWlsChangeTol = 1e-8;
// The score against central differences of refits with step 1e-3, relative.
constexpr double kDifferenceRel = 1e-5;

constexpr double kChiSquareCode = 203;
constexpr double kFitFunctionCode = 201;
// The chi-square multiplier of these 301 cases (VARDEF=DF).
constexpr double kN = 300.0;

PeloxRun run_wls(const std::string& file, const std::string& statements,
                 const std::string& method = "wls") {
    const std::string prog = write_program(
        file, "proc pelox data=holzinger_swineford_1939 method=" + method +
                  " modification gconv=1e-14;\n" + statements + "   nloptions absgconv=0;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

struct LmWlsRanked {
    double lm = NAN, change = NAN;
};

// The row of a ranked table with these two variables.
LmWlsRanked ranked_entry(const PeloxRun& r, const std::string& name, const std::string& var1,
                         const std::string& var2) {
    LmWlsRanked out;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return out;
    const int v1 = column(*t, "Var1"), v2 = column(*t, "Var2"), lm = column(*t, "LMStat"),
              ch = column(*t, "Change");
    for (const auto& row : (*t)["rows"])
        if (row[v1] == var1 && row[v2] == var2)
            out = {row[lm].get<double>(), row[ch].get<double>()};
    return out;
}

// The estimate of a covariance of a dependent variable's error.
double error_covariance(const PeloxRun& r, const std::string& parameter) {
    const auto values = by_parameter(r, {"PATHCovVarErr"}, "Estimate");
    const auto it = values.find(parameter);
    return it == values.end() ? NAN : it->second;
}

// x2 with a path from x1 fixed at 0: the covariances of x2's error with x1
// and x3 enter the moments linearly, so the WLS function is quadratic in
// them and the LM statistic is exactly the chi-square drop of freeing one,
// its expected change exactly the freed estimate.  LSWLS is tested as its
// second stage, with the groups' WLS weights.
TEST(LmWlsE2e, LinearCandidatesMatchTheChiSquareDrop) {
    const std::string head =
        "   var x1-x3;\n   path x1 ===> x2 = 0;\n   pvar x1 x2 x3;\n   pcov x3 x1 = c31";
    const PeloxRun fixed =
        run_wls("lm_wls_fixed.pelox", head + ";\n   lmtests s = [COVEXOGERR];\n");
    ASSERT_EQ(fixed.exit_code, 0) << fixed.log;
    EXPECT_EQ(fixed.json["missing_catalogue_texts"], 0);
    const PeloxRun two_stage =
        run_wls("lm_wls_two_stage.pelox", head + ";\n   lmtests s = [COVEXOGERR];\n", "lswls");
    ASSERT_EQ(two_stage.exit_code, 0) << two_stage.log;
    const double chi = fit_value(fixed, kChiSquareCode);
    for (const std::string other : {"x1", "x3"}) {
        const std::string parm = "c2" + other.substr(1);
        const PeloxRun freed = run_wls("lm_wls_free_" + other + ".pelox",
                                       head + ", x2 " + other + " = " + parm + ";\n");
        ASSERT_EQ(freed.exit_code, 0) << freed.log;
        const LmWlsRanked e = ranked_entry(fixed, "LMRankCustomSet", "x2", other);
        EXPECT_NEAR(e.lm, chi - fit_value(freed, kChiSquareCode), kFreedDrop) << other;
        EXPECT_NEAR(e.change, error_covariance(freed, parm), kFreedDrop) << other;
        EXPECT_NEAR(ranked_entry(two_stage, "LMRankCustomSet", "x2", other).lm, e.lm, kFreedDrop);
    }
}

// The same with a mean structure (the weight's mean blocks): freeing the
// fixed mean of x1 drops the chi-square by exactly its LM statistic, and
// its expected change is the freed mean.
TEST(LmWlsE2e, LinearMeanMatchesTheChiSquareDrop) {
    auto model = [](const std::string& mean) {
        return "   var x1-x3;\n   path x1 ===> x2 = 0;\n   pvar x1 x2 x3;\n"
               "   pcov x3 x1 = c31;\n   mean x1 = " +
               mean + ", x2 = a2, x3 = m3;\n";
    };
    const PeloxRun fixed = run_wls("lm_wls_mean_fixed.pelox", model("0.0"));
    const PeloxRun freed = run_wls("lm_wls_mean_free.pelox", model("m1"));
    ASSERT_EQ(fixed.exit_code, 0) << fixed.log;
    ASSERT_EQ(freed.exit_code, 0) << freed.log;
    const nlohmann::json* t = table(fixed, "LMRankMeans");
    ASSERT_NE(t, nullptr) << fixed.log;
    const auto& row = (*t)["rows"][0];
    EXPECT_EQ(row[column(*t, "Var1")], "x1");
    const double drop = fit_value(fixed, kChiSquareCode) - fit_value(freed, kChiSquareCode);
    EXPECT_NEAR(row[column(*t, "LMStat")].get<double>(), drop, kDropRel * drop);
    const auto means = by_parameter(freed, {"PATHMeansIntercepts"}, "Estimate");
    ASSERT_TRUE(means.count("m1"));
    EXPECT_NEAR(row[column(*t, "Change")].get<double>(), means.at("m1"), kLmWlsChangeTol);
}

// The three-factor model, which is not linear in its loadings: the score
// g = dF/dc behind the printed statistic (LM = N/2 g^2/D and change = -g/D
// give g = -2 LM / (N change)) equals the derivative of the fit function
// refitted with the loading x9 <- visual fixed at +-h (at the optimum the
// other parameters' derivatives vanish).
TEST(LmWlsE2e, ScoreMatchesCentralDifferencesOfTheFitFunction) {
    auto model = [](const std::string& extra) {
        return "   var x1-x9;\n"
               "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
               "        textual ===> x4-x6 = 1.0 l5 l6,\n"
               "        speed   ===> x7-x9 = 1.0 l8 l9" +
               extra + ";\n";
    };
    const PeloxRun r = run_wls("lm_wls_hs.pelox", model(""));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const LmWlsRanked e = ranked_entry(r, "LMRankPaths", "x9", "visual");
    ASSERT_TRUE(std::isfinite(e.lm) && e.change != 0.0);
    const double g = -2.0 * e.lm / (kN * e.change);
    const double h = 1e-3;
    // F refitted with the loading fixed at +-h.
    pelox::test::expect_gradient(
        "x9 <- visual",
        [&](const std::vector<double>& v) {
            std::ostringstream value;
            value << v[0];
            const PeloxRun fixed = run_wls(v[0] > 0 ? "lm_wls_hs_up.pelox" : "lm_wls_hs_down.pelox",
                                           model(",\n        visual ===> x9 = " + value.str()));
            EXPECT_EQ(fixed.exit_code, 0) << fixed.log;
            return fit_value(fixed, kFitFunctionCode);
        },
        {0.0}, {g},
        {h, pelox::test::StepScale::Plain, kDifferenceRel, pelox::test::Agreement::Proportional});
}

}  // namespace
}  // namespace pelox::test
