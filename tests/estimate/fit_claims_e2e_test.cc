// What a fit claims, as a user reads it: a step that fails says so in its
// Convergence Status as well as in its status; a stop that holds a bound
// the multipliers say to release is no minimum; FIML's likelihood is the
// data's whatever VARDEF= says; a parameter held at a bound has no test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cosan_three_factor_model.h"
#include "tests/host/pelox_run.h"

namespace pelox::test::fit_claims {
namespace {

// IndexCodes of the Fit table.
constexpr int kFitF = 201, kFitMinus2LogL = 202, kFitChiSquare = 203, kFitDf = 204;
constexpr int kFitSaturatedMinus2LogL = 109;

// The Convergence Status row of a step: its status code and reason.
struct StatusRow {
    int code = -1;
    std::string reason;
};
StatusRow convergence_status(const PeloxRun& r, size_t step) {
    StatusRow s;
    const nlohmann::json* t = table(r, "ConvergenceStatus", step);
    if (t == nullptr || (*t)["rows"].empty()) return s;
    const auto& row = (*t)["rows"][0];
    s.code = row[column(*t, "Status")].get<int>();
    s.reason = row[column(*t, "Reason")].get<std::string>();
    return s;
}

const char* const kThreeFactors =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";

// A column of a step's "Variance Parameters" table in a folder, by variable.
std::map<std::string, nlohmann::json> variance_column(const PeloxRun& r, size_t step,
                                                      const std::string& folder,
                                                      const std::string& name) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& o : r.json["steps"][step]["output"]["objects"]) {
        if (o.value("name", "") != "PATHVarParms" || !o.contains("path") || o["path"].empty() ||
            o["path"][0] != folder)
            continue;
        for (const auto& row : o["rows"]) out[row[column(o, "Variable")]] = row[column(o, name)];
    }
    return out;
}

PeloxRun run_program(const std::string& file, const std::string& text) {
    return run_pelox("--work " + source_path("examples/data") + " " + write_program(file, text));
}

