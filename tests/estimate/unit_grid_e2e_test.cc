// The unit grid: one model in every model language, fitted by every
// scale-free method and the optimization techniques on the data in other
// units, and by ULS on the data in units changed alike for every variable.
// No run may end OPT_OK away from the minimum the data in their own units
// give (a ULS minimum times c^4), and the techniques of the optimizer's own
// iteration must reach it: what was fitted in the data's units is fitted in
// any units.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// A run at the minimum agrees with the unit-scale one to this relative size
// (chi-square 134.26 on 14 df: a difference in the third decimal; the
// saturated MSTRUCT model's 0 within 1e-5); FIML
// runs at GCONV=1e-12, as its objective carries the log-determinant of the
// units.
constexpr double kMinimumRel = 1e-5;

struct UnitGridLanguage {
    const char* name;
    const char* statements;
    // COSAN models start from constant defaults: a technique may fail from
    // them, in the data's own units too, but must then say so.
    bool may_fail = false;
};

// The one-factor model of seven of the nine tests, x2 the reference.  Its
// loadings are mostly free, so a FACTOR model takes the FACTOR sequence of
// start methods.  MSTRUCT fits the saturated pattern of the seven tests.
const UnitGridLanguage kUnitGridLanguages[] = {
    {"PATH", "var x2-x6 x8 x9;\n path F1 ===> x2-x6 x8 x9 = 1.0 l3-l6 l8 l9;"},
    {"FACTOR", "var x2-x6 x8 x9;\n factor F1 ===> x2-x6 x8 x9 = 1.0 l3-l6 l8 l9;"},
    {"LINEQS",
     "var x2-x6 x8 x9;\n lineqs x2 = F1 + e2, x3 = l3 F1 + e3, x4 = l4 F1 + e4,\n"
     "   x5 = l5 F1 + e5, x6 = l6 F1 + e6, x8 = l8 F1 + e8, x9 = l9 F1 + e9;"},
    {"RAM",
     "var x2-x6 x8 x9;\n ram var = x2-x6 x8 x9 F1, _A_ 1 8 1.0, _A_ 2 8 l3, _A_ 3 8 l4,\n"
     "   _A_ 4 8 l5, _A_ 5 8 l6, _A_ 6 8 l8, _A_ 7 8 l9;"},
    {"LISMOD",
     "lismod xvar = x2-x6 x8 x9, xivar = F1;\n"
     " matrix _lambdax_ [1,1] = 1.0, [2,1] = l3, [3,1] = l4, [4,1] = l5, [5,1] = l6,\n"
     "   [6,1] = l8, [7,1] = l9;"},
    {"COSAN",
     "cosan var=x2-x6 x8 x9, F(1,GEN) * P(1,SYM) + U(7,DIA);\n"
     " matrix F [1 to 7, 1] = 1 l3-l6 l8 l9;\n matrix P [1,1] = phi;\n matrix U [1,1] = u1-u7;",
     true},
    {"MSTRUCT", "var x2-x6 x8 x9;\n mstruct var = x2-x6 x8 x9;"},
};
void PrintTo(const UnitGridLanguage& lang, std::ostream* os) { *os << lang.name; }

struct UnitGridUnitChange {
    const char* member;
    std::function<double(int)> factor;  // of column k (0 for x1)
    double uniform = 0.0;               // the factor of every column, or 0
};
const UnitGridUnitChange kUnitGridUnitChanges[] = {
    {"grid_e4", [](int) { return 1e4; }, 1e4},
    {"grid_e8", [](int) { return 1e8; }, 1e8},
    {"grid_em5", [](int) { return 1e-5; }, 1e-5},
    {"grid_x2e6_x9em6", [](int k) { return k == 1   ? 1e6
                                           : k == 8 ? 1e-6
                                                    : 1.0; }},
    {"grid_x2em6", [](int k) { return k == 1 ? 1e-6 : 1.0; }},
    {"grid_x5e5", [](int k) { return k == 4 ? 1e5 : 1.0; }},
    {"grid_alternate", [](int k) { return k % 2 == 0 ? 1e4 : 1e-4; }},
    {"grid_thirds", [](int k) { return k < 3    ? 1e-4
                                       : k >= 6 ? 1e4
                                                : 1.0; }},
};

const char* const kUnitGridMethods[] = {"ml", "gls", "wls", "fiml", "dwls", "uls"};

// The factor a unit change multiplies a method's minimum by: the ULS
// function grows as c^4 where every variable changes by c, and it has no
// common minimum after changes that differ by variable (0: not run).
double unit_grid_minimum_factor(const char* method, const UnitGridUnitChange& u) {
    if (std::string(method) != "uls") return 1.0;
    return u.uniform * u.uniform * u.uniform * u.uniform;
}
// The optimizer's own techniques, which must reach the minimum, then
// CONGRA and NMSIMP (NLopt's simplex), which may stop at their limits.
const char* const kUnitGridTechniques[] = {"levmar", "nrridg", "newrap", "trureg",
                                           "dbldog", "quanew", "congra", "nmsimp"};
