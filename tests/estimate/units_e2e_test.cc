// The optimization run on data in other units, as users run it.  A model
// whose loadings and variances absorb the units fits the same whatever the
// units: every technique must end at the unit-scale chi-square or say that
// it failed, never claim convergence elsewhere.  And a floating-point trap
// that stops a step inside the optimizer ends it cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Every converged run's chi-square agrees with the unit-scale one to this
// relative size (85.02 for ML on 24 df: a difference in the fourth
// decimal).
constexpr double kChiSquareRel = 1e-6;

struct Language {
    const char* name;
    const char* statements;
    // COSAN models start from constant defaults (in the data's units): a
    // technique may fail from them, but must then say so.
    bool may_fail = false;
};

// The three-factor model of the nine tests in five model languages.
const Language kLanguages[] = {
    {"PATH",
     "var x1-x9;\n path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
     "      speed ===> x7-x9 = 1.0 l8 l9;"},
    {"FACTOR",
     "factor visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
     "      speed ===> x7-x9 = 1.0 l8 l9;"},
    {"LINEQS",
     "var x1-x9;\n lineqs x1 = Fvisual + e1, x2 = l2 Fvisual + e2, x3 = l3 Fvisual + e3,\n"
     "   x4 = Ftextual + e4, x5 = l5 Ftextual + e5, x6 = l6 Ftextual + e6,\n"
     "   x7 = Fspeed + e7, x8 = l8 Fspeed + e8, x9 = l9 Fspeed + e9;"},
    {"RAM",
     "var x1-x9;\n ram var = x1-x9 visual textual speed, _A_ 1 10 1.0, _A_ 2 10 l2,\n"
     "   _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5, _A_ 6 11 l6, _A_ 7 12 1.0, _A_ 8 12 l8,\n"
     "   _A_ 9 12 l9;"},
    {"LISMOD",
     "lismod xvar = x1-x9, xivar = visual textual speed;\n"
     " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5,\n"
     "   [6,2] = l6, [7,3] = 1.0, [8,3] = l8, [9,3] = l9;"},
    {"COSAN",
     "cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);\n"
     " matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n"
     " matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n"
     " matrix U [1,1] = e1-e9;",
     true},
};
void PrintTo(const Language& lang, std::ostream* os) { *os << lang.name; }

const char* const kMethods[] = {"ml", "gls", "wls", "fiml"};
const char* const kTechniques[] = {"levmar", "nrridg", "newrap", "trureg",
                                   "dbldog", "quanew", "congra"};

struct UnitChange {
    const char* member;
    std::function<double(int)> factor;  // of column k (0 for x1)
};

// Changes of units after which the start values are those of the unit-scale
// data in the new units: every technique must reach the minimum.
const UnitChange kUnitChanges[] = {
    {"units_e4", [](int) { return 1e4; }},
    {"units_e8", [](int) { return 1e8; }},
    {"units_em4", [](int) { return 1e-4; }},
    {"units_em8", [](int) { return 1e-8; }},
    {"units_mixed", [](int k) { return k < 3    ? 1e-4
                                       : k >= 6 ? 1e4
                                                : 1.0; }},
    {"units_alternate", [](int k) { return k % 2 == 0 ? 1e4 : 1e-4; }},
};

// FIML's objective, -2 log L per observation, changes by a constant with the
// units (the log-determinant of their factors), and GCONV is relative to
// |f|: at the default GCONV a quasi-Newton run may stop a few 1e-6 short of
// the minimum in some units and not in others.  FIML runs at GCONV=1e-12,
// where the comparison at kChiSquareRel says something.
std::string proc_statement(const std::string& member, const char* method, const char* technique) {
    const bool fiml = std::string(method) == "fiml";
    return "proc pelox data=" + member + " method=" + method + " technique=" + technique +
           (fiml ? " gconv=1e-12" : "") + ";\n";
}

PeloxRun run_steps(const std::string& file, const std::string& steps) {
    return run_pelox("--work " + scratch_dir().string() + " " + write_program(file, steps));
}

