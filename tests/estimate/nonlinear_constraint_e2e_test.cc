// Nonlinear constraints from a program: the three-factor model with the
// product of two loadings constrained, as an equality, as an active and as
// an inactive inequality; another technique asked for with NLINCON; and
// constraints that cannot be met together.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The chi-square is N - 1 times the function value: its tolerance scaled by 300.
constexpr double kNonlinearConstraintChiSquareTol = 1e-5;
// Estimates of two fits of one model at the default criteria.
constexpr double kEstimateTol = 1e-5;

// The constrained minimum, solved independently to a KKT residual of 1e-13.
constexpr double kNonlinearConstraintF = 0.2838092905;
constexpr double kNonlinearConstraintChiSquare = 85.142787;
constexpr double kNonlinearConstraintL2 = 0.58832728, kL3 = 0.76488039;
constexpr double kSeL2 = 0.05119145, kSeL3 = 0.06655413;
constexpr double kTol = 1e-4;
// The unconstrained minimum.
constexpr double kFreeF = 0.283407049;
constexpr int kFitF = 201, kFitChiSquare = 203, kFitDf = 204;

PeloxRun run_constrained(const std::string& options, const std::string& nlincon) {
    const std::string prog = write_program(
        "nlincon.pelox", "proc pelox data=holzinger_swineford_1939 method=ml vardef=df " + options +
                             ";\n   var x1-x9;\n" +
                             "   path visual ===> x1-x3 = 1.0 l2 l3,\n"
                             "        textual ===> x4-x6 = 1.0 l5 l6,\n"
                             "        speed ===> x7-x9 = 1.0 l8 l9;\n"
                             "   c = l2*l3;\n   d = l2 - l3;\n   nlincon " +
                             nlincon + ";\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

void expect_constrained_minimum(const PeloxRun& r, double df, const std::string& what) {
    ASSERT_TRUE(r.json.is_object()) << what << r.log;
    EXPECT_EQ(r.exit_code, 0) << what << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << what << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_SE"], "SE_OK") << what << r.log;
    const auto fit = fit_values(r);
    EXPECT_NEAR(fit.at(kFitF), kNonlinearConstraintF, tol::kConverged) << what;
    EXPECT_NEAR(fit.at(kFitChiSquare), kNonlinearConstraintChiSquare,
                kNonlinearConstraintChiSquareTol)
        << what;
    EXPECT_EQ(fit.at(kFitDf), df) << what;
    const auto est = by_parameter(r, {"PATHList"}, "Estimate");
    EXPECT_NEAR(est.at("l2"), kNonlinearConstraintL2, kTol) << what;
    EXPECT_NEAR(est.at("l3"), kL3, kTol) << what;
    const auto se = by_parameter(r, {"PATHList"}, "StdErr");
    EXPECT_NEAR(se.at("l2"), kSeL2, kTol) << what;
    EXPECT_NEAR(se.at("l3"), kSeL3, kTol) << what;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

TEST(NonlinearConstraintProgram, ExampleReachesTheConstrainedMinimum) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/nonlinear_constraint.pelox"));
    expect_constrained_minimum(r, 25, "example");
}

TEST(NonlinearConstraintProgram, LagrangeTableNamesTheNonlinearRow) {
    const PeloxRun r = run_constrained("", "c = 0.45;\n   nloptions pall");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    const nlohmann::json* t = table(r, "Lagrange");
    ASSERT_NE(t, nullptr) << r.log;
    EXPECT_NE(t->dump().find("Nonlinear constraint 1"), std::string::npos) << t->dump();
}

TEST(NonlinearConstraintProgram, ActiveInequalityCountsLikeALinearOne) {
    expect_constrained_minimum(run_constrained("", "c >= 0.45"), 25, ">=");
    // NOADJDF leaves the active inequality out of the degrees of freedom.
    const PeloxRun r = run_constrained("noadjdf", "c >= 0.45");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_NEAR(fit_value(r, kFitF), kNonlinearConstraintF, tol::kConverged);
    EXPECT_EQ(fit_value(r, kFitDf), 24);
}

TEST(NonlinearConstraintProgram, InactiveInequalityLeavesTheFreeMinimum) {
    const PeloxRun r = run_constrained("", "c <= 0.45");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_NEAR(fit_value(r, kFitF), kFreeF, tol::kConverged);
    EXPECT_EQ(fit_value(r, kFitDf), 24);
}

TEST(NonlinearConstraintProgram, OtherTechniqueGivesWayToQuasiNewton) {
    const PeloxRun r = run_constrained("technique=levmar", "c = 0.45");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_NE(r.log.find("TECHNIQUE=QUANEW is used instead"), std::string::npos) << r.log;
    expect_constrained_minimum(r, 25, "levmar");
}

// An equality of two loadings as a nonlinear row, and the same equality
// written by giving both loadings one name: the same fit.
TEST(NonlinearConstraintProgram, EqualityRowMatchesReparameterization) {
    const std::string shared = write_program(
        "shared.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n   var x1-x9;\n"
        "   path visual ===> x1-x3 = 1.0 l2 l2,\n"
        "        textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
    const PeloxRun a = run_pelox("--work " + source_path("examples/data") + " " + shared);
    const PeloxRun b = run_constrained("", "d = 0");
    ASSERT_TRUE(a.json.is_object()) << a.log;
    ASSERT_TRUE(b.json.is_object()) << b.log;
    EXPECT_EQ(b.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << b.log;
    EXPECT_NEAR(fit_value(b, kFitF), fit_value(a, kFitF), tol::kConverged) << b.log;
    EXPECT_EQ(fit_value(b, kFitDf), fit_value(a, kFitDf));
    const auto ea = by_parameter(a, {"PATHList"}, "Estimate");
    const auto eb = by_parameter(b, {"PATHList"}, "Estimate");
    EXPECT_NEAR(eb.at("l2"), ea.at("l2"), kEstimateTol);
    EXPECT_NEAR(eb.at("l3"), ea.at("l2"), kEstimateTol);
    const auto sa = by_parameter(a, {"PATHList"}, "StdErr");
    const auto sb = by_parameter(b, {"PATHList"}, "StdErr");
    EXPECT_NEAR(sb.at("l2"), sa.at("l2"), kTol);
}

// The rows that do not hold are named as NLINCON's nonlinear rows, not as
// linear ones.
TEST(NonlinearConstraintProgram, ContradictoryConstraintsFail) {
    const PeloxRun r = run_constrained("", "c >= 2, c <= 1");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_SE"], "SE_FAIL") << r.log;
    const auto one = messages(r, 8872), several = messages(r, 8873);
    ASSERT_EQ(one.size() + several.size(), 1u) << r.log;
    EXPECT_EQ((one.empty() ? several : one)[0]["severity"], "error");
    for (int linear : {2647, 2648, 2649, 2650}) EXPECT_TRUE(messages(r, linear).empty()) << linear;
}

// A constraint on a name that depends on no parameter (a constant of the
// statements, a PARAMETERS value) is judged once before the fit: one that
// holds is a note and the fit is the free one; one that cannot hold stops
// the step, as does a name that is nothing at all.
TEST(NonlinearConstraintProgram, ConstraintsOfNoParameterAreJudgedBeforeTheFit) {
    const struct {
        const char* statements;
        int message;
        nlohmann::json args;
    } cases[] = {
        {"c2 = 3; nlincon c2 >= 1;", 8411, {"c2", 3.0}},
        {"c2 = 0.1 + 0.2; nlincon c2 = 0.3;", 8411, {"c2", 0.1 + 0.2}},
        {"parameters k = 5; nlincon k >= 4;", 8411, {"k", 5.0}},
        {"c2 = 3; nlincon c2 = 10;", 8412, {"c2", "=", 10.0, 3.0}},
        {"c2 = 3; nlincon c2 <= 2;", 8412, {"c2", "<=", 2.0, 3.0}},
        {"parameters k = 5; nlincon k >= 6;", 8412, {"k", ">=", 6.0, 5.0}},
        {"nlincon zz >= 0;", 2244, {"zz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        const PeloxRun r = run_pelox(
            "--work " + source_path("examples/data") + " " +
            write_program("constant.pelox",
                          "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
                          "   var x1-x9;\n"
                          "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
                          " speed ===> x7-x9 = 1.0 l8 l9;\n   " +
                              std::string(c.statements) + "\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = messages(r, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args);
        const auto& status = r.json["steps"][0]["status"];
        if (c.message == 8411) {
            EXPECT_EQ(r.exit_code, 0) << r.log;
            EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_NEAR(fit_value(r, kFitF), kFreeF, 1e-8);
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.log;
            EXPECT_EQ(status["PELOX_RC"], "SPEC_PROBLEM") << r.log;
            EXPECT_EQ(table(r, "Fit"), nullptr);
        }
    }
}

// A constant that is a missing value (log of a negative number, or "."
// written out) cannot meet the constraint, and the message shows the value
// as the data show a missing value, never as "-nan".
TEST(NonlinearConstraintProgram, AMissingConstantIsShownAsMissing) {
    for (const char* statement : {"c2 = log(-1);", "c2 = .;"}) {
        SCOPED_TRACE(statement);
        const PeloxRun r =
            run_pelox("--work " + source_path("examples/data") + " " +
                      write_program("missing_constant.pelox",
                                    "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                                    "   var x1-x3;\n"
                                    "   path visual ===> x1-x3 = 1.0 l2 l3;\n   " +
                                        std::string(statement) + " nlincon c2 >= 0;\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        const auto found = messages(r, 8412);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const std::string text = found[0]["text"];
        EXPECT_NE(text.find("its value . does"), std::string::npos) << text;
        EXPECT_EQ(r.log.find("nan"), std::string::npos) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
