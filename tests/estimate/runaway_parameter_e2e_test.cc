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

}  // namespace
}  // namespace pelox::test