// A run the optimizer took as converged but whose constraints do not hold at
// its point fails, and its Convergence Status says so with a failure code.
TEST(FitClaims, ViolatedConstraintsShowInTheConvergenceStatus) {
    // The messages of violated NLINCON rows: one or several equalities,
    // one or several inequalities.
    const int kViolatedRows[] = {8870, 8871, 8872, 8873};
    for (const char* nlincon : {"c >= 2, c <= 1", "d = -1"}) {
        SCOPED_TRACE(nlincon);
        const PeloxRun r =
            run_program("violated.pelox",
                        "proc pelox data=holzinger_swineford_1939 method=ml;\n   var x1-x9;\n" +
                            std::string(kThreeFactors) + "   c = l2*l3;\n   d = l2*l2;\n" +
                            "   nlincon " + nlincon + ";\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        size_t violated = 0;
        for (int number : kViolatedRows) violated += messages(r, number).size();
        EXPECT_EQ(violated, 1u) << r.log;
        const StatusRow s = convergence_status(r, 0);
        EXPECT_EQ(s.code, 1) << s.reason;
        EXPECT_NE(s.reason.find("did not converge"), std::string::npos) << s.reason;
        EXPECT_EQ(s.reason.find("criterion satisfied"), std::string::npos) << s.reason;
    }
}

// Every error variance bounded below at 0.3 and started there; no bound
// binds at the ML minimum (85.022 on 24 df, the error variances 0.36 to
// 1.14).  LCDEACT= values that keep bounds active stop short of it: such a
// stop is no constrained minimum and fails, with a reason, in any units.
TEST(FitClaims, StopHoldingABoundToReleaseFails) {
    const double kFreeChiSquare = 85.0221;  // 24 df, lavaan's likelihood = "wishart"
    const double kPrintedChiSquareTol = 5e-5;
    for (const double unit : {1.0, 1e-3, 1e3}) {
        const std::string member = "held_" + std::to_string(static_cast<int>(std::log10(unit) + 3));
        write_rescaled_holzinger(member, [unit](int) { return unit; });
        const double b = 0.3 * unit * unit;
        char bound[64];
        std::snprintf(bound, sizeof bound, "%.17g", b);
        std::string prog;
        for (const char* nlo : {"", "nloptions lcdeact=0.1;", "nloptions lcdeact=-1e6;"})
            prog += "proc pelox data=" + member + " method=ml;\n" + kThreeFactors +
                    "   pvar x1-x9 = e1-e9(" + std::string(bound) + " " + bound + " " + bound +
                    " " + bound + " " + bound + " " + bound + " " + bound + " " + bound + " " +
                    bound + ");\n   bounds e1-e9 >= " + bound + ";\n   " + nlo + "\nrun;\n";
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " + write_program("held.pelox", prog));
        SCOPED_TRACE("unit " + std::to_string(unit));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(convergence_status(r, 0).code, 0);
        EXPECT_NEAR(fit_value(r, kFitChiSquare, 0), kFreeChiSquare,
                    kPrintedChiSquareTol * kFreeChiSquare);
        EXPECT_EQ(fit_value(r, kFitDf, 0), 24);
        for (size_t step : {1u, 2u}) {
            EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
            const StatusRow s = convergence_status(r, step);
            EXPECT_EQ(s.code, 1) << s.reason;
            EXPECT_NE(s.reason.find("Lagrange multiplier"), std::string::npos) << s.reason;
            const auto why = step_messages(r, step, 8286);
            ASSERT_EQ(why.size(), 1u) << r.log;
            EXPECT_EQ(why[0]["severity"], "warning");
            EXPECT_NE(why[0]["args"][0].get<std::string>().find("lower bound of e"),
                      std::string::npos)
                << why[0];
        }
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

// lavaan 0.6-14, cfa(missing = "ml") on examples/data/
// holzinger_swineford_missing.csv (217 complete, 84 incomplete rows).
constexpr double kLavaanChiSquare = 86.9382639349;
constexpr double kLavaanMinus2LogL = 7173.5688348108;
constexpr double kLavaanSaturatedMinus2LogL = 7086.6305708759;
constexpr double kLavaanX1 = 0.5527513760, kLavaanX2 = 1.0750737231;
constexpr double kLavaanSeX1 = 0.1254236566, kLavaanSeX2 = 0.1039512322;
// -2 ln L and the chi-square at GCONV=1e-12 agree with lavaan's to these
// relative sizes; the error variances (a flat likelihood: lavaan stops at
// its own criteria) and their standard errors to 1e-3 of themselves.
constexpr double kLogLikeRel = 1e-8;
constexpr double kChiSquareRel = 1e-6;
constexpr double kEstimateRel = 1e-3;

// FIML fits the data's likelihood, which has no divisor: VARDEF=DF, which
// many programs write, sets only the weighting count T (N - 1 + m), so the
// function value changes by T and nothing else does.
TEST(FitClaims, FimlLikelihoodIsTheDataWhateverVardef) {
    std::string prog;
    for (const char* vardef : {"", " vardef=df"})
        prog += "proc pelox data=holzinger_swineford_missing method=fiml gconv=1e-12" +
                std::string(vardef) + ";\n" + kThreeFactors + "run;\n";
    const PeloxRun r = run_program("fiml_vardef.pelox", prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step : {0u, 1u}) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const auto fit = fit_values(r, step);
        EXPECT_NEAR(fit.at(kFitMinus2LogL), kLavaanMinus2LogL, kLogLikeRel * kLavaanMinus2LogL);
        EXPECT_NEAR(fit.at(kFitSaturatedMinus2LogL), kLavaanSaturatedMinus2LogL,
                    kLogLikeRel * kLavaanSaturatedMinus2LogL);
        EXPECT_NEAR(fit.at(kFitChiSquare), kLavaanChiSquare, kChiSquareRel * kLavaanChiSquare);
        EXPECT_EQ(fit.at(kFitDf), 24);
    }
    // F = -2 ln L / T with T = 301 (VARDEF=N) and 300 (VARDEF=DF).
    EXPECT_NEAR(fit_value(r, kFitF, 1) * 300.0, fit_value(r, kFitF, 0) * 301.0,
                kLogLikeRel * kLavaanMinus2LogL);
    for (size_t step : {0u, 1u}) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        const auto est = variance_column(r, step, "FIML", "Estimate");
        const auto se = variance_column(r, step, "FIML", "StdErr");
        ASSERT_EQ(est.count("x1") + est.count("x2"), 2u) << r.log;
        EXPECT_NEAR(est.at("x1").get<double>(), kLavaanX1, kEstimateRel * kLavaanX1);
        EXPECT_NEAR(est.at("x2").get<double>(), kLavaanX2, kEstimateRel * kLavaanX2);
        EXPECT_NEAR(se.at("x1").get<double>(), kLavaanSeX1, kEstimateRel * kLavaanSeX1);
        EXPECT_NEAR(se.at("x2").get<double>(), kLavaanSeX2, kEstimateRel * kLavaanSeX2);
    }
}

// Error variances bounded below at 0.45: three end on the bound (lavaan
// with the same inequalities: 92.638 on 24 df, z and p NA for those three).
// Their standard error is 0 and they have no t or p value, in the listing
// (".") and the JSON (null) alike, and a footnote says why; the others keep
// theirs.
TEST(FitClaims, ParameterHeldAtABoundHasNoTest) {
    const PeloxRun r = run_program("held_bound.pelox",
                                   "proc pelox data=holzinger_swineford_1939 method=ml;\n" +
                                       std::string(kThreeFactors) +
                                       "   pvar x1-x9 = e1-e9;\n   bounds e1-e9 >= 0.45;\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    // lavaan prints three decimals.
    EXPECT_NEAR(fit_value(r, kFitChiSquare), 92.638, 1e-5 * 92.638);
    const nlohmann::json* t = table(r, "PATHVarParms");
    ASSERT_NE(t, nullptr) << r.log;
    const int var = column(*t, "Variable"), sd = column(*t, "StdErr"), tv = column(*t, "tValue"),
              pv = column(*t, "Probt"), est = column(*t, "Estimate");
    int held = 0;
    for (const auto& row : (*t)["rows"]) {
        const std::string v = row[var];
        const bool at_bound = v == "x4" || v == "x5" || v == "x6";
        SCOPED_TRACE(v);
        if (at_bound) {
            ++held;
            EXPECT_EQ(row[est].get<double>(), 0.45);
            EXPECT_EQ(row[sd].get<double>(), 0.0);
            EXPECT_TRUE(row[tv].is_null()) << row;
            EXPECT_TRUE(row[pv].is_null()) << row;
        } else {
            EXPECT_GT(row[sd].get<double>(), 0.0);
            EXPECT_TRUE(row[tv].is_number()) << row;
            EXPECT_TRUE(row[pv].is_number()) << row;
        }
    }
    EXPECT_EQ(held, 3);
    ASSERT_TRUE(t->contains("footnotes")) << *t;
    EXPECT_NE((*t)["footnotes"].dump().find("held at an active bound"), std::string::npos)
        << (*t)["footnotes"];
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// NOMEANSTR beside a MEAN statement or a mean matrix: the entries the user
// wrote win, the means are analysed (a latent mean adds one parameter
// beside the nine saturated means: 23 df, not 24), and a note says so,
// naming the model where the option is a model's.  The option alone, or
// beside MEANSTR on the model, leaves no note; FIML gives its own.
TEST(FitClaims, NoMeanStrBesideMeanEntriesSaysTheMeansWin) {
    const std::string& cosan = kCosanThreeFactorsWithIntercepts;
    const struct {
        const char* what;
        std::string program;
        const char* model;  // the note's model prefix; null: no note
        double df;
    } cases[] = {
        {"PROC NOMEANSTR and MEAN",
         "proc pelox data=holzinger_swineford_1939 method=ml nomeanstr;\n" +
             std::string(kThreeFactors) + "   mean visual = m;\nrun;\n",
         "", 23},
        {"MODEL NOMEANSTR and MEAN",
         "proc pelox data=holzinger_swineford_1939 method=ml;\n   model 1 / nomeanstr;\n" +
             std::string(kThreeFactors) + "   mean visual = m;\nrun;\n",
         "Model 1:", 23},
        {"NOMEANSTR and a COSAN mean matrix",
         "proc pelox data=holzinger_swineford_1939 method=ml nomeanstr;\n" + cosan + "run;\n", "",
         24},
        {"NOMEANSTR alone",
         "proc pelox data=holzinger_swineford_1939 method=ml nomeanstr;\n" +
             std::string(kThreeFactors) + "run;\n",
         nullptr, 24},
        {"MODEL MEANSTR beside PROC NOMEANSTR",
         "proc pelox data=holzinger_swineford_1939 method=ml nomeanstr;\n   model 1 / meanstr;\n" +
             std::string(kThreeFactors) + "   mean visual = m;\nrun;\n",
         nullptr, 23},
        {"FIML",
         "proc pelox data=holzinger_swineford_1939 method=fiml nomeanstr;\n" +
             std::string(kThreeFactors) + "   mean x1 = m1;\nrun;\n",
         nullptr, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program("nomeanstr.pelox", c.program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(fit_value(r, kFitDf), c.df) << r.log;
        const auto note = messages(r, 9023);
        if (c.model == nullptr) {
            EXPECT_TRUE(note.empty()) << r.log;
            continue;
        }
        ASSERT_EQ(note.size(), 1u) << r.log;
        EXPECT_EQ(note[0]["severity"], "note");
        EXPECT_EQ(note[0]["args"][0], c.model);
    }
}

// A PARAMETERS name that nothing estimates (warning 2128) and a program
// variable without derivatives are constants: listed with their values and,
// as a fixed value, no standard error, t or p value or limits (they showed
// a standard error of 0 and an infinite t); a function of an estimated
// parameter and the constant keeps the parameter's.
TEST(FitClaims, ConstantsHaveNoStandardErrorOrTest) {
    const PeloxRun r =
        run_program("constants.pelox", "proc pelox data=holzinger_swineford_1939 method=ml cl;\n" +
                                           std::string(kThreeFactors) +
                                           "   parameters u;\n   d = l2 + u;\n   c = 3;\n"
                                           "   testfunc d u c;\n   simtests both = [d u];\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(messages(r, 2128).size(), 1u) << r.log;
    const std::vector<std::string> statistics = {"StdErr", "tValue", "Probt", "LowerCL", "UpperCL"};
    auto rows_of = [&](const char* name, const char* key) {
        std::map<std::string, nlohmann::json> out;
        const nlohmann::json* t = table(r, name);
        if (t != nullptr)
            for (const auto& row : (*t)["rows"]) out[row[column(*t, key)]] = row;
        return std::make_pair(t, out);
    };
    // Each table with the constants it shows, and whether it shows d.
    const struct {
        const char* name;
        const char* key;
        std::vector<const char*> constants;
        bool has_d;
    } tables[] = {{"AddParms", "Parameter", {"u"}, false},
                  {"ParmFunc", "ParmFunc", {"u", "c"}, true}};
    for (const auto& [name, key, constants, has_d] : tables) {
        SCOPED_TRACE(name);
        const auto [t, rows] = rows_of(name, key);
        ASSERT_NE(t, nullptr) << r.log;
        for (const char* constant : constants) {
            ASSERT_EQ(rows.count(constant), 1u) << constant << "\n" << r.log;
            const auto& row = rows.at(constant);
            EXPECT_TRUE(row[column(*t, "Estimate")].is_number()) << row;
            for (const std::string& s : statistics) EXPECT_TRUE(row[column(*t, s)].is_null()) << s;
        }
        if (has_d) {
            ASSERT_EQ(rows.count("d"), 1u) << r.log;
            for (const std::string& s : statistics)
                EXPECT_TRUE(rows.at("d")[column(*t, s)].is_number()) << s;
        }
    }
    EXPECT_EQ(rows_of("ParmFunc", "ParmFunc").second.size(), 3u);
    // The simultaneous test's row of the constant: no chi-square either.
    const nlohmann::json* sim = table(r, "SimTest");
    ASSERT_NE(sim, nullptr) << r.log;
    bool seen = false;
    for (const auto& row : (*sim)["rows"]) {
        if (row[column(*sim, "ParmFunc")] != "u") continue;
        seen = true;
        EXPECT_TRUE(row[column(*sim, "ChiSq")].is_null()) << row;
    }
    EXPECT_TRUE(seen) << *sim;
}

// The LinDep table's row of a dependent parameter: the terms that carry
// the dependence, the largest first, without the rounding of the sweep
// (a product loading l2 = a b listed b with some twenty coefficients of
// 1e-26 to 4e-10, cut at 200 characters inside a name, before the term in
// a), and, where the terms do not fit, whole terms and how many more.  The
// columns of a and b are the loading's times b and a: b's is a / b times
// a's.  A factor mean beside nine free intercepts depends on all nine.
// A model with more parameters than moments (one factor of three tests
// with neither a loading nor its variance fixed: 7 parameters, 6 moments)
// has no test of fit: the indices built on its degrees of freedom or on the
// baseline comparison are missing (they read 0.9907 for CFI, 1 for NFI and
// -0.3333 for the parsimony indices), note 9150 says why, and the indices
// that need neither stand.  lavaan 0.6.14 leaves CFI, TLI, NFI and PNFI
// NA there too.
TEST(FitClaims, NegativeDegreesOfFreedomLeaveTheIndicesBuiltOnThemMissing) {
    const PeloxRun r = run_program("negative_df.pelox",
                                   "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                                   "   path visual ===> x1-x3 = l1-l3;\n   pvar visual = phi;\n"
                                   "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(fit_value(r, kFitDf), -1.0) << r.log;
    const auto note = messages(r, 9150);
    ASSERT_EQ(note.size(), 1u) << r.log;
    EXPECT_EQ(note[0]["args"][0], -1.0);
    EXPECT_TRUE(messages(r, 2520).empty()) << "the critical N note blames a look-up";
    constexpr int kGfi = 215, kPgfi = 302, kRmsea = 303, kAic = 310, kCentrality = 313, kCfi = 401,
                  kNfi = 402, kNnfi = 403, kRho1 = 404, kDelta2 = 405, kPnfi = 406;
    for (int code : {kPgfi, kRmsea, kCentrality, kCfi, kNfi, kNnfi, kRho1, kDelta2, kPnfi})
        EXPECT_TRUE(std::isnan(fit_value(r, code))) << code << ": " << fit_value(r, code);
    for (int code : {kGfi, kAic}) EXPECT_TRUE(std::isfinite(fit_value(r, code))) << code;
}

// WLS with a mean structure as from-lavaan.md says it compares with
// lavaan's WLS (0.6.14, Demo.growth with free means of i, s, x1 and x2,
// fixed.x = FALSE): chi-square 10.42070, SEs of the means of i and x2
// 0.061441 and 0.046638.  pelox's chi-square is 4.5e-4 below and its SEs
// of the means lavaan's times sqrt(N / (N - 1)), N = 400, to 1e-4.
TEST(FitClaims, WlsWithMeansComparesWithLavaanAsTheManualSays) {
    constexpr double kLavaanChiSquare = 10.42070, kLavaanSeMi = 0.061441, kLavaanSeMx2 = 0.046638;
    constexpr double kN = 400.0;
    constexpr double kManualRel = 1e-4;
    const PeloxRun r = run_pelox(
        "--work " + source_path("docs/manual/data") + " " +
        write_program("wls_means.pelox",
                      "proc pelox data=demo_growth method=wls gconv=1e-12;\n"
                      "   var t1-t4 x1 x2;\n   nloptions absgconv=1e-12;\n"
                      "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
                      "        i <=== x1 x2 = bi1 bi2, s <=== x1 x2 = bs1 bs2;\n"
                      "   pvar x1 = vx1, x2 = vx2, t1-t4 = et1-et4, i = vi, s = vs;\n"
                      "   pcov x1 x2 = cx12, i s = cis;\n"
                      "   mean x1 = mx1, x2 = mx2, t1-t4 = 0.0 0.0 0.0 0.0, i = mi, s = ms;\n"
                      "run;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK");
    EXPECT_NEAR(fit_value(r, kFitChiSquare) / kLavaanChiSquare, 1.0 - 4.5e-4, 5e-5);
    const auto se = by_parameter(r, {"PATHMeansIntercepts"}, "StdErr");
    ASSERT_TRUE(se.count("mi") && se.count("mx2")) << r.log;
    const double factor = std::sqrt(kN / (kN - 1.0));
    EXPECT_NEAR(se.at("mi") / (kLavaanSeMi * factor), 1.0, kManualRel);
    EXPECT_NEAR(se.at("mx2") / (kLavaanSeMx2 * factor), 1.0, kManualRel);
}

// A three-wave latent change model of lavaan's Demo.growth t1-t3 (equal
// error variances et, equal change means and variances, free covariances
// among l1, d2 and d3) has a direction its moments do not determine
// (lavaan: converged, chi-square 2.737402 on 1 df, its information singular).
// Along it the sizes of the parameters in the data's units are not told
// apart by their units, and et, 0.0228 for variables of variance near 1,
// got the size 5.5e-21: its stop was refused as "3.36e+18 times its size"
// (OPT_FAIL).  The fit is lavaan's, with its singular information said.
TEST(FitClaims, ChangeModelWithAnUndeterminedDirectionFitsAtLavaansChiSquare) {
    constexpr double kLavaanChiSquare = 2.737402, kLavaanRel = 1e-6;
    const PeloxRun r = run_pelox(
        "--work " + source_path("docs/manual/data") + " " +
        write_program("lcs_flat.pelox",
                      "proc pelox data=demo_growth method=ml gconv=1e-12;\n"
                      "   path l1 ===> t1 = 1.0, l2 ===> t2 = 1.0, l3 ===> t3 = 1.0,\n"
                      "        l1 ===> l2 = 1.0, l2 ===> l3 = 1.0, d2 ===> l2 = 1.0, "
                      "d3 ===> l3 = 1.0,\n"
                      "        1 ===> l1 = ml1, 1 ===> d2 = md, 1 ===> d3 = md,\n"
                      "        1 ===> t1 = 0.0, 1 ===> t2 = 0.0, 1 ===> t3 = 0.0;\n"
                      "   pvar l2 = 0.0, l3 = 0.0, t1 = et, t2 = et, t3 = et, d2 = vd, d3 = vd;\n"
                      "   pcov l1 d2, l1 d3, d2 d3;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(status["PELOX_HESS"], "HESS_MP") << r.log;
    EXPECT_EQ(r.log.find("times its size"), std::string::npos) << r.log;
    EXPECT_NEAR(fit_value(r, kFitChiSquare) / kLavaanChiSquare, 1.0, kLavaanRel);
    EXPECT_EQ(convergence_status(r, 0).code, 0);
}

TEST(FitClaims, LinearDependenceShowsTheTermsThatCarryIt) {
    std::string intercepts;
    for (int k = 1; k <= 9; ++k) intercepts += " intercept_of_test_x" + std::to_string(k);
    // The product under every technique that forms the information: each
    // stop is another point of the ridge a * b = l2, and each names the
    // dependence there, without terms at the level of rounding.
    const char* const techniques[] = {"quanew", "levmar", "nrridg", "newrap",
                                      "trureg", "dbldog", "congra"};
    std::string program;
    for (const char* t : techniques)
        program += std::string("proc pelox data=holzinger_swineford_1939 method=ml technique=") +
                   t + ";\n" + kThreeFactors + "   parameters a b;\n   l2 = a * b;\nrun;\n";
    const PeloxRun r = run_program(
        "lindep.pelox",
        program +
            "proc pelox data=holzinger_swineford_1939 method=ml meanstr;\n"
            "   path F ===> x1-x9 = 1.0 l2-l9;\n   mean F = mean_of_the_factor, x1-x9 =" +
            intercepts + ";\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    constexpr size_t kColumnWidth = 200;
    // The terms "c * name" of a combination, and the count of a trailing
    // "+ n more" (0 without).
    struct Terms {
        std::vector<std::pair<double, std::string>> shown;
        int more = 0;
    };
    auto parse = [](const std::string& text) {
        Terms t;
        std::istringstream in(text);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        double sign = 1.0;
        for (size_t k = 0; k < w.size(); ++k) {
            if (w[k] == "+" || w[k] == "-") {
                sign = w[k] == "-" ? -1.0 : 1.0;
            } else if (k + 1 < w.size() && w[k + 1] == "more") {
                t.more = std::stoi(w[k]);
                break;
            } else if (k + 2 < w.size() && w[k + 1] == "*") {
                t.shown.emplace_back(sign * std::stod(w[k]), w[k + 2]);
                sign = 1.0;
                k += 2;
            }
        }
        return t;
    };
    auto lindep = [&](size_t step) {
        std::map<std::string, std::string> rows;
        const nlohmann::json* t = table(r, "LinDep", step);
        if (t != nullptr)
            for (const auto& row : (*t)["rows"])
                rows[row[column(*t, "Parameter")]] = row[column(*t, "Combination")];
        return rows;
    };
    // The product: one term, in the other factor of the product.
    for (size_t step = 0; step < std::size(techniques); ++step) {
        SCOPED_TRACE(techniques[step]);
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_HESS"], "HESS_MP");
        const auto product = lindep(step);
        ASSERT_EQ(product.size(), 1u) << r.log;
        const auto& [dependent, text] = *product.begin();
        ASSERT_TRUE(dependent == "a" || dependent == "b") << dependent;
        const std::string other = dependent == "a" ? "b" : "a";
        const Terms p = parse(text);
        ASSERT_EQ(p.shown.size(), 1u) << text;
        EXPECT_EQ(p.more, 0) << text;
        EXPECT_EQ(p.shown[0].second, other) << text;
        std::map<std::string, double> value;
        const nlohmann::json* add = table(r, "AddParms", step);
        ASSERT_NE(add, nullptr) << r.log;
        for (const auto& row : (*add)["rows"])
            value[row[column(*add, "Parameter")]] = row[column(*add, "Estimate")].get<double>();
        const double ratio = value.at(other) / value.at(dependent);
        // The table shows six significant digits.
        constexpr double kShownDigitsRel = 5e-6;
        EXPECT_NEAR(p.shown[0].first / ratio, 1.0, kShownDigitsRel) << text;
    }
    // The intercepts: nine terms, cut between whole terms to the width.
    const auto means = lindep(std::size(techniques));
    ASSERT_EQ(means.size(), 1u) << r.log;
    const std::string& long_text = means.begin()->second;
    EXPECT_LE(long_text.size(), kColumnWidth) << long_text;
    const Terms m = parse(long_text);
    EXPECT_GT(m.more, 0) << long_text;
    EXPECT_EQ(m.shown.size() + m.more, 9u) << long_text;
    for (const auto& [coef, name] : m.shown) {
        EXPECT_TRUE(name == "mean_of_the_factor" || name.starts_with("intercept_of_test_x"))
            << name;
        EXPECT_NE(name, means.begin()->first);
    }
}

}  // namespace
}  // namespace pelox::test::fit_claims
