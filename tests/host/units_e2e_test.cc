// Fits whose outcome must not depend on the data's units: a path of any size
// between two dependent variables leaves I - B invertible, bounds on
// variances measured in small units are not all taken as active at the
// start, and every technique counts the bounds active at a minimum alike.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fit_vector.h"
#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Chi-squares of fits converged to GCONV=1e-14 (ABSGCONV off: its absolute
// gradient test depends on the units) agree to this relative size.
constexpr double kUnitsSameFitRel = 1e-6;
constexpr int kUnitsNotEvaluable = msg::kNotEvaluableAtStart;
constexpr int kUnitsActive = fit_index_code(FIT_NACTCON);
constexpr int kUnitsF = fit_index_code(FIT_FUNCVAL);
constexpr int kUnitsChiSquare = fit_index_code(FIT_CHISQ);
constexpr int kUnitsDf = fit_index_code(FIT_DF);
constexpr int kUnitsProbChi = fit_index_code(FIT_PROBCHI);
constexpr int kUnitsRmsea = fit_index_code(FIT_RMSEA);
constexpr int kUnitsAic = fit_index_code(FIT_AIC);
constexpr int kUnitsCfi = fit_index_code(FIT_BENTLERCFI);

PeloxRun units_run(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("units.pelox", program));
}

void units_expect_ok(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
}

void units_expect_same(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, kUnitsSameFitRel * std::fabs(want)) << what;
}

// The regression chain x1 -> x4 -> x2 with x2 in units `scale` times the
// usual: only the path x4 -> x2, between two dependent variables, carries
// the scale (its estimate is about 0.15 times it), so I - B holds an
// element of 1e6 at scale 1e7 and stays unit triangular.
TEST(Units, APathOfAnySizeBetweenDependentVariablesLeavesIMinusBInvertible) {
    const struct {
        const char* language;
        const char* statements;
    } languages[] = {
        {"PATH", "path x1 ===> x4, x4 ===> x2;"},
        {"LINEQS", "lineqs x4 = b1 x1 + e4, x2 = b2 x4 + e2;"},
        {"RAM", "ram var = x1 x4 x2, _A_ 2 1 b1, _A_ 3 2 b2;"},
        {"LISMOD", "lismod yvar = x4 x2, xvar = x1; matrix _beta_ [2,1]; matrix _gamma_ [1,1];"},
        {"COSAN (I - B)^-1",
         "cosan var=x1 x4 x2, B(3,GEN,IMI) * P(3,DIA); matrix B [2,1] = b1, [3,2] = b2;"
         " matrix P [1,1] = v_x1 v_e4 v_e2;"},
    };
    const struct {
        const char* member;
        double scale;
    } units[] = {{"units_chain_1", 1.0},
                 {"units_chain_e5", 1e5},
                 {"units_chain_e7", 1e7},
                 {"units_chain_em5", 1e-5}};
    // The small form fits each language once, in the units of this row (by
    // language); the own units come first.
    const size_t small_units[std::size(languages)] = {0, 1, 3, 2, 2};
    double unit_chi_square = std::nan("");
    for (size_t u = 0; u < std::size(units); ++u) {
        const auto& [member, scale] = units[u];
        write_rescaled_holzinger(member, [scale = scale](int k) { return k == 1 ? scale : 1.0; });
        for (size_t k = 0; k < std::size(languages); ++k) {
            if (small_form() && small_units[k] != u) continue;
            const auto& l = languages[k];
            SCOPED_TRACE(std::string(l.language) + " at x2 times " + std::to_string(scale));
            const PeloxRun r =
                units_run("proc pelox data=" + std::string(member) + " method=ml gconv=1e-14;\n" +
                          l.statements + "\nnloptions absgconv=0;\nrun;\n");
            units_expect_ok(r);
            if (std::isnan(unit_chi_square)) unit_chi_square = fit_value(r, kUnitsChiSquare);
            units_expect_same(fit_value(r, kUnitsChiSquare), unit_chi_square, "chi-square");
            EXPECT_EQ(step_messages(r, 0, kUnitsNotEvaluable).size(), 0u) << r.log;
        }
    }
}

