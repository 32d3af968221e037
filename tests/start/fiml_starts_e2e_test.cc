// FIML start values when few observations are complete: the complete rows
// alone give a singular covariance matrix, and the start values must come
// from moments that see the incomplete rows too, or the runs crawl from a
// degenerate start to their iteration limit.  And FIML's start values made
// admissible as every method's are: a start covariance matrix that is not
// positive definite is mended before the first evaluation, and a variance
// moved into its bounds takes its covariances with it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/estimate/growth_covariates_model.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The chi-squares of the techniques agree to this relative size at
// GCONV=1e-12.
constexpr double kTechniquesChiSquareRel = 1e-6;

constexpr int kRows = 200;
constexpr int kVariables = 12;
constexpr double kMissingShare = 0.25;

// Two factors of six indicators (loadings 0.6 to 0.85, factors correlated
// 0.3), every cell left empty with probability kMissingShare; the uniforms
// come straight from the engine, whose sequence the standard fixes.
// Returns the number of complete rows.
int write_sparse_data(const std::string& name) {
    std::mt19937 engine(1u);
    auto uniform = [&] { return (static_cast<double>(engine()) + 0.5) / 4294967296.0; };
    auto normal = [&] {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    };
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    for (int j = 0; j < kVariables; ++j) out << (j > 0 ? "," : "") << "x" << j + 1;
    out << "\n";
    int complete = 0;
    for (int i = 0; i < kRows; ++i) {
        const double common = normal();
        const double f[2] = {std::sqrt(0.3) * common + std::sqrt(0.7) * normal(),
                             std::sqrt(0.3) * common + std::sqrt(0.7) * normal()};
        bool all = true;
        for (int j = 0; j < kVariables; ++j) {
            const double loading = 0.6 + 0.05 * (j % 6);
            const double x = loading * f[j / 6] + std::sqrt(1.0 - loading * loading) * normal();
            out << (j > 0 ? "," : "");
            if (uniform() < kMissingShare) {
                all = false;
            } else {
                out << x;
            }
        }
        complete += all ? 1 : 0;
        out << "\n";
    }
    return complete;
}

// Fewer complete rows than variables (but at least two, so that their
// moments are the group's sample moments): every technique reaches the
// same maximum from the start values, which come from the available-case
// moments of all rows.
TEST(FimlStarts, FewCompleteRowsStartFromTheAvailableCaseMoments) {
    const int complete = write_sparse_data("sparse");
    ASSERT_GE(complete, 2);
    ASSERT_LT(complete, kVariables);
    const char* const techniques[] = {"nrridg", "newrap", "levmar", "quanew"};
    std::string steps;
    for (const char* technique : techniques)
        steps += std::string("proc pelox data=sparse method=fiml gconv=1e-12 technique=") +
                 technique +
                 ";\n var x1-x12;\n path f1 ===> x1-x6 = 1.0 l2-l6, f2 ===> x7-x12 = 1.0 "
                 "l8-l12;\nrun;\n";
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " + write_program("sparse.pelox", steps));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const double chi = fit_value(r, 203, 0);
    for (size_t k = 0; k < std::size(techniques); ++k) {
        EXPECT_EQ(r.json["steps"][k]["status"]["PELOX_OPT"], "OPT_OK") << techniques[k];
        EXPECT_NEAR(fit_value(r, 203, k) / chi, 1.0, kTechniquesChiSquareRel) << techniques[k];
    }
}

// Linear growth of four waves (the Demo.growth data: t1-t4, covariates x1
// x2 of the growth factors and c1-c4 of the waves through one shared path
// g), with the residual covariances of adjacent waves.  The start values
// put the error variances small beside those covariances (a band of
// correlations 0.67, 0.81, 0.91: not positive definite), and FIML was
// refused at its start values in every unit and technique while ML, which
// raised the variances, fitted.  Both now raise them alike (note 2654), and
// FIML fits: on the complete data at ML's chi-square with VARDEF=N (lavaan's
// FIML 32.355887), on the same data with 12% of t1-t4 missing at lavaan's
// 33.186193 (missing="ml", the intercepts of t1-t4 fixed at 0).
constexpr int kStartValuesRaised = 2654;
constexpr int kNotEvaluableAtStart = 2641;

// Writes the growth data with every value times c, and with t_j of row r
// left empty where (7 r + 3 j) mod 25 < 3 when `gaps` (192 of 1600 values).
void write_growth(const std::string& name, double c, bool gaps) {
    const auto rows = read_source_csv_rows("docs/manual/data/demo_growth.csv");
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    out << "t1,t2,t3,t4,x1,x2,c1,c2,c3,c4\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t j = 0; j < rows[r].size(); ++j) {
            out << (j > 0 ? "," : "");
            if (!(gaps && j < 4 && (7 * r + 3 * j) % 25 < 3)) out << rows[r][j] * c;
        }
        out << "\n";
    }
}

