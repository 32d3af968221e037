// Start values follow the units of the variables: the same data with a
// variable multiplied by c give start values multiplied by the matching
// powers of c (a loading by the ratio of its indicator's and its factor's
// factors, a variance by the square of its variable's, a covariance by the
// product), in the model languages with start-value methods and in COSAN,
// whose default starts carry the units too.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "tests/change_score_model.h"
#include "tests/cosan_three_factor_model.h"
#include "tests/host/pelox_run.h"
#include "tests/mstruct_three_factor_model.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The start values are computed, not iterated: they agree to rounding.
constexpr double kStartRel = 1e-9;

// The three-factor model of the nine tests with every parameter named
// alike: the factors take the units of x1, x4 and x7.
const char* const kModels[] = {
    "var x1-x9;\n"
    "path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "     speed ===> x7-x9 = 1.0 l8 l9;\n"
    "pvar visual textual speed = phi11 phi22 phi33, x1-x9 = e1-e9;\n"
    "pcov visual textual = phi21, visual speed = phi31, textual speed = phi32;\n",
    "cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);\n"
    "matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;\n"
    "matrix P [1,1] = phi11 phi22 phi33, [2,1] = phi21, [3,] = phi31 phi32;\n"
    "matrix U [1,1] = e1-e9;\n",
};

// The units of each parameter when column k (0 for x1) is multiplied by c(k).
std::map<std::string, double> parameter_units(const std::function<double(int)>& c) {
    std::map<std::string, double> u;
    const int ref[3] = {0, 3, 6};
    for (int k = 0; k < 9; ++k) {
        u["e" + std::to_string(k + 1)] = c(k) * c(k);
        if (k % 3 != 0) u["l" + std::to_string(k + 1)] = c(k) / c(ref[k / 3]);
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b <= a; ++b)
            u["phi" + std::to_string(a + 1) + std::to_string(b + 1)] = c(ref[a]) * c(ref[b]);
    return u;
}

std::map<std::string, double> start_values(const std::string& member, const char* model) {
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("starts.pelox",
                                "proc pelox data=" + member + " method=ml;\n" + model + "run;\n"));
    EXPECT_TRUE(r.json.is_object()) << r.log;
    return by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
}

TEST(StartUnits, StartValuesFollowTheUnitsOfTheVariables) {
    struct Change {
        const char* member;
        std::function<double(int)> factor;
    };
    const Change changes[] = {
        {"starts_em8", [](int) { return 1e-8; }},
        {"starts_alternate", [](int k) { return k % 2 == 0 ? 1e4 : 1e-4; }},
        {"starts_mixed", [](int k) { return k < 3    ? 1e-4
                                            : k >= 6 ? 1e4
                                                     : 1.0; }},
    };
    write_rescaled_holzinger("starts_unit", [](int) { return 1.0; });
    for (const Change& change : changes) write_rescaled_holzinger(change.member, change.factor);
    for (const char* model : kModels) {
        const auto unit = start_values("starts_unit", model);
        ASSERT_EQ(unit.size(), 21u) << model;
        for (const Change& change : changes) {
            const auto scaled = start_values(change.member, model);
            const auto units = parameter_units(change.factor);
            for (const auto& [name, value] : unit) {
                ASSERT_TRUE(scaled.count(name)) << name;
                EXPECT_NEAR(scaled.at(name) / (units.at(name) * value), 1.0, kStartRel)
                    << change.member << " " << name << "\n"
                    << model;
            }
        }
    }
}

