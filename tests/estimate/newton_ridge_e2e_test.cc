// NRRIDG's ridge from one iteration to the next, and the stops at a
// minimum that rounding decides: data sets in which each variable has a
// unit of its own (10^U(-3,3)), where the carried ridge crawled to the
// iteration limit, grew without bound at the minimum, or a stop at the
// minimum was refused by a gradient that measured rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"
#include "tests/mstruct_three_factor_model.h"

namespace pelox::test {
namespace {

constexpr int kFitFunction = 201;
constexpr int kChiSquare = 203;

// Two factors of five variables, and a second-order model of nine.
const char* const kTwoFactors =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4 x5 = 1.0 p3;\n"
    "   pvar x1-x5 = v1-v5, F1 = f1, F2 = f2;\n   pcov F2 F1 = c21;\n";
const char* const kSecondOrder =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4-x6 = 1.0 p3 p4, F3 ===> x7-x9 = 1.0 p6 p7,\n"
    "        FG ===> F1 F2 F3 = 1.0 p5 p8;\n"
    "   pvar x1-x9 = v1-v9, FG = vg, F1-F3 = f1-f3;\n";
// Five factors of 18 variables.
const char* const kFiveFactors =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4-x8 = 1.0 p3-p6,\n"
    "        F3 ===> x9-x13 = 1.0 p7-p10, F4 ===> x14-x16 = 1.0 p11 p12,\n"
    "        F5 ===> x17 x18 = 1.0 p13;\n"
    "   pvar x1-x18 = v1-v18, F1-F5 = f1-f5;\n"
    "   pcov F2 F1 = c21, F3 F1 = c31, F3 F2 = c32, F4 F1 = c41, F4 F2 = c42, F4 F3 = c43,\n"
    "        F5 F1 = c51, F5 F2 = c52, F5 F3 = c53, F5 F4 = c54;\n";
// Four factors of 13 variables with two cross-loadings.
const char* const kFourFactors =
    "   path F1 ===> x1-x4 = 1.0 p1-p3, F2 ===> x5-x8 = 1.0 p4-p6,\n"
    "        F3 ===> x9-x11 = 1.0 p7 p8, F4 ===> x12 x13 = 1.0 p9,\n"
    "        F2 ===> x11 = p10, F2 ===> x10 = p11;\n"
    "   pvar x1-x13 = v1-v13, F1-F4 = f1-f4;\n"
    "   pcov F2 F1 = c21, F3 F1 = c31, F3 F2 = c32, F4 F1 = c41, F4 F2 = c42, F4 F3 = c43;\n";

// Five factors of 15 variables, the third with two indicators.
const char* const kFifteenVariables =
    "   path F1 ===> x1-x4 = 1.0 p1-p3, F2 ===> x5-x7 = 1.0 p4 p5, F3 ===> x8 x9 = 1.0 p6,\n"
    "        F4 ===> x10-x12 = 1.0 p7 p8, F5 ===> x13-x15 = 1.0 p9 p10;\n"
    "   pvar x1-x15 = v1-v15, F1-F5 = f1-f5;\n"
    "   pcov F2 F1 = c21, F3 F1 = c31, F3 F2 = c32, F4 F1 = c41, F4 F2 = c42, F4 F3 = c43,\n"
    "        F5 F1 = c51, F5 F2 = c52, F5 F3 = c53, F5 F4 = c54;\n";

// The three-factor model of the Holzinger-Swineford tests with intercepts.
const char* const kThreeFactorsWithMeans =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n"
    "   pvar x1-x9 = th1-th9, visual = phi1, textual = phi2, speed = phi3;\n"
    "   pcov visual textual = phi21, visual speed = phi31, textual speed = phi32;\n"
    "   mean x1-x9 = nu1-nu9, visual textual speed = 0.0 0.0 0.0;\n";

// The data's own units, and a unit for each of the 15 variables.
double own_unit(int) { return 1.0; }
double unit_of_its_own(int k) {
    constexpr double f[15] = {1.24, 0.055, 63.0, 15.0,   0.022,  0.57,  0.0077, 9.7,
                              0.16, 0.099, 0.16, 0.0069, 0.0079, 0.003, 2.1};
    return f[k];
}

// The largest ridge in the iteration history of a step.
double largest_ridge(const PeloxRun& r, size_t step) {
    const nlohmann::json* history = table(r, "IterHist", step);
    if (history == nullptr) return NAN;
    const int ridge = column(*history, "StepParm");
    if (ridge < 0) return NAN;
    double largest = 0.0;
    for (const auto& row : history->at("rows"))
        largest = std::fmax(largest, row[ridge].get<double>());
    return largest;
}

// NRRIDG against another technique on the same data, each variable in a
// unit of its own: ULS on a CFA of 85 observations (LEVMAR, the default,
// converges; NRRIDG crawled 200 iterations with a ridge that the refused
// Newton step pinned), on a second-order model of 39 (NEWRAP; NRRIDG
// crawled at three times the minimum), on five factors of 110 (TRUREG;
// NRRIDG reached the minimum at iteration 9, then every step changed F by
// 0 and the ridge grew fourfold to 1.5e117), and FIML, whose default
// technique NRRIDG is, on 45 observations without gaps and 33 with (TRUREG
// and DBLDOG; NRRIDG crawled with a pinned ridge) and on 80 of the
// Holzinger-Swineford tests with a fifth of the values missing (LEVMAR;
// NRRIDG ended at its iteration limit with a loading run off to -182), and
// ML with a mean structure on 25 observations of 15 variables, in their own
// units and in a unit for each (TRUREG; NRRIDG ended OPT_FAIL "on a flat
// slope" 6e-6 of F above the minimum: at the bottom of a long curved
// valley, where a factor's variance and an error variance trade against
// its loading, ABSGCONV was met while the Newton step, which leaves the
// valley, raised F).  NRRIDG converges to the other's fit function, in a
// few dozen iterations, with its ridge within its bound.
TEST(NewtonRidge, ConvergesWhereTheOtherTechniquesConverge) {
    // The fit function at GCONV's 1e-8 of the value.
    constexpr double kFitRel = 1e-6;
    constexpr int kMostIterations = 60;
    // Along the valley NRRIDG stops by ABSGTOL, which stands while a Newton
    // step predicts a fall of up to 1e-6 of F (stop_rules.h); F fell up to
    // 1.1 times that far from there.  The walk down the valley takes TRUREG
    // 86 to 120 iterations.
    constexpr double kValleyFitRel = 3e-6;
    constexpr int kValleyIterations = 120;
    // The carried ridge's bound, 1e4 times the largest diagonal of the
    // Hessian in the optimizer's terms (of order 1 there), with room for
    // the growth within one iteration.
    constexpr double kLargestRidge = 1e8;
    const struct {
        const char* source;
        const char* member;
        const char* method;
        const char* model;
        const char* other;
        double (*unit)(int) = own_unit;
        double fit_rel = kFitRel;
        int most_iterations = kMostIterations;
    } cases[] = {
        {"tests/estimate/data/uls_u177.csv", "uls_u177", "uls", kTwoFactors, "levmar"},
        {"tests/estimate/data/uls_u1056.csv", "uls_u1056", "uls", kSecondOrder, "newrap"},
        {"tests/estimate/data/uls_u317.csv", "uls_u317", "uls", kFiveFactors, "trureg"},
        {"tests/estimate/data/fiml_f1331.csv", "fiml_f1331", "fiml", kFourFactors, "trureg"},
        {"tests/estimate/data/fiml_f100186.csv", "fiml_f100186", "fiml", kTwoFactors, "dbldog"},
        {"tests/estimate/data/ml_means_m1377.csv", "ml_m1377", "ml meanstr", kFifteenVariables,
         "trureg", own_unit, kValleyFitRel, kValleyIterations},
        {"tests/estimate/data/ml_means_m1377.csv", "ml_m1377_units", "ml meanstr",
         kFifteenVariables, "trureg", unit_of_its_own, kValleyFitRel, kValleyIterations},
        {"tests/estimate/data/fiml_hs80_gaps.csv", "fiml_hs80", "fiml", kThreeFactorsWithMeans,
         "levmar"},
    };
    std::string program;
    for (const auto& c : cases) {
        write_changed_csv(c.source, c.member, [&c](int k, double v) { return v * c.unit(k); });
        for (const char* t : {"nrridg", c.other})
            program += std::string("proc pelox data=") + c.member + " method=" + c.method +
                       " technique=" + t + ";\n" + c.model + "run;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("newton_ridge.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2 * std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].member);
        const size_t nr = 2 * k, other = nr + 1;
        EXPECT_EQ(r.json["steps"][nr]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(r.json["steps"][other]["status"]["PELOX_OPT"], "OPT_OK");
        const double f = fit_value(r, kFitFunction, other);
        EXPECT_NEAR(fit_value(r, kFitFunction, nr), f, cases[k].fit_rel * f);
        const nlohmann::json* history = table(r, "IterHist", nr);
        ASSERT_NE(history, nullptr);
        EXPECT_LE(history->at("rows").size(), static_cast<size_t>(cases[k].most_iterations));
        EXPECT_LE(largest_ridge(r, nr), kLargestRidge);
    }
    // lavaan (missing = "ml") on the 80 tests with gaps: its start loadings
    // of the wrong sign once led NRRIDG's first step, at the edge of the
    // region where the model can be evaluated, onto a ridge that runs off.
    constexpr double kLavaanHs80ChiSquare = 31.1425;
    constexpr double kLavaanRel = 5e-6;  // lavaan's four decimals
    EXPECT_NEAR(fit_value(r, kChiSquare, 2 * (std::size(cases) - 1)), kLavaanHs80ChiSquare,
                kLavaanRel * kLavaanHs80ChiSquare);
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// ULS on the five-factor data above: NRRIDG, NEWRAP, LEVMAR and TRUREG end
// at one F to 15 digits and at estimates that agree to 7e-7 of their
// values, the minimum in double precision (a Newton step from it predicts a
// decrease of 2e-13 and moves no parameter by 3e-9 of its value).  The
// gradient in the data's units that refused three of the four stops moved
// by 0.17 to 0.56 when the estimates moved by 1e-14 of their values: it
// measured rounding.  Every technique's stop stands, with the estimates
// and the fit function of the others.
TEST(StopAtMinimum, UlsInPerVariableUnitsAcceptsTheMinimumUnderEveryNewtonTechnique) {
    constexpr double kFitRel = 1e-12;
    // The estimates of one minimum by four techniques, at their
    // convergence tolerance.
    constexpr double kEstimateRel = 1e-5;
    const char* const techniques[] = {"nrridg", "newrap", "levmar", "trureg"};
    write_changed_csv("tests/estimate/data/uls_u317.csv", "uls_u317",
                      [](int, double v) { return v; });
    std::string program;
    for (const char* t : techniques)
        program += std::string("proc pelox data=uls_u317 method=uls technique=") + t + ";\n" +
                   kFiveFactors + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("uls_minimum.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(techniques));
    const double f = fit_value(r, kFitFunction, 0);
    const auto first = by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, "Estimate", 0);
    ASSERT_FALSE(first.empty());
    for (size_t s = 0; s < std::size(techniques); ++s) {
        SCOPED_TRACE(techniques[s]);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK");
        EXPECT_NEAR(fit_value(r, kFitFunction, s), f, kFitRel * f);
        const auto estimates =
            by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, "Estimate", s);
        ASSERT_EQ(estimates.size(), first.size());
        for (const auto& [name, value] : first)
            EXPECT_NEAR(estimates.at(name), value, kEstimateRel * std::fabs(value)) << name;
    }
    EXPECT_TRUE(messages(r, msg::kRefusedStop).empty()) << r.log;
}

// Four factors in a chain, each measured by three or four of 15 variables
// (150 observations), by ULS in the data's own units and with each variable
// in a unit of its own (1e-3 to 1e3).  In those units a long flat valley
// leads to the minimum, along which F changes by 4e-8 of itself while the
// fourth factor's estimates move far: QUANEW and DBLDOG once ended OPT_OK in
// it, 4e-8 of F above TRUREG's minimum, with the loading of x13 at -15150
// and -15287 against -23466, its error variance at -8742 and -9506 against
// -42196, and the standardized loading of x12 at 0.86 against 0.59.  Judged
// by F alone such a stop looks converged.  Every technique either ends at
// TRUREG's estimates or fails, in both units.
TEST(StopAtMinimum, UlsValleyInPerVariableUnitsEndsAtTheMinimumOrFails) {
    // F at GCONV's 1e-8 of the value; the estimates of one minimum by
    // Newton techniques at their convergence tolerance.
    constexpr double kFitRel = 1e-7;
    constexpr double kEstimateRel = 1e-4;
    const double unit[15] = {453.24140, 561.39479,   201.15961, 257.60368,  7.6742639,
                             152.34872, 1.9316804,   81.945115, 24.173040,  0.025971652,
                             18.188665, 0.022498734, 581.13183, 0.44437500, 0.022475309};
    const char* const model =
        "   path F1 ===> x1-x4 = 1.0 p1-p3, F2 ===> x5-x7 = 1.0 p4 p5, F1 ===> F2 = p6,\n"
        "        F3 ===> x8-x11 = 1.0 p7-p9, F2 ===> F3 = p10,\n"
        "        F4 ===> x12-x15 = 1.0 p11-p13, F3 ===> F4 = p14;\n"
        "   pvar x1-x15 = v1-v15, F1-F4 = f1-f4;\n";
    // TRUREG first: the reference of each unit.
    const char* const techniques[] = {"trureg", "quanew", "dbldog", "congra",
                                      "levmar", "nrridg", "newrap"};
    const char* const data[] = {"uls_u1014", "uls_u1014_units"};
    write_changed_csv("tests/estimate/data/uls_u1014.csv", data[0],
                      [](int, double v) { return v; });
    write_changed_csv("tests/estimate/data/uls_u1014.csv", data[1],
                      [&unit](int k, double v) { return v * unit[k]; });
    std::string program;
    for (const char* d : data)
        for (const char* t : techniques)
            program += std::string("proc pelox data=") + d + " method=uls technique=" + t + ";\n" +
                       model + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("uls_valley.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const size_t per_unit = std::size(techniques);
    ASSERT_EQ(r.json["steps"].size(), 2 * per_unit);
    for (size_t u = 0; u < 2; ++u) {
        const size_t reference = u * per_unit;
        ASSERT_EQ(r.json["steps"][reference]["status"]["PELOX_OPT"], "OPT_OK") << data[u];
        const double f = fit_value(r, kFitFunction, reference);
        const auto minimum = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate", reference);
        ASSERT_FALSE(minimum.empty());
        for (size_t t = 1; t < per_unit; ++t) {
            const size_t s = reference + t;
            SCOPED_TRACE(std::string(data[u]) + " " + techniques[t]);
            // In the data's own units the valley is no flatter than the
            // rest: QUANEW reaches the minimum there.
            if (u == 0 && t == 1) {
                EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
            }
            if (r.json["steps"][s]["status"]["PELOX_OPT"] != "OPT_OK") continue;
            EXPECT_NEAR(fit_value(r, kFitFunction, s), f, kFitRel * f);
            const auto estimates = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate", s);
            ASSERT_EQ(estimates.size(), minimum.size());
            for (const auto& [name, value] : minimum)
                EXPECT_NEAR(estimates.at(name), value, kEstimateRel * std::fabs(value)) << name;
        }
    }
}

// The bifactor model of the nine tests (a general factor and three specific
// ones, orthogonal, variances 1) by ULS with each test in a unit of its own
// (10^-3 to 10^3).  Three specific loadings trade against their error
// variances along a valley whose floor bends (l^2 + v kept) and falls by
// 7e-8 of F over a change of x8's error variance from -5800 to 31000, where
// NEWRAP ends; the Hessian the default technique works with (the
// information) is singular along it, and each of LEVMAR's steps, held by
// the radius, climbs the valley's wall as far as the last came down it:
// F fell by 4.5e-11 a step, at a ratio of 0.745, to the iteration limit.
// On the floor the gradient in the data's units is 5e-5, within what a
// stop may leave, and a step that lands there meets FTOL with the
// estimates far from the minimum (NRRIDG, QUANEW and DBLDOG do).  The
// default reaches NEWRAP's minimum or fails.
TEST(StopAtMinimum, UlsBifactorValleyInPerVariableUnitsIsNoMinimum) {
    constexpr double kFitRel = 1e-8;
    const double unit[9] = {0.07163082822947422,   0.0029739773909224325, 11.241651829299578,
                            0.00741687102439064,   0.14366922182420652,   48.902462438668465,
                            0.0019677768163486992, 292.51068683358307,    3.41341518339039};
    write_rescaled_holzinger("hs_mixed", [&unit](int k) { return unit[k]; });
    const std::string model =
        "   path g ===> x1-x9 = g1-g9, visual ===> x1-x3 = v1-v3, textual ===> x4-x6 = t4-t6,\n"
        "        speed ===> x7-x9 = s7-s9;\n"
        "   pvar x1-x9 = e1-e9, g visual textual speed = 1.0 1.0 1.0 1.0;\n"
        "   pcov g visual = 0.0, g textual = 0.0, g speed = 0.0, visual textual = 0.0,\n"
        "        visual speed = 0.0, textual speed = 0.0;\nrun;\n";
    const std::string program = "proc pelox data=hs_mixed method=uls technique=newrap;\n" + model +
                                "proc pelox data=hs_mixed method=uls;\n" + model;
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("uls_bifactor.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u);
    ASSERT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    const double minimum = fit_value(r, kFitFunction, 0);
    const auto& status = r.json["steps"][1]["status"];
    if (status["PELOX_OPT"] == "OPT_OK") {
        EXPECT_NEAR(fit_value(r, kFitFunction, 1), minimum, kFitRel * minimum);
    } else {
        EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL");
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_GT(fit_value(r, kFitFunction, 1), minimum);
    }
}

// The political democracy model by ML from every free parameter at 1e-300
// and from the default start values.  From the tiny starts the fit reaches
// the minimum (lavaan's chi-square 37.6168820) and its stop was refused
// with a gradient of 1.67e112 "in the data's units", sizes taken at the
// start values.  Both stops stand, at one chi-square.
TEST(StopAtMinimum, TinyStartValuesReachTheMinimumAndItsStopStands) {
    constexpr double kLavaanChiSquare = 37.6168820;
    constexpr double kChiSquareRel = 1e-6;
    std::string path =
        "   path ind60 ===> x1-x3 = 1.0 a2{} a3{},\n"
        "        dem60 ===> y1-y4 = 1.0 b2{} b3{} b4{},\n"
        "        dem65 ===> y5-y8 = 1.0 c2{} c3{} c4{},\n"
        "        dem60 <=== ind60 = g1{}, dem65 <=== ind60 = g2{}, dem65 <=== dem60 = be{};\n"
        "   pvar x1-x3 = ex1{} ex2{} ex3{}, y1-y8 = ey1{} ey2{} ey3{} ey4{} ey5{} ey6{} ey7{} "
        "ey8{},\n        ind60 = phi{}, dem60 = z60{}, dem65 = z65{};\n"
        "   pcov y1 y5 = r15{}, y2 y4 = r24{}, y2 y6 = r26{}, y3 y7 = r37{}, y4 y8 = r48{},\n"
        "        y6 y8 = r68{};\n";
    auto with_starts = [&path](const std::string& start) {
        std::string out;
        for (size_t i = 0; i < path.size(); ++i) {
            if (path.compare(i, 2, "{}") == 0) {
                out += start;
                ++i;
            } else {
                out += path[i];
            }
        }
        return out;
    };
    write_changed_csv("tests/estimate/data/political_democracy.csv", "poldem",
                      [](int, double v) { return v; });
    const std::string program = "proc pelox data=poldem method=ml;\n" + with_starts("(1e-300)") +
                                "run;\nproc pelox data=poldem method=ml;\n" + with_starts("") +
                                "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("tiny_start_minimum.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << "step " << s;
        EXPECT_NEAR(fit_value(r, kChiSquare, s), kLavaanChiSquare, kChiSquareRel * kLavaanChiSquare)
            << "step " << s;
    }
    EXPECT_TRUE(messages(r, msg::kRefusedStop).empty()) << r.log;
}

// A CFA of 14 variables in four factors on 20 observations with gaps, by
// FIML: TRUREG reaches a minimum at F = 5.832410649, while NRRIDG (FIML's
// default) and NEWRAP follow a ridge where x6's error variance and F2's
// variance trade against each other and run off, F levelling off 1.3e-3
// above it.  Along it the Newton decrement shrank by 10% to 20% a cycle of
// iterations, and F fell by about what it predicted every cycle, until a
// test met fell just within what a stop may leave: both stopped OPT_OK
// there, with a standard error of 0.0229 on an error variance of 583.9, and
// TRUREG restarted there went on down.  Each technique ends at the minimum
// TRUREG reaches or fails, saying why.
TEST(StopAtMinimum, ARidgeThatLevelsOffIsNoMinimumUnderAnyNewtonTechnique) {
    constexpr double kFitRel = 1e-9;
    const char* const model =
        "   path F1 ===> x1-x5 = 1.0 p1-p4, F2 ===> x6 x7 = 1.0 p5, F3 ===> x8 x9 = 1.0 p6,\n"
        "        F4 ===> x10-x14 = 1.0 p7-p10;\n"
        "   pvar x1-x14 = v1-v14, F1-F4 = f1-f4;\n"
        "   pcov F2 F1 = c21, F3 F1 = c31, F3 F2 = c32, F4 F1 = c41, F4 F2 = c42, F4 F3 = c43;\n";
    const char* const techniques[] = {"technique=trureg", "", "technique=newrap",
                                      "technique=nrridg"};
    write_changed_csv("tests/estimate/data/fiml_heywood_slope.csv", "heywood_slope",
                      [](int, double v) { return v; });
    std::string program;
    for (const char* t : techniques)
        program += std::string("proc pelox data=heywood_slope method=fiml gconv=1e-12 ") + t +
                   ";\n" + model + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("heywood_slope.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(techniques));
    ASSERT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    const double minimum = fit_value(r, kFitFunction, 0);
    EXPECT_NEAR(minimum, 5.832410649, kFitRel * 5.832410649);
    int failed = 0;
    for (size_t s = 1; s < std::size(techniques); ++s) {
        SCOPED_TRACE(techniques[s]);
        const auto& status = r.json["steps"][s]["status"];
        if (status["PELOX_OPT"] == "OPT_FAIL") {
            ++failed;
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL");
            EXPECT_FALSE(step_messages(r, s, msg::kRefusedStop).empty() &&
                         step_messages(r, s, msg::kEstimatesRunOff).empty() &&
                         step_messages(r, s, msg::kEstimatesRunOffComputedStart).empty())
                << r.log;
            continue;
        }
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK");
        EXPECT_NEAR(fit_value(r, kFitFunction, s), minimum, kFitRel * minimum);
    }
    EXPECT_EQ(r.exit_code, failed > 0 ? 1 : 0) << r.log;
}

// The three-factor model in MSTRUCT from PARAMETERS typed as 0.5 each, by
// GLS on the tests x1000: LEVMAR and TRUREG ended OPT_OK at chi-squares
// 248.3984 and 203.8375 where the minimum is lavaan's 77.4707.  Both points
// lie on ridges where the loadings of a factor shrink while its
// correlations grow, and the fit function still falls along them: the
// decrement the approximate curvature saw stayed within what a stop may
// leave while the iterations lowered F by about as much again.  On the
// tests in small units the same starts lie far beyond the data's scale, in
// valleys of flat curvature where an error variance trades against its
// loading: LEVMAR ended OPT_OK at 134.2455 on the tests x0.001 and x0.0005
// with x7's error variance at -2.5e5 times its size (F falls along that
// valley back towards the data's scale), and NEWRAP at 109.7758, 42% above
// the minimum, on the tests x0.01 with x2's error variance at -2500 times
// and its loading at 50 times, where F rises by 3e-3 of itself along the
// valley before it falls where the loading passes its size.  Moving the
// variance alone, the probe of the valley found no lower point; followed
// to the data's scale, loading first, it leads to the minimum.  Each
// technique reaches the minimum or fails, saying why, and those three
// reach it.
TEST(StopAtMinimum, MstructTypedStartsEndAtTheMinimumOrFail) {
    constexpr double kLavaanGlsChiSquare = 77.4707;
    constexpr double kPrintedRel = 1e-6;
    std::string model = mstruct_three_factor_model();
    const std::string untyped = "parameters l1-l9 phi21 phi31 phi32 th1-th9;";
    const size_t at = model.find(untyped);
    ASSERT_NE(at, std::string::npos);
    std::string typed = "parameters l1-l9 phi21 phi31 phi32 th1-th9 =";
    for (int k = 0; k < 21; ++k) typed += " 0.5";
    model.replace(at, untyped.size(), typed + ";");
    write_rescaled_holzinger("hs_x1000", [](int) { return 1000.0; });
    write_rescaled_holzinger("hs_xcenti", [](int) { return 0.01; });
    write_rescaled_holzinger("hs_xmilli", [](int) { return 0.001; });
    write_rescaled_holzinger("hs_xhalfmilli", [](int) { return 0.0005; });
    const struct {
        const char* data;
        const char* technique;
        bool reaches;  // the valley leads to the minimum
    } steps[] = {{"hs_x1000", "levmar", false},
                 {"hs_x1000", "trureg", false},
                 {"hs_xcenti", "newrap", true},
                 {"hs_xmilli", "levmar", true},
                 {"hs_xhalfmilli", "levmar", true}};
    std::string program;
    for (const auto& step : steps)
        program += std::string("proc pelox data=") + step.data +
                   " method=gls technique=" + step.technique + ";\n" + model + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("mstruct_typed.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(steps));
    int failed = 0;
    for (size_t s = 0; s < std::size(steps); ++s) {
        SCOPED_TRACE(std::string(steps[s].data) + " " + steps[s].technique);
        const auto& status = r.json["steps"][s]["status"];
        if (!steps[s].reaches && status["PELOX_OPT"] == "OPT_FAIL") {
            ++failed;
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL");
            EXPECT_FALSE(step_messages(r, s, msg::kRefusedStop).empty() &&
                         step_messages(r, s, msg::kEstimatesRunOff).empty())
                << r.log;
            continue;
        }
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(status["PELOX_SE"], "SE_OK");
        EXPECT_NEAR(fit_value(r, kChiSquare, s), kLavaanGlsChiSquare,
                    kPrintedRel * kLavaanGlsChiSquare);
    }
    EXPECT_EQ(r.exit_code, failed > 0 ? 1 : 0) << r.log;
}

// The ordinary use beside that rule: a factor whose loadings and variance
// are all free is not identified, and its parameters trade exactly along a
// valley whose curvature is flat; on the tests x0.001 the default starts
// stop with the loadings 1000 times beyond the data's scale, the typed
// starts of 0.5 with the variance 6.7e5 times.  Every point of that valley
// is a minimum: the stop stands (OPT_OK, the information singular) at the
// chi-square of the model whose factor variance is fixed.
TEST(StopAtMinimum, AValleyOfEqualMinimaFarBeyondTheDataScaleStands) {
    write_rescaled_holzinger("hs_xmilli", [](int) { return 0.001; });
    const char* const models[] = {
        "   path visual ===> x1-x4 = l1-l4;\n   pvar visual = 1.0;\n",
        "   path visual ===> x1-x4 = l1-l4;\n   pvar visual = phi;\n",
        "   path visual ===> x1-x4 = l1-l4 (0.5 0.5 0.5 0.5);\n"
        "   pvar visual = phi (0.5), x1-x4 = t1-t4 (0.5 0.5 0.5 0.5);\n",
    };
    const char* const methods[] = {"gls", "ml"};
    std::string program;
    for (const char* method : methods)
        for (const char* model : models)
            program += std::string("proc pelox data=hs_xmilli method=") + method + ";\n" + model +
                       "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("valley_of_minima.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const size_t per_method = std::size(models);
    ASSERT_EQ(r.json["steps"].size(), std::size(methods) * per_method);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t s = 0; s < r.json["steps"].size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s + 1));
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const double identified = fit_value(r, kChiSquare, s - s % per_method);
        EXPECT_NEAR(fit_value(r, kChiSquare, s), identified, 1e-6 * identified);
    }
    EXPECT_TRUE(messages(r, msg::kRefusedStop).empty()) << r.log;
}

// FIML's three-factor model of the Holzinger-Swineford tests with a fifth
// of the values missing, with the factor variance and the error variance
// of its marker x1 started far above their sizes (about 1): from 1e7 and
// 1e9 of them NRRIDG (the default) took 200 iterations, each keeping its
// promise and lowering F by 5e-7, and ended OPT_FAIL at chi-square 73.18
// and 5339; TRUREG and NEWRAP failed alike.  The variances came back near
// their sizes within a few iterations, but the parameters stayed scaled by
// the curvature at the start, 1e14 times theirs off, where the ridge the
// largest curvature sets stopped every other parameter.  Every Newton
// technique reaches lavaan's minimum from 1e7, in its own units and in
// others (the starts scaled with x1's unit); from 1e9 and 1e12 each fits
// or is refused with warning 9067 or 9175 naming the start.
TEST(NewtonRidge, VariancesStartedFarAboveTheirSizeReachTheMinimumUnderEveryNewtonTechnique) {
    constexpr double kLavaanChiSquare = 59.7879288;  // missing = "ml"
    constexpr double kChiSquareRel = 1e-6;
    const char* const techniques[] = {"", " technique=trureg", " technique=newrap",
                                      " technique=levmar"};
    const struct {
        const char* ratio;
        bool may_refuse;
    } starts[] = {{"1e7", false}, {"1e9", true}, {"1e12", true}};
    const struct { double factor, shift; } units[] = {{1.0, 0.0}, {0.0073, 1e4}, {41000.0, 0.0}};
    for (size_t u = 0; u < unit_grid_rows(std::size(units)); ++u) {
        SCOPED_TRACE("units x" + std::to_string(units[u].factor));
        const std::string data = "far_var_start" + std::to_string(u);
        write_changed_csv("tests/start/data/hs_mcar20.csv", data, [&](int k, double v) {
            return v * units[u].factor * (1.0 + 0.25 * k) + units[u].shift;
        });
        // x1's unit is units[u].factor: its variances are that squared.
        const double unit_variance = units[u].factor * units[u].factor;
        std::string program;
        for (const auto& s : starts) {
            char start[64];
            std::snprintf(start, sizeof start, "%.17g",
                          std::strtod(s.ratio, nullptr) * unit_variance);
            for (const char* t : techniques)
                program += "proc pelox data=" + data + " method=fiml gconv=1e-12" + t +
                           ";\n   path vis ===> x1-x3 = 1.0 l2 l3, tex ===> x4-x6 = 1.0 l5 l6,\n"
                           "        spd ===> x7-x9 = 1.0 l8 l9;\n"
                           "   pvar vis = vvis(" +
                           start + "), tex spd = vtex vspd, x1 = e1(" + start +
                           "), x2-x9 = e2-e9;\n"
                           "   pcov vis tex = cvt, vis spd = cvs, tex spd = cts;\n"
                           "   mean x1-x9 = i1-i9;\nrun;\n";
        }
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(data + ".pelox", program));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), std::size(starts) * std::size(techniques)) << r.log;
        size_t step = 0;
        for (const auto& s : starts) {
            for (const char* t : techniques) {
                SCOPED_TRACE(std::string("start ") + s.ratio + t);
                const auto far = far_start_messages(r, step);
                if (r.json["steps"][step]["status"]["PELOX_OPT"] == "OPT_OK") {
                    EXPECT_TRUE(far.empty()) << r.log;
                    EXPECT_NEAR(fit_value(r, kChiSquare, step) / kLavaanChiSquare, 1.0,
                                kChiSquareRel)
                        << r.log;
                } else {
                    EXPECT_TRUE(s.may_refuse) << r.log;
                    ASSERT_EQ(far.size(), 1u) << r.log;
                    EXPECT_TRUE(far[0]["args"][0] == "vvis" || far[0]["args"][0] == "e1") << r.log;
                }
                ++step;
            }
        }
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

}  // namespace
}  // namespace pelox::test
