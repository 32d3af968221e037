// FACTOR models end to end: the exploratory and confirmatory forms fitted
// to the Holzinger-Swineford tests, the generated exploratory pattern, and
// the checks of the FACTOR statement with their messages and return codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The fit function and chi-square are invariant to the rotation and the
// start values; at the default convergence criteria they agree with an
// independent maximum-likelihood factor analysis to about 1e-6 relative.
constexpr double kFitRel = 2e-6;

PeloxRun run_on_examples(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("factor.pelox", program));
}

void expect_clean(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(FactorModel, ExploratoryThreeFactorsFitTheNineTests) {
    const PeloxRun r = run_on_examples(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n"
        "   factor n=3 rotate=varimax;\n"
        "run;\n");
    expect_clean(r);
    EXPECT_NEAR(fit_value(r, 201), 0.0760689, kFitRel * 0.0760689 + 5e-8);
    EXPECT_NEAR(fit_value(r, 203), 22.8207, 5e-5);
    EXPECT_EQ(fit_value(r, 204), 12);
}

TEST(FactorModel, ConfirmatoryThreeFactorsFitAsThePathModel) {
    const PeloxRun r = run_on_examples(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n"
        "   factor visual ===> x1-x3 = 1.0 l2 l3,\n"
        "          textual ===> x4-x6 = 1.0 l5 l6,\n"
        "          speed ===> x7-x9 = 1.0 l8 l9;\n"
        "run;\n");
    expect_clean(r);
    // The published chi-square of the three-factor model (N - 1 divisor).
    EXPECT_NEAR(fit_value(r, 203), 85.0221, 5e-5);
    EXPECT_EQ(fit_value(r, 204), 24);
}

TEST(FactorModel, OneFactorOnThreeTestsIsExactlyIdentified) {
    // With the factor variance 1 the loadings have the closed form
    // l1 = sqrt(s12 s13 / s23), and the model reproduces S: F = 0.
    const PeloxRun r = run_on_examples(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12;\n"
        "   var x1-x3;\n"
        "   factor f ===> x1-x3 = a1 a2 a3;\n"
        "   pvar f = 1.;\n"
        "run;\n");
    expect_clean(r);
    EXPECT_NEAR(fit_value(r, 201), 0.0, 1e-9);
    EXPECT_EQ(fit_value(r, 204), 0);
}

TEST(FactorModel, BadSpecificationsStopWithTheirMessage) {
    struct Case {
        const char* what;
        const char* statements;
        int message;
    };
    const Case cases[] = {
        {"more factors than variables", "var x1-x3; factor n=4;", 1597},
        {"a variable loading twice on one factor", "var x1-x3; factor f ===> x1 x2 x1;", 2294},
        {"a covariance of a factor with a variable",
         "var x1-x3; factor f ===> x1-x3, g ===> x1-x3; cov f x1;", 2298},
        {"a factor named like a variable", "var x1-x3; factor x1 ===> x2 x3;", 2295},
        {"a loading variable that is not observed", "var x1-x3; factor f ===> x1 x2 y;", 2296},
        {"a PVAR name that is neither", "var x1-x3; factor f ===> x1-x3; pvar zz;", 2297},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run_on_examples(
            std::string("proc pelox data=holzinger_swineford_1939;\n") + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << c.what << "\n" << r.log;
        EXPECT_EQ(messages(r, c.message).size(), 1u) << c.what << "\n" << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(table(r, "Fit"), nullptr) << c.what;
    }
}

TEST(FactorModel, ExploratoryWarningsKeepTheStepGoing) {
    struct Case {
        const char* statements;
        int message;
    };
    const Case cases[] = {
        {"var x1-x3; factor;", 2293},
        {"var x1-x3; factor n=1 rotate=varimax;", 2291},
        {"var x1-x4; factor n=1 component; pvar x1;", 2300},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run_on_examples(
            std::string("proc pelox data=holzinger_swineford_1939;\n") + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << c.statements << "\n" << r.log;
        EXPECT_EQ(messages(r, c.message).size(), 1u) << c.statements << "\n" << r.log;
        EXPECT_NE(table(r, "Fit"), nullptr) << c.statements << "\n" << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