// A FACTOR model whose loadings are mostly free takes the FACTOR sequence
// of start methods.  Its factor takes the units of x1 through the fixed
// loading, and its start values are those of the same model in PATH, in
// any units: the primary latent method gives the loadings, the moments it
// implies the factor and error variances.  A factor variance of 1 beside
// the fixed loading (the variance of a standardized factor) put the runs on
// data in other units far from the minimum.
TEST(StartUnits, FactorSequenceStartsAsThePathTwinInAnyUnits) {
    const char* const factor =
        "var x1-x9;\nfactor F1 ===> x1-x9 = 1.0 l2-l9;\npvar F1 = phi11, x1-x9 = e1-e9;\n";
    const char* const path =
        "var x1-x9;\npath F1 ===> x1-x9 = 1.0 l2-l9;\npvar F1 = phi11, x1-x9 = e1-e9;\n";
    struct Change {
        const char* member;
        std::function<double(int)> factor;
    };
    const Change changes[] = {
        {"starts_unit", [](int) { return 1.0; }},
        {"starts_em5", [](int) { return 1e-5; }},
        {"starts_x1e6_x9em6", [](int k) { return k == 0   ? 1e6
                                                 : k == 8 ? 1e-6
                                                          : 1.0; }},
    };
    for (const Change& change : changes) write_rescaled_holzinger(change.member, change.factor);
    const auto unit = start_values("starts_unit", factor);
    ASSERT_EQ(unit.size(), 18u);
    for (const Change& change : changes) {
        const auto in_factor = start_values(change.member, factor);
        const auto in_path = start_values(change.member, path);
        const auto c = change.factor;
        std::map<std::string, double> units = {{"phi11", c(0) * c(0)}};
        for (int k = 0; k < 9; ++k) {
            units["e" + std::to_string(k + 1)] = c(k) * c(k);
            if (k > 0) units["l" + std::to_string(k + 1)] = c(k) / c(0);
        }
        for (const auto& [name, value] : unit) {
            ASSERT_TRUE(in_factor.count(name) && in_path.count(name)) << name;
            EXPECT_NEAR(in_factor.at(name) / in_path.at(name), 1.0, kStartRel)
                << change.member << " " << name;
            EXPECT_NEAR(in_factor.at(name) / (units.at(name) * value), 1.0, kStartRel)
                << change.member << " " << name;
        }
    }
}