// The kurtosis statistics have no units: the same data times 1e45 (and
// 1e49, inside the 1e50 the data are held to) or times 1e-45 give the
// values of the data as they are.  Their fourth powers' sums of squares once
// overflowed at 1e45, stopping the step with a trap; in small units the
// univariate kurtosis took every variable for a constant.
TEST(Units, KurtosisStatisticsAreTheSameInAnyUnits) {
    // The data times a power of ten differ from the data by the rounding of
    // each value, which the statistics carry at this relative size.
    constexpr double kSameStatisticRel = 1e-9;
    auto statistics = [](const PeloxRun& r) {
        std::map<std::string, double> out;
        for (const auto& o : r.json["steps"][0]["output"]["objects"])
            if (o.contains("name") && o["name"] == "Kurtosis" && o.contains("entries"))
                for (const auto& e : o["entries"]) out[e["label"]] = e["value"].get<double>();
        if (const nlohmann::json* t = table(r, "SimpleStatistics"))
            for (const auto& row : (*t)["rows"])
                out["kurtosis of " + row[0].get<std::string>()] =
                    row[column(*t, "Kurtosis")].get<double>();
        return out;
    };
    std::map<std::string, double> unit;
    for (const double scale : {1.0, 1e45, 1e49, 1e-45}) {
        SCOPED_TRACE(scale);
        write_rescaled_holzinger("units_kurtosis", [scale](int) { return scale; });
        const PeloxRun r = units_run(
            "proc pelox data=units_kurtosis method=ml kurtosis;\n"
            "path x1 ===> x4, x4 ===> x2;\nrun;\n");
        units_expect_ok(r);
        const std::map<std::string, double> got = statistics(r);
        ASSERT_EQ(got.size(), 11u) << r.log;
        if (unit.empty()) unit = got;
        for (const auto& [label, value] : unit)
            EXPECT_NEAR(got.at(label), value, kSameStatisticRel * std::fabs(value)) << label;
    }
    // Times 1e-80 the deviations' fourth powers are below the smallest
    // normal double: the univariate statistics, from powers of the deviations
    // in units of their standard deviation, and Mardia's, from x'S^-1 x, are
    // still those of the data as they are, under either divisor (BIASKUR), and
    // no variable is taken for a constant.  The data are only described
    // (METHOD=NONE); the kappa estimates, from the fourth-order moments in the
    // data's units, are left out.
    auto described = [&](double scale, const std::string& options) {
        write_rescaled_holzinger("units_kurtosis", [scale](int) { return scale; });
        const PeloxRun r = units_run("proc pelox data=units_kurtosis method=none kurtosis" +
                                     options + ";\nvar x1 x2 x4;\nrun;\n");
        units_expect_ok(r);
        std::map<std::string, double> out = statistics(r);
        if (const nlohmann::json* t = table(r, "SimpleStatistics"))
            for (const auto& row : (*t)["rows"])
                out["skewness of " + row[0].get<std::string>()] =
                    row[column(*t, "Skewness")].get<double>();
        out.erase("Mean of the Kappa Estimates of the Moments");
        out.erase("Least-Squares Kappa Estimate");
        return out;
    };
    for (const char* options : {"", " biaskur"}) {
        SCOPED_TRACE(options);
        const std::map<std::string, double> as_they_are = described(1.0, options);
        ASSERT_EQ(as_they_are.size(), 12u);
        const std::map<std::string, double> small = described(1e-80, options);
        ASSERT_EQ(small.size(), as_they_are.size());
        for (const auto& [label, value] : as_they_are)
            EXPECT_NEAR(small.at(label), value, kSameStatisticRel * std::fabs(value)) << label;
    }
}

