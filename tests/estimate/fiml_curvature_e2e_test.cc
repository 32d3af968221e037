// FIML where the curvature decides a stop: a variable that nearly copies
// another leaves the curvature nearly singular, and FIML judges its stops
// on the exact second derivatives as ML does.
#include <gtest/gtest.h>

#include <string>

#include "tests/estimate/start_scale_models.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// FIML differenced the gradient to check its stops, and its errors, of the
// order of the largest curvature times the step, showed a direction of
// negative curvature at the minimum: every technique refused it (NRRIDG,
// LEVMAR, NEWRAP, TRUREG at the function-call limit, QUANEW and DBLDOG with
// "a saddle point, not a minimum") where ML, judged on its exact Hessian,
// accepted the same point.  On FIML's exact Hessian every technique ends
// where ML ends, at lavaan's minimum (missing = "ml": chi-square
// 109.192136; ML's with N - 1 is that times 300/301, lavaan's
// likelihood = "wishart" 108.829371).
TEST(FimlCurvature, NearCopyOfAVariableEndsAtTheMinimumUnderEveryTechnique) {
    constexpr double kLavaanFiml = 109.192136;
    constexpr double kLavaanMl = 108.829371;
    // lavaan's chi-squares are given to 1e-6; GCONV's 1e-8 of a value of
    // about 19 moves the chi-square by less.
    constexpr double kChiSquareTol = 2e-6;
    write_changed_csv("tests/estimate/data/hs_nearcopy.csv", "hs_nearcopy",
                      [](int, double v) { return v; });
    const char* const techniques[] = {"", "levmar", "newrap", "trureg", "quanew", "dbldog"};
    std::string program =
        std::string("proc pelox data=hs_nearcopy method=ml;\n") + kNearCopyModel + "run;\n";
    for (const char* t : techniques)
        program += std::string("proc pelox data=hs_nearcopy method=fiml") +
                   (*t ? std::string(" technique=") + t : "") + ";\n" + kNearCopyModel + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("fiml_near_copy.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(techniques) + 1);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK");
    EXPECT_NEAR(fit_value(r, 203, 0), kLavaanMl, kChiSquareTol * kLavaanMl);
    for (size_t s = 1; s <= std::size(techniques); ++s) {
        SCOPED_TRACE(techniques[s - 1]);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK");
        EXPECT_NEAR(fit_value(r, 203, s), kLavaanFiml, kChiSquareTol * kLavaanFiml);
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

}  // namespace
}  // namespace pelox::test