// Start values that no formula above gives by hand, in changes of units the
// models carry, against the estimates: each start value changes by the
// factor its estimate changes by.  A growth curve of x4-x6 with x1 and x2
// as covariates of its factors and x7-x9 as time-varying covariates of the
// tests (its factors are tied to the tests by fixed loadings; each
// covariate keeps a unit of its own): the factors' composite moments were
// taken at variance 1 whatever the tests' units, and the paths' least
// squares weighed their equations by the covariates' units, so that paths
// changed sign and the fits by GLS and WLS in units 0.01 times the usual
// failed.  Two factors with the disturbance of one correlated with the
// other, by FIML with missing values: no method gave that covariance,
// which started at 0.5 in any units, and in units 0.1 times the usual the
// start matrix was not positive definite.  Every fit ends OPT_OK at its
// own-units chi-square.
TEST(StartUnits, StartValuesOfMethodsAndDefaultsFollowTheUnits) {
    // Start values agree to rounding; the estimates to the convergence of
    // fits at GCONV=1e-12 (their ratio to about the square root of it).
    constexpr double kEstimateRatioRel = 1e-5;
    constexpr double kChiSquareRel = 1e-7;
    struct Fit {
        const char* what;
        const char* data;
        const char* model;
    };
    const Fit fits[] = {
        {"growth with time-varying covariates by GLS", "hs",
         "method=gls;\nvar x1 x2 x4-x9;\n"
         "path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0,\n"
         "  Fi <=== x1 x2 = gi1 gi2, Fs <=== x1 x2 = gs1 gs2,\n"
         "  x4 <=== x7 = b4, x5 <=== x8 = b5, x6 <=== x9 = b6;\n"
         "pvar x4-x6 = e4-e6, Fi = zi, Fs = zs;\npcov Fi Fs = zis;\n"
         "mean x4-x6 = 0.0 0.0 0.0, Fi Fs = ai as;\n"},
        {"growth with time-varying covariates by WLS", "hs",
         "method=wls;\nvar x1 x2 x4-x9;\n"
         "path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0,\n"
         "  Fi <=== x1 x2 = gi1 gi2, Fs <=== x1 x2 = gs1 gs2,\n"
         "  x4 <=== x7 = b4, x5 <=== x8 = b5, x6 <=== x9 = b6;\n"
         "pvar x4-x6 = e4-e6, Fi = zi, Fs = zs;\npcov Fi Fs = zis;\n"
         "mean x4-x6 = 0.0 0.0 0.0, Fi Fs = ai as;\n"},
        {"a disturbance correlated with a factor by FIML", "hsm",
         "method=fiml;\nvar x1-x7;\n"
         "path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6, F1 <=== x7 = gx;\n"
         "pvar F1 = d1, F2 = d2;\npcov F1 F2 = d12;\n"},
        {"random start values, scaled by the entries' units", "hs",
         "method=ml random=17;\nvar x1-x6;\n"
         "path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6;\n"},
    };
    struct Change {
        const char* member;
        std::function<double(int)> factor;
    };
    // The tests x4-x6 share a unit (the growth curve's loadings tie them);
    // every other variable has one of its own.
    const Change changes[] = {
        {"own", [](int) { return 1.0; }},
        {"tenth", [](int) { return 0.1; }},
        {"thousandth", [](int) { return 0.001; }},
        {"spread",
         [](int k) {
             const double f[9] = {40.0, 0.02, 7.0, 0.3, 0.3, 0.3, 5e3, 0.5, 2e-4};
             return f[k];
         }},
    };
    for (const Change& c : changes) {
        write_changed_csv("examples/data/holzinger_swineford_1939.csv",
                          std::string("startu_") + c.member + "_hs",
                          [&](int k, double v) { return v * c.factor(k); });
        write_changed_csv("examples/data/holzinger_swineford_missing.csv",
                          std::string("startu_") + c.member + "_hsm",
                          [&](int k, double v) { return v * c.factor(k); });
    }
    for (const Fit& fit : fits) {
        std::map<std::string, std::map<std::string, double>> start, estimate;
        std::map<std::string, double> chi_square;
        for (const Change& c : changes) {
            const std::string member = std::string("startu_") + c.member + "_" + fit.data;
            const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                         write_program("startu.pelox", "proc pelox data=" + member +
                                                                           " gconv=1e-12 " +
                                                                           fit.model + "run;\n"));
            ASSERT_TRUE(r.json.is_object()) << r.log;
            EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK")
                << fit.what << " " << c.member << "\n"
                << r.log;
            start[c.member] = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
            estimate[c.member] = by_parameter(r, {"ParameterEstimatesResults"}, "Estimate");
            chi_square[c.member] = fit_value(r, 203);
        }
        const auto& own_start = start["own"];
        const auto& own_estimate = estimate["own"];
        ASSERT_FALSE(own_start.empty()) << fit.what;
        for (const Change& c : changes) {
            EXPECT_NEAR(chi_square[c.member] / chi_square["own"], 1.0, kChiSquareRel)
                << fit.what << " " << c.member;
            for (const auto& [name, value] : own_start) {
                if (!own_estimate.count(name) || !estimate[c.member].count(name)) continue;
                const double ratio = estimate[c.member].at(name) / own_estimate.at(name);
                ASSERT_TRUE(start[c.member].count(name)) << name;
                EXPECT_NEAR(start[c.member].at(name) / (value * ratio), 1.0, kEstimateRatioRel)
                    << fit.what << " " << c.member << " " << name;
            }
        }
    }
}