TEST(FimlStarts, IndefiniteStartCovariancesAreMendedForEveryMethod) {
    constexpr double kCompleteChiSquare = 32.355887;
    constexpr double kGapsChiSquare = 33.186193;
    // Fits at GCONV=1e-12 agree with each other and with lavaan's printed
    // digits to this.
    constexpr double kChiSquareRel = 1e-6;
    const std::string model = kGrowthAdjacentResidualsModel;
    struct Fit {
        const char* data;  // "complete" or "gaps"
        const char* options;
        double chi_square;
    };
    const Fit fits[] = {
        {"complete", "method=ml meanstr vardef=n", kCompleteChiSquare},
        {"complete", "method=fiml technique=nrridg", kCompleteChiSquare},
        {"complete", "method=fiml technique=levmar", kCompleteChiSquare},
        {"complete", "method=fiml technique=newrap", kCompleteChiSquare},
        {"complete", "method=fiml technique=trureg", kCompleteChiSquare},
        {"complete", "method=fiml technique=quanew", kCompleteChiSquare},
        {"complete", "method=fiml technique=dbldog", kCompleteChiSquare},
        {"gaps", "method=fiml", kGapsChiSquare},
    };
    const double units[] = {1.0, 0.01, 1e-3, 1e3, 1e-5};
    for (size_t u = 0; u < unit_grid_rows(std::size(units)); ++u) {
        SCOPED_TRACE(units[u]);
        const std::string tag = "tvc" + std::to_string(u);
        write_growth(tag + "_complete", units[u], false);
        write_growth(tag + "_gaps", units[u], true);
        std::string steps;
        for (const Fit& f : fits)
            steps += "proc pelox data=" + tag + "_" + f.data + " gconv=1e-12 " + f.options + ";\n" +
                     model + "run;\n";
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(tag + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t s = 0; s < std::size(fits); ++s) {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << fits[s].options;
            EXPECT_EQ(step_messages(r, s, kStartValuesRaised).size(), 1u) << fits[s].options;
            EXPECT_TRUE(step_messages(r, s, kNotEvaluableAtStart).empty()) << fits[s].options;
            EXPECT_NEAR(fit_value(r, 203, s) / fits[s].chi_square, 1.0, kChiSquareRel)
                << fits[s].options;
        }
    }
}

// A start that no raise of the variances mends (both fixed, the free
// covariance starting at twice their size): ML and FIML alike refuse it at
// the start values with error 2641, OPT_FAIL and exit status 1, and say no
// variance was raised.
TEST(FimlStarts, AStartNoRaiseOfTheVariancesMendsIsRefused) {
    write_rescaled_holzinger("refused_hs", [](int) { return 1.0; });
    for (const char* method : {"ml", "fiml"}) {
        SCOPED_TRACE(method);
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("refused.pelox",
                                    std::string("proc pelox data=refused_hs method=") + method +
                                        ";\n   var x1 x2;\n   pvar x1 = 1.0, x2 = 1.0;\n"
                                        "   pcov x1 x2 = c (2.0);\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM");
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_FAIL");
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_SE"], "SE_FAIL");
        EXPECT_EQ(messages(r, kNotEvaluableAtStart).size(), 1u) << r.log;
        EXPECT_TRUE(messages(r, kStartValuesRaised).empty()) << r.log;
    }
}