constexpr int kMustReach = 6;

std::string step(const std::string& member, const std::string& method, const char* technique,
                 const char* statements) {
    const std::string gconv = method == "fiml" ? " gconv=1e-12" : "";
    const std::string tech = std::string(technique) == "nmsimp"
                                 ? gconv + ";\n nloptions tech=nmsimp;\n"
                                 : " technique=" + std::string(technique) + gconv + ";\n";
    return "proc pelox data=" + member + " method=" + method + tech + " " + statements + "\nrun;\n";
}

// Chi-square, or the fit function where the method has none (DWLS).
double minimum_value(const PeloxRun& r, size_t s) {
    const double chi = fit_value(r, 203, s);
    return std::isnan(chi) ? fit_value(r, 201, s) : chi;
}

// Step s of r ends OPT_OK at `minimum` times `factor` (the change of
// units of its function), or OPT_FAIL where it `may_fail`.
void expect_minimum_or_failure(const PeloxRun& r, size_t s, double minimum, bool may_fail,
                               const std::string& what, double factor = 1.0) {
    const auto& status = r.json["steps"][s]["status"]["PELOX_OPT"];
    if (status == "OPT_OK") {
        EXPECT_NEAR(minimum_value(r, s), minimum * factor,
                    kMinimumRel * std::fmax(minimum, 1.0) * factor)
            << what;
    } else {
        EXPECT_EQ(status, "OPT_FAIL") << what;
        EXPECT_TRUE(may_fail) << what << " did not reach";
    }
}

class UnitGrid : public ::testing::TestWithParam<UnitGridLanguage> {};

// Each unit change runs every method with half the techniques (the other
// half on the next change), so that every pair of method and technique
// meets several changes.
TEST_P(UnitGrid, NoRunEndsOptOkAwayFromTheUnitScaleMinimum) {
    const UnitGridLanguage& lang = GetParam();
    write_rescaled_holzinger("grid_unit", [](int) { return 1.0; });
    for (const UnitGridUnitChange& u : kUnitGridUnitChanges)
        write_rescaled_holzinger(u.member, u.factor);
    const std::string prefix = std::string("grid_") + lang.name;

    // The minimum in the data's own units, of the same model in PATH (the
    // saturated MSTRUCT model is its own).
    const bool saturated = std::string(lang.name) == "MSTRUCT";
    std::string reference;
    for (const char* method : kUnitGridMethods)
        reference += step("grid_unit", method, "nrridg",
                          saturated ? lang.statements : kUnitGridLanguages[0].statements);
    const PeloxRun ref = run_pelox("--work " + scratch_dir().string() + " " +
                                   write_program(prefix + "_ref.pelox", reference));
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    std::vector<double> minimum;
    for (size_t m = 0; m < std::size(kUnitGridMethods); ++m) {
        ASSERT_EQ(ref.json["steps"][m]["status"]["PELOX_OPT"], "OPT_OK") << kUnitGridMethods[m];
        minimum.push_back(minimum_value(ref, m));
    }

    int runs = 0;
    for (size_t c = 0; c < std::size(kUnitGridUnitChanges); ++c) {
        const UnitGridUnitChange& u = kUnitGridUnitChanges[c];
        std::string steps;
        std::vector<std::pair<size_t, size_t>> cells;  // method, technique
        for (size_t m = 0; m < std::size(kUnitGridMethods); ++m) {
            if (unit_grid_minimum_factor(kUnitGridMethods[m], u) == 0.0) continue;
            for (size_t t = 0; t < std::size(kUnitGridTechniques); ++t) {
                if ((c + t) % 2 != 0) continue;
                steps +=
                    step(u.member, kUnitGridMethods[m], kUnitGridTechniques[t], lang.statements);
                cells.emplace_back(m, t);
            }
        }
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(prefix + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), cells.size()) << u.member;
        for (size_t s = 0; s < cells.size(); ++s, ++runs) {
            const auto [m, t] = cells[s];
            const std::string what = std::string(lang.name) + " " + u.member + " " +
                                     kUnitGridMethods[m] + " " + kUnitGridTechniques[t];
            expect_minimum_or_failure(r, s, minimum[m], lang.may_fail || t >= kMustReach, what,
                                      unit_grid_minimum_factor(kUnitGridMethods[m], u));
        }
    }
    EXPECT_GT(runs, 100);
}

// The second data set: x1-x4 with free means, in uniform, mixed and
// shifted units.  MSTRUCT writes the one-factor model in programming
// statements, whose parameters reach the moments only through them; like
// COSAN it starts from constants (0.5), from which a technique may fail,
// but must then say so.
const char* const kUnitGridMeansStatements =
    " mstruct var = x1-x4;\n"
    " matrix _cov_ [1,1] = s11 s22 s33 s44, [2,1] = s21, [3, ] = s31 s32,"
    " [4, ] = s41 s42 s43;\n"
    " matrix _mean_ [1 to 4, 1] = m1-m4;\n"
    " parameters l2 l3 l4 = 0.5 0.5 0.5, phi = 0.5, e1-e4 = 0.5 0.5 0.5 0.5;\n"
    " s11 = phi + e1; s22 = l2*l2*phi + e2; s33 = l3*l3*phi + e3;"
    " s44 = l4*l4*phi + e4;\n"
    " s21 = l2*phi; s31 = l3*phi; s32 = l2*l3*phi; s41 = l4*phi; s42 = l2*l4*phi;"
    " s43 = l3*l4*phi;";