// A dual change score model of four waves: z_t = eta_t + e_t, eta_t =
// eta_{t-1} + d_t and d_t = beta eta_{t-1} + sl, where the change factors
// d_t and the later levels eta_2..eta_4 have their variances fixed at 0 and
// the constant-change factor sl points only to the d_t.  beta, a path
// between latent variables of one metric, has no units; sl takes its size
// through the d_t from the levels they lead to.  sl once stayed a composite
// of variance 1 in any units, beta's start followed the units (0.26 in the
// data's own, -4.6 at 0.1 times them) and every method and technique ended
// OPT_FAIL at 0.1, 0.05, 0.01 and 0.001 times the units.  Every start value
// now follows the units by its own power of c, and every fit ends OPT_OK at
// its own-units chi-square (ML with means: lavaan's 10.127408 under the
// Wishart likelihood, in the data's units and at 0.1 times them; lavaan
// does not converge at 0.001 times them).
TEST(StartUnits, ChangeScoreModelStartsAndFitsInAnyUnits) {
    constexpr double kLavaanChiSquare = 10.127408;
    // Fits at GCONV=1e-12 agree with each other and with lavaan's printed
    // digits to this; start values are computed and agree to rounding.
    constexpr double kChiSquareRel = 1e-6;
    const std::string model = kChangeScoreModel;
    // Step 0 (ML with means by LEVMAR) gives the start values; then the
    // other techniques and methods.
    const char* const fits[] = {
        "method=ml meanstr",
        "method=ml meanstr technique=nrridg",
        "method=ml meanstr technique=newrap",
        "method=ml meanstr technique=trureg",
        "method=ml meanstr technique=quanew",
        "method=ml meanstr technique=dbldog",
        "method=gls meanstr",
        "method=wls meanstr",
        "method=dwls meanstr",
        "method=fiml",
    };
    // The power of c each parameter carries.
    const std::map<std::string, int> powers = {{"beta", 0}, {"m1", 1}, {"ms", 1}, {"ve", 2},
                                               {"v1", 2},   {"vs", 2}, {"c1s", 2}};
    auto run_in = [&](const std::string& member, double c) {
        write_changed_csv("tests/estimate/data/change_scores.csv", member,
                          [c](int, double v) { return v * c; });
        std::string steps;
        for (const char* fit : fits)
            steps += "proc pelox data=" + member + " gconv=1e-12 " + fit + ";\n" + model + "run;\n";
        return run_pelox("--work " + scratch_dir().string() + " " +
                         write_program(member + ".pelox", steps));
    };
    const PeloxRun own = run_in("lcs_own", 1.0);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    EXPECT_EQ(own.exit_code, 0) << own.log;
    for (size_t s = 0; s < std::size(fits); ++s)
        EXPECT_EQ(own.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << fits[s];
    EXPECT_NEAR(fit_value(own, 203, 0) / kLavaanChiSquare, 1.0, kChiSquareRel);
    const auto own_start = by_parameter(own, {"ParameterEstimatesStart"}, "Estimate");
    ASSERT_EQ(own_start.size(), powers.size()) << own.log;
    const double changes[] = {0.1, 0.05, 0.01, 0.001};
    for (size_t i = 0; i < unit_grid_rows(std::size(changes)); ++i) {
        const double c = changes[i];
        SCOPED_TRACE(c);
        const PeloxRun r = run_in("lcs_" + std::to_string(i), c);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t s = 0; s < std::size(fits); ++s) {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << fits[s];
            // DWLS reports no chi-square: its fit function is free of the units.
            const int code = std::isnan(fit_value(own, 203, s)) ? 201 : 203;
            EXPECT_NEAR(fit_value(r, code, s) / fit_value(own, code, s), 1.0, kChiSquareRel)
                << fits[s];
        }
        const auto start = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
        for (const auto& [name, power] : powers) {
            ASSERT_TRUE(start.count(name) && own_start.count(name)) << name;
            EXPECT_NEAR(start.at(name) / (own_start.at(name) * std::pow(c, power)), 1.0, kStartRel)
                << name;
        }
    }
}

