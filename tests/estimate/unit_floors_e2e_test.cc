// Tolerances that must follow the data's units, as users meet them: a fit
// in small or large units, or after a shift of the means, is the fit in the
// data's own units (a ULS function times c^4), never a perfect fit at the
// start values, a refused minimum, a weight matrix called singular, a lost
// saturated model or a false note on constant variables; and an overflow at
// a point far out is a point the objective cannot take, not a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Estimates and fit values of a converged run agree with the unit-scale
// ones to this relative size (the runs stop at GCONV=1e-12).
constexpr double kUnitFloorsRel = 1e-6;

// IndexCode of SRMR and GFI in the Fit table.
constexpr int kUnitFloorsSrmr = 214;
constexpr int kUnitFloorsGfi = 215;

// The one-factor model of x1-x4, x1 the reference.
constexpr const char* kUnitFloorsModel = "path F1 ===> x1-x4 = 1.0 l2 l3 l4;";

// The runs end by a tight GCONV alone, so that the comparisons hold to
// kUnitFloorsRel.
std::string unit_floors_step(const std::string& member, const std::string& method) {
    return "proc pelox data=" + member + " method=" + method +
           " gconv=1e-12;\n nloptions absgconv=1e-300;\n var x1-x4;\n " + kUnitFloorsModel +
           "\nrun;\n";
}

// The objective function at the end of a step's optimization (IterStop),
// or NaN.
double unit_floors_objective(const PeloxRun& r, size_t step) {
    const nlohmann::json* t = table(r, "IterStop", step);
    if (t == nullptr) return NAN;
    for (const auto& row : (*t)["rows"])
        if (row[0] == "Objective function") return std::stod(row[1].get<std::string>());
    return NAN;
}

// The estimates of a step's PATHList by parameter name.
std::map<std::string, double> unit_floors_estimates(const PeloxRun& r, size_t step) {
    std::map<std::string, double> out;
    const nlohmann::json* t = table(r, "PATHList", step);
    if (t == nullptr) return out;
    const int name = column(*t, "Parameter"), value = column(*t, "Estimate");
    if (name < 0 || value < 0) return out;
    for (const auto& row : (*t)["rows"])
        if (row[name].is_string() && !row[name].get<std::string>().empty() &&
            row[value].is_number())
            out[row[name].get<std::string>()] = row[value].get<double>();
    return out;
}

PeloxRun unit_floors_run(const std::string& name, const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " + write_program(name, program));
}

const std::string& opt_status(const PeloxRun& r, size_t step) {
    return r.json["steps"][step]["status"]["PELOX_OPT"].get_ref<const std::string&>();
}

// ULS grows as c^4 and DWLS is free of each variable's units: on the data
// in small, large or mixed units each fit ends where the fit in the data's
// own units does, with the same loadings where the change is alike for
// every variable.
TEST(UnitFloorsE2e, LeastSquaresFitsInOtherUnitsReachTheUnitScaleMinimum) {
    struct Case {
        const char* method;
        const char* member;
        std::function<double(int)> factor;
        double value_factor;  // of the fit function
        bool same_loadings;
    };
    const Case cases[] = {
        {"uls", "floors_em3", [](int) { return 1e-3; }, 1e-12, true},
        {"uls", "floors_e3", [](int) { return 1e3; }, 1e12, true},
        {"uls", "floors_em6", [](int) { return 1e-6; }, 1e-24, true},
        {"dwls", "floors_em3", [](int) { return 1e-3; }, 1.0, true},
        {"dwls", "floors_mixed", [](int k) { return k == 1   ? 1e-6
                                                    : k == 2 ? 1e5
                                                             : 1.0; }, 1.0,
         false},
    };
    write_rescaled_holzinger("floors_unit", [](int) { return 1.0; });
    std::string program;
    for (const Case& c : cases) {
        write_rescaled_holzinger(c.member, c.factor);
        program += unit_floors_step("floors_unit", c.method) + unit_floors_step(c.member, c.method);
    }
    const PeloxRun r = unit_floors_run("floors_ls.pelox", program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::string(c.method) + " " + c.member);
        const size_t unit = 2 * k, changed = 2 * k + 1;
        ASSERT_EQ(opt_status(r, unit), "OPT_OK");
        ASSERT_EQ(opt_status(r, changed), "OPT_OK");
        const double f = unit_floors_objective(r, unit);
        ASSERT_GT(f, 0.0);
        EXPECT_NEAR(unit_floors_objective(r, changed) / (f * c.value_factor), 1.0, kUnitFloorsRel);
        // GFI and SRMR are free of the units.
        for (const int code : {kUnitFloorsGfi, kUnitFloorsSrmr})
            EXPECT_NEAR(fit_value(r, code, changed) / fit_value(r, code, unit), 1.0, kUnitFloorsRel)
                << code;
        if (!c.same_loadings) continue;
        const auto at_unit = unit_floors_estimates(r, unit);
        const auto changed_estimates = unit_floors_estimates(r, changed);
        ASSERT_EQ(at_unit.size(), 3u);
        for (const auto& [name, value] : at_unit)
            EXPECT_NEAR(changed_estimates.at(name) / value, 1.0, kUnitFloorsRel) << name;
    }
}

