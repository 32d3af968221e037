// The trust-region and first-order techniques from a program: the Holzinger-Swineford
// three-factor model by maximum likelihood reaches the published minimum
// with TRUREG, with DBLDOG under both updates, with every quasi-Newton
// update and line search and with every conjugate-gradient update.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/estimate/growth_covariates_model.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// First-order and trust-region techniques stop farther from the minimum than Newton's.
constexpr double kFirstOrderFTol = 1e-6;
// A technique named beside NLINCON reaches the published minimum under its own criteria; relative
// to F.
constexpr double kTechniqueFRel = 1e-7;

// F and chi-square of the minimum, and two loadings (six digits).
constexpr double kF = 0.283407049;
constexpr double kChiSquare = 85.022115;
constexpr double kFTol = 1e-8;
constexpr double kChiSquareTol = 1e-5;
constexpr double kL2 = 0.553501, kL8 = 1.179951;
constexpr double kEstimateRel = 1e-5;
constexpr double kRounding6 = 6e-7;

PeloxRun run_three_factor(const std::string& options, const std::string& nloptions) {
    const std::string prog = write_program(
        "techniques.pelox", "proc pelox data=holzinger_swineford_1939 method=ml vardef=df " +
                                options + ";\n   var x1-x9;\n" + nloptions +
                                "   path visual ===> x1-x3 = 1.0 l2 l3,\n"
                                "        textual ===> x4-x6 = 1.0 l5 l6,\n"
                                "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

TEST(TechniquesProgram, FirstOrderTechniquesReachTheThreeFactorMinimum) {
    // PROC takes LINESEARCH=1-5; methods 6-8 only NLOPTIONS can name.
    struct Case {
        std::string options, nloptions;
    };
    std::vector<Case> cases = {{"technique=trureg", ""},
                               {"technique=dbldog update=dbfgs", ""},
                               {"technique=dbldog update=ddfp", ""}};
    // The default update of DBLDOG is one of the two named ones.
    if (!small_form()) cases.insert(cases.begin() + 1, {"technique=dbldog", ""});
    // Every update with every line search; the small form takes each line
    // search once, the updates in turn.
    const char* const updates[] = {"dbfgs", "ddfp", "bfgs", "dfp"};
    for (size_t u = 0; u < std::size(updates); ++u) {
        const std::string tech = std::string("technique=quanew update=") + updates[u];
        for (int ls = 1; ls <= 8; ++ls) {
            if (small_form() && static_cast<size_t>(ls - 1) % std::size(updates) != u) continue;
            if (ls <= 5)
                cases.push_back({tech + " linesearch=" + std::to_string(ls), ""});
            else
                cases.push_back({tech, "   nloptions linesearch=" + std::to_string(ls) + ";\n"});
        }
    }
    // Conjugate gradients converge linearly: a tighter gradient criterion
    // brings their estimates as close as the others'.
    for (const char* upd : {"pb", "fr", "pr", "cd"})
        cases.push_back(
            {std::string("technique=congra update=") + upd, "   nloptions absgconv=1e-7;\n"});
    for (const Case& k : cases) {
        const std::string c = k.options + " " + k.nloptions;
        const PeloxRun r = run_three_factor(k.options, k.nloptions);
        ASSERT_TRUE(r.json.is_object()) << c << r.log;
        EXPECT_EQ(r.exit_code, 0) << c << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << c << r.log;
        const auto fit = fit_values(r);
        EXPECT_NEAR(fit.at(201), kF, kFTol) << c;
        EXPECT_NEAR(fit.at(203), kChiSquare, kChiSquareTol) << c;
        const auto est = by_parameter(r, {"PATHList"}, "Estimate");
        EXPECT_NEAR(est.at("l2"), kL2, kEstimateRel * kL2 + kRounding6) << c;
        EXPECT_NEAR(est.at("l8"), kL8, kEstimateRel * kL8 + kRounding6) << c;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

// A LINCON inequality whose bound lies 0.1% beyond the difference th1 - th9
// of the unconstrained minimum (-0.0171335) is active at the constrained
// one with a small multiplier; that minimum lies within 1e-10 of the
// published F, and lavaan, given the same inequality, reports chi-square
// 85.02211 (on the 25 degrees of freedom the active row leaves).  QUANEW
// and DBLDOG once ended a step before it, 7e-9 above the minimum and a
// rounding error short of the row, "no further progress" (OPT_FAIL): the
// step the row left them was too short to move any parameter.  Every
// technique now holds the row there and ends converged.
TEST(TechniquesProgram, EveryTechniqueHoldsAnInequalityThatIsJustActive) {
    constexpr double kBound = -0.017116433055513254;
    // The row is held by the working set, to the rounding of its terms.
    constexpr double kHeldRowRel = 1e-9;
    for (const char* technique :
         {"levmar", "nrridg", "newrap", "trureg", "dbldog", "quanew", "congra"}) {
        SCOPED_TRACE(technique);
        const std::string prog = write_program(
            "just_active.pelox",
            std::string("proc pelox data=holzinger_swineford_1939 method=ml technique=") +
                technique +
                ";\n   var x1-x9;\n"
                "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                "        speed ===> x7-x9 = 1.0 l8 l9;\n"
                "   pvar x1-x9 = th1-th9;\n"
                "   lincon th1 - th9 >= -0.017116433055513254;\nrun;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const auto fit = fit_values(r);
        EXPECT_NEAR(fit.at(201), kF, kFTol);
        EXPECT_NEAR(fit.at(203), kChiSquare, kChiSquareTol);
        EXPECT_EQ(fit.at(204), 25.0);
        const nlohmann::json* stop = table(r, "IterStop");
        ASSERT_NE(stop, nullptr);
        for (const auto& row : (*stop)["rows"]) {
            if (row[0] == "Active constraints") {
                EXPECT_EQ(row[1], "1");
            }
        }
        const auto est = by_parameter(r, {"PATHVarParms"}, "Estimate");
        EXPECT_NEAR(est.at("th1") - est.at("th9"), kBound, kHeldRowRel * std::fabs(kBound));
    }
}

// ML's exact Hessian takes LEVMAR (the automatic choice) to the minimum in
// a handful of Newton steps; on the expected information alone it needed 77
// function calls, its convergence linear until the differenced curvature
// took over.
TEST(TechniquesProgram, ExactHessianReachesTheThreeFactorMinimumInAFewCalls) {
    constexpr int kMostCalls = 15;
    const PeloxRun r = run_three_factor("", "");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    const nlohmann::json* stop = table(r, "IterStop");
    ASSERT_NE(stop, nullptr);
    int calls = -1;
    for (const auto& row : (*stop)["rows"])
        if (row[0] == "Function calls") calls = std::stoi(row[1].get<std::string>());
    EXPECT_GT(calls, 0);
    EXPECT_LE(calls, kMostCalls);
    const auto est = by_parameter(r, {"PATHList"}, "Estimate");
    EXPECT_NEAR(est.at("l2"), kL2, kEstimateRel * kL2 + kRounding6);
    EXPECT_NEAR(est.at("l8"), kL8, kEstimateRel * kL8 + kRounding6);
}

// The quasi-Newton technique takes its full step whenever the line search
// accepts it, so from the usual start every method of LINESEARCH= takes the
// same steps; from loadings five times too large the full steps fail and
// the methods take different ones, each to the minimum.
TEST(TechniquesProgram, LineSearchMethodsStepTheQuasiNewtonTechniqueDifferently) {
    const std::string far_start =
        "   path visual ===> x1-x3 = 1.0 l2(5) l3(5),\n"
        "        textual ===> x4-x6 = 1.0 l5(5) l6(5),\n"
        "        speed ===> x7-x9 = 1.0 l8(5) l9(5);\n";
    std::set<int> calls;
    for (int ls = 1; ls <= 3; ++ls) {
        SCOPED_TRACE(ls);
        const std::string prog =
            write_program("far_start.pelox",
                          "proc pelox data=holzinger_swineford_1939 method=ml vardef=df "
                          "technique=quanew linesearch=" +
                              std::to_string(ls) + ";\n" + far_start + "run;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_NEAR(fit_values(r).at(201), kF, kFTol);
        const nlohmann::json* stop = table(r, "IterStop");
        ASSERT_NE(stop, nullptr);
        for (const auto& row : (*stop)["rows"])
            if (row[0] == "Function calls") calls.insert(std::stoi(row[1].get<std::string>()));
    }
    EXPECT_GT(calls.size(), 1u) << "every method took the same number of function calls";
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// The techniques only NLOPTIONS TECH= can name: each gets note 2045 and runs
// the technique that stands for it.
TEST(TechniquesProgram, EarlierReleaseTechniquesRunTheirStandIns) {
    const struct {
        const char* tech;
        const char* runs;
    } cases[] = {{"oldrap", "NEWRAP"},
                 {"hyquan", "QUANEW"},
                 {"vmcwd", "QUANEW"},
                 {"quadas", "LEVMAR"},
                 {"licomp", "LEVMAR"}};
    for (const auto& c : cases) {
        const PeloxRun r = run_three_factor("", std::string("   nloptions tech=") + c.tech + ";\n");
        ASSERT_TRUE(r.json.is_object()) << c.tech << r.log;
        EXPECT_EQ(r.exit_code, 0) << c.tech << r.log;
        int notes = 0;
        for (const auto& m : r.json["steps"][0]["messages"])
            notes += m["catalogue"] == 352 && m["number"] == 2045 ? 1 : 0;
        EXPECT_EQ(notes, 1) << c.tech << r.log;
        const nlohmann::json* t = table(r, "ProblemDescription");
        ASSERT_NE(t, nullptr) << c.tech;
        EXPECT_EQ((*t)["rows"][0][1], c.runs) << c.tech;
        EXPECT_NEAR(fit_value(r, 201), kF, kFTol) << c.tech;
    }
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// The example with one step per technique: each step names its technique
// and reaches the minimum.
TEST(TechniquesProgram, TheTechniquesExampleReachesOneMinimumInEveryStep) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/optimization_techniques.pelox"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const char* techniques[] = {"LEVMAR", "NRRIDG", "NEWRAP", "TRUREG",
                                "DBLDOG", "QUANEW", "CONGRA"};
    ASSERT_EQ(r.json["steps"].size(), std::size(techniques));
    for (size_t k = 0; k < std::size(techniques); ++k) {
        const auto& step = r.json["steps"][k];
        EXPECT_EQ(step["status"]["PELOX_OPT"], "OPT_OK") << techniques[k];
        for (const auto& o : step["output"]["objects"]) {
            if (o["type"] != "table" || !o.contains("name")) continue;
            if (o["name"] == "ProblemDescription") {
                EXPECT_EQ(o["rows"][0][1], techniques[k]);
            } else if (o["name"] == "Fit") {
                const int code = column(o, "IndexCode"), value = column(o, "FitValue");
                for (const auto& row : o["rows"])
                    if (row[code] == 201) {
                        EXPECT_NEAR(row[value].get<double>(), kF, kFirstOrderFTol);
                    }
            }
        }
    }
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// DERCHECK from a program: the three-factor model's analytic gradient agrees
// with central differences to better than 1e-5 (relative).
TEST(TechniquesProgram, DerivativeCheckLogsTheLargestRelativeDifference) {
    const PeloxRun r = run_three_factor("dercheck", "");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    bool seen = false;
    for (const auto& m : r.json["steps"][0]["messages"]) {
        if (m["number"] != 2656) continue;
        const std::string text = m["args"][0].get<std::string>();
        const std::string key = "central differences is ";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_LT(std::stod(text.substr(at + key.size())), 1e-5) << text;
        seen = true;
    }
    EXPECT_TRUE(seen) << r.log;
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// NLOPTIONS SOCKET= is ignored with one note; the fit goes on.
TEST(TechniquesProgram, SocketIsIgnoredWithOneNote) {
    const PeloxRun r = run_three_factor("", "   nloptions socket=sock1;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    int notes = 0;
    for (const auto& m : r.json["steps"][0]["messages"])
        if (m["number"] == 2656 &&
            m["args"][0].get<std::string>().find("SOCKET") != std::string::npos)
            ++notes;
    EXPECT_EQ(notes, 1) << r.log;
    EXPECT_NEAR(fit_value(r, 201), kF, kFTol);
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// NLOPTIONS TECH=NMSIMP (note 2045): the chain model's minimum from values alone.
TEST(TechniquesProgram, SimplexReachesTheChainModelMinimum) {
    for (const char* tech : {"nmsimp", "nmsim2"}) {
        const std::string prog = write_program(
            "simplex.pelox", std::string("proc pelox data=holzinger_swineford_1939 method=ml "
                                         "vardef=df;\n   nloptions tech=") +
                                 tech +
                                 ";\n   path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24 (0.2);\n"
                                 "   pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0);\nrun;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << tech << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << tech;
        EXPECT_NEAR(fit_value(r, 201), 0.0711655987, kTechniqueFRel * 0.0711655987) << tech;
        EXPECT_NE(r.log.find("not one the automatic choice would make"), std::string::npos)
            << r.log;
    }
}

// NMSIMP with every error variance bounded below by 0.3 c^2 and the speed
// factor's variance above by 0.3 c7^2 (two bounds active at the minimum), in
// the data's own units, in units 0.0073 times the usual and in a unit of
// its own for each variable, spread over 1e6.  The simplex ends near the
// bounds its minimum holds, not on them: its stop was judged by a Newton
// step across them and refused at the minimum ("no further progress"), and
// before that it stood 2% above the minimum in changed units.  It ends
// OPT_OK at LEVMAR's minimum, with the same bounds active (the same
// degrees of freedom).  A stop stands where the step the bounds allow
// predicts a fall of at most 1e-6 max(|F|, 1), so F is within twice that
// of the minimum (ML by NMSIMP without that bar stopped 5e-6 above it).
TEST(TechniquesProgram, SimplexWithBoundsStopsAtTheMinimumInAnyUnits) {
    constexpr double kSimplexStopRel = 2e-6;
    struct SimplexUnits {
        const char* member;
        double c[9];
    };
    SimplexUnits units[] = {
        {"nm_own", {1, 1, 1, 1, 1, 1, 1, 1, 1}}, {"nm_0073", {}}, {"nm_spread", {}}};
    for (int k = 0; k < 9; ++k) {
        units[1].c[k] = 0.0073;
        units[2].c[k] = std::pow(10.0, -3.0 + 0.75 * k);
    }
    auto number = [](double x) {
        std::ostringstream out;
        out.precision(17);
        out << x;
        return out.str();
    };
    auto fit = [&](const SimplexUnits& u, const char* method, const char* technique) {
        std::string bounds = "bounds ps <= " + number(0.3 * u.c[6] * u.c[6]);
        for (int k = 0; k < 9; ++k)
            bounds += ", th" + std::to_string(k + 1) + " >= " + number(0.3 * u.c[k] * u.c[k]);
        return std::string("proc pelox data=") + u.member + " method=" + method +
               ";\n   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
               "        speed ===> x7-x9 = 1.0 l8 l9;\n   pvar x1-x9 = th1-th9, speed = ps;\n   " +
               bounds + ";\n   nloptions tech=" + technique +
               " maxiter=20000 maxfunc=200000;\nrun;\n";
    };
    // The small form fits by the simplex in the spread units alone.
    std::vector<SimplexUnits> simplex_units(std::begin(units), std::end(units));
    if (small_form()) simplex_units = {units[2]};
    for (const SimplexUnits& u : units)
        write_rescaled_holzinger(u.member, [&u](int k) { return u.c[k]; });
    const char* const methods[] = {"dwls", "ml"};
    std::string program;
    for (const char* method : methods) program += fit(units[0], method, "levmar");
    for (const SimplexUnits& u : simplex_units)
        for (const char* method : methods) program += fit(u, method, "nmsimp");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("simplex_bounds.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    size_t s = 0;
    for (size_t m = 0; m < std::size(methods); ++m, ++s)
        ASSERT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << methods[m];
    for (const SimplexUnits& u : simplex_units) {
        for (size_t m = 0; m < std::size(methods); ++m, ++s) {
            SCOPED_TRACE(std::string(u.member) + " " + methods[m]);
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
            const double minimum = fit_value(r, 201, m);
            EXPECT_NEAR(fit_value(r, 201, s), minimum, kSimplexStopRel * std::fmax(minimum, 1.0));
            EXPECT_EQ(fit_value(r, 204, s), fit_value(r, 204, m));
        }
    }
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// ULS with a mean structure on lavaan's growth data with time-varying
// covariates, in units 0.001 and 1e6 times the usual.  Its value is the
// covariances' squared residuals (units c^4) plus the means' (c^2): in small
// units the first part is 1e-6 of the second, in large ones the second of
// the first, and a stop test met on the whole passed wherever the optimizer
// stood in the finer part.  At 0.001 every technique ended OPT_OK, QUANEW
// 17% and the default 0.6% above the lowest value found; at 1e6 DBLDOG and
// QUANEW ended OPT_OK with the intercepts 50% and 20% from the minimum's.
// A technique ends OPT_OK at the lowest value any technique reaches, with
// the intercepts of the Newton techniques' minimum, or OPT_FAIL; the
// second-order and the secant techniques reach it (the secant ones given
// the iterations an ill-conditioned problem needs).
TEST(TechniquesProgram, UlsWithMeansStopsOnlyAtTheMinimumInSmallAndLargeUnits) {
    // GCONV's 1e-8 of the value, with room for the secant techniques' last
    // steps.
    constexpr double kValueRel = 1e-7;
    // The intercepts, against their own size: a stop short of the means'
    // minimum moved them by a good part of it.
    constexpr double kInterceptRel = 1e-4;
    // A parameter's estimate in step k (NaN where it has none).
    auto estimate = [](const PeloxRun& r, size_t k, const std::string& name) {
        const auto values = by_parameter(r, {"PATHMeansIntercepts"}, "Estimate", k);
        const auto it = values.find(name);
        return it == values.end() ? std::nan("") : it->second;
    };
    const char* const techniques[] = {"levmar", "nrridg", "newrap", "trureg",
                                      "dbldog", "quanew", "congra", "nmsimp"};
    // Techniques from DBLDOG on may fail, but not end OPT_OK away.
    constexpr size_t kMustReach = 6;
    const std::string model = kGrowthCovariatesModel;
    for (const double c : {0.001, 1e6}) {
        SCOPED_TRACE(c);
        const std::string member = c < 1.0 ? "uls_growth_em3" : "uls_growth_e6";
        write_changed_csv(kGrowthCovariatesData, member, [c](int, double v) { return v * c; });
        std::string program;
        for (const char* t : techniques) {
            const bool simplex = std::string(t) == "nmsimp";
            program += "proc pelox data=" + member + " method=uls maxiter=1000" +
                       (simplex ? "" : std::string(" technique=") + t) + ";\n" +
                       (simplex ? "   nloptions tech=nmsimp;\n" : "") + model + "run;\n";
        }
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(member + ".pelox", program));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), std::size(techniques));
        double lowest = fit_value(r, 201, 0);
        for (size_t k = 1; k < std::size(techniques); ++k)
            lowest = std::fmin(lowest, fit_value(r, 201, k));
        for (size_t k = 0; k < std::size(techniques); ++k) {
            SCOPED_TRACE(techniques[k]);
            const std::string status = r.json["steps"][k]["status"]["PELOX_OPT"];
            if (k < kMustReach) {
                EXPECT_EQ(status, "OPT_OK");
            }
            if (status != "OPT_OK") continue;
            EXPECT_LE(fit_value(r, 201, k), lowest * (1.0 + kValueRel));
            for (const char* intercept : {"ai", "as"}) {
                const double own = estimate(r, 0, intercept);
                EXPECT_NEAR(estimate(r, k, intercept), own, kInterceptRel * std::fabs(own))
                    << intercept;
            }
        }
    }
}

}  // namespace
}  // namespace pelox::test