// The three-factor model in MSTRUCT, built by programming statements from
// PARAMETERS names without values: the names start in the data's units
// (a loading with its variable, an error variance with its square, a
// factor correlation as it is), so that every technique reaches the
// minimum of the same model in PATH, by GLS and ML, in any units.  (At 0.5
// whatever the units, GLS on the data x1000 ended OPT_OK at a chi-square
// of 248.4 where the minimum is 77.4707.)
TEST(StartUnits, MstructParametersStartInTheDataUnitsAndEveryTechniqueReachesTheMinimum) {
    // lavaan 0.6.14, estimator GLS, std.lv = TRUE, on the data as they are.
    constexpr double kLavaanGlsChiSquare = 77.4707;
    constexpr double kPrintedRel = 1e-6;
    constexpr double kChiSquareRel = 1e-6;
    const char* const techniques[] = {"",
                                      "technique=levmar",
                                      "technique=newrap",
                                      "technique=nrridg",
                                      "technique=trureg",
                                      "technique=quanew",
                                      "technique=dbldog",
                                      "technique=congra"};
    const char* const methods[] = {"gls", "ml"};
    const std::string path =
        "   path visual ===> x1-x3 = l1-l3, textual ===> x4-x6 = l4-l6,\n"
        "        speed ===> x7-x9 = l7-l9;\n"
        "   pvar x1-x9 = th1-th9, visual = 1.0, textual = 1.0, speed = 1.0;\n"
        "   pcov visual textual = phi21, visual speed = phi31, textual speed = phi32;\n";
    auto run_in = [&](const std::string& member, const std::function<double(int)>& factor) {
        write_rescaled_holzinger(member, factor);
        std::string steps;
        for (const char* method : methods) {
            steps += std::string("proc pelox data=") + member + " method=" + method +
                     " gconv=1e-12;\n" + path + "run;\n";
            for (const char* technique : techniques)
                steps += std::string("proc pelox data=") + member + " method=" + method +
                         " gconv=1e-12 " + technique + ";\n" + mstruct_three_factor_model() +
                         "run;\n";
        }
        return run_pelox("--work " + scratch_dir().string() + " " +
                         write_program(member + ".pelox", steps));
    };
    const size_t per_method = 1 + std::size(techniques);
    const std::function<double(int)> own_units = [](int) { return 1.0; };
    const PeloxRun own = run_in("mstruct_own", own_units);
    ASSERT_TRUE(own.json.is_object()) << own.log;
    EXPECT_NEAR(fit_value(own, 203, 0) / kLavaanGlsChiSquare, 1.0, kPrintedRel);
    const auto own_start = by_parameter(own, {"ParameterEstimatesStart"}, "Estimate", 1);
    ASSERT_EQ(own_start.size(), 21u) << own.log;
    // The power of its variable's factor each name carries.
    auto power = [](const std::string& name) {
        return name[0] == 'l' ? 1 : name[0] == 't' ? 2 : 0;
    };
    auto variable = [](const std::string& name) { return name.back() - '1'; };
    struct Change {
        const char* member;
        std::function<double(int)> factor;
    };
    const Change changes[] = {
        {"mstruct_own", nullptr},
        {"mstruct_thousandth", [](int) { return 0.001; }},
        {"mstruct_thousand", [](int) { return 1000.0; }},
        {"mstruct_mixed", [](int k) { return k % 3 == 0   ? 1e3
                                             : k % 3 == 1 ? 0.01
                                                          : 7.0; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.member);
        const PeloxRun r = change.factor == nullptr ? own : run_in(change.member, change.factor);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t m = 0; m < std::size(methods); ++m) {
            const size_t first = m * per_method;
            const double minimum = fit_value(own, 203, first);
            for (size_t s = first; s < first + per_method; ++s) {
                EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK")
                    << methods[m] << " step " << s;
                EXPECT_NEAR(fit_value(r, 203, s) / minimum, 1.0, kChiSquareRel)
                    << methods[m] << " step " << s;
            }
        }
        const auto start = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate", 1);
        for (const auto& [name, value] : own_start) {
            ASSERT_TRUE(start.count(name)) << name;
            const double c =
                name[0] == 'p' || change.factor == nullptr ? 1.0 : change.factor(variable(name));
            EXPECT_NEAR(start.at(name) / (value * std::pow(c, power(name))), 1.0, kStartRel)
                << name;
        }
    }
}

// The principal-factor start of an exploratory model takes its unique
// variances from the diagonal of S^-1, judged singular when a diagonal
// element times its variance (1 / (1 - R^2)) is negligible: judged on the
// element alone, S of data in units 2^30 and 1e9 times their own counted as
// singular and took other start values.
TEST(StartUnits, ExploratoryStartsFollowLargeUnits) {
    const char* const model = "factor n=3;\nvar x1-x9;\n";
    write_rescaled_holzinger("starts_unit", [](int) { return 1.0; });
    const auto unit = start_values("starts_unit", model);
    ASSERT_FALSE(unit.empty());
    for (const double c : {1073741824.0, 1e9}) {
        SCOPED_TRACE(c);
        write_rescaled_holzinger("starts_large", [c](int) { return c; });
        const auto scaled = start_values("starts_large", model);
        for (const auto& [name, value] : unit) {
            ASSERT_TRUE(scaled.count(name)) << name;
            // Loadings carry the variable's units, unique variances their square.
            const double units = name.rfind("_F_", 0) == 0 ? c : c * c;
            EXPECT_NEAR(scaled.at(name) / (units * value), 1.0, kStartRel) << name;
        }
    }
}