// A loop of gain 1 (x4 -> x2 -> x4, 2 times 0.5) makes I - B singular in any
// units: the start is not evaluable, with x2 as given and times 1e5.
TEST(Units, ALoopOfGainOneIsSingularInAnyUnits) {
    for (const double scale : {1.0, 1e5}) {
        SCOPED_TRACE(scale);
        const std::string member = scale == 1.0 ? "units_loop_1" : "units_loop_1e5";
        write_rescaled_holzinger(member, [=](int k) { return k == 1 ? scale : 1.0; });
        char paths[160];
        std::snprintf(paths, sizeof paths,
                      "path x1 ===> x4, x4 ===> x2 = %.17g, x2 ===> x4 = %.17g;", 2.0 * scale,
                      0.5 / scale);
        const PeloxRun r =
            units_run("proc pelox data=" + member + " method=ml;\n" + paths + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        EXPECT_EQ(step_messages(r, 0, kUnitsNotEvaluable).size(), 1u) << r.log;
    }
}

// A one-factor model of y1-y4 whose unconstrained error variance of y1 is
// below 0 (loadings r1j = .8, rjk = .5 make it a Heywood case), as a
// covariance matrix of N = 200 with the variables in units `scale` times
// the usual, written to member `name` of the scratch library.
void units_write_heywood(const std::string& name, double scale) {
    const double r[4][4] = {{1, .8, .8, .8}, {.8, 1, .5, .5}, {.8, .5, 1, .5}, {.8, .5, .5, 1}};
    const double sd[4] = {2.0, 1.0, 3.0, 0.5};
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    out << "_TYPE_,_NAME_,y1,y2,y3,y4\nN,,200,200,200,200\n";
    for (int i = 0; i < 4; ++i) {
        out << "COV,y" << i + 1;
        for (int j = 0; j < 4; ++j) out << "," << r[i][j] * sd[i] * sd[j] * scale * scale;
        out << "\n";
    }
    std::ofstream(scratch_dir() / (name + ".meta.json")) << R"({"type": "COV"})";
}

PeloxRun units_fit_heywood(const std::string& member, const std::string& nloptions,
                           const std::string& criteria = "gconv=1e-14") {
    return units_run("proc pelox data=" + member + " method=ml " + criteria +
                     ";\n"
                     "   path F ===> y1-y4 = 1.0 l2 l3 l4;\n"
                     "   pvar y1-y4 = ty1-ty4;\n"
                     "   bounds 0 <= ty1-ty4;\n"
                     "   nloptions absgconv=0 " +
                     nloptions + ";\nrun;\n");
}

// Bounds judged in each parameter's own size: in units 1e-6 (error
// variances near 1e-12) the start is evaluable and the fit is the one in
// the usual units, with ty1 at its bound and df 3.  A given LCEPSILON= is
// the distance itself, the user's choice.
TEST(Units, BoundsOnVariancesInSmallUnitsAreNotAllActiveAtTheStart) {
    units_write_heywood("units_heywood_1", 1.0);
    const PeloxRun unit = units_fit_heywood("units_heywood_1", "");
    units_expect_ok(unit);
    EXPECT_EQ(fit_value(unit, kUnitsDf), 3.0);
    EXPECT_EQ(fit_value(unit, kUnitsActive), 1.0);
    const struct {
        const char* member;
        double scale;
    } units[] = {{"units_heywood_em6", 1e-6}, {"units_heywood_e6", 1e6}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.member);
        units_write_heywood(u.member, u.scale);
        const PeloxRun r = units_fit_heywood(u.member, "");
        units_expect_ok(r);
        units_expect_same(fit_value(r, kUnitsChiSquare), fit_value(unit, kUnitsChiSquare),
                          "chi-square");
        EXPECT_EQ(fit_value(r, kUnitsDf), 3.0);
        EXPECT_EQ(fit_value(r, kUnitsActive), 1.0);
    }
    const PeloxRun given = units_fit_heywood("units_heywood_em6", "lcepsilon=1e-8");
    ASSERT_TRUE(given.json.is_object()) << given.log;
    EXPECT_EQ(step_messages(given, 0, kUnitsNotEvaluable).size(), 1u) << given.log;
}

