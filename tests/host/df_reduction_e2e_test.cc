// The two df reductions: RDF= (of the GROUP statement, else of its MODEL,
// else of the PROC statement) takes degrees of freedom off the moments, so
// that the chi-square is (N - 1 - RDF) F, as EDF= = N - 1 - RDF gives it;
// DFREDUCE= (PROC or FITINDEX) lowers only the model's df in the fit summary.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit_vector.h"
#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kDfReductionTooLarge = msg::kDfTooLargeNobs;
constexpr int kDfReductionFitFunction = fit_index_code(FIT_FUNCVAL);
constexpr int kDfReductionChiSquare = fit_index_code(FIT_CHISQ);
constexpr int kDfReductionDf = fit_index_code(FIT_DF);
// The fit function does not change with the moments' divisor (ML is
// scale-free); fits converged to GCONV=1e-12 agree far inside this.
constexpr double kDfReductionSameF = 1e-8;

const char kDfReductionModel[] =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
    " speed ===> x7-x9 = 1.0 l8 l9;\n";

PeloxRun df_reduction_run(const std::string& proc_options, const std::string& statements) {
    return run_pelox(
        "--work " + source_path("examples/data") + " " +
        write_program("df_reduction.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml gconv=1e-12 " +
                          proc_options + ";\n" + statements + "run;\n"));
}

// The Holzinger-Swineford data (N = 301): T = 300 without a reduction.
TEST(DfReduction, RdfLowersTheMomentsDfAndDfreduceOnlyTheModelDf) {
    const PeloxRun plain = df_reduction_run("", kDfReductionModel);
    ASSERT_TRUE(plain.json.is_object()) << plain.log;
    const double f = fit_value(plain, kDfReductionFitFunction);
    ASSERT_EQ(fit_value(plain, kDfReductionDf), 24.0);
    const std::string model = kDfReductionModel;
    const struct {
        const char* what;
        std::string proc_options;
        std::string statements;
        double t;   // the multiplier of F in the chi-square
        double df;  // the model's df
    } cases[] = {
        {"PROC RDF=10", "rdf=10", model, 290, 24},
        {"PROC EDF=290", "edf=290", model, 290, 24},
        {"PROC DFREDUCE=2", "dfreduce=2", model, 300, 22},
        {"FITINDEX DFREDUCE=2", "", model + "   fitindex dfreduce=2;\n", 300, 22},
        {"MODEL RDF= before PROC RDF=", "rdf=10", "model 1 / rdf=20;\n" + model, 280, 24},
        {"GROUP RDF= before MODEL and PROC RDF=", "rdf=10",
         "group 1 / rdf=40;\nmodel 1 / group=1 rdf=20;\n" + model, 260, 24},
        {"RDF= and DFREDUCE= together", "rdf=10 dfreduce=2", model, 290, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = df_reduction_run(c.proc_options, c.statements);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_NEAR(fit_value(r, kDfReductionFitFunction), f, kDfReductionSameF * f);
        EXPECT_NEAR(fit_value(r, kDfReductionChiSquare), c.t * f, kDfReductionSameF * c.t * f);
        EXPECT_EQ(fit_value(r, kDfReductionDf), c.df);
    }
}

// An RDF= that leaves no degrees of freedom stops the step with a message
// that names RDF= and N; a DFREDUCE= of the same size leaves the moments
// alone.
TEST(DfReduction, AnRdfNotBelowNIsRefused) {
    const PeloxRun r = df_reduction_run("rdf=301", kDfReductionModel);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    const auto found = step_messages(r, 0, kDfReductionTooLarge);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"][1], 301.0);
    const PeloxRun d = df_reduction_run("dfreduce=301", kDfReductionModel);
    ASSERT_TRUE(d.json.is_object()) << d.log;
    EXPECT_EQ(step_messages(d, 0, kDfReductionTooLarge).size(), 0u) << d.log;
}

}  // namespace
}  // namespace pelox::test
