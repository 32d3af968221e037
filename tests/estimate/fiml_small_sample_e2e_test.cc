// FIML on small samples with missing values: a saturated model whose
// likelihood has no maximum, one with a variable nearly a copy of another,
// and the default technique where its Newton steps barely lower the
// objective.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/estimate/small_sample_models.h"
#include "tests/estimate/start_scale_models.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Five factors of 19 variables with two cross-loadings and an error
// covariance.
const char* const kFiveFactorModel =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4-x7 = 1.0 p3-p5,\n"
    "        F3 ===> x8-x11 = 1.0 p6-p8, F4 ===> x12-x14 = 1.0 p9 p10,\n"
    "        F5 ===> x15-x19 = 1.0 p11-p14, F4 ===> x10 = p15, F1 ===> x19 = p16;\n"
    "   pvar x1-x19 = v1-v19, F1-F5 = f1-f5;\n"
    "   pcov F2 F1 = c21, F3 F1 = c31, F3 F2 = c32, F4 F1 = c41, F4 F2 = c42, F4 F3 = c43,\n"
    "        F5 F1 = c51, F5 F2 = c52, F5 F3 = c53, F5 F4 = c54, x9 x12 = c912;\n";

// 32 observations of 12 variables of which 4 are complete, and 51 of 19
// (each variable in a unit of its own, its origin shifted): the observed
// patterns do not hold the saturated model's covariance matrix, and its
// likelihood rises without bound towards a singular one.  EM stopped where
// its step test met the rounding, so that the chi-square was 188.2451 in
// the data's units and 188.4005 in units 3 times them, with no word; on
// the larger data it ran 100,000 steps (10 s) in every step of a program.
// The saturated fit fails in every unit alike: the model's fit stands, the
// chi-square and the saturated model's -2 ln L are missing, and message
// 1993 says so once per step, with note 9151 naming the variable.
TEST(FimlSmallSample, SaturatedModelWithoutAMaximumFailsInEveryUnit) {
    const struct {
        const char* source;
        const char* member;
        double c;
        const char* model;
    } cases[] = {
        {"tests/estimate/data/fiml_so32.csv", "fiml_so32", 1.0, kSecondOrderModel},
        {"tests/estimate/data/fiml_so32.csv", "fiml_so32_x3", 3.0, kSecondOrderModel},
        {"tests/estimate/data/fiml_cfa51.csv", "fiml_cfa51", 1.0, kFiveFactorModel},
    };
    std::string program;
    for (const auto& c : cases) {
        write_changed_csv(c.source, c.member, [&c](int, double v) { return v * c.c; });
        program +=
            std::string("proc pelox data=") + c.member + " method=fiml;\n" + c.model + "run;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("fiml_no_maximum.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(cases));
    for (size_t s = 0; s < std::size(cases); ++s) {
        SCOPED_TRACE(cases[s].member);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_RC"], "NO_PROBLEM");
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(catalogue_messages(r, 352, 1993, s).size(), 1u);
        // And 9151 says why: the variable the observed patterns make a
        // linear function of others, the same in every unit.
        const auto why = catalogue_messages(r, 352, 9151, s);
        ASSERT_EQ(why.size(), 1u);
        EXPECT_EQ(why[0]["args"][0], s == 2 ? "x19" : "x12");
        EXPECT_EQ(fit_value(r, 107, s), -1.0);  // the saturated model's estimation failed
        EXPECT_TRUE(std::isnan(fit_value(r, 109, s)));
        EXPECT_TRUE(std::isnan(fit_value(r, 203, s)));
        EXPECT_TRUE(std::isfinite(fit_value(r, 202, s)));
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The growth curve on 15 observations with gaps.  NRRIDG, FIML's default
// technique, started every iteration from ridge 0: a full Newton step that
// barely lowered the objective alternated with a ridged one, and it ended
// at its iteration limit (200, OPT_FAIL, chi-square 55.00097) where TRUREG
// converged in 19 iterations at 54.99896.  With its ridge carried from one
// iteration to the next it converges as the other second-order techniques
// do, at the lowest chi-square any of them reaches, and its iteration
// history gives the ratio of the actual to the predicted decrease (it gave
// the step fraction, 1 in every row).
TEST(FimlSmallSample, DefaultTechniqueReachesWhatTheOtherNewtonTechniquesReach) {
    // The chi-square at GCONV's 1e-8 of the value (-2 ln L / N, some 18).
    constexpr double kChiSquareRel = 1e-6;
    // A Newton-type technique on seven parameters.
    constexpr int kMostNewtonIterations = 50;
    const char* const techniques[] = {"", "trureg", "levmar", "newrap"};
    write_changed_csv("tests/estimate/data/fiml_growth15.csv", "fiml_growth15",
                      [](int, double v) { return v; });
    std::string program;
    for (const char* t : techniques)
        program += std::string("proc pelox data=fiml_growth15 method=fiml") +
                   (*t ? std::string(" technique=") + t : "") + ";\n" + kGrowthModel + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("fiml_growth15.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(techniques));
    double lowest = fit_value(r, 203, 0);
    for (size_t s = 1; s < std::size(techniques); ++s)
        lowest = std::fmin(lowest, fit_value(r, 203, s));
    for (size_t s = 0; s < std::size(techniques); ++s) {
        SCOPED_TRACE(techniques[s]);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_NEAR(fit_value(r, 203, s), lowest, kChiSquareRel * lowest);
    }
    const nlohmann::json* problem = table(r, "ProblemDescription");
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ((*problem)["rows"][0][1], "NRRIDG");
    const nlohmann::json* history = table(r, "IterHist");
    ASSERT_NE(history, nullptr);
    EXPECT_LE(history->at("rows").size(), static_cast<size_t>(kMostNewtonIterations));
    const int ratio = column(*history, "Ratio");
    ASSERT_GE(ratio, 0);
    EXPECT_EQ(history->at("columns")[ratio]["label"], "Ratio Actual/Predicted Change");
    std::set<double> ratios;
    for (const auto& row : history->at("rows")) ratios.insert(row[ratio].get<double>());
    EXPECT_GT(ratios.size(), 1u);
}

// The Holzinger-Swineford data with x10 = x1 + 1e-4 SD of noise and a
// tenth of the values missing at random: x10 keeps some 1e-8 of its
// variance beyond the others, and the rounding of the moments, magnified by
// that, kept every EM step's change near 1e-10, above the step test, after
// the 30 steps in which EM reached the maximum; it ran 100,000 steps (some
// 14 s) and then gave message 1993.  The saturated model is fitted, and at
// its maximum: in units 1000 times the data's (origins shifted) its -2 ln L
// is larger by exactly 2 ln 1000 per value observed.
TEST(FimlSmallSample, SaturatedModelOfANearCopyReachesItsMaximum) {
    // The two fits round differently; both meet the maximum to the
    // resolution that x10's 1e-8 of its variance leaves.
    constexpr double kSaturatedRel = 1e-7;
    const double scales[] = {1.0, 1000.0};
    std::string program;
    for (size_t s = 0; s < std::size(scales); ++s) {
        const std::string member = "fiml_closecopy" + std::to_string(s);
        const double c = scales[s];
        write_changed_csv("tests/estimate/data/fiml_hs_closecopy.csv", member,
                          [c](int k, double v) { return v * c + (c == 1.0 ? 0.0 : 10.0 * k); });
        program += "proc pelox data=" + member + " method=fiml;\n" + kNearCopyModel + "run;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("fiml_closecopy.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(scales));
    for (size_t s = 0; s < std::size(scales); ++s) {
        SCOPED_TRACE(scales[s]);
        EXPECT_TRUE(catalogue_messages(r, 352, 1993, s).empty());
        EXPECT_EQ(fit_value(r, 107, s), 2.0);  // the saturated model fitted by FIML
        EXPECT_TRUE(std::isfinite(fit_value(r, 203, s)));
    }
    std::istringstream data(read_file(scratch_dir() / "fiml_closecopy0.csv"));
    std::string line;
    std::getline(data, line);
    double observed = 0.0;
    while (std::getline(data, line))
        for (const std::string& cell : split_csv_line(line)) observed += cell.empty() ? 0.0 : 1.0;
    const double own = fit_value(r, 109, 0);
    EXPECT_NEAR(fit_value(r, 109, 1) - 2.0 * observed * std::log(1000.0), own, kSaturatedRel * own);
}

}  // namespace
}  // namespace pelox::test
