// A fit that fails because one parameter runs off without bound: the
// iteration limit is reached on a ridge, and the log names the parameter,
// its start value and how far it went, for a start value is the remedy.
// Converged fits and fits that stop near their start say nothing of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimate/runaway_parameter.h"
#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

using estimate::runaway_parameter;

TEST(RunawayParameter, TheFarthestInItsOwnSizesIsNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> start, end, sizes;
        int index;
    } cases[] = {
        {"none moved far", {0.5, 1.0}, {0.6, 9.0}, {1.0, 1.0}, -1},
        {"far in sizes, and from its start", {-0.4, 1.0}, {-638.0, 1.2}, {1.0, 1.0}, 0},
        // Sizes decide, not values: 600 of size 100 is 6 sizes.
        {"large values of large sizes", {1.0, 1.0}, {600.0, 90.0}, {100.0, 1.0}, 1},
        {"far in sizes but near its start", {-600.0}, {-700.0}, {1.0}, -1},
        {"a start of 0", {0.0}, {80.0}, {1.0}, 0},
        {"unknown sizes pass", {1.0, 1.0}, {1e6, 90.0}, {nan, 1.0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto away = runaway_parameter(c.start, c.end, c.sizes);
        EXPECT_EQ(away.index, c.index);
        if (c.index < 0) continue;
        const auto k = static_cast<size_t>(c.index);
        EXPECT_EQ(away.start, c.start[k]);
        EXPECT_EQ(away.end, c.end[k]);
        EXPECT_DOUBLE_EQ(away.sizes, std::abs(c.end[k]) / c.sizes[k]);
    }
}

// The first 100 Holzinger-Swineford cases with x1 in units `factor` times
// the usual, as member `name`.
void write_first_hundred(const std::string& name, double factor) {
    write_changed_csv(
        "examples/data/holzinger_swineford_1939.csv", name,
        [factor](int k, double v) { return k == 0 ? v * factor : v; }, 100);
}

// lavaan's visual =~ x2 + x1 + x3 with x2, which hardly measures the
// factor, as reference: from the instrumental-variables start l1 < 0 the
// fit runs l1 off towards minus infinity; from l1(1) it converges.  The
// start value was computed, and the warning says so (9187): the warning
// of a start value the user gave (9065) is not the user's to read here.
TEST(RunawayParameter, ALoadingRunOffIsNamedWithItsStartValue) {
    constexpr int kEstimatesRunOff = 9065, kEstimatesRunOffComputedStart = 9187;
    const std::string model =
        "   path visual ===> x2 x1 x3 = 1.0 l1 l3, textual ===> x5 x4 x6 = 1.0 l4 l6;\nrun;\n";
    const std::string started =
        "   path visual ===> x2 x1 x3 = 1.0 l1(1) l3(1), textual ===> x5 x4 x6 = 1.0 l4 l6;\n"
        "run;\n";
    for (const double factor : {1.0, 1e4}) {
        SCOPED_TRACE(factor);
        write_first_hundred("hs100", factor);
        const std::string proc = "proc pelox data=hs100 method=ml";
        // The same model in LINEQS: its start values are written there.
        const std::string lineqs =
            "   lineqs x2 = f1 + e2, x1 = l1 f1 + e1, x3 = l3 f1 + e3,\n"
            "          x5 = f2 + e5, x4 = l4 f2 + e4, x6 = l6 f2 + e6;\n"
            "   variance f1 = v1, f2 = v2, e1-e6 = t1-t6;\n   cov f1 f2 = c12;\nrun;\n";
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("runaway.pelox",
                                    proc + ";\n" + model + proc + " technique=newrap;\n" + model +
                                        proc + ";\n" + started + proc + " technique=nrridg;\n" +
                                        model + "proc pelox data=hs100 method=fiml;\n" + model +
                                        proc + ";\n" + lineqs));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        // NRRIDG (FIML's default) takes l1 off in smaller steps than LEVMAR
        // and NEWRAP: some 14 sizes in its 200 iterations.
        const struct {
            size_t step;
            const char* statement;
        } failed[] = {{0, "PATH"}, {1, "PATH"}, {3, "PATH"}, {4, "PATH"}, {5, "LINEQS"}};
        for (const auto& f : failed) {
            SCOPED_TRACE(f.step);
            EXPECT_EQ(r.json["steps"][f.step]["status"]["PELOX_OPT"], "OPT_FAIL");
            EXPECT_TRUE(step_messages(r, f.step, kEstimatesRunOff).empty()) << r.log;
            const auto found = step_messages(r, f.step, kEstimatesRunOffComputedStart);
            ASSERT_EQ(found.size(), 1u) << r.log;
            const auto& a = found[0]["args"];
            EXPECT_EQ(a[0], "l1");
            // The loading of x1 (in units of x1 over x2's) went the wrong way,
            // by more than 10 times its size and 10 times its start.
            EXPECT_LT(a[1].get<double>(), 0.0);
            EXPECT_LT(a[2].get<double>(), 10.0 * a[1].get<double>());
            EXPECT_GT(a[3].get<double>(), estimate::kRunawaySizes);
            EXPECT_EQ(a[4], f.statement);
        }
        EXPECT_EQ(r.json["steps"][2]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_TRUE(step_messages(r, 2, kEstimatesRunOff).empty()) << r.log;
    }
}

// R's attitude data (30 cases, 7 ratings): three exploratory factors take
// the unique variance of `learning` below zero without bound, a Heywood
// case.  The warning names the variable and HEYWOOD, not the internal
// parameter or a start value; with HEYWOOD the fit converges with the
// variance at its bound 0.
TEST(RunawayParameter, AUniqueVarianceRunningNegativeIsAHeywoodCase) {
    constexpr int kEstimatesRunOff = 9065, kHeywoodRunOff = 9113;
    const std::string proc = "proc pelox data=attitude method=ml";
    const std::string factor = "   factor n=3 rotate=quartimin";
    const PeloxRun r = run_pelox(
        "--work " + source_path("tests/estimate/data") + " " +
        write_program("heywood.pelox", proc + ";\n" + factor + ";\nrun;\n" + proc +
                                           " maxiter=5000 maxfunc=20000;\n" + factor + ";\nrun;\n" +
                                           proc + ";\n" + factor + " heywood;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    for (size_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_FAIL");
        EXPECT_TRUE(step_messages(r, step, kEstimatesRunOff).empty()) << r.log;
        const auto found = step_messages(r, step, kHeywoodRunOff);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const auto& a = found[0]["args"];
        EXPECT_EQ(a[0], "learning");
        EXPECT_GT(a[1].get<double>(), 0.0);
        EXPECT_LT(a[2].get<double>(), -10.0 * a[1].get<double>());
    }
    EXPECT_EQ(r.json["steps"][2]["status"]["PELOX_OPT"], "OPT_OK");
    EXPECT_TRUE(step_messages(r, 2, kHeywoodRunOff).empty()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// 60 Holzinger-Swineford rows with a fifth of the values missing, by FIML:
// from the start values the default ones were (x8's loading 0.04, x7's
// error variance 0.01) the variance of speed runs off (x7, its reference,
// hardly measures it) while the fit function falls towards -2 ln L
// 1210.06, above the minimum that lavaan reaches from its own starts
// (1200.6659, a Heywood case), which pelox keeps when started there and
// reaches from its default start values now.  The warning named the
// variance `_Add03`, a name that stands nowhere in the program, and claimed
// a ridge where the fit function falls on.  It names the variance by what
// it is, in the statement where its start is given, and says that a lower
// minimum may lie elsewhere.
TEST(RunawayParameter, ADefaultParameterRunningOffIsNamedByWhatItIs) {
    constexpr int kEstimatesRunOff = 9065, kDefaultEstimateRunOff = 9160;
    constexpr int kMinus2LogL = 202;
    constexpr double kLavaanMinus2LogL = 1200.6659;
    // lavaan's printed digits.
    constexpr double kMinus2LogLRel = 1e-7;
    const std::string proc = "proc pelox data=hs60_gaps method=fiml";
    const std::string model =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n";
    const std::string lineqs =
        "   lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,\n"
        "          x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,\n"
        "          x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9;\nrun;\n";
    // The default start values as they were, but for speed's variance.
    const std::string old_starts =
        "   path visual ===> x1-x3 = 1.0 l2(0.2419) l3(0.5495),\n"
        "        textual ===> x4-x6 = 1.0 l5(1.1477) l6(1.0554),\n"
        "        speed ===> x7-x9 = 1.0 l8(0.0383) l9(0.0605);\n"
        "   pvar x1-x9 = t1(0.0209) t2(1.3931) t3(0.7606) t4(0.3116) t5(0.6276)\n"
        "        t6(0.1483) t7(0.0121) t8(1.1617) t9(0.8213), visual = p1(2.4352),\n"
        "        textual = p2(0.9014);\n"
        "   pcov visual textual = c12(0.6559), visual speed = c13(-0.2633),\n"
        "        textual speed = c23(0.0919);\nrun;\n";
    const std::string old_starts_lineqs =
        "   lineqs x1 = F1 + e1, x2 = l2(0.2419) F1 + e2, x3 = l3(0.5495) F1 + e3,\n"
        "          x4 = F2 + e4, x5 = l5(1.1477) F2 + e5, x6 = l6(1.0554) F2 + e6,\n"
        "          x7 = F3 + e7, x8 = l8(0.0383) F3 + e8, x9 = l9(0.0605) F3 + e9;\n"
        "   variance e1-e9 = t1(0.0209) t2(1.3931) t3(0.7606) t4(0.3116) t5(0.6276)\n"
        "        t6(0.1483) t7(0.0121) t8(1.1617) t9(0.8213), F1 = p1(2.4352), F2 = p2(0.9014);\n"
        "   cov F1 F2 = c12(0.6559), F1 F3 = c13(-0.2633), F2 F3 = c23(0.0919);\nrun;\n";
    const std::string from_lavaan =
        "   path visual ===> x1-x3 = 1.0 l2(0.334835) l3(0.533922),\n"
        "        textual ===> x4-x6 = 1.0 l5(1.388654) l6(0.979643),\n"
        "        speed ===> x7-x9 = 1.0 l8(6.672057) l9(5.010684);\n"
        "   pvar x1-x9 = t1(-0.291757) t2(1.289241) t3(0.846369) t4(0.333322) t5(0.359865)\n"
        "        t6(0.244439) t7(1.195306) t8(0.695893) t9(0.520942), visual = p1(2.266429),\n"
        "        textual = p2(0.880989), speed = p3(0.011241);\n"
        "   pcov visual textual = c12(0.685286), visual speed = c13(0.113341),\n"
        "        textual speed = c23(0.036379);\nrun;\n";
    const PeloxRun r =
        run_pelox("--work " + source_path("tests/estimate/data") + " " +
                  write_program("default_runoff.pelox",
                                proc + ";\n" + model + proc + " technique=trureg;\n" + model +
                                    proc + " technique=levmar;\n" + model + proc + ";\n" + lineqs +
                                    proc + ";\n" + old_starts + proc + ";\n" + old_starts_lineqs +
                                    proc + " gconv=1e-12;\n" + from_lavaan));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.log.find("_Add"), std::string::npos) << r.log;
    const struct {
        const char* what;
        const char* statement;
        bool runs_off;
    } runs[] = {{"the variance of speed", "PATH", false}, {"the variance of speed", "PATH", false},
                {"the variance of speed", "PATH", false}, {"the variance of F3", "LINEQS", false},
                {"the variance of speed", "PATH", true},  {"the variance of F3", "LINEQS", true}};
    for (size_t step = 0; step < std::size(runs); ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(step_messages(r, step, kEstimatesRunOff).empty()) << r.log;
        // A start that reaches the minimum says nothing of a run-off.
        if (!runs[step].runs_off) {
            EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_NEAR(fit_value(r, kMinus2LogL, step) / kLavaanMinus2LogL, 1.0, kMinus2LogLRel);
            EXPECT_TRUE(step_messages(r, step, kDefaultEstimateRunOff).empty()) << r.log;
            continue;
        }
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        const auto found = step_messages(r, step, kDefaultEstimateRunOff);
        ASSERT_EQ(found.size(), 1u) << r.log;
        const auto& a = found[0]["args"];
        EXPECT_EQ(a[0], runs[step].what);
        EXPECT_GT(a[3].get<double>(), estimate::kRunawaySizes);
        EXPECT_EQ(a[4], runs[step].statement);
    }
    EXPECT_EQ(r.json["steps"][6]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_NEAR(fit_value(r, kMinus2LogL, 6) / kLavaanMinus2LogL, 1.0, kMinus2LogLRel);
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The messages of step `step` of these severities.
std::vector<nlohmann::json> step_messages_of(const PeloxRun& r, size_t step,
                                             const std::string& severity) {
    std::vector<nlohmann::json> out;
    for (const auto& m : r.json["steps"][step]["messages"])
        if (m["severity"] == severity) out.push_back(m);
    return out;
}

// A CFA of two factors, the second measured by two indicators, whose fit
// runs the second factor's variance off from the default start values
// (86 cases; x7's error variance starts at 1.7e-5 beside its variance of
// 8.4e-5 in the mixed units).  The parameters of that factor's block were
// measured against sizes 1e-8 to 1e-15 too small in other units: error
// 9067 blamed x7's error variance for a start nobody typed, "2.7e15 times
// its size ... check it for a mistyped exponent", in a step that ended
// NO_PROBLEM, and the run-off warning named it "3.5e18 times its size"
// where the own units named the factor's variance.  In every method and
// units the run-off is the factor's variance's, as far in its size as in
// the own units (the methods whose fit does not depend on the units), and
// no start value is blamed.
TEST(RunawayParameter, DefaultStartsAreBlamedInNoUnitsAndTheRunOffIsTheSame) {
    // Every start value here is computed: the run-off warning says so (9187).
    constexpr int kEstimatesRunOff = 9187;
    constexpr double kSizesRel = 1e-3;
    const struct {
        const char* name;
        double factor[8];
        double shift;
    } units[] = {{"own", {1, 1, 1, 1, 1, 1, 1, 1}, 0.0},
                 {"mix", {0.0179, 332, 52.3, 425, 0.224, 250, 0.0079, 0.189}, 0.0},
                 {"small", {0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073}, 1e4},
                 {"large", {41000, 41000, 41000, 41000, 41000, 41000, 41000, 41000}, 0.0}};
    const char* const methods[] = {"ml", "gls", "wls", "uls", "dwls", "fiml"};
    const std::string model =
        "   path F1 ===> x1-x6 = 1.0 p1-p5, F2 ===> x7-x8 = 1.0 p6;\n"
        "   pvar x1-x8 = v_x1-v_x8, F1 = v_F1, F2 = v_F2;\n   pcov F2 F1 = c_F2_F1;\nrun;\n";
    std::string program;
    for (size_t u = 0; u < unit_grid_rows(std::size(units)); ++u) {
        const auto& c = units[u];
        write_changed_csv("tests/estimate/data/cfa_two_indicator86.csv",
                          std::string("cfa86_") + c.name,
                          [&c](int k, double v) { return v * c.factor[k] + c.shift; });
        for (const char* m : methods)
            program +=
                std::string("proc pelox data=cfa86_") + c.name + " method=" + m + ";\n" + model;
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("cfa86_runoff.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const size_t count = std::size(methods);
    ASSERT_EQ(r.json["steps"].size(), unit_grid_rows(std::size(units)) * count) << r.log;
    for (size_t step = 0; step < r.json["steps"].size(); ++step) {
        const std::string method = methods[step % count];
        SCOPED_TRACE(std::string(units[step / count].name) + " " + method);
        const nlohmann::json& status = r.json["steps"][step]["status"];
        EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
        // No ERROR in a step that ends NO_PROBLEM, and no start blamed.
        EXPECT_TRUE(step_messages_of(r, step, "error").empty()) << r.log;
        EXPECT_TRUE(far_start_messages(r, step).empty()) << r.log;
        EXPECT_TRUE(step_messages(r, step, msg::kDefaultStartFar).empty()) << r.log;
        // ULS and DWLS fit differently in other units (their weights are
        // not the data's scale): ULS in the mixed units converges.
        const bool unit_free = method != "uls" && method != "dwls";
        if (!unit_free && status["PELOX_OPT"] == "OPT_OK") continue;
        EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL") << r.log;
        const auto away = step_messages(r, step, kEstimatesRunOff);
        ASSERT_EQ(away.size(), 1u) << r.log;
        EXPECT_EQ(away[0]["args"][0], "v_F2") << r.log;
        const auto own = step_messages(r, step % count, kEstimatesRunOff);
        if (!unit_free || own.empty()) continue;
        const double ratio = away[0]["args"][3].get<double>() / own[0]["args"][3].get<double>();
        // FIML's Newton ridge steps along the flat direction end its 200
        // iterations at points up to 12% apart (its fit function falls by
        // the same 0.5538 in every units).
        if (method == "fiml")
            EXPECT_TRUE(ratio > 0.5 && ratio < 2.0) << ratio << "\n" << r.log;
        else
            EXPECT_NEAR(ratio, 1.0, kSizesRel) << r.log;
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// Two factors that hardly correlate, the second measured by two
// indicators (an empirically underidentified model), 100 cases by FIML,
// in the data's units and in thousandths (variances near 1e-6).  In
// thousandths error 9067 called the default start of y5's error variance,
// 0.4 times y5's variance, "65879871 times its size", and the run-off was
// named for it at "8.9e9 times its size"; in the data's units the run-off
// was the second factor's variance's.  It is that in both now, at the size
// of a variance of y5.
TEST(RunawayParameter, AnUnderidentifiedBlockRunsOffAlikeInThousandths) {
    // Every start value here is computed: the run-off warning says so (9187).
    constexpr int kEstimatesRunOff = 9187;
    std::string program;
    for (const double factor : {0.001, 1.0}) {
        const std::string name = factor == 1.0 ? "weak100" : "weak100_milli";
        write_changed_csv("tests/estimate/data/weak_two_factor100.csv", name,
                          [factor](int, double v) { return v * factor; });
        program += "proc pelox data=" + name +
                   " method=fiml;\n"
                   "   path f1 ===> y1-y4 = 1.0 l2-l4, f2 ===> y5-y6 = 1.0 l6;\n"
                   "   pvar y1-y6 = e1-e6, f1 = p1, f2 = p2;\n   pcov f1 f2 = c12;\nrun;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("weak100_runoff.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    for (size_t step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "thousandths" : "own units");
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        EXPECT_TRUE(step_messages_of(r, step, "error").empty()) << r.log;
        EXPECT_TRUE(far_start_messages(r, step).empty()) << r.log;
        const auto away = step_messages(r, step, kEstimatesRunOff);
        ASSERT_EQ(away.size(), 1u) << r.log;
        EXPECT_EQ(away[0]["args"][0], "p2") << r.log;
        // Tens of sizes (58 and 66), not billions.
        EXPECT_LT(away[0]["args"][3].get<double>(), 1e3) << r.log;
    }
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// A growth model of three waves with a covariate, 13 cases with gaps, by
// FIML: the waves share one unit (the loadings are fixed) and the
// covariate has its own.  Its six covariances of the waves have six
// parameters, which make up to first order for a change of each wave's
// own units, and that change was taken for the data's: with the waves in
// units of 0.26 and the covariate in units of 230, x1's error variance,
// started at 6e-4, got the size 9e-15, and CONGRA's run-off named it at
// "3.9e13 times its size" with error 9067 on its start, where in the own
// units it named the variance of FI 11 sizes out.  A change of units is
// taken only where the parameters follow it as its powers.
TEST(RunawayParameter, AGrowthModelsSaturatedWavesTakeNoUnitsOfTheirOwn) {
    // Every start value here is computed: the run-off warning says so (9187).
    constexpr int kEstimatesRunOff = 9187;
    const char* const techniques[] = {"", " technique=congra", " technique=levmar",
                                      " technique=quanew"};
    write_changed_csv("tests/estimate/data/growth13_gaps.csv", "growth13_changed",
                      [](int k, double v) { return v * (k < 3 ? 0.26 : 230.0); });
    std::string program;
    for (const char* data : {"growth13", "growth13_changed"})
        for (const char* t : techniques)
            program += std::string("proc pelox data=") + data + " method=fiml" + t +
                       ";\n"
                       "   path FI ===> y1-y3 = 1.0 1.0 1.0, FS ===> y2-y3 = 1.0 2.0,\n"
                       "        z1 ===> FI FS = p1 p2, 1 ===> y1 y2 y3 = 0.0 0.0 0.0;\n"
                       "   pvar y1-y3 = v_y1-v_y3, z1 = v_z1, FI = v_FI, FS = v_FS;\n"
                       "   pcov FI FS = c_FI_FS;\nrun;\n";
    write_changed_csv("tests/estimate/data/growth13_gaps.csv", "growth13",
                      [](int, double v) { return v; });
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("growth13_runoff.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const size_t count = std::size(techniques);
    ASSERT_EQ(r.json["steps"].size(), 2 * count) << r.log;
    for (size_t step = 0; step < 2 * count; ++step) {
        SCOPED_TRACE(std::string(step < count ? "own units" : "changed units") +
                     techniques[step % count]);
        const nlohmann::json& status = r.json["steps"][step]["status"];
        EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(status["PELOX_OPT"], r.json["steps"][step % count]["status"]["PELOX_OPT"]);
        EXPECT_TRUE(step_messages_of(r, step, "error").empty()) << r.log;
        EXPECT_TRUE(far_start_messages(r, step).empty()) << r.log;
        const auto away = step_messages(r, step, kEstimatesRunOff);
        if (status["PELOX_OPT"] == "OPT_OK") {
            EXPECT_TRUE(away.empty()) << r.log;
            continue;
        }
        ASSERT_EQ(away.size(), 1u) << r.log;
        EXPECT_EQ(away[0]["args"][0], "v_FI") << r.log;
        // 11 and 23 sizes: the own units measure the variances by the
        // change common to all four variables, the changed ones by the
        // change of each that moves some moment by its own size.
        EXPECT_LT(away[0]["args"][3].get<double>(), 100.0) << r.log;
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

}  // namespace
}  // namespace pelox::test