// Linear growth with the slope variance bounded above (`bounds vs <=
// 0.05`): its start (about 2) moves inside the bound, and the covariance
// with the intercept once stayed at its start beside it (3.06 beside
// vi = 4.75 and vs = 0.0094, indefinite), so that FIML was refused at its
// start values while ML fitted.  The covariance now moves with the
// variance, keeping the start correlation, and FIML reaches ML's minimum
// with vs at its bound and the standard errors of the model with vs fixed
// at 0.05.  (The default technique of FIML, NRRIDG, reaches the minimum
// too but crawls there on this misfitting model, as it does for ML; the
// comparison takes TRUREG.)
TEST(FimlStarts, AVarianceMovedIntoItsBoundTakesItsCovarianceWithIt) {
    // The fits converge at GCONV=1e-12; the standard errors are formed at
    // estimates that agree to about the square root of that.
    constexpr double kEstimateRel = 1e-5;
    constexpr double kStartRel = 1e-12;
    const std::string head =
        "   path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0;\n"
        "   pcov i s = cis;\n   mean t1-t4 = 0.0 0.0 0.0 0.0, i s = mi ms;\n";
    const std::string free = head + "   pvar t1-t4 = e1-e4, i = vi, s = vs;\n";
    const std::string bounded = free + "   bounds vs <= 0.05;\n";
    const std::string fixed = head + "   pvar t1-t4 = e1-e4, i = vi, s = 0.05;\n";
    write_growth("bound_growth", 1.0, false);
    const std::string proc = "proc pelox data=bound_growth gconv=1e-12 ";
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("bound.pelox",
                                proc + "method=fiml;\n" + free + "run;\n" + proc +
                                    "method=fiml technique=trureg;\n" + bounded + "run;\n" + proc +
                                    "method=ml meanstr vardef=n;\n" + bounded + "run;\n" + proc +
                                    "method=fiml technique=trureg;\n" + fixed + "run;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << "step " << s;
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK") << "step " << s;
        EXPECT_TRUE(step_messages(r, s, kNotEvaluableAtStart).empty()) << "step " << s;
    }
    // The start: vs inside its bound, cis times the root of vs's move, vi
    // and the rest as without the bound.
    const auto start_free = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate", 0);
    const auto start_bounded = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate", 1);
    ASSERT_TRUE(start_free.count("vs") && start_bounded.count("vs")) << r.log;
    ASSERT_GT(start_free.at("vs"), 0.05);
    ASSERT_LT(start_bounded.at("vs"), 0.05);
    const double moved = std::sqrt(start_bounded.at("vs") / start_free.at("vs"));
    EXPECT_NEAR(start_bounded.at("cis") / (start_free.at("cis") * moved), 1.0, kStartRel);
    EXPECT_EQ(start_bounded.at("vi"), start_free.at("vi"));
    // The bounded fits at ML's minimum, vs on its bound; the standard
    // errors of the others those of the model with vs fixed there.
    EXPECT_NEAR(fit_value(r, 203, 1) / fit_value(r, 203, 2), 1.0, kEstimateRel);
    EXPECT_NEAR(fit_value(r, 203, 1) / fit_value(r, 203, 3), 1.0, kEstimateRel);
    const std::initializer_list<const char*> tables = {"PATHVarParms", "PATHCovVars",
                                                       "PATHMeansIntercepts"};
    const auto estimate = by_parameter(r, tables, "Estimate", 1);
    EXPECT_DOUBLE_EQ(estimate.at("vs"), 0.05);
    const auto se_bounded = by_parameter(r, tables, "StdErr", 1);
    const auto se_fixed = by_parameter(r, tables, "StdErr", 3);
    ASSERT_FALSE(se_fixed.empty());
    for (const auto& [name, se] : se_fixed) {
        ASSERT_TRUE(se_bounded.count(name)) << name;
        EXPECT_NEAR(se_bounded.at(name) / se, 1.0, kEstimateRel) << name;
    }
}

// A second-order factor model on the nine Holzinger-Swineford tests with a
// fifth of the values missing at random (34 of 300 rows complete): the
// complete rows alone put the covariance of vis and tex near zero, and the
// start of g's loading on spd came out at -15.7 (-37.8 with tex as g's
// marker) where its estimate is 0.37; every technique, unit and language
// then ran off to OPT_FAIL at a chi-square of 91.6 with a warning of a
// ridge.  The start values now come from the available-case moments of all
// rows, and every fit reaches lavaan's (missing = "ml", same model)
// chi-square, in other units and origins too.
TEST(FimlStarts, ASecondOrderModelWithValuesMissingStartsFromAllRows) {
    constexpr double kLavaanChiSquare = 59.78792878;
    // Fits at GCONV=1e-12 agree with lavaan's tight fit to this.
    constexpr double kChiSquareRel = 1e-6;
    const std::string path_vis =
        "   path vis ===> x1-x3 = 1.0 l2 l3, tex ===> x4-x6 = 1.0 l5 l6,\n"
        "        spd ===> x7-x9 = 1.0 l8 l9, g ===> vis tex spd = 1.0 gt gs;\n";
    const std::string path_tex =
        "   path vis ===> x1-x3 = 1.0 l2 l3, tex ===> x4-x6 = 1.0 l5 l6,\n"
        "        spd ===> x7-x9 = 1.0 l8 l9, g ===> vis tex spd = gv 1.0 gs;\n";
    const std::string lineqs =
        "   lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,\n"
        "          x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,\n"
        "          x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9,\n"
        "          F1 = FG + d1, F2 = gt FG + d2, F3 = gs FG + d3;\n"
        "   variance FG = vg, e1-e9 = t1-t9, d1-d3 = u1-u3;\n";
    const struct {
        const char* label;
        std::string model;
        const char* options;
    } fits[] = {
        {"PATH, vis marker", path_vis, ""},
        {"PATH, tex marker", path_tex, ""},
        {"PATH, TRUREG", path_vis, " technique=trureg"},
        {"PATH, LEVMAR", path_vis, " technique=levmar"},
        {"LINEQS", lineqs, ""},
    };
    const struct {
        double factor, shift;
    } units[] = {{1.0, 0.0}, {1e-3, 0.0}, {1e3, 0.0}, {0.0073, 1e4}};
    for (size_t u = 0; u < unit_grid_rows(std::size(units)); ++u) {
        SCOPED_TRACE("units x" + std::to_string(units[u].factor) + " + " +
                     std::to_string(units[u].shift));
        const std::string data = "so_mcar" + std::to_string(u);
        write_changed_csv("tests/start/data/hs_mcar20.csv", data, [&](int k, double v) {
            return v * units[u].factor * (1.0 + 0.25 * k) + units[u].shift;
        });
        std::string steps;
        for (const auto& f : fits)
            steps += "proc pelox data=" + data + " method=fiml gconv=1e-12" + f.options + ";\n" +
                     f.model + "run;\n";
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(data + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t s = 0; s < std::size(fits); ++s) {
            SCOPED_TRACE(fits[s].label);
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK") << r.log;
            EXPECT_NEAR(fit_value(r, 203, s) / kLavaanChiSquare, 1.0, kChiSquareRel);
        }
    }
}

