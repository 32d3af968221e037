// Start variances far from the data's scale: those whose implied
// covariance matrix is singular are raised until it is positive definite
// and on while the objective falls, and a COSAN form's default variances
// are scaled down while it falls, so that the fit starts on the data's
// scale.
#include <gtest/gtest.h>

#include <string>

#include "tests/estimate/start_scale_models.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The raise stopped at the first size at which the implied matrix was
// positive definite, 2^-10 of the variances' sizes in the data: there the
// curvature is a millionfold the data's, and NRRIDG (FIML's default) and
// TRUREG, their steps scaled by it, ended at their iteration limit under
// FIML and ML alike (FIML at chi-square 21323 where the minimum is 10.87).
// Raised on while the objective falls, every fit starts on the data's
// scale and ends at lavaan's minimum: missing = "ml" 10.872871, ML with
// N - 1 (likelihood = "wishart") 10.838978.
TEST(StartScale, ZeroStartsReachTheMinimumUnderTheTrustRegionTechniques) {
    constexpr double kLavaanFiml = 10.872871;
    constexpr double kLavaanMl = 10.838978;
    constexpr double kChiSquareTol = 2e-6;  // lavaan's chi-squares to 1e-6
    write_changed_csv("docs/manual/data/demo_growth.csv", "demo_growth",
                      [](int, double v) { return v; });
    const struct {
        const char* options;
        double chi_square;
    } steps[] = {{"method=fiml", kLavaanFiml},
                 {"method=fiml technique=trureg", kLavaanFiml},
                 {"method=ml", kLavaanMl},
                 {"method=ml technique=nrridg", kLavaanMl}};
    std::string program;
    for (const auto& s : steps)
        program += std::string("proc pelox data=demo_growth ") + s.options + ";\n" +
                   kZeroStartGrowthModel + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("zero_start_growth.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(steps));
    for (size_t s = 0; s < std::size(steps); ++s) {
        SCOPED_TRACE(steps[s].options);
        EXPECT_EQ(catalogue_messages(r, 352, 2654, s).size(), 1u);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_NEAR(fit_value(r, 203, s), steps[s].chi_square, kChiSquareTol * steps[s].chi_square);
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The MIMIC model (three factors on sex, ageyr and grade, free
// intercepts) in COSAN, J(15) * A(15, GEN, IMI) * P(15, SYM) [W], whose
// covariance matrix P took the defaults, 50 times the data's variances:
// NRRIDG (FIML's default, and ML's when asked) ended at its iteration
// limit at chi-square 136.79 where the same model in PATH, from the path
// methods' starts, reached lavaan's minimum in a few iterations (missing =
// "ml", fixed.x = FALSE: 129.795127).  With the defaults scaled to the
// data both languages end there.
TEST(StartScale, CosanDefaultVariancesStartOnTheDataScale) {
    constexpr double kLavaanFiml = 129.795127;
    constexpr double kChiSquareTol = 2e-6;
    const char* const path =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9, visual <=== sex ageyr grade = b1-b3,\n"
        "        textual <=== sex ageyr grade = b4-b6, speed <=== sex ageyr grade = b7-b9;\n"
        "   pvar x1-x9 = th1-th9, visual textual speed = z1-z3, sex ageyr grade = vsex vage vgr;\n"
        "   pcov visual textual = z21, visual speed = z31, textual speed = z32,\n"
        "        sex ageyr = c1, sex grade = c2, ageyr grade = c3;\n"
        "   mean x1-x9 = nu1-nu9, sex ageyr grade = nu10-nu12, visual textual speed = 0.0 0.0 "
        "0.0;\n";
    write_changed_csv("tests/estimate/data/hs_mimic.csv", "hs_mimic",
                      [](int, double v) { return v; });
    const struct {
        const char* options;
        const char* model;
    } steps[] = {{"method=fiml", kCosanMimicModel},
                 {"method=ml technique=nrridg", kCosanMimicModel},
                 {"method=fiml", path}};
    std::string program;
    for (const auto& s : steps)
        program += std::string("proc pelox data=hs_mimic gconv=1e-12 ") + s.options + ";\n" +
                   s.model + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("cosan_mimic.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(steps));
    // ML's chi-square takes N - 1 = 299 for FIML's N = 300.
    const double ml = kLavaanFiml * 299.0 / 300.0;
    const double want[] = {kLavaanFiml, ml, kLavaanFiml};
    for (size_t s = 0; s < std::size(steps); ++s) {
        SCOPED_TRACE(steps[s].options);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_NEAR(fit_value(r, 203, s), want[s], kChiSquareTol * want[s]);
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

}  // namespace
}  // namespace pelox::test