const UnitGridLanguage kUnitGridMeansLanguages[] = {
    {"PATH", "var x1-x4;\n path F1 ===> x1-x4 = 1.0 l2 l3 l4;\n mean x1-x4 = m1-m4;"},
    {"MSTRUCT", kUnitGridMeansStatements, true},
    {"COSAN",
     "cosan var = x1-x4, L(1,GEN) * P(1,SYM) + U(4,DIA) + [NU];\n"
     " matrix L [1 to 4, 1] = 1.0 l2 l3 l4;\n matrix P [1,1] = phi;\n"
     " matrix U [1,1] = e1-e4;\n matrix NU [1 to 4, 1] = m1-m4;",
     true},
};

struct UnitGridMeansUnits {
    const char* member;
    std::function<double(int)> factor;
    std::function<double(int)> shift;
    double uniform = 0.0;  // the factor of every column, or 0
};
const UnitGridMeansUnits kUnitGridMeansUnits[] = {
    {"means_e6", [](int) { return 1e6; }, nullptr, 1e6},
    {"means_mixed", [](int k) { return k == 0 || k == 3 ? 1e6
                                       : k == 1         ? 1e-6
                                                        : 1.0; }, nullptr},
    {"means_shifted", [](int) { return 1.0; }, [](int k) { return k % 2 == 0 ? 1e6 : 0.0; }, 1.0},
};
const char* const kUnitGridMeansMethods[] = {"ml", "gls", "wls", "dwls", "uls"};

// As unit_grid_minimum_factor: the means are free, so the ULS minimum has
// no mean residual and grows as c^4; a shift leaves it as it is.
double unit_grid_means_factor(const char* method, const UnitGridMeansUnits& u) {
    if (std::string(method) != "uls") return 1.0;
    return u.uniform * u.uniform * u.uniform * u.uniform;
}

class UnitGridMeans : public ::testing::TestWithParam<UnitGridLanguage> {};

TEST_P(UnitGridMeans, NoRunEndsOptOkAwayFromTheUnitScaleMinimum) {
    const UnitGridLanguage& lang = GetParam();
    write_rescaled_holzinger("means_unit", [](int) { return 1.0; });
    for (const UnitGridMeansUnits& u : kUnitGridMeansUnits)
        write_rescaled_holzinger(u.member, u.factor, u.shift);
    const std::string prefix = std::string("means_") + lang.name;

    std::string reference;
    for (const char* method : kUnitGridMeansMethods)
        reference += step("means_unit", method, "nrridg", kUnitGridMeansLanguages[0].statements);
    const PeloxRun ref = run_pelox("--work " + scratch_dir().string() + " " +
                                   write_program(prefix + "_ref.pelox", reference));
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    std::vector<double> minimum;
    for (size_t m = 0; m < std::size(kUnitGridMeansMethods); ++m) {
        ASSERT_EQ(ref.json["steps"][m]["status"]["PELOX_OPT"], "OPT_OK")
            << kUnitGridMeansMethods[m];
        minimum.push_back(minimum_value(ref, m));
    }

    for (const UnitGridMeansUnits& u : kUnitGridMeansUnits) {
        std::string steps;
        std::vector<std::pair<size_t, size_t>> cells;  // method, technique
        for (size_t m = 0; m < std::size(kUnitGridMeansMethods); ++m) {
            if (unit_grid_means_factor(kUnitGridMeansMethods[m], u) == 0.0) continue;
            for (size_t t = 0; t < std::size(kUnitGridTechniques); ++t) {
                steps += step(u.member, kUnitGridMeansMethods[m], kUnitGridTechniques[t],
                              lang.statements);
                cells.emplace_back(m, t);
            }
        }
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program(prefix + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), cells.size()) << u.member;
        for (size_t s = 0; s < cells.size(); ++s) {
            const auto [m, t] = cells[s];
            const std::string what = std::string(lang.name) + " " + u.member + " " +
                                     kUnitGridMeansMethods[m] + " " + kUnitGridTechniques[t];
            expect_minimum_or_failure(r, s, minimum[m], lang.may_fail || t >= kMustReach, what,
                                      unit_grid_means_factor(kUnitGridMeansMethods[m], u));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, UnitGridMeans, ::testing::ValuesIn(kUnitGridMeansLanguages),
                         [](const ::testing::TestParamInfo<UnitGridLanguage>& param) {
                             return std::string(param.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Languages, UnitGrid, ::testing::ValuesIn(kUnitGridLanguages),
                         [](const ::testing::TestParamInfo<UnitGridLanguage>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pelox::test