// Sixty rows of the Holzinger-Swineford tests with a fifth of the values
// missing at random (8 rows complete).  x7 hardly covaries with its factor
// beside the other factors' tests, and with every other indicator as an
// instrument the loading of x8 started at 0.04 where its estimate is 6.67:
// the default technique, TRUREG and LEVMAR all ran off from it (speed's
// variance without bound) at -2 ln L 1210.07, 9.4 above the minimum.  From
// the available-case moments a loading's instruments are the indicators of
// its own factors, and every fit reaches lavaan's minimum (missing = "ml",
// its own starts; a Heywood case, x1's error variance -0.29).  Beside it,
// a cross-loading (x9 on visual and speed) on 300 rows with gaps, where
// x9's own-factor instruments are the indicators of both its factors and
// x2's exclude x9, reaches lavaan's chi-square too.
TEST(FimlStarts, LoadingsStartFromTheIndicatorsOfTheirOwnFactors) {
    constexpr double kLavaanChiSquare = 36.76565931;
    constexpr double kLavaanCrossLoadingChiSquare = 42.45515088;
    // Fits at GCONV=1e-12 agree with lavaan's fits to this.
    constexpr double kChiSquareRel = 1e-6;
    const std::string path =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\n";
    const std::string lineqs =
        "   lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,\n"
        "          x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,\n"
        "          x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9;\n"
        "   variance F1-F3 = p1-p3, e1-e9 = t1-t9;\n   cov F1 F2 = c12, F1 F3 = c13, F2 F3 = "
        "c23;\n";
    const std::string cross =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9, visual ===> x9 = c9;\n";
    const struct {
        const char* label;
        const char* data;
        std::string model;
        const char* options;
        double chi_square;
    } fits[] = {
        {"PATH", "hs60", path, "", kLavaanChiSquare},
        {"PATH, TRUREG", "hs60", path, " technique=trureg", kLavaanChiSquare},
        {"PATH, LEVMAR", "hs60", path, " technique=levmar", kLavaanChiSquare},
        {"LINEQS", "hs60", lineqs, "", kLavaanChiSquare},
        {"cross-loading", "hs300", cross, "", kLavaanCrossLoadingChiSquare},
    };
    const struct {
        double factor, shift;
    } units[] = {{1.0, 0.0}, {1e-3, 0.0}, {41000.0, 0.0}, {0.0073, 1e4}};
    for (size_t u = 0; u < unit_grid_rows(std::size(units)); ++u) {
        SCOPED_TRACE("units x" + std::to_string(units[u].factor) + " + " +
                     std::to_string(units[u].shift));
        const auto change = [&](int k, double v) {
            return v * units[u].factor * (1.0 + 0.25 * k) + units[u].shift;
        };
        const std::string tag = "own_instruments" + std::to_string(u);
        write_changed_csv("tests/estimate/data/hs60_gaps.csv", tag + "_hs60", change);
        write_changed_csv("tests/start/data/hs_mcar20.csv", tag + "_hs300", change);
        std::string steps;
        for (const auto& f : fits)
            steps += "proc pelox data=" + tag + "_" + f.data + " method=fiml gconv=1e-12" +
                     f.options + ";\n" + f.model + "run;\n";
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(tag + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t s = 0; s < std::size(fits); ++s) {
            SCOPED_TRACE(fits[s].label);
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK") << r.log;
            EXPECT_NEAR(fit_value(r, 203, s) / fits[s].chi_square, 1.0, kChiSquareRel);
        }
    }
}

}  // namespace
}  // namespace pelox::test