class UnitChanges : public ::testing::TestWithParam<Language> {};

// Each unit change fits the model by every method and technique; each run
// ends at the chi-square the unit-scale data give (LEVMAR at GCONV=1e-12),
// or, from COSAN's constant defaults, may end with OPT_FAIL; no run
// claims convergence elsewhere.
TEST_P(UnitChanges, EveryTechniqueReachesTheUnitScaleChiSquare) {
    const Language& lang = GetParam();
    const UnitChange unit_scale{"units_unit", [](int) { return 1.0; }};
    std::vector<UnitChange> changes(std::begin(kUnitChanges), std::end(kUnitChanges));
    changes.push_back(unit_scale);
    for (const UnitChange& u : changes) write_rescaled_holzinger(u.member, u.factor);

    std::string reference;
    for (const char* method : kMethods)
        reference += "proc pelox data=units_unit method=" + std::string(method) +
                     " gconv=1e-12;\n" + lang.statements + "\nrun;\n";
    const PeloxRun ref = run_steps("reference.pelox", reference);
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    ASSERT_EQ(ref.exit_code, 0) << ref.log;
    std::vector<double> chi;
    for (size_t m = 0; m < std::size(kMethods); ++m) chi.push_back(fit_value(ref, 203, m));

    // The first change alone in the sanitizer run's small form: every method
    // and technique once.
    for (size_t k = 0; k < unit_grid_rows(changes.size()); ++k) {
        const UnitChange& u = changes[k];
        std::string steps;
        std::vector<std::pair<size_t, const char*>> runs;  // method, technique
        for (size_t m = 0; m < std::size(kMethods); ++m) {
            for (const char* technique : kTechniques) {
                steps +=
                    proc_statement(u.member, kMethods[m], technique) + lang.statements + "\nrun;\n";
                runs.emplace_back(m, technique);
            }
        }
        const PeloxRun r = run_steps("units.pelox", steps);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        bool failed = false;
        for (size_t step = 0; step < runs.size(); ++step) {
            const auto [m, technique] = runs[step];
            const std::string what =
                std::string(lang.name) + " " + u.member + " " + kMethods[m] + " " + technique;
            const auto& status = r.json["steps"][step]["status"]["PELOX_OPT"];
            if (lang.may_fail && status == "OPT_FAIL") {
                failed = true;
                continue;
            }
            EXPECT_EQ(status, "OPT_OK") << what;
            EXPECT_NEAR(fit_value(r, 203, step) / chi[m], 1.0, kChiSquareRel) << what;
        }
        EXPECT_EQ(r.exit_code, failed ? 1 : 0) << u.member;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, UnitChanges, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return std::string(param.param.name);
                         });

// Start values far from the solution in the data's units: those the data
// times 1e-8 once got (loadings 0.001, variances 1 or 1e-6), on the data
// times 1e-8.  From them a run may not reach the minimum; it must then say
// so: every run, by every technique, ends at the unit-scale chi-square or
// with PELOX_OPT=OPT_FAIL and exit status 1.  Runs from such starts once
// met FTOL with a gradient of 7.8e8 or GTOL at an objective of 1.7e24 and
// reported success.
const char kFarLoadings[] =
    "visual ===> x1-x3 = 1.0 l2 l3 (0.001 0.001), textual ===> x4-x6 = 1.0 l5 l6 (0.001 0.001),\n"
    "     speed ===> x7-x9 = 1.0 l8 l9 (0.001 0.001);\n";
const char kFarVariances[] =
    "pvar visual textual speed = fv1-fv3 (1 1 1),\n"
    "     x1-x9 = e1-e9 (1 1e-6 1e-6 1 1e-6 1e-6 1 1e-6 1e-6);\n";
const char kFarCovariances[] =
    " visual textual = c21 (0.3161), visual speed = c31 (0.2785), textual speed = c32 (0.2262);\n";