// Every technique that reaches the bounded minimum counts ty1's bound as
// active and takes its degree of freedom: the same df, p value, RMSEA, CFI
// and AIC as LEVMAR, NMSIMP among them (which ends near the bound, not on
// it).  At their default criteria the techniques' fit functions agree to
// about 1e-7 relative; the indices are smooth in it.
TEST(Units, EveryTechniqueCountsTheActiveBoundAlike) {
    constexpr double kTechniquesSameFitRel = 1e-5;
    units_write_heywood("units_heywood_1", 1.0);
    const PeloxRun levmar = units_fit_heywood("units_heywood_1", "tech=levmar", "");
    units_expect_ok(levmar);
    EXPECT_EQ(fit_value(levmar, kUnitsDf), 3.0);
    // The simplex needs more than its default evaluations on these moments.
    for (const char* tech : {"nmsimp maxfunc=20000", "nmsim2 maxfunc=20000", "quanew", "nrridg",
                             "dbldog", "trureg", "newrap"}) {
        SCOPED_TRACE(tech);
        const PeloxRun r = units_fit_heywood("units_heywood_1", std::string("tech=") + tech, "");
        units_expect_ok(r);
        EXPECT_EQ(fit_value(r, kUnitsActive), 1.0) << r.log;
        EXPECT_EQ(fit_value(r, kUnitsDf), 3.0);
        for (const int code :
             {kUnitsF, kUnitsChiSquare, kUnitsProbChi, kUnitsRmsea, kUnitsCfi, kUnitsAic})
            EXPECT_NEAR(fit_value(r, code), fit_value(levmar, code),
                        kTechniquesSameFitRel * std::fabs(fit_value(levmar, code)))
                << code;
    }
}

// Data far from the usual units that double precision still holds are
// fitted as in their own: a ULS value of the exploratory model on the nine
// tests times 1e-30 is about 1e-121, and its size there, held within 2^-330,
// was taken for some 1e-21 of it, so that every technique but NMSIMP met
// ABSGCONV at the start values (F / c^4 = 0.3607 against 0.02114).
// Variances of the confirmatory model times 1e-60 (about 1e-120) were sized
// at 2^-330 in the same way, and every fit ended OPT_FAIL.
TEST(Units, FitsInUnitsFarFromTheUsualReachTheOwnUnitsMinimum) {
    const struct {
        const char* member;
        double scale;
    } units[] = {{"units_far_1", 1.0},
                 {"units_far_em30", 1e-30},
                 {"units_far_p2m100", std::ldexp(1.0, -100)},
                 {"units_far_em60", 1e-60}};
    const struct {
        const char* name;
        const char* method;
        const char* statements;
        int code;   // the fit statistic compared
        int power;  // it grows by c^power with the units
        bool far;   // fitted at 1e-60 as well
    } fits[] = {
        {"EFA ULS", "uls", "factor n=3;", kUnitsF, 4, false},
        {"CFA ML", "ml",
         "path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6,\n"
         "   F3 ===> x7-x9 = 1.0 l8 l9;",
         kUnitsChiSquare, 0, true},
        {"CFA ULS", "uls",
         "path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6,\n"
         "   F3 ===> x7-x9 = 1.0 l8 l9;",
         kUnitsF, 4, true},
    };
    for (const auto& u : units)
        write_rescaled_holzinger(u.member, [scale = u.scale](int) { return scale; });
    // The small form fits each model in its own units and in one far from
    // them (this row, by model).
    const size_t small_far[std::size(fits)] = {1, 3, 2};
    for (size_t k = 0; k < std::size(fits); ++k) {
        const auto& f = fits[k];
        double own = std::nan("");
        for (size_t j = 0; j < std::size(units); ++j) {
            const auto& u = units[j];
            if (u.scale < 1e-40 && !f.far) continue;
            if (small_form() && j != 0 && j != small_far[k]) continue;
            SCOPED_TRACE(std::string(f.name) + " in " + u.member);
            const PeloxRun r =
                units_run("proc pelox data=" + std::string(u.member) + " method=" + f.method +
                          " gconv=1e-12;\n var x1-x9;\n " + f.statements + "\nrun;\n");
            units_expect_ok(r);
            const double value = fit_value(r, f.code) / std::pow(u.scale, f.power);
            if (std::isnan(own)) own = value;
            units_expect_same(value, own, f.name);
        }
    }
}

