// LM tests of a FIML fit on incomplete data: the score behind each printed
// statistic (LM = N/2 g^2/D and change = -g/D give g = -2 LM / (N change))
// against central differences of the FIML function refitted with the
// element fixed at +-h (at the optimum the other parameters' derivatives
// vanish, so the refitted function's slope is the element's own).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "tests/derivative_check.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The score against central differences of refitted FIML functions: each refit stops at the default
// criteria, so the difference quotient carries their error divided by the step.
constexpr double kRefitDifferenceRel = 1e-4;

constexpr double kLmFimlFitFunctionCode = 201;
// FIML weighs every observation: N is the number of observations.
constexpr double kLmFimlN = 301.0;
constexpr double kStep = 1e-3;

// The three-factor model of the incomplete-data example, with more paths
// and covariances.
PeloxRun run_fiml(const std::string& file, const std::string& paths = "",
                  const std::string& covariances = "") {
    const std::string prog = write_program(
        file,
        "proc pelox data=holzinger_swineford_missing method=fiml modification gconv=1e-12;\n"
        "   var x1-x9;\n"
        "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
        "        textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed   ===> x7-x9 = 1.0 l8 l9" +
            paths +
            ";\n"
            "   pvar x9 = th9;\n"
            "   pcov visual textual = phi12" +
            covariances +
            ";\n"
            "   mean x1 = m1, x5 = m5;\n"
            "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// LM statistic and change of the ranked row with these two variables.
bool ranked_entry(const PeloxRun& r, const std::string& name, const std::string& var1,
                  const std::string& var2, double* lm, double* change) {
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return false;
    for (const auto& row : (*t)["rows"])
        if (row[column(*t, "Var1")] == var1 && row[column(*t, "Var2")] == var2) {
            *lm = row[column(*t, "LMStat")].get<double>();
            *change = row[column(*t, "Change")].get<double>();
            return true;
        }
    return false;
}

// A path (from the complete and the incomplete variables' blocks) and a
// covariance of errors of two variables that are sometimes missing.
TEST(LmFimlE2e, ScoresMatchCentralDifferencesOfTheFimlFunction) {
    const PeloxRun r = run_fiml("lm_fiml.pelox");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(r.log.find("not available"), std::string::npos) << r.log;
    struct Case {
        const char* table;
        const char* var1;
        const char* var2;
        bool path;
        std::string entry;  // with %s for the fixed value
    };
    const Case cases[] = {
        {"LMRankPaths", "x9", "visual", true, ", visual ===> x9 = %s"},
        {"LMRankCovErrOfVar", "x2", "x1", false, ", x2 x1 = %s"},
        {"LMRankCovErrOfVar", "x9", "x1", false, ", x9 x1 = %s"},
    };
    // The small form checks a path and one covariance of errors.
    for (size_t k = 0; k < (small_form() ? 2 : std::size(cases)); ++k) {
        const Case& c = cases[k];
        double lm = NAN, change = NAN;
        ASSERT_TRUE(ranked_entry(r, c.table, c.var1, c.var2, &lm, &change)) << c.var1 << c.var2;
        ASSERT_NE(change, 0.0);
        const double g = -2.0 * lm / (kLmFimlN * change);
        // F refitted with the element fixed at +-kStep.
        pelox::test::expect_gradient(std::string(c.var1) + " " + c.var2,
                                     [&](const std::vector<double>& v) {
                                         std::ostringstream value;
                                         value << v[0];
                                         std::string s = c.entry;
                                         s.replace(s.find("%s"), 2, value.str());
                                         const PeloxRun fixed =
                                             c.path ? run_fiml("lm_fiml_fixed.pelox", s)
                                                    : run_fiml("lm_fiml_fixed.pelox", "", s);
                                         EXPECT_EQ(fixed.exit_code, 0) << fixed.log;
                                         return fit_value(fixed, kLmFimlFitFunctionCode);
                                     },
                                     {0.0}, {g},
                                     {kStep, pelox::test::StepScale::Plain, kRefitDifferenceRel,
                                      pelox::test::Agreement::Proportional});
    }
}

}  // namespace
}  // namespace pelox::test