TEST(UnitsProgram, FarStartValuesEndAtTheMinimumOrFail) {
    write_rescaled_holzinger("units_unit", [](int) { return 1.0; });
    write_rescaled_holzinger("units_em8", [](int) { return 1e-8; });
    const PeloxRun ref =
        run_steps("reference.pelox", "proc pelox data=units_unit method=ml;\n" +
                                         std::string(kLanguages[0].statements) + "\nrun;\n");
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    const double chi = fit_value(ref, 203);
    const std::string model =
        std::string("var x1-x9;\npath ") + kFarLoadings + kFarVariances + "pcov" + kFarCovariances;
    for (const char* member : {"units_em8"}) {
        std::string steps;
        for (const char* technique : kTechniques)
            steps += proc_statement(member, "ml", technique) + model + "run;\n";
        const PeloxRun r = run_steps("units.pelox", steps);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        bool failed = false;
        for (size_t k = 0; k < std::size(kTechniques); ++k) {
            if (r.json["steps"][k]["status"]["PELOX_OPT"] == "OPT_FAIL") {
                failed = true;
                continue;
            }
            EXPECT_NEAR(fit_value(r, 203, k) / chi, 1.0, kChiSquareRel)
                << member << " " << kTechniques[k];
        }
        EXPECT_EQ(r.exit_code, failed ? 1 : 0) << member;
    }
}