// COSAN's mean vectors start at the observed means less the other terms'
// share, as the intercepts of the other languages do: at their defaults,
// 0.5 times a deviation at any origin, the three-factor model with free
// intercepts ended OPT_FAIL with its tests' origins 1e3 of their deviations
// from 0 by LEVMAR, and 1e2 by NRRIDG, QUANEW, TRUREG and FIML.  With the
// origins moved by 1e3 and 1e6 deviations, the intercepts start at the
// observed means, and every fit ends OPT_OK at its own-origin chi-square;
// so does a model whose latent means take their markers' means (the
// markers' intercepts fixed at 0) and one given saturated means.
TEST(StartUnits, CosanMeansStartAtTheObservedMeansInAnyOrigin) {
    constexpr double kChiSquareRel = 1e-7;
    const std::string factors = kCosanThreeFactorMatrices;
    const std::string& intercepts = kCosanThreeFactorsWithIntercepts;
    const std::string latent_means =
        "cosan var=x1-x9, F(3,GEN) * P(3,SYM) [M] + U(9,DIA) [NU];\n" + factors +
        "matrix M [1 to 3, 1] = m1-m3;\n"
        "matrix NU [2 to 3, 1] = n2 n3, [5 to 6, 1] = n5 n6, [8 to 9, 1] = n8 n9;\n";
    const std::string saturated = "cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);\n" + factors;
    struct Fit {
        const char* data;
        const char* options;
        const std::string& model;
    };
    const Fit fits[] = {
        {"hs", "method=ml meanstr technique=levmar", intercepts},
        {"hs", "method=ml meanstr technique=nrridg", intercepts},
        {"hs", "method=ml meanstr technique=quanew", intercepts},
        {"hs", "method=ml meanstr technique=trureg", intercepts},
        {"hsm", "method=fiml technique=trureg", intercepts},
        {"hs", "method=ml meanstr technique=nrridg", latent_means},
        {"hs", "method=ml meanstr technique=levmar", saturated},
    };
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    std::vector<double> mean(9, 0.0), sd(9, 0.0);
    for (const auto& row : rows)
        for (int k = 0; k < 9; ++k) mean[k] += row[k] / static_cast<double>(rows.size());
    for (const auto& row : rows)
        for (int k = 0; k < 9; ++k) sd[k] += (row[k] - mean[k]) * (row[k] - mean[k]);
    for (double& s : sd) s = std::sqrt(s / static_cast<double>(rows.size()));
    std::string program;
    for (const Fit& f : fits)
        program += std::string("proc pelox data=cmean_") + f.data + " gconv=1e-12 " + f.options +
                   ";\n" + f.model + "run;\n";
    std::vector<double> own_chi_square;
    for (const double deviations : {0.0, 1e3, 1e6}) {
        SCOPED_TRACE(deviations);
        const auto shift = [&](int k, double v) { return v + deviations * sd[k]; };
        write_changed_csv("examples/data/holzinger_swineford_1939.csv", "cmean_hs", shift);
        write_changed_csv("examples/data/holzinger_swineford_missing.csv", "cmean_hsm", shift);
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program("cosan_means.pelox", program));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), std::size(fits)) << r.log;
        // The intercepts start at the observed means.
        const auto start = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
        for (int k = 0; k < 9; ++k) {
            const std::string n = "n" + std::to_string(k + 1);
            ASSERT_TRUE(start.count(n)) << n;
            EXPECT_NEAR(start.at(n) / (mean[k] + deviations * sd[k]), 1.0, tol::kMatrixChain) << n;
        }
        for (size_t s = 0; s < std::size(fits); ++s) {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK")
                << fits[s].options << " " << s << "\n"
                << r.log;
            const double chi_square = fit_value(r, 203, s);
            if (deviations == 0.0) own_chi_square.push_back(chi_square);
            EXPECT_NEAR(chi_square / own_chi_square[s], 1.0, kChiSquareRel)
                << fits[s].options << " " << s;
        }
    }
}

}  // namespace
}  // namespace pelox::test