// Data whose scale is beyond what double precision can fit end honestly,
// with the error that names each variable and its variance (2033,
// DATA_PROBLEM) before any fit.  At 1e-100 times the usual units a ULS fit
// stopped at its start values with a fit function printed 0, GLS stopped
// on an overflow in the fit summary with PELOX_OPT=OPT_OK, WLS and DWLS
// called their weights singular and ML and FIML printed a fit summary of
// numbers from start values they could not evaluate.  One variable alone in
// such units is named alone.  Values beyond 1e50 are refused as they are
// read (8603).  Within the range the growth model's factor variances
// started at 1, 1e120 times its variables' variances, and met ABSGCONV
// there, and later failed and said why (8281); its start values now follow
// the units, and it reaches its own-units chi-square, with standard errors
// in those units (they were 0 below an absolute floor of the variances).
TEST(Units, DataBeyondDoublePrecisionEndHonestly) {
    const char* const kThreeFactors =
        "var x1-x9;\n path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6,\n"
        "   F3 ===> x7-x9 = 1.0 l8 l9;";
    const char* const kGrowth =
        "var x4-x6;\n path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0;\n"
        " pvar x4-x6 = e4-e6, Fi = vi, Fs = vs;\n pcov Fi Fs = cis;\n"
        " mean x4-x6 = 0.0 0.0 0.0, Fi = mi, Fs = ms;";
    write_rescaled_holzinger("units_beyond_em100", [](int) { return 1e-100; });
    write_rescaled_holzinger("units_beyond_em150", [](int) { return 1e-150; });
    write_rescaled_holzinger("units_beyond_e60", [](int) { return 1e60; });
    write_rescaled_holzinger("units_beyond_em60", [](int) { return 1e-60; });
    write_rescaled_holzinger("units_beyond_x2", [](int k) { return k == 1 ? 1e-100 : 1.0; });
    const struct {
        const char* member;
        const char* options;
        const char* statements;
        const char* rc;
        const char* opt;
        int message;
        size_t count;              // of that message
        const char* first = "x1";  // the variable 2033 names first
    } cases[] = {
        {"units_beyond_em100", "method=uls", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_em100", "method=uls", "var x1-x9;\n factor n=3;", "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_em100", "method=gls", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_em100", "method=dwls", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_em100", "method=uls meanstr", kGrowth, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 3, "x4"},
        {"units_beyond_em150", "method=ml", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_em150", "method=fiml", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 9},
        {"units_beyond_x2", "method=ml", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kVarianceBeyondPrecision, 1, "x2"},
        {"units_beyond_e60", "method=ml", kThreeFactors, "DATA_PROBLEM", "OPT_OK",
         msg::kValueOutOfBounds, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.options + ": " + c.statements);
        const PeloxRun r = units_run("proc pelox data=" + std::string(c.member) + " " + c.options +
                                     ";\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.rc) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], c.opt) << r.log;
        const std::vector<nlohmann::json> named = step_messages(r, 0, c.message);
        EXPECT_EQ(named.size(), c.count) << r.log;
        // 2033 names the variable and its variance.
        if (c.message == msg::kVarianceBeyondPrecision && !named.empty()) {
            EXPECT_EQ(named[0]["args"][1], c.first);
            EXPECT_LT(named[0]["args"][2].get<double>(), 1e-190);
        }
        // No fit summary where there was no fit; a failed one never shows a
        // fit function of 0.
        const double f = fit_value(r, kUnitsF);
        if (std::string(c.rc) == "DATA_PROBLEM")
            EXPECT_TRUE(std::isnan(f)) << f;
        else
            EXPECT_NE(f, 0.0);
    }
    write_rescaled_holzinger("units_beyond_unit", [](int) { return 1.0; });
    const PeloxRun own =
        units_run("proc pelox data=units_beyond_unit method=ml meanstr gconv=1e-12;\n " +
                  std::string(kGrowth) + "\nrun;\n");
    const PeloxRun small =
        units_run("proc pelox data=units_beyond_em60 method=ml meanstr gconv=1e-12;\n " +
                  std::string(kGrowth) + "\nrun;\n");
    for (const PeloxRun* r : {&own, &small}) {
        ASSERT_TRUE(r->json.is_object()) << r->log;
        EXPECT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r->log;
    }
    units_expect_same(fit_value(small, 203), fit_value(own, 203), "growth in units 1e-60");
    const auto t_own = by_parameter(own, {"PATHVarParms"}, "tValue");
    const auto t_small = by_parameter(small, {"PATHVarParms"}, "tValue");
    ASSERT_FALSE(t_own.empty());
    // t values are of the order of 1: compared against at least that.
    for (const auto& [name, t] : t_own) {
        ASSERT_TRUE(t_small.count(name)) << name;
        EXPECT_NEAR(t_small.at(name), t, kUnitsSameFitRel * std::fmax(std::fabs(t), 1.0)) << name;
    }
}

// A factor of x4-x6 predicted by x1-x3 with a mean structure, with x1-x4
// moved 1e4 from their origin: the intercepts were coupled with the paths
// by that distance squared, and the information's sweep took a path for
// dependent on the others (a LinDep table, coefficients in the thousands)
// while the step ended HESS_OK without a warning.  By ML and FIML the
// shifted data have no dependences, and the paths' standard errors are
// the own ones (the expected information keeps about 16 - 2 log10(1e4)
// digits of them).
TEST(Units, AFarOriginMakesNoParameterDependent) {
    constexpr double kStdErrRel = 1e-5;
    write_rescaled_holzinger("units_origin_own", [](int) { return 1.0; });
    write_rescaled_holzinger(
        "units_origin_e4", [](int) { return 1.0; }, [](int k) { return k <= 3 ? 1e4 : 0.0; });
    const char* const kMimic =
        "var x1-x6;\n path F ===> x4-x6 = 1.0 l5 l6, F <=== x1 x2 x3 = g1 g2 g3;\n";
    for (const char* method : {"ml meanstr", "fiml"}) {
        std::map<std::string, double> own_se;
        for (const char* member : {"units_origin_own", "units_origin_e4"}) {
            SCOPED_TRACE(std::string(method) + " " + member);
            const PeloxRun r =
                units_run(std::string("proc pelox data=") + member +
                          " gconv=1e-12 method=" + method + ";\n " + kMimic + "run;\n");
            units_expect_ok(r);
            EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_HESS"], "HESS_OK") << r.log;
            EXPECT_EQ(table(r, "LinDep"), nullptr) << r.log;
            const auto se = by_parameter(r, {"PATHList"}, "StdErr");
            if (own_se.empty()) {
                own_se = se;
                ASSERT_FALSE(own_se.empty()) << r.log;
                continue;
            }
            for (const auto& [name, value] : own_se) {
                ASSERT_TRUE(se.count(name)) << name;
                EXPECT_NEAR(se.at(name) / value, 1.0, kStdErrRel) << name;
            }
        }
    }
}

}  // namespace
}  // namespace pelox::test