// The Levenberg-Marquardt run of the FACTOR model on the data times 1e-8
// from those far start values reaches a saddle point, where it can go no
// further and its scaled gradient meets ABSGTOL; the stop is refused, the
// run fails, and the log says which test was met where, and what to do.
TEST(UnitsProgram, RefusedStopIsExplained) {
    write_rescaled_holzinger("units_em8", [](int) { return 1e-8; });
    const PeloxRun r = run_steps(
        "refused.pelox", std::string("proc pelox data=units_em8 method=ml;\nfactor ") +
                             kFarLoadings + kFarVariances + "cov" + kFarCovariances + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL") << r.log;
    const auto why = messages(r, 8281);
    ASSERT_EQ(why.size(), 1u) << r.log;
    EXPECT_EQ(why[0]["severity"], "warning");
    const std::string text = why[0]["args"][0];
    EXPECT_NE(text.find("ABSGTOL was met at iteration"), std::string::npos) << text;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The start values a FACTOR model once got on the tests with x1 in units
// 1e6 times the usual and x9 in units 1e-6 times: a factor variance of 1
// and loadings of a standardized factor beside the fixed loading of x1,
// some 1e12 below the data's scale.  From them the objective falls so
// slowly that every local test is met on the way (QUANEW met GTOL at
// chi-square 320.30, the minimum being 267.51); in the data's units the
// gradient there is 1e7.  Every technique ends at the minimum or fails,
// and where QUANEW fails it says which test was not taken as convergence.
TEST(UnitsProgram, StartFarFromTheDataScaleEndsAtTheMinimumOrFails) {
    write_rescaled_holzinger("units_unit", [](int) { return 1.0; });
    write_rescaled_holzinger("units_x1e6_x9em6", [](int k) {
        return k == 0 ? 1e6 : k == 8 ? 1e-6 : 1.0;
    });
    const std::string var = "var x1 x3-x9;\n";
    const std::string model =
        "path F1 ===> x1 x3-x9 = 1.0 l3-l9;\npvar F1 = phi, x1 x3-x9 = e1 e3-e9;\n";
    const PeloxRun ref =
        run_steps("reference.pelox",
                  "proc pelox data=units_unit method=ml gconv=1e-12;\n" + var + model + "run;\n");
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    const double chi = fit_value(ref, 203);
    const std::string far =
        "path F1 ===> x1 x3-x9 = 1.0 l3-l9 (0.567 0.820 0.866 0.773 0.525 0.566 6.49e-7);\n"
        "pvar F1 = phi (1.0), x1 x3-x9 = e1 e3-e9 (1.363e12 0.957 0.682 0.916 0.602 0.912\n"
        "     0.706 5.97e-13);\n";
    std::string steps;
    for (const char* technique : kTechniques)
        steps += proc_statement("units_x1e6_x9em6", "ml", technique) + var + far + "run;\n";
    const PeloxRun r = run_steps("far.pelox", steps);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    int failed = 0;
    for (size_t k = 0; k < std::size(kTechniques); ++k) {
        if (r.json["steps"][k]["status"]["PELOX_OPT"] == "OPT_FAIL") {
            ++failed;
            continue;
        }
        EXPECT_NEAR(fit_value(r, 203, k) / chi, 1.0, kChiSquareRel) << kTechniques[k];
    }
    EXPECT_EQ(r.exit_code, failed > 0 ? 1 : 0);
    // QUANEW met GTOL on the way: where it fails, the log says so.
    const size_t quanew = 5;
    ASSERT_EQ(std::string(kTechniques[quanew]), "quanew");
    if (r.json["steps"][quanew]["status"]["PELOX_OPT"] == "OPT_FAIL") {
        bool explained = false;
        for (const auto& m : r.json["steps"][quanew]["messages"])
            if (m["catalogue"] == 352 && m["number"] == 8281 &&
                m["args"][0].get<std::string>().find("measured in the units of the data") !=
                    std::string::npos)
                explained = true;
        EXPECT_TRUE(explained) << r.log;
    }
}

// A linear growth model of x4-x6 with x1-x3 as time-varying covariates of
// one common effect and x7 as a covariate of the growth factors, by FIML on
// the tests in units 1000 times larger (x 0.001, variances near 1e-6),
// from error variances some 1e9 times the data's and negative factor
// variances: start values that did not follow the units.  The objective
// depends on variances that far out as on their logarithms, so that the
// gradient in the data's units falls as they drift, and DBLDOG met GTOL at
// chi-square 5727.8 (the minimum being 303.19) and reported OPT_OK with
// standard errors.  Every technique ends at the minimum or fails, with
// SE_FAIL beside OPT_FAIL and exit status 1.
TEST(UnitsProgram, VariancesFarBeyondTheDataScaleEndAtTheMinimumOrFail) {
    write_rescaled_holzinger("units_unit", [](int) { return 1.0; });
    write_rescaled_holzinger("units_em3", [](int) { return 1e-3; });
    const std::string growth =
        "path i ===> x4-x6 = 1.0 1.0 1.0, s ===> x4-x6 = 0.0 1.0 2.0,\n"
        "     i <=== x7 = gi, s <=== x7 = gs, x4 <=== x1 = bc, x5 <=== x2 = bc, x6 <=== x3 = bc;\n"
        "mean x4-x6 = 0.0 0.0 0.0, i s = ai as_;\npcov i s = zis";
    const PeloxRun ref =
        run_steps("reference.pelox", "proc pelox data=units_unit method=fiml gconv=1e-12;\n" +
                                         growth + ";\npvar x4-x6 = e4-e6, i = zi, s = zs;\nrun;\n");
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    ASSERT_EQ(ref.exit_code, 0) << ref.log;
    const double chi = fit_value(ref, 203);
    std::string steps;
    for (const char* technique : kTechniques)
        steps += "proc pelox data=units_em3 method=fiml maxiter=1000 technique=" +
                 std::string(technique) + ";\n" + growth +
                 " (-30);\npvar x4-x6 = e4-e6 (1000 1000 1000), i = zi (-100), s = zs (-20);\n"
                 "run;\n";
    const PeloxRun r = run_steps("far_variances.pelox", steps);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    bool failed = false;
    for (size_t k = 0; k < std::size(kTechniques); ++k) {
        const auto& status = r.json["steps"][k]["status"];
        if (status["PELOX_OPT"] == "OPT_FAIL") {
            failed = true;
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL") << kTechniques[k];
            continue;
        }
        EXPECT_NEAR(fit_value(r, 203, k) / chi, 1.0, kChiSquareRel) << kTechniques[k];
    }
    EXPECT_EQ(r.exit_code, failed ? 1 : 0);
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The data with observation 18 at 1e6 in every test, fitted by LSFIML with a
// nonlinear constraint: the second stage overflows inside an objective
// callback of the constrained optimizer.  That point cannot be evaluated:
// the step fails without a fault (no stop of the step), the next step (on
// the data without the outlier) fits, and (under the sanitizer build)
// nothing the optimizer allocated is left behind.
TEST(UnitsProgram, OverflowInsideTheConstrainedOptimizerFailsTheStepCleanly) {
    write_rescaled_holzinger("units_unit", [](int) { return 1.0; });
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / "outlier.csv");
    std::string line;
    for (int row = 0; std::getline(in, line); ++row)
        out << (row == 18 ? "1e6,1e6,1e6,1e6,1e6,1e6,1e6,1e6,1e6" : line) << "\n";
    out.close();
    const std::string model =
        "   var x1-x9;\n"
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\n";
    // The start values the default methods once gave the first step, from
    // which its second stage overflows.
    const std::string trapping =
        "   var x1-x9;\n"
        "   path visual ===> x1-x3 = 1.0 l2 l3 (0.9999992697048266 1.000003105155942),\n"
        "        textual ===> x4-x6 = 1.0 l5 l6 (0.999999245210729 1.0000014047215828),\n"
        "        speed ===> x7-x9 = 1.0 l8 l9 (0.9999977110740302 0.9999978651956595);\n"
        "   pvar visual textual speed = f1-f3 (3311186985.4812512 3311198850.17445\n"
        "        3311197724.140354),\n"
        "        x1-x9 = e1-e9 (33111890.464458823 33111814.288602762 33112068.28478972\n"
        "        33112014.37712395 33111929.46601287 33112072.474260345 33111940.066820107\n"
        "        33111851.22699937 33111861.432797633);\n"
        "   pcov textual visual = c21 (3311193149.6129417),\n"
        "        speed visual = c31 (3311192689.792611),\n"
        "        speed textual = c32 (3311198648.2829604);\n"
        "   mean x1-x9 = m1-m9 (3327.1782945733235 3328.324750830565 3324.50207641196\n"
        "        3325.313399781195 3326.5913621262457 3324.4390128130563 3326.431749242857\n"
        "        3327.7687707641185 3327.6151716491713);\n";
    const PeloxRun r =
        run_steps("trap.pelox", "proc pelox data=outlier method=lsfiml;\n" + trapping +
                                    "   c = l2*l3;\n   nlincon c = 0.45;\nrun;\n" +
                                    "proc pelox data=units_unit method=ml;\n" + model + "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    EXPECT_EQ(r.json["steps"][0]["fault"], "") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
    EXPECT_EQ(r.log.find("ERROR: The step was stopped by"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
}

// A PARTIAL variable is swept out of the moments with SINGULAR= judged
// against its own variance: in units 1e-5 of the data's (a variance near
// 1e-10) x9 was called a linear combination of the other PARTIAL
// variables and dropped (message 2012), and another model was fitted.
TEST(UnitsProgram, PartialVariableIsSweptInAnyUnits) {
    write_rescaled_holzinger("partial_own", [](int) { return 1.0; });
    write_rescaled_holzinger("partial_small", [](int) { return 1e-5; });
    std::string program;
    for (const char* member : {"partial_own", "partial_small"})
        program += "proc pelox data=" + std::string(member) +
                   " gconv=1e-12;\n var x1-x6;\n partial x9;\n"
                   " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;\n"
                   "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("partial_units.pelox", program));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    for (size_t step = 0; step < 2; ++step) {
        EXPECT_TRUE(step_messages(r, step, 2012).empty()) << r.log;
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    }
    const double own = fit_value(r, 203, 0);
    EXPECT_NEAR(fit_value(r, 203, 1), own, kChiSquareRel * own);
}

}  // namespace
}  // namespace pelox::test