// With the default convergence criteria a ULS fit in small or large units
// stops where the fit in the data's own units stops (an absolute ABSGCONV
// was met at the start values in units of 1e-3), and the Fit table shows
// its function, the baseline's and the RMR in those units, not a perfect
// fit (a value below 1e-8 was stored as 0, and the NFI built on the
// baseline went missing).
TEST(UnitFloorsE2e, UlsWithDefaultCriteriaStopsAsInTheDataUnits) {
    constexpr int kFitFunction = 201, kBaselineFunction = 111, kRmr = 213, kNfi = 402;
    // The default criteria leave the estimates correct to about 1e-5.
    constexpr double kDefaultRel = 1e-4;
    auto step = [](const std::string& member) {
        return "proc pelox data=" + member + " method=uls;\n var x1-x4;\n " + kUnitFloorsModel +
               "\nrun;\n";
    };
    write_rescaled_holzinger("floors_unit", [](int) { return 1.0; });
    write_rescaled_holzinger("floors_em3", [](int) { return 1e-3; });
    write_rescaled_holzinger("floors_e3", [](int) { return 1e3; });
    const PeloxRun r = unit_floors_run(
        "floors_defaults.pelox", step("floors_unit") + step("floors_em3") + step("floors_e3"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto at_unit = unit_floors_estimates(r, 0);
    ASSERT_EQ(at_unit.size(), 3u);
    for (const auto& [step_index, c] : {std::pair<size_t, double>{1, 1e-3}, {2, 1e3}}) {
        SCOPED_TRACE(c);
        ASSERT_EQ(opt_status(r, step_index), "OPT_OK");
        const auto changed = unit_floors_estimates(r, step_index);
        for (const auto& [name, value] : at_unit)
            EXPECT_NEAR(changed.at(name) / value, 1.0, kDefaultRel) << name;
        const double c2 = c * c, c4 = c2 * c2;
        for (const auto& [code, factor] : {std::pair<int, double>{kFitFunction, c4},
                                           {kBaselineFunction, c4},
                                           {kRmr, c2},
                                           {kNfi, 1.0}}) {
            const double unit = fit_value(r, code, 0);
            ASSERT_GT(unit, 0.0) << code;
            EXPECT_NEAR(fit_value(r, code, step_index) / (unit * factor), 1.0, kDefaultRel) << code;
        }
    }
}

// DWLS with weights read from a data set, every one 1: the value is a sum
// of squares that grows by c^4, and the fit in other units is the fit in
// the data's own units with default criteria (the value's size there was
// taken as 1 within a band of sizes and as a part of it beyond, so that
// the fit in units of 1e-7 stopped 9 iterations early at 9e-5 from the
// minimum), and its Fit Function and the baseline's are those values, not
// perfect fits.
TEST(UnitFloorsE2e, GivenDwlsWeightsFitAlikeInAnyUnits) {
    constexpr int kFitFunction = 201, kBaselineFunction = 111;
    std::string weights = "_TYPE_,_NAME_,x1,x2,x3,x4\nWGTTYPE,DWLS,.,.,.,.\n";
    const char* names[] = {"x1", "x2", "x3", "x4"};
    for (int i = 0; i < 4; ++i) {
        weights += std::string("WGTCOV,") + names[i];
        for (int j = 0; j < 4; ++j) weights += j <= i ? ",1" : ",.";
        weights += "\n";
    }
    std::ofstream(scratch_dir() / "floors_ones.csv", std::ios::binary) << weights;
    std::ofstream(scratch_dir() / "floors_ones.meta.json") << R"({"type": "WEIGHT"})";
    const std::pair<const char*, double> units[] = {{"floors_unit", 1.0},
                                                    {"floors_p2", std::ldexp(1.0, -24)},
                                                    {"floors_em7", 1e-7},
                                                    {"floors_e41k", 41000.0}};
    std::string program;
    for (const auto& [member, c] : units) {
        write_rescaled_holzinger(member, [c = c](int) { return c; });
        program += std::string("proc pelox data=") + member +
                   " method=dwls inwgt=floors_ones;\n var x1-x4;\n " + kUnitFloorsModel +
                   "\nrun;\n";
    }
    const PeloxRun r = unit_floors_run("floors_ones.pelox", program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto at_unit = unit_floors_estimates(r, 0);
    ASSERT_EQ(at_unit.size(), 3u);
    const double f = fit_value(r, kFitFunction, 0);
    ASSERT_GT(f, 0.0);
    const double baseline = fit_value(r, kBaselineFunction, 0);
    ASSERT_GT(baseline, 0.0);
    for (size_t k = 1; k < std::size(units); ++k) {
        const double c = units[k].second, c4 = c * c * c * c;
        SCOPED_TRACE(units[k].first);
        ASSERT_EQ(opt_status(r, k), "OPT_OK");
        const auto changed = unit_floors_estimates(r, k);
        for (const auto& [name, value] : at_unit) {
            // A power of two changes no rounding on the way.
            if (k == 1)
                EXPECT_EQ(changed.at(name), value) << name;
            else
                EXPECT_NEAR(changed.at(name) / value, 1.0, kUnitFloorsRel) << name;
        }
        EXPECT_NEAR(fit_value(r, kFitFunction, k) / (f * c4), 1.0, kUnitFloorsRel);
        EXPECT_NEAR(fit_value(r, kBaselineFunction, k) / (baseline * c4), 1.0, kUnitFloorsRel);
    }
}

// FIML after 1e6 is added to two variables of incomplete data: a shift
// changes only their means, so the saturated model, the chi-square and the
// indices built on it are those of the data as given.
TEST(UnitFloorsE2e, FimlChiSquareSurvivesAShiftOfTheMeans) {
    write_changed_csv("examples/data/holzinger_swineford_missing.csv", "floors_missing",
                      [](int, double v) { return v; });
    write_changed_csv("examples/data/holzinger_swineford_missing.csv", "floors_shifted",
                      [](int k, double v) { return k == 0 || k == 2 ? v + 1e6 : v; });
    const PeloxRun r =
        unit_floors_run("floors_shift.pelox", unit_floors_step("floors_missing", "fiml") +
                                                  unit_floors_step("floors_shifted", "fiml"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(opt_status(r, 0), "OPT_OK");
    ASSERT_EQ(opt_status(r, 1), "OPT_OK");
    EXPECT_TRUE(catalogue_messages(r, 352, 1993, 1).empty());
    const double chi = fit_value(r, 203, 0);
    ASSERT_GT(chi, 0.0);
    EXPECT_NEAR(fit_value(r, 203, 1) / chi, 1.0, kUnitFloorsRel);
}

// FIML on complete data in units of 1e-7 (standard deviations about 1e-7):
// the variables vary, so none is reported constant.
TEST(UnitFloorsE2e, FimlCallsNoVariableInSmallUnitsConstant) {
    write_rescaled_holzinger("floors_em7", [](int) { return 1e-7; });
    const PeloxRun r = unit_floors_run("floors_em7.pelox", unit_floors_step("floors_em7", "fiml"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(opt_status(r, 0), "OPT_OK");
    EXPECT_TRUE(catalogue_messages(r, 352, 1704, 0).empty());
}

// ULS by conjugate gradients on the political democracy data times 1e6
// from start values in the data's own units (F = 1.8e27 at the start): a
// trial point of a line search overflows.  That point cannot be evaluated
// and the step goes on as it does with traps off, to the same end.
TEST(UnitFloorsE2e, AnOverflowAtATrialPointIsAFailedEvaluation) {
    write_changed_csv("tests/estimate/data/political_democracy.csv", "floors_poldem_e6",
                      [](int, double v) { return v * 1e6; });
    const std::string program = source_path("tests/estimate/data/overflow_trial_point.pelox");
    const PeloxRun on = run_pelox("--work " + scratch_dir().string() + " " + program);
    const PeloxRun off =
        run_pelox("--fp-traps off --work " + scratch_dir().string() + " " + program);
    ASSERT_TRUE(on.json.is_object()) << on.log;
    ASSERT_TRUE(off.json.is_object()) << off.log;
    const auto& step = on.json["steps"][0];
    EXPECT_EQ(step["fault"], "") << on.log;
    EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM");
    EXPECT_EQ(step["status"], off.json["steps"][0]["status"]);
    EXPECT_EQ(on.exit_code, off.exit_code);
    EXPECT_NEAR(fit_value(on, 201) / fit_value(off, 201), 1.0, kUnitFloorsRel);
}

}  // namespace
}  // namespace pelox::test
