// The unit grid: one model in every model language, fitted by every
// method and the optimization techniques on the data in other units (by
// ULS, where each variable has a unit of its own, against a minimum the
// test computes apart); the three-factor model with linear and nonlinear
// constraints; a growth model with a mean structure.  No run may end OPT_OK
// away from the minimum the data in their own units give (a ULS minimum
// times c^4), and the techniques of the optimizer's own iteration must
// reach it: what was fitted in the data's units is fitted in any units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "origin_range.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// A run at the minimum agrees with the unit-scale one to this relative size
// (chi-square 134.26 on 14 df: a difference in the third decimal; the
// saturated MSTRUCT model's 0 within 1e-5); FIML runs at GCONV=1e-12, as
// its chi-square is a difference of two values of -2 ln L / N, each some
// multiple of it.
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
    // ULS has no common minimum after changes that differ by variable: it
    // runs where the test computes its minimum apart (unit_grid_uls_minimum)
    // and the problem is within reach of double precision.  Where units
    // 1e10 apart weight the moments by 1e20 and more, the techniques fail
    // and say so, and the test does not run them.
    bool uls = false;
};
const UnitGridUnitChange kUnitGridUnitChanges[] = {
    {"grid_e4", [](int) { return 1e4; }, 1e4},
    {"grid_e8", [](int) { return 1e8; }, 1e8},
    {"grid_em5", [](int) { return 1e-5; }, 1e-5},
    {"grid_em9", [](int) { return 1e-9; }, 1e-9},
    {"grid_x2e6_x9em6", [](int k) { return k == 1   ? 1e6
                                           : k == 8 ? 1e-6
                                                    : 1.0; }},
    {"grid_x2em6", [](int k) { return k == 1 ? 1e-6 : 1.0; }, 0.0, true},
    {"grid_x5e5", [](int k) { return k == 4 ? 1e5 : 1.0; }},
    {"grid_alternate", [](int k) { return k % 2 == 0 ? 1e4 : 1e-4; }},
    {"grid_thirds", [](int k) { return k < 3    ? 1e-4
                                       : k >= 6 ? 1e4
                                                : 1.0; }},
    // A unit of its own for every variable.
    {"grid_every",
     [](int k) {
         const double factor[9] = {0.05, 2.3, 0.41, 3.7, 0.27, 6.1, 30.0, 0.16, 12.0};
         return factor[k];
     },
     0.0, true},
};

const char* const kUnitGridMethods[] = {"ml", "gls", "wls", "fiml", "dwls", "uls"};

// The ULS minimum of the one-factor model of the seven tests (x2-x6, x8,
// x9) with column k of the data measured in units factor(k) times the
// usual, computed apart from pelox.  With every error variance free, ULS
// fits the variances exactly, and what is left is the weighted rank-one fit
// of the covariances of the data in their own units,
//   F = sum over i < j of (c_i c_j)^2 (s_ij - lambda_i lambda_j)^2,
// minimised by exact steps in one lambda at a time,
//   lambda_i = sum_j w_ij s_ij lambda_j / sum_j w_ij lambda_j^2  (j != i),
// until none moves by 1e-15 of itself; each step lowers F.
double unit_grid_uls_minimum(const std::function<double(int)>& factor) {
    constexpr int kP = 7;
    const int column[kP] = {1, 2, 3, 4, 5, 7, 8};
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const double n = static_cast<double>(rows.size());
    double mean[kP] = {}, s[kP][kP] = {}, w[kP][kP], lambda[kP];
    for (const auto& row : rows)
        for (int i = 0; i < kP; ++i) mean[i] += row[column[i]] / n;
    for (const auto& row : rows)
        for (int i = 0; i < kP; ++i)
            for (int j = 0; j < kP; ++j)
                s[i][j] += (row[column[i]] - mean[i]) * (row[column[j]] - mean[j]) / (n - 1.0);
    for (int i = 0; i < kP; ++i) {
        lambda[i] = 0.7 * std::sqrt(s[i][i]);
        for (int j = 0; j < kP; ++j) w[i][j] = std::pow(factor(column[i]) * factor(column[j]), 2);
    }
    constexpr int kMostSweeps = 100000;
    constexpr double kSettled = 1e-15;
    int sweep = 0;
    for (double moved = 1.0; moved > kSettled && sweep < kMostSweeps; ++sweep) {
        moved = 0.0;
        for (int i = 0; i < kP; ++i) {
            double num = 0.0, den = 0.0;
            for (int j = 0; j < kP; ++j) {
                if (j == i) continue;
                num += w[i][j] * s[i][j] * lambda[j];
                den += w[i][j] * lambda[j] * lambda[j];
            }
            const double next = num / den;
            moved = std::fmax(moved, std::fabs(next - lambda[i]) / std::fabs(next));
            lambda[i] = next;
        }
    }
    EXPECT_LT(sweep, kMostSweeps) << "the independent ULS minimum did not settle";
    double f = 0.0;
    for (int i = 0; i < kP; ++i)
        for (int j = 0; j < i; ++j) f += w[i][j] * std::pow(s[i][j] - lambda[i] * lambda[j], 2);
    return f;
}

// What a method's minimum becomes after a unit change (the minimum of the
// data in their own units given), and the size its tolerance is taken in;
// a size of 0 where the method does not run.  The ULS function grows as
// c^4 where every variable changes by c; a saturated model's stays 0.
struct UnitGridExpected {
    double value = 0.0;
    double size = 0.0;
};
UnitGridExpected unit_grid_expected(const char* method, const UnitGridUnitChange& u, double minimum,
                                    bool saturated) {
    if (std::string(method) != "uls") return {minimum, std::fmax(minimum, 1.0)};
    if (u.uniform != 0.0) {
        const double c4 = std::pow(u.uniform, 4);
        return {minimum * c4, std::fmax(minimum, 1.0) * c4};
    }
    if (!u.uls) return {};
    const double f = saturated ? minimum : unit_grid_uls_minimum(u.factor);
    return {f, std::fmax(f, 1.0)};
}
// The optimizer's own techniques, which must reach the minimum, then
// CONGRA and NMSIMP (NLopt's simplex), which may stop at their limits.
const char* const kUnitGridTechniques[] = {"levmar", "nrridg", "newrap", "trureg",
                                           "dbldog", "quanew", "congra", "nmsimp"};
constexpr int kMustReach = 6;

std::string step(const std::string& member, const std::string& method, const char* technique,
                 const char* statements, const std::string& proc_options = "") {
    const std::string gconv = method == "fiml" ? " gconv=1e-12" : "";
    // NMSIMP runs through NLOPTIONS, with any limits given after its name.
    const std::string tech = std::string(technique).starts_with("nmsimp")
                                 ? gconv + ";\n nloptions tech=" + technique + ";\n"
                                 : " technique=" + std::string(technique) + gconv + ";\n";
    return "proc pelox data=" + member + " method=" + method + proc_options + tech + " " +
           statements + "\nrun;\n";
}

// Chi-square, or the fit function where the method has none (DWLS).
double minimum_value(const PeloxRun& r, size_t s) {
    const double chi = fit_value(r, 203, s);
    return std::isnan(chi) ? fit_value(r, 201, s) : chi;
}

// Step s of r ends OPT_OK at `expected`, or OPT_FAIL where it `may_fail`.
void expect_minimum_or_failure(const PeloxRun& r, size_t s, const UnitGridExpected& expected,
                               bool may_fail, const std::string& what) {
    const auto& status = r.json["steps"][s]["status"]["PELOX_OPT"];
    if (status == "OPT_OK") {
        EXPECT_NEAR(minimum_value(r, s), expected.value, kMinimumRel * expected.size) << what;
    } else {
        EXPECT_EQ(status, "OPT_FAIL") << what;
        EXPECT_TRUE(may_fail) << what << " did not reach";
    }
}

// The minimum and the degrees of freedom of each step of a reference
// program, every one of which converges.
struct UnitGridReference {
    std::vector<double> minimum, df;
};
void run_unit_grid_reference(const std::string& file, const std::vector<std::string>& steps,
                             UnitGridReference* out) {
    std::string program;
    for (const std::string& s : steps) program += s;
    const PeloxRun ref =
        run_pelox("--work " + scratch_dir().string() + " " + write_program(file, program));
    ASSERT_TRUE(ref.json.is_object()) << ref.log;
    for (size_t s = 0; s < steps.size(); ++s) {
        ASSERT_EQ(ref.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << file << " " << s;
        out->minimum.push_back(minimum_value(ref, s));
        out->df.push_back(fit_value(ref, 204, s));
    }
}

// One cell of a grid program: its step, what it is, the minimum it ends at
// (or OPT_FAIL where it may fail), and the degrees of freedom it has there
// (NaN: not checked).
struct UnitGridCell {
    std::string step;
    std::string what;
    UnitGridExpected expected;
    bool may_fail = false;
    double df = NAN;
};
void expect_unit_grid_program(const std::string& file, const std::vector<UnitGridCell>& cells) {
    std::string program;
    for (const UnitGridCell& c : cells) program += c.step;
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " + write_program(file, program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), cells.size()) << file;
    for (size_t s = 0; s < cells.size(); ++s) {
        expect_minimum_or_failure(r, s, cells[s].expected, cells[s].may_fail, cells[s].what);
        if (!std::isnan(cells[s].df) && r.json["steps"][s]["status"]["PELOX_OPT"] == "OPT_OK") {
            EXPECT_EQ(fit_value(r, 204, s), cells[s].df) << cells[s].what;
        }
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
    std::vector<std::string> reference;
    for (const char* method : kUnitGridMethods)
        reference.push_back(step("grid_unit", method, "nrridg",
                                 saturated ? lang.statements : kUnitGridLanguages[0].statements));
    UnitGridReference ref;
    run_unit_grid_reference(prefix + "_ref.pelox", reference, &ref);
    if (HasFatalFailure()) return;

    size_t runs = 0;
    for (size_t c = 0; c < unit_grid_rows(std::size(kUnitGridUnitChanges)); ++c) {
        const UnitGridUnitChange& u = kUnitGridUnitChanges[c];
        std::vector<UnitGridCell> cells;
        for (size_t m = 0; m < std::size(kUnitGridMethods); ++m) {
            const UnitGridExpected expected =
                unit_grid_expected(kUnitGridMethods[m], u, ref.minimum[m], saturated);
            if (expected.size == 0.0) continue;
            for (size_t t = 0; t < std::size(kUnitGridTechniques); ++t) {
                if ((c + t) % 2 != 0) continue;
                cells.push_back(
                    {step(u.member, kUnitGridMethods[m], kUnitGridTechniques[t], lang.statements),
                     std::string(lang.name) + " " + u.member + " " + kUnitGridMethods[m] + " " +
                         kUnitGridTechniques[t],
                     expected, lang.may_fail || t >= kMustReach});
            }
        }
        expect_unit_grid_program(prefix + ".pelox", cells);
        runs += cells.size();
    }
    if (unit_grid_rows(2) == 2) {
        EXPECT_GT(runs, 100u);
    }
}

// The second data set: x1-x4 with free means, in uniform, mixed and
// shifted units (FIML, every technique, also with origins 1e4 to 1e8 away,
// where the means carry as many digits beyond the data's own as the
// differenced curvature can lose).  MSTRUCT writes the one-factor model in programming
// statements, whose parameters reach the moments only through them; like
// COSAN's covariance part it starts from constants (0.5), from which a
// technique may fail, but must then say so.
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
    {"means_far_origin", [](int) { return 1.0; },
     [](int k) { return k == 0   ? 1e4
                        : k == 1 ? 1e6
                        : k == 2 ? 1e8
                                 : 0.0; }, 1.0},
};
const char* const kUnitGridMeansMethods[] = {"ml", "gls", "wls", "dwls", "uls", "fiml"};

// As unit_grid_expected: the means are free, so the ULS minimum has no
// mean residual and grows as c^4; a shift leaves it as it is.
UnitGridExpected unit_grid_means_expected(const char* method, const UnitGridMeansUnits& u,
                                          double minimum) {
    if (std::string(method) != "uls") return {minimum, std::fmax(minimum, 1.0)};
    const double c4 = std::pow(u.uniform, 4);
    return {minimum * c4, std::fmax(minimum, 1.0) * c4};
}

class UnitGridMeans : public ::testing::TestWithParam<UnitGridLanguage> {};

TEST_P(UnitGridMeans, NoRunEndsOptOkAwayFromTheUnitScaleMinimum) {
    const UnitGridLanguage& lang = GetParam();
    write_rescaled_holzinger("means_unit", [](int) { return 1.0; });
    for (const UnitGridMeansUnits& u : kUnitGridMeansUnits)
        write_rescaled_holzinger(u.member, u.factor, u.shift);
    const std::string prefix = std::string("means_") + lang.name;

    std::vector<std::string> reference;
    for (const char* method : kUnitGridMeansMethods)
        reference.push_back(
            step("means_unit", method, "nrridg", kUnitGridMeansLanguages[0].statements));
    UnitGridReference ref;
    run_unit_grid_reference(prefix + "_ref.pelox", reference, &ref);
    if (HasFatalFailure()) return;

    for (size_t k = 0; k < unit_grid_rows(std::size(kUnitGridMeansUnits)); ++k) {
        const UnitGridMeansUnits& u = kUnitGridMeansUnits[k];
        std::vector<UnitGridCell> cells;
        for (size_t m = 0; m < std::size(kUnitGridMeansMethods); ++m) {
            const UnitGridExpected expected =
                unit_grid_means_expected(kUnitGridMeansMethods[m], u, ref.minimum[m]);
            if (expected.size == 0.0) continue;
            for (size_t t = 0; t < std::size(kUnitGridTechniques); ++t)
                cells.push_back({step(u.member, kUnitGridMeansMethods[m], kUnitGridTechniques[t],
                                      lang.statements),
                                 std::string(lang.name) + " " + u.member + " " +
                                     kUnitGridMeansMethods[m] + " " + kUnitGridTechniques[t],
                                 expected, lang.may_fail || t >= kMustReach});
        }
        expect_unit_grid_program(prefix + ".pelox", cells);
    }
}

// The cells of a grid of single-language fits: every method of `methods`
// by every technique of `techniques` on each data set of `members`, each
// against its minimum in the data's own units (times c^4 under ULS,
// `uniform` the common factor of a member's units).  A run ends OPT_OK at
// the minimum, or OPT_FAIL where the technique may fail (`may_fail`).
struct UnitGridCellData {
    const char* member;
    double uniform;
    bool may_fail;
};
void expect_unit_grid_cells(const std::string& name, const std::string& statements,
                            const std::string& options, const std::vector<const char*>& methods,
                            const std::vector<size_t>& techniques,
                            const std::vector<UnitGridCellData>& members) {
    std::vector<std::string> reference;
    for (const char* method : methods)
        reference.push_back(step(members[0].member, method, "levmar", statements.c_str(), options));
    UnitGridReference ref;
    run_unit_grid_reference(name + "_ref.pelox", reference, &ref);
    if (::testing::Test::HasFatalFailure()) return;
    for (size_t k = 0; k < unit_grid_rows(members.size()); ++k) {
        const UnitGridCellData& d = members[k];
        std::vector<UnitGridCell> cells;
        for (size_t m = 0; m < methods.size(); ++m) {
            // The constraints active at the solution are those of the data in
            // their own units: so are the degrees of freedom.
            const double c4 = std::string(methods[m]) == "uls" ? std::pow(d.uniform, 4) : 1.0;
            for (size_t t : techniques)
                cells.push_back(
                    {step(d.member, methods[m], kUnitGridTechniques[t], statements.c_str(),
                          options),
                     name + " " + d.member + " " + methods[m] + " " + kUnitGridTechniques[t],
                     UnitGridExpected{ref.minimum[m] * c4, std::fmax(ref.minimum[m], 1.0) * c4},
                     d.may_fail || t >= kMustReach, ref.df[m]});
        }
        expect_unit_grid_program(name + ".pelox", cells);
    }
}

// The three-factor model with two linear inequalities on the loadings, both
// active at the solution (once violated at the solution in units 3.7e5
// times the usual, and cycling between two working sets without moving in
// units 1e-4 times), and with a nonlinear equality and inequality on
// products of loadings (once violated for every method but ULS in units
// 1e-4 and 3.7e5 times the usual, and a wrong success under ULS).
// Loadings do not change with a common unit, so the constraints are those
// of the data in their own units.  NLINCON runs as QUANEW, whatever
// technique is asked for.
TEST(UnitGridConstraints, LinearAndNonlinearRowsHoldInAnyUnits) {
    for (const auto& [member, c] :
         {std::pair{"cons_unit", 1.0}, std::pair{"cons_em4", 1e-4}, std::pair{"cons_3e5", 3.7e5}})
        write_rescaled_holzinger(member, [c = c](int) { return c; });
    const std::vector<UnitGridCellData> members = {
        {"cons_unit", 1.0, false}, {"cons_em4", 1e-4, false}, {"cons_3e5", 3.7e5, false}};
    const std::vector<const char*> methods = {"ml", "gls", "wls", "dwls", "uls", "fiml"};
    const struct {
        const char* name;
        const char* statements;
    } languages[] = {
        {"PATH",
         "var x1-x9;\n path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6,\n"
         "   F3 ===> x7-x9 = 1.0 l8 l9;\n"},
        {"LINEQS",
         "var x1-x9;\n lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,\n"
         "   x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,\n"
         "   x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9;\n"},
    };
    std::vector<size_t> all(std::size(kUnitGridTechniques));
    for (size_t t = 0; t < all.size(); ++t) all[t] = t;
    const size_t quanew = 5, levmar = 0;
    for (const auto& lang : languages) {
        expect_unit_grid_cells(std::string("lincon_") + lang.name,
                               std::string(lang.statements) + " lincon l2 - l3 >= 0, l5 + l6 <= 2;",
                               "", methods, all, members);
        expect_unit_grid_cells(
            std::string("nlincon_") + lang.name,
            std::string(lang.statements) +
                " cprod = l2 * l3; rprod = l8 * l9;\n nlincon cprod = 0.45, rprod <= 1.1;",
            "", methods, {levmar, quanew}, members);
    }
}

// A data set of the grid whose statements carry constants in its units:
// column k of the data is measured in units c[k] times the usual.
struct UnitGridMember {
    const char* name;
    double c[9];
};
// One fit of such a grid: a method, a technique and the statements as a
// function of the member's units; `may_fail` as in UnitGridCell.  The
// minimum in the data's own units is that of `reference_technique` where
// the technique itself may stop short of it there.
struct UnitGridMemberFit {
    const char* method;
    const char* technique;
    std::function<std::string(const double* c)> statements;
    const char* what;
    bool may_fail = false;
    const char* reference_technique = nullptr;
};

std::string exact_number(double x) {
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
}

// Every fit on every member against its minimum on the first member (the
// data in their own units), with the degrees of freedom it has there.
void expect_unit_grid_members(const std::string& name, const std::vector<UnitGridMember>& members,
                              const std::vector<UnitGridMemberFit>& fits) {
    for (const UnitGridMember& m : members)
        write_rescaled_holzinger(m.name, [&m](int k) { return m.c[k]; });
    std::vector<std::string> reference;
    for (const UnitGridMemberFit& f : fits)
        reference.push_back(step(members[0].name, f.method,
                                 f.reference_technique ? f.reference_technique : f.technique,
                                 f.statements(members[0].c).c_str()));
    UnitGridReference ref;
    run_unit_grid_reference(name + "_ref.pelox", reference, &ref);
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<UnitGridCell> cells;
    for (size_t j = 0; j < unit_grid_rows(members.size()); ++j) {
        const UnitGridMember& m = members[j];
        for (size_t k = 0; k < fits.size(); ++k) {
            const UnitGridMemberFit& f = fits[k];
            cells.push_back(
                {step(m.name, f.method, f.technique, f.statements(m.c).c_str()),
                 name + " " + m.name + " " + f.method + " " + f.technique + " " + f.what,
                 {ref.minimum[k], std::fmax(ref.minimum[k], 1.0)},
                 f.may_fail,
                 ref.df[k]});
        }
    }
    expect_unit_grid_program(name + ".pelox", cells);
}

const char* const kThreeFactorPath =
    "var x1-x9;\n path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 l6,\n"
    "   F3 ===> x7-x9 = 1.0 l8 l9;\n";

// A fixed nonzero value, given in the data's units, does not follow a change
// of them, so the parameters do not carry it; with a nonlinear constraint
// beside it such a model ended OPT_OK on XTOL away from its minimum in units
// 4096 times the usual (and at 8e21 under GLS in units of a power of two
// each), and failed at its minimum in units 0.0073 times.  Each member gets
// the fixed value and the constraint's constant in its own units: an error
// covariance of x7 and x8 of 0.05 c7 c8 and l8 l9 = 1.2 c8 c9 / c7^2, or an
// error variance of x1 of 0.55 c1^2 beside l8 l9 <= 1.1 c8 c9 / c7^2.
TEST(UnitGridFixedValue, ConstraintsBesideAFixedValueHoldInAnyUnits) {
    const std::vector<UnitGridMember> members = {
        {"fixed_unit", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"fixed_4096", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}},
        {"fixed_0073", {0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073}},
        {"fixed_41e3", {41000, 41000, 41000, 41000, 41000, 41000, 41000, 41000, 41000}},
        {"fixed_mix", {0.001953125, 128, 1024, 4096, 256, 16, 0.03125, 0.0625, 2048}},
    };
    auto covariance = [](const double* c) {
        return std::string(kThreeFactorPath) + " pcov x7 x8 = " + exact_number(0.05 * c[6] * c[7]) +
               ";\n cc = l8 * l9;\n nlincon cc = " +
               exact_number(1.2 * c[7] * c[8] / (c[6] * c[6])) + ";";
    };
    auto variance = [](const double* c) {
        return std::string(kThreeFactorPath) + " pvar x1 = " + exact_number(0.55 * c[0] * c[0]) +
               ";\n cc = l8 * l9;\n nlincon cc <= " +
               exact_number(1.1 * c[7] * c[8] / (c[6] * c[6])) + ";";
    };
    std::vector<UnitGridMemberFit> fits;
    for (const char* method : {"ml", "gls"}) {
        fits.push_back({method, "levmar", covariance, "covariance"});
        fits.push_back({method, "levmar", variance, "variance"});
    }
    expect_unit_grid_members("fixed", members, fits);
}

// The three-factor model with every error variance at least 0.3 c^2 and the
// speed factor's variance at most 0.3 c7^2, in the units c of a member.
std::string bounds_on_every_variance(const double* c) {
    std::string s =
        std::string(kThreeFactorPath) +
        " pvar x1-x9 = th1-th9, F3 = phi3;\n bounds phi3 <= " + exact_number(0.3 * c[6] * c[6]);
    for (int k = 0; k < 9; ++k)
        s += ", th" + std::to_string(k + 1) + " >= " + exact_number(0.3 * c[k] * c[k]);
    return s + ";";
}

// Bounds given in the data's units: an error variance of x9 at least
// 0.7 c9^2, active at the solution, and every error variance at least
// 0.3 c^2 with the speed factor's variance at most 0.3 c7^2.  A start value
// below its bound was moved 0.02 inside it whatever the units: in units a
// hundredth of the usual LEVMAR and NRRIDG gave up after one iteration,
// and NMSIMP ended OPT_OK 2% above the minimum in units 0.0073 times, then
// refused its stop at the minimum, judged by a step across the bounds it
// ended near.
TEST(UnitGridBounds, BoundsInTheDataUnitsHoldInAnyUnits) {
    const std::vector<UnitGridMember> members = {
        {"bounds_unit", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"bounds_em2", {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
        {"bounds_0073", {0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073, 0.0073}},
        {"bounds_mix", {0.001953125, 128, 1024, 4096, 256, 16, 0.03125, 0.0625, 2048}},
    };
    auto one = [](const double* c) {
        return std::string(kThreeFactorPath) +
               " pvar x9 = th9;\n bounds th9 >= " + exact_number(0.7 * c[8] * c[8]) + ";";
    };
    const std::vector<UnitGridMemberFit> fits = {
        {"ml", "levmar", one, "one bound"},
        {"ml", "nrridg", one, "one bound"},
        {"ml", "quanew", one, "one bound"},
        {"dwls", "levmar", bounds_on_every_variance, "every variance"},
        {"dwls", "nmsimp maxiter=20000 maxfunc=200000", bounds_on_every_variance, "every variance",
         false, "levmar"},
    };
    expect_unit_grid_members("bounds", members, fits);
}

// A linear growth model with a mean structure on three of the tests: fixed
// loadings tie the variables' units to one another, so the model carries
// only a change of all of them alike.  NMSIMP ended OPT_OK at chi-square
// 6 to 12,000 times the minimum in such a model in units 3.7e5 times the
// usual.  Its start values do not follow the units (the factor variances
// start at 1, the slope's mean at the first test's), so from them in units
// 1e-4 times the usual, or with the origin shifted by 1e6, a technique may
// fail, but must say so.
TEST(UnitGridGrowth, NoRunEndsOptOkAwayFromTheMinimum) {
    write_rescaled_holzinger("growth_unit", [](int) { return 1.0; });
    write_rescaled_holzinger("growth_3e5", [](int) { return 3.7e5; });
    write_rescaled_holzinger("growth_em4", [](int) { return 1e-4; });
    write_rescaled_holzinger(
        "growth_shift", [](int) { return 1.0; }, [](int) { return 1e6; });
    std::vector<size_t> all(std::size(kUnitGridTechniques));
    for (size_t t = 0; t < all.size(); ++t) all[t] = t;
    expect_unit_grid_cells(
        "growth",
        "var x4-x6;\n path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0;\n"
        " pvar x4-x6 = e4-e6, Fi = vi, Fs = vs;\n pcov Fi Fs = cis;\n"
        " mean x4-x6 = 0.0 0.0 0.0, Fi = mi, Fs = ms;",
        " meanstr", {"ml", "fiml", "gls"}, all,
        {{"growth_unit", 1.0, false},
         {"growth_3e5", 3.7e5, false},
         {"growth_em4", 1e-4, true},
         {"growth_shift", 1.0, true}});
}

// The growth model's mean equations give the intercept factor's mean from
// the first test (its slope loading fixed at 0) and the slope's from the
// next.  A path fixed at 0 was taken for a second unknown, every equation
// was left open, and both means started at the average observed mean: with
// the origin shifted by 1e5 LEVMAR made no further progress and NRRIDG
// stopped on a flat slope.  Started from the equations, a shifted origin
// reaches the own-units minimum.
TEST(UnitGridGrowth, AShiftedOriginReachesTheMinimum) {
    write_rescaled_holzinger("growth_origin", [](int) { return 1.0; });
    write_rescaled_holzinger(
        "growth_origin_e5", [](int) { return 1.0; }, [](int) { return 1e5; });
    expect_unit_grid_cells(
        "growth_origin",
        "var x4-x6;\n path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0;\n"
        " pvar x4-x6 = e4-e6, Fi = vi, Fs = vs;\n pcov Fi Fs = cis;\n"
        " mean x4-x6 = 0.0 0.0 0.0, Fi = mi, Fs = ms;",
        " meanstr", {"ml", "gls"}, {0, 1},
        {{"growth_origin", 1.0, false}, {"growth_origin_e5", 1.0, false}});
}

// The growth model of the tests x4-x6 with x1 and x2 as covariates of its
// intercept and slope factors.  A shift of a covariate's origin moves the
// factors' intercepts by its paths times the shift, a shift of the tests'
// moves the intercept factor's; either is carried, as is a unit of its own
// for each covariate beside one common to the tests (their fixed loadings
// tie those to one another).  Under that spread the sizes of the
// covariates' moments were taken from the change common to all the
// variables, and every technique stopped far from the data's scale.
TEST(UnitGridGrowth, CovariatesUnderShiftsAndSpreadsReachTheMinimum) {
    const UnitGridMeansUnits members[] = {
        {"growthcov_unit", [](int) { return 1.0; }, nullptr},
        {"growthcov_tests", [](int) { return 1.0; },
         [](int k) { return k >= 3 && k <= 5 ? 1e5 : 0.0; }},
        {"growthcov_x2", [](int) { return 1.0; }, [](int k) { return k == 1 ? 1e5 : 0.0; }},
        {"growthcov_spread", [](int k) { return k == 0   ? 1e-6
                                                : k == 1 ? 1e3
                                                         : 1e6; }, nullptr},
    };
    std::vector<UnitGridCellData> cells;
    for (const UnitGridMeansUnits& u : members) {
        write_rescaled_holzinger(u.member, u.factor, u.shift);
        cells.push_back({u.member, 1.0, false});
    }
    expect_unit_grid_cells(
        "growthcov",
        "var x1 x2 x4-x6;\n path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0,\n"
        "   x1 ===> Fi = b1, x2 ===> Fi = b2, x1 ===> Fs = b3, x2 ===> Fs = b4;\n"
        " pvar x4-x6 = e4-e6, Fi = vi, Fs = vs;\n pcov Fi Fs = cis;\n"
        " mean x4-x6 = 0.0 0.0 0.0, Fi = mi, Fs = ms;",
        " meanstr", {"ml", "gls", "wls"}, {0, 1, 2}, cells);
}

// A factor measured by x4-x6 and predicted by x1-x3 (a MIMIC model), with
// the covariates' and one indicator's origin moved 1e3, 1e5 and 1e6 of
// their deviations from 0 (a year, an income).  The indicators' means are
// then intercepts plus a loading times a path times a covariate's mean:
// the intercepts were coupled with the paths by the origin's distance
// squared, FIML's default technique crawled to its limit from a shift of a
// few hundred, and beyond 1e5 every technique failed or, far from its
// centre, ended OPT_OK above the minimum.  Up to 1e6 every technique but
// the two that may fail anywhere reaches the minimum; at 1e8 none may end
// OPT_OK away from it.
TEST(UnitGridOrigin, CovariatesFarFromZeroReachTheMinimum) {
    auto shifted = [](double by) { return [by](int k) { return k <= 3 ? by : 0.0; }; };
    const UnitGridMeansUnits members[] = {
        {"mimic_own", [](int) { return 1.0; }, nullptr},
        {"mimic_e3", [](int) { return 1.0; }, shifted(1e3)},
        {"mimic_e5", [](int) { return 1.0; }, shifted(1e5)},
        {"mimic_e6", [](int) { return 1.0; }, shifted(1e6)},
        {"mimic_e8", [](int) { return 1.0; }, shifted(1e8)},
    };
    std::vector<UnitGridCellData> cells;
    for (const UnitGridMeansUnits& u : members) {
        write_rescaled_holzinger(u.member, u.factor, u.shift);
        cells.push_back({u.member, 1.0, std::string(u.member) == "mimic_e8"});
    }
    std::vector<size_t> all(std::size(kUnitGridTechniques));
    for (size_t t = 0; t < all.size(); ++t) all[t] = t;
    expect_unit_grid_cells(
        "mimic", "var x1-x6;\n path F ===> x4-x6 = 1.0 l5 l6, F <=== x1 x2 x3 = g1 g2 g3;",
        " meanstr", {"ml", "fiml"}, all, cells);
}

// Two groups (the schools of the data) with their loadings and intercepts
// held equal and the factor means free in the second (lavaan's
// group.equal = c("loadings", "intercepts"): chi-square 162.762 by ML).
// The groups' start values were averaged: the first gave the intercepts the
// observed means, the second, where an intercept and a factor mean share
// every equation, the factor means the average observed mean and the
// intercepts 0, so that with one test's origin shifted by 1e5, or with the
// tests in units 1e-6 to 1e6 times the usual, the start fitted neither
// group and every technique ended OPT_FAIL (ML's LEVMAR at F = 8.09 against
// 0.5444).  The equal parameters tie each variable's units in the two
// groups, and under the spread the sizes of the parameters, taken from the
// change common to all the variables, were orders of magnitude off.
TEST(UnitGridTwoGroups, EqualInterceptsReachTheMinimumUnderShiftsAndSpreads) {
    const double spread[9] = {1e6, 1e-6, 1.0, 1e3, 1e-3, 1e6, 1.0, 1e-6, 1e6};
    struct Member {
        const char* name;
        std::function<double(int, double)> change;
    };
    const Member members[] = {
        {"schools_unit", [](int, double v) { return v; }},
        {"schools_shift", [](int k, double v) { return k == 0 || k == 3 || k == 7 ? v + 1e5 : v; }},
        {"schools_e7", [](int, double v) { return v + 1e7; }},
        {"schools_spread", [&spread](int k, double v) { return v * spread[k]; }},
    };
    auto program = [](const std::string& member) {
        const std::string model =
            " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
            "   speed ===> x7-x9 = 1.0 l8 l9;\n";
        return " group 1 / data=" + member + "_p; group 2 / data=" + member + "_g;\n" +
               " model 1 / group=1;\n" + model +
               " mean x1-x9 = i1-i9, visual textual speed = 0.0 0.0 0.0;\n" +
               " model 2 / group=2;\n" + model +
               " mean x1-x9 = i1-i9, visual textual speed = m_vis m_tex m_spd;";
    };
    for (const Member& m : members) {
        write_changed_csv("docs/manual/data/hs_school_pasteur.csv", std::string(m.name) + "_p",
                          m.change);
        write_changed_csv("docs/manual/data/hs_school_grantwhite.csv", std::string(m.name) + "_g",
                          m.change);
    }
    const char* const methods[] = {"ml", "fiml", "gls", "wls"};
    std::vector<std::string> reference;
    for (const char* method : methods)
        reference.push_back(step(std::string(members[0].name) + "_p", method, "levmar",
                                 program(members[0].name).c_str()));
    UnitGridReference ref;
    run_unit_grid_reference("schools_ref.pelox", reference, &ref);
    if (HasFatalFailure()) return;
    // lavaan's chi-square to the three decimals it prints.
    EXPECT_NEAR(ref.minimum[0], 162.762, 0.0005);
    const size_t techniques[] = {0, 1, 2};  // LEVMAR, NRRIDG, NEWRAP
    for (size_t k = 0; k < unit_grid_rows(std::size(members)); ++k) {
        const Member& m = members[k];
        std::vector<UnitGridCell> cells;
        for (size_t j = 0; j < std::size(methods); ++j)
            for (size_t t : techniques)
                cells.push_back({step(std::string(m.name) + "_p", methods[j],
                                      kUnitGridTechniques[t], program(m.name).c_str()),
                                 std::string("schools ") + m.name + " " + methods[j] + " " +
                                     kUnitGridTechniques[t],
                                 {ref.minimum[j], std::fmax(ref.minimum[j], 1.0)},
                                 false,
                                 ref.df[j]});
        expect_unit_grid_program("schools.pelox", cells);
    }
}

// Direct robust ML: the case weights come from distances that no change
// of units alters, so the robust fit is the same in any units.  In units
// 2^-20 and 1e-7 times the usual one direction of the residuals dropped
// out of the distances, no case was down-weighted and the iteration ended
// OPT_OK at plain ML's minimum; in units 41000 times it stopped at once,
// its Hessian taken for singular.  The iteration is the procedure's own,
// whatever the technique.
TEST(UnitGridRobust, RobustFitIsTheSameInAnyUnits) {
    const UnitGridUnitChange changes[] = {
        {"robust_unit", [](int) { return 1.0; }},
        {"robust_p2m20", [](int) { return std::ldexp(1.0, -20); }},
        {"robust_em7", [](int) { return 1e-7; }},
        {"robust_41e3", [](int) { return 41000.0; }},
        {"robust_thirds", [](int k) { return k < 3    ? 1e-4
                                             : k >= 6 ? 1e4
                                                      : 1.0; }},
    };
    std::vector<UnitGridCellData> members;
    for (const UnitGridUnitChange& u : changes) {
        write_rescaled_holzinger(u.member, u.factor);
        members.push_back({u.member, 1.0, false});
    }
    expect_unit_grid_cells("robust",
                           "var x1-x9;\n path F1 ===> x1-x3 = 1.0 l2 l3, F2 ===> x4-x6 = 1.0 l5 "
                           "l6,\n   F3 ===> x7-x9 = 1.0 l8 l9;\n",
                           " robust", {"ml"}, {0}, members);
}

// Direct robust ML of a MIMIC model (a factor of x4-x6 predicted by x1-x3)
// with the covariates' origins 1e6, 1e7 and 1e8 of their deviations from
// 0.  The iteration judged its stop by the relative change of the
// parameters alone and formed its information in the parameters' own
// terms: at 1e7 it reported the information singular (HESS_MP) with
// standard errors a seventieth of the true ones, and at 1e8 OPT_OK at a
// chi-square above the minimum's.  Its stop is now judged and its
// information formed as the optimizer's are, in the data's units with the
// intercepts at the data's centre: up to 1e7 it reaches the minimum, with
// the standard errors that the expected information keeps there (about
// 16 - 2 log10(m) digits, m the origin's distance in deviations: at 1e7
// fewer than three, so they fail with warning 9152), and no claim of a
// singular information; at 1e8 it ends OPT_FAIL, exit status 1,
// and says why, rather than OPT_OK above the minimum.
TEST(UnitGridRobust, CovariatesFarFromZeroEndAtTheMinimumOrFail) {
    constexpr double kEps = 2.220446049250313e-16;
    constexpr double kChiSquareRel = 1e-7;
    const double origins[] = {0.0, 1e6, 1e7, 1e8};
    std::string program;
    for (const double m : origins) {
        const std::string member =
            "robust_origin_" + std::to_string(static_cast<int>(std::log10(std::fmax(m, 1.0))));
        write_rescaled_holzinger(
            member, [](int) { return 1.0; }, [m](int k) { return k < 3 ? m : 0.0; });
        program += "proc pelox data=" + member +
                   " method=ml meanstr robust;\n var x1-x6;\n"
                   " path F ===> x4-x6 = 1.0 l5 l6, F <=== x1 x2 x3 = g1 g2 g3;\nrun;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("robust_origin.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(origins));
    EXPECT_EQ(r.exit_code, 1) << r.log;
    // The standard errors of step s by parameter.
    auto standard_errors = [&r](size_t s) { return by_parameter(r, {"PATHList"}, "StdErr", s); };
    const auto own = standard_errors(0);
    ASSERT_TRUE(own.count("g1") && own.count("l5")) << r.log;
    for (size_t s = 0; s < std::size(origins); ++s) {
        SCOPED_TRACE(origins[s]);
        const auto& status = r.json["steps"][s]["status"];
        EXPECT_TRUE(step_messages(r, s, 2660).empty()) << "claimed a singular information";
        if (origins[s] > 1e7) {
            EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL");
            size_t why = 0;
            for (const int number : {9020, 9021, 9022}) why += step_messages(r, s, number).size();
            EXPECT_EQ(why, 1u) << r.log;
            continue;
        }
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(status["PELOX_HESS"], "HESS_OK");
        EXPECT_NEAR(fit_value(r, 203, s) / fit_value(r, 203, 0), 1.0, kChiSquareRel);
        const double digits = 4.0 * std::fmax(origins[s] * origins[s], 1.0) * kEps;
        // Beyond three digits the standard errors fail and say why.
        if (digits > 1e-3) {
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL");
            EXPECT_EQ(step_messages(r, s, 9152).size(), 1u) << r.log;
            continue;
        }
        const auto se = standard_errors(s);
        for (const char* name : {"g1", "l5"}) {
            ASSERT_TRUE(se.count(name)) << name;
            EXPECT_NEAR(se.at(name) / own.at(name), 1.0, std::fmax(digits, 1e-6)) << name;
        }
    }
}

// A chain x1 -> x2 -> x3 with the direct path, its intercepts and x1's
// mean free (a saturated mediation model), by ML, with every test's origin
// 1e4 to 1e7 from 0.  Shifts move the intercepts only; the paths and their
// standard errors stay.  The expected information is formed in the
// model's parameters, where a path's curvature is known to the rounding of
// its mean terms, about eps m^2 of it at m deviations: the standard errors
// were 1% off at 1e7 and 2.2 times too large at 1e8 with SE_OK.  Within
// three digits they stand; beyond, they fail (SE_FAIL, exit status 1) with
// warning 9152, which names the distance and the intercept.  The observed
// information of this chain keeps its digits at 1e7 (its rounding, probed
// with the intercepts moved, does not reach the standard errors): there
// they stand.
TEST(UnitGridOrigin, StandardErrorsFarFromZeroAreRightOrFail) {
    constexpr double kEps = 2.220446049250313e-16;
    const double origins[] = {0.0, 1e4, 1e6, 1e7};
    const std::string model =
        " var x1-x3;\n path x2 <=== x1 = a, x3 <=== x2 = b, x3 <=== x1 = c;\n"
        " mean x1 = mx1, x2 = i2, x3 = i3;\nrun;\n";
    std::string program;
    std::vector<std::string> members;
    for (const double m : origins) {
        members.push_back("mediation_" +
                          std::to_string(static_cast<int>(std::log10(std::fmax(m, 1.0)))));
        write_rescaled_holzinger(
            members.back(), [](int) { return 1.0; }, [m](int) { return m; });
        program +=
            "proc pelox data=" + members.back() + " method=ml meanstr gconv=1e-12;\n" + model;
    }
    for (const std::string& member : {members.front(), members.back()})
        program += "proc pelox data=" + member +
                   " method=ml meanstr gconv=1e-12 information=observed;\n" + model;
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("mediation_origin.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(origins) + 2);
    EXPECT_EQ(r.exit_code, 1) << r.log;
    auto standard_errors = [&r](size_t s) { return by_parameter(r, {"PATHList"}, "StdErr", s); };
    const auto own = standard_errors(0);
    for (size_t s = 0; s < std::size(origins); ++s) {
        SCOPED_TRACE(origins[s]);
        const auto& status = r.json["steps"][s]["status"];
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK");
        const double rounding = kEps * origins[s] * origins[s];
        const auto why = step_messages(r, s, 9152);
        if (rounding > 1e-3) {
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL");
            ASSERT_EQ(why.size(), 1u) << r.log;
            EXPECT_TRUE(why[0]["args"][0] == "i2" || why[0]["args"][0] == "i3") << why[0];
            // The distance in deviations (the tests' are 1.0 to 2.1).
            const double distance = why[0]["args"][1].get<double>();
            EXPECT_GT(distance, 0.2 * origins[s]);
            EXPECT_LT(distance, 5.0 * origins[s]);
            // An order of magnitude, printed to three significant digits
            // (once ten, "34378132.42").
            const double unit = std::pow(10.0, std::floor(std::log10(distance)) - 2.0);
            EXPECT_NEAR(std::round(distance / unit) * unit, distance, 1e-12 * distance);
            EXPECT_TRUE(standard_errors(s).empty()) << "standard errors shown";
            continue;
        }
        EXPECT_EQ(status["PELOX_SE"], "SE_OK");
        EXPECT_TRUE(why.empty());
        const auto se = standard_errors(s);
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(se.count(name) && own.count(name)) << name;
            EXPECT_NEAR(se.at(name) / own.at(name), 1.0, std::fmax(4.0 * rounding, 1e-9)) << name;
        }
    }
    // The observed information at 1e7 as at 0.
    const size_t near = std::size(origins), far = near + 1;
    EXPECT_EQ(r.json["steps"][far]["status"]["PELOX_SE"], "SE_OK");
    const auto observed_near = standard_errors(near), observed_far = standard_errors(far);
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(observed_near.count(name) && observed_far.count(name)) << name;
        EXPECT_NEAR(observed_far.at(name) / observed_near.at(name), 1.0, 1e-3) << name;
    }
}

// The MIMIC model of the nine tests on sex, age and grade (300 cases) by
// FIML, whose default is the observed information, and by ML with
// INFORMATION=OBSERVED, with every variable moved 5e5 and 1e7 of its
// deviations from 0 (at 5e5 the standard errors keep their third digit
// with room: 1.4e-4 off at most in any units, where at 1e6 they came to
// 8.4e-4, near enough to the limit that a processor whose sums round
// otherwise could pass it).  Loadings, paths and their standard errors do not
// depend on the origin.  Formed from implied means whose terms are a
// loading times a path times a covariate's mean, the observed information
// carried their rounding times the distance: the SE of l9 was 1% off at
// 1e7 under FIML and 4.6% under ML, with SE_OK and no warning, and warning
// 9152 of the expected information advised INFORMATION=OBSERVED.  Within
// three digits the standard errors stand; beyond, every information fails
// with one warning 9152 that names the distance and asks for the variables
// to be centred, and advises no information that fails alike.
TEST(UnitGridOrigin, ObservedInformationFarFromZeroIsRightOrFails) {
    // The tests' deviations (x1-x9, sex, ageyr, grade).
    const double deviation[12] = {1.1689, 1.1794, 1.131,  1.1655, 1.29,   1.096,
                                  1.0913, 1.011,  1.0108, 0.5006, 1.0521, 0.5003};
    const double origins[] = {0.0, 5e5, 1e7};
    const char* const methods[] = {"method=fiml", "method=ml meanstr information=observed",
                                   "method=ml meanstr"};
    const std::string model =
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9,\n"
        "        visual textual speed <=== sex = bs1-bs3, visual textual speed <=== ageyr = "
        "ba1-ba3,\n"
        "        visual textual speed <=== grade = bg1-bg3;\n"
        "   pvar x1-x9 = e1-e9, visual textual speed = d1-d3;\n"
        "   pcov visual textual = c12, visual speed = c13, textual speed = c23;\nrun;\n";
    std::string program;
    std::vector<std::string> cells;
    for (const double m : origins) {
        const std::string member =
            "mimic_" + std::to_string(static_cast<int>(std::log10(std::fmax(m, 1.0))));
        write_changed_csv("tests/estimate/data/hs_mimic.csv", member,
                          [&](int k, double v) { return v + m * deviation[k]; });
        for (const char* method : methods) {
            program += "proc pelox data=" + member + " " + method + " gconv=1e-12;\n" + model;
            cells.push_back(member + " " + method);
        }
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("mimic_origin.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), cells.size());
    EXPECT_EQ(r.exit_code, 1) << r.log;
    auto standard_errors = [&r](size_t s) {
        return by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, "StdErr", s);
    };
    for (size_t s = 0; s < cells.size(); ++s) {
        SCOPED_TRACE(cells[s]);
        const auto& status = r.json["steps"][s]["status"];
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
        const auto why = step_messages(r, s, 9152);
        if (s >= 2 * std::size(methods)) {
            EXPECT_EQ(status["PELOX_SE"], "SE_FAIL");
            ASSERT_EQ(why.size(), 1u) << r.log;
            const double distance = why[0]["args"][1].get<double>();
            EXPECT_GT(distance, 0.2 * origins[2]);
            EXPECT_LT(distance, 5.0 * origins[2]);
            const std::string text = why[0]["text"];
            EXPECT_EQ(text.find("INFORMATION=OBSERVED"), std::string::npos) << text;
            EXPECT_NE(text.find("Center the variables"), std::string::npos) << text;
            EXPECT_TRUE(standard_errors(s).empty()) << "standard errors shown";
            continue;
        }
        EXPECT_EQ(status["PELOX_SE"], "SE_OK");
        EXPECT_TRUE(why.empty()) << r.log;
        // Against the same information at the origin, to three digits.
        const auto own = standard_errors(s % std::size(methods)), here = standard_errors(s);
        ASSERT_EQ(here.size(), own.size());
        ASSERT_TRUE(own.count("l9") && own.count("bg3")) << r.log;
        for (const auto& [name, value] : own) {
            ASSERT_TRUE(here.count(name)) << name;
            EXPECT_NEAR(here.at(name) / value, 1.0, kOriginRoundingLimit) << name;
        }
    }
}

// The distance from the origin on which the standard errors' verdict rests
// is the data's, whatever their units: the MIMIC model's data 1.8e6 of
// their deviations from 0 (2.2e6 as its intercepts see them, beyond three
// digits of the paths' curvature) by ML's expected information, in their
// own units, x0.0073, x41000 and in a unit of its own for each variable.
// Measured in sizes rounded to powers of two, the distance moved by up to
// a factor 2 with the units: x0.0073 put it at 2.0e6 and gave standard
// errors 1.5e-3 off with SE_OK, where the others failed at 2.15e6, 2.69e6
// and 3.4e6.
TEST(UnitGridOrigin, TheOriginsDistanceIsTheSameInAnyUnits) {
    const double deviation[12] = {1.1689, 1.1794, 1.131,  1.1655, 1.29,   1.096,
                                  1.0913, 1.011,  1.0108, 0.5006, 1.0521, 0.5003};
    const double own_units[12] = {0.37,  5.1, 0.0021, 130.0, 1.7,  0.044,
                                  2.9e3, 0.8, 11.0,   0.031, 77.0, 2.2};
    constexpr double kOrigin = 1.8e6;
    const struct {
        const char* member;
        std::function<double(int)> unit;
    } units[] = {{"mimic_far_own", [](int) { return 1.0; }},
                 {"mimic_far_small", [](int) { return 0.0073; }},
                 {"mimic_far_large", [](int) { return 41000.0; }},
                 {"mimic_far_each", [&](int k) { return own_units[k]; }}};
    std::string program;
    for (const auto& u : units) {
        write_changed_csv("tests/estimate/data/hs_mimic.csv", u.member, [&](int k, double v) {
            return (v + kOrigin * deviation[k]) * u.unit(k);
        });
        program += std::string("proc pelox data=") + u.member +
                   " method=ml meanstr gconv=1e-12;\n"
                   "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                   "        speed ===> x7-x9 = 1.0 l8 l9,\n"
                   "        visual textual speed <=== sex = bs1-bs3,\n"
                   "        visual textual speed <=== ageyr = ba1-ba3,\n"
                   "        visual textual speed <=== grade = bg1-bg3;\n"
                   "   pvar x1-x9 = e1-e9, visual textual speed = d1-d3;\n"
                   "   pcov visual textual = c12, visual speed = c13, textual speed = c23;\nrun;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("mimic_far_units.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(units));
    std::vector<double> distances;
    for (size_t s = 0; s < std::size(units); ++s) {
        SCOPED_TRACE(units[s].member);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_FAIL") << r.log;
        const auto why = step_messages(r, s, 9152);
        ASSERT_EQ(why.size(), 1u) << r.log;
        distances.push_back(why[0]["args"][1].get<double>());
        EXPECT_TRUE(origin_beyond_exact_range(distances.back()));
    }
    // Shown to three digits: one step of the third at most.
    for (double d : distances) EXPECT_NEAR(d / distances[0], 1.0, 0.01);
}

// A saturated mediation model with its means free, by ML, GLS and ULS,
// on the tests with their origins 3e7 and 1e8 of their deviations from 0.
// The start values fit exactly (a value of 0, the least any discrepancy
// can take), yet the curvature differenced there reads the rounding of
// the means as a direction of descent: GLS at 3e7 and ML at 1e8 were
// refused as saddle points at iteration 0 and ended OPT_FAIL "no further
// progress" at a chi-square of 0.  A perfect fit is the minimum: OPT_OK,
// with the paths of the fit at the origin.
TEST(UnitGridOrigin, APerfectFitFarFromZeroIsTheMinimum) {
    const double origins[] = {0.0, 3e7, 1e8};
    const char* const methods[] = {"ml", "gls", "uls"};
    const std::string model =
        " var x1-x3;\n path x2 <=== x1 = a, x3 <=== x2 = b, x3 <=== x1 = c;\n"
        " mean x1 = mx1, x2 = i2, x3 = i3;\nrun;\n";
    std::string program;
    std::vector<std::string> cells;
    for (const double m : origins) {
        const std::string member =
            "perfect_" + std::to_string(static_cast<int>(std::log10(std::fmax(m, 1.0))));
        write_rescaled_holzinger(
            member, [](int) { return 1.0; }, [m](int) { return m; });
        for (const char* method : methods) {
            program += "proc pelox data=" + member + " method=" + method + " meanstr;\n" + model;
            cells.push_back(member + " " + method);
        }
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("perfect_origin.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), cells.size());
    auto paths = [&r](size_t s) { return by_parameter(r, {"PATHList"}, "Estimate", s); };
    for (size_t s = 0; s < cells.size(); ++s) {
        SCOPED_TRACE(cells[s]);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(fit_value(r, 201, s), 0.0);
        // The paths of the same method at the origin, to the digits that
        // data 1e8 from it keep (about 1e-8 of their deviations).
        const auto own = paths(s % std::size(methods)), here = paths(s);
        for (const char* name : {"a", "b", "c"}) {
            ASSERT_TRUE(own.count(name) && here.count(name)) << name;
            EXPECT_NEAR(here.at(name), own.at(name), 1e-6 * (1.0 + std::fabs(own.at(name))))
                << name;
        }
    }
}

// A linear growth model of four waves with covariates x1 and x2 of its
// factors and their means free, on lavaan's growth data with every column
// shifted by about 1e6, 3e7 and 1e8 of their deviations (1.5e6, 4.68e7,
// 1.6e8).  At 3e7 the rounding of the means (eps 4.7e7, 1e-8) moves
// F = 0.027 by about 4e-9 and holds the gradient above ABSGCONV: LEVMAR
// and QUANEW ended "no further progress" at the minimum's chi-square
// (lavaan's 10.8729), and failed runs blamed the start values of the
// means (9067), which lie where the data put them.  A stop whose gradient
// is within what that rounding leaves is judged as ABSGTOL met there.
// Beyond about 2e6 deviations a fit ends OPT_OK at the minimum or fails
// saying the origin is the likely cause (9164); never OPT_OK above it.
TEST(UnitGridOrigin, AGrowthModelFarFromZeroReachesItsMinimumOrBlamesTheOrigin) {
    const double shifts[] = {0.0, 1.5e6, 4.68e7, 1.6e8};
    const std::string model =
        " var t1-t4 x1 x2;\n"
        " path i ===> t1-t4 = 1.0 1.0 1.0 1.0, s ===> t1-t4 = 0.0 1.0 2.0 3.0,\n"
        "   i <=== x1 x2 = ix1 ix2, s <=== x1 x2 = sx1 sx2;\n"
        " pvar t1-t4 = et1-et4, i = vi, s = vs, x1 = v_x1, x2 = v_x2;\n"
        " pcov i s = cis, x1 x2 = c_x1_x2;\n"
        " mean t1-t4 = 0.0 0.0 0.0 0.0, i s = mi ms, x1 x2 = m_x1 m_x2;\nrun;\n";
    const char* const techniques[] = {"", " technique=quanew"};
    std::string program;
    std::vector<double> cells;
    for (const double m : shifts) {
        const std::string member =
            "growth_far_" + std::to_string(static_cast<int>(std::log10(std::fmax(m, 1.0))));
        write_changed_csv("docs/manual/data/demo_growth.csv", member,
                          [m](int, double v) { return v + m; });
        for (const char* technique : techniques) {
            program +=
                "proc pelox data=" + member + " method=ml vardef=n" + technique + ";\n" + model;
            cells.push_back(m);
        }
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("growth_far.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), cells.size());
    const double minimum = fit_value(r, 203, 0);
    EXPECT_NEAR(minimum, 10.8729, 5e-5);
    for (size_t s = 0; s < cells.size(); ++s) {
        SCOPED_TRACE(std::to_string(cells[s]) + techniques[s % std::size(techniques)]);
        const auto& status = r.json["steps"][s]["status"];
        EXPECT_TRUE(step_messages(r, s, 9067).empty()) << r.log;
        if (cells[s] > 1e7 && status["PELOX_OPT"] == "OPT_FAIL") {
            EXPECT_EQ(step_messages(r, s, 9164).size(), 1u) << r.log;
            continue;
        }
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_TRUE(step_messages(r, s, 9164).empty());
        EXPECT_NEAR(fit_value(r, 203, s) / minimum, 1.0, 1e-7);
    }
}

// The three-factor model with its factor variances fixed at 1 and every
// loading free carries no change of units: the start values scale each
// factor to its fixed variance.  That step refused a ratio of fixed value
// to estimated variance beyond 1e-16 either way, so in units 1e8 times the
// usual two factors kept loadings near 1 and Sigma could not be inverted at
// the start, and in units 1e-8 times LEVMAR made no further progress.
TEST(UnitGridFixedFactorVariances, StartValuesFollowTheFixedVariancesInAnyUnits) {
    const UnitGridUnitChange changes[] = {
        {"stdlv_unit", [](int) { return 1.0; }, 1.0},
        {"stdlv_e8", [](int) { return 1e8; }, 1e8},
        {"stdlv_em8", [](int) { return 1e-8; }, 1e-8},
        {"stdlv_e12", [](int) { return 1e12; }, 1e12},
        {"stdlv_em12", [](int) { return 1e-12; }, 1e-12},
    };
    std::vector<UnitGridCellData> members;
    for (const UnitGridUnitChange& u : changes) {
        write_rescaled_holzinger(u.member, u.factor);
        members.push_back({u.member, u.uniform, false});
    }
    expect_unit_grid_cells("stdlv",
                           "var x1-x9;\n path F1 ===> x1-x3 = l1 l2 l3, F2 ===> x4-x6 = l4 l5 l6,\n"
                           "   F3 ===> x7-x9 = l7 l8 l9;\n pvar F1 = 1.0, F2 = 1.0, F3 = 1.0;\n",
                           "", {"ml", "gls"}, {0, 1, 5}, members);
}

// A value of a step's IterStop table by its label ("Iterations", ...).
double stop_value(const PeloxRun& r, size_t s, const std::string& label) {
    const nlohmann::json* t = table(r, "IterStop", s);
    if (t == nullptr) return NAN;
    for (const auto& row : (*t)["rows"])
        if (row[0] == label) return std::stod(row[1].get<std::string>());
    return NAN;
}

// The data in their own units, in units 2^-20 and 2^12 times the usual,
// and in a power of two of its own for every variable.
const std::vector<UnitGridMember> kPowerOfTwoMembers = {
    {"pow2_unit", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"pow2_m20", {0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20, 0x1p-20}},
    {"pow2_p12", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}},
    {"pow2_mix", {0x1p-9, 128, 1024, 4096, 256, 16, 0x1p-5, 0x1p-4, 2048}},
};

// Units that differ from the data's own by powers of two change no bit of a
// fit: every size the optimizer divides by is a power of two, and the ML
// value takes ln|Sigma| - ln|S| from the correlation forms and the ratios
// sigma_ii / s_ii.  Its absolute log-determinants rounded differently in
// every unit, and chi-square differed in its last digits.  The same
// iterations and the same chi-square, bit for bit, for ML and GLS, without
// bounds and with bounds given in each member's units.
TEST(UnitGridPowersOfTwo, ChiSquareAndIterationsAreTheSameBitForBit) {
    const std::vector<UnitGridMember>& members = kPowerOfTwoMembers;
    struct Fit {
        const char* method;
        const char* technique;
        bool bounds;
    };
    const Fit fits[] = {{"ml", "levmar", false},
                        {"ml", "quanew", false},
                        {"ml", "levmar", true},
                        {"ml", "quanew", true},
                        {"gls", "levmar", false}};
    std::string program;
    for (const UnitGridMember& m : members) {
        write_rescaled_holzinger(m.name, [&m](int k) { return m.c[k]; });
        for (const Fit& f : fits)
            program += step(m.name, f.method, f.technique,
                            f.bounds ? bounds_on_every_variance(m.c).c_str() : kThreeFactorPath);
    }
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " + write_program("pow2.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const size_t n = std::size(fits);
    ASSERT_EQ(r.json["steps"].size(), members.size() * n) << r.log;
    for (size_t m = 0; m < members.size(); ++m)
        for (size_t k = 0; k < n; ++k) {
            const size_t s = m * n + k, own = k;
            const std::string what = std::string(members[m].name) + " " + fits[k].method + " " +
                                     fits[k].technique + (fits[k].bounds ? " bounds" : "");
            ASSERT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << what;
            EXPECT_EQ(fit_value(r, 203, s), fit_value(r, 203, own)) << what;
            EXPECT_EQ(stop_value(r, s, "Iterations"), stop_value(r, own, "Iterations")) << what;
        }
}

// Within `ulps` units in the last place of the larger of a and b.
bool within_ulps(double a, double b, double ulps) {
    return std::fabs(a - b) <= ulps * DBL_EPSILON * std::fmax(std::fabs(a), std::fabs(b));
}

// The estimate tables of the PATH models below, by parameter: estimate,
// standard error, t value and its probability.
struct ParameterRow {
    double estimate, stderr_, t, p;
};
std::map<std::string, ParameterRow> parameter_rows(const PeloxRun& r, size_t s) {
    std::map<std::string, ParameterRow> out;
    for (const char* name : {"PATHList", "PATHVarParms", "PATHCovVars", "PATHMeansIntercepts"}) {
        const nlohmann::json* t = table(r, name, s);
        if (t == nullptr) continue;
        const int parm = column(*t, "Parameter"), e = column(*t, "Estimate"),
                  se = column(*t, "StdErr"), tv = column(*t, "tValue"), pv = column(*t, "Probt");
        if (parm < 0 || e < 0 || se < 0 || tv < 0 || pv < 0) continue;
        auto number = [](const nlohmann::json& v) { return v.is_number() ? v.get<double>() : NAN; };
        for (const auto& row : (*t)["rows"])
            if (row[parm].is_string() && !row[parm].get<std::string>().empty())
                out[row[parm].get<std::string>()] = {number(row[e]), number(row[se]),
                                                     number(row[tv]), number(row[pv])};
    }
    return out;
}

// The count of observed values in each of the nine columns of a CSV file
// of the source tree.
std::vector<double> observed_counts(const std::string& source) {
    std::stringstream text(read_source_file(source));
    std::string line;
    std::getline(text, line);
    std::vector<double> n(9, 0.0);
    while (std::getline(text, line)) {
        std::stringstream cells(line);
        std::string cell;
        for (size_t k = 0; std::getline(cells, cell, ',') && k < n.size(); ++k)
            if (!cell.empty()) n[k] += 1.0;
    }
    return n;
}

// FIML on data with missing values, in units that differ from the data's own
// by powers of two: the optimizer sees -2 ln L / N with each observation's
// ln|Sigma_o| taken in reference units (the power of two nearest each
// variable's deviation), so that the iterations, the chi-square, every
// estimate's t value (from the observed information, FIML's default) and
// every status are those of the own units, and each estimate and standard
// error is the own one times a power of two; -2 ln L moves by the Jacobian
// of the change, sum over the variables of n_j 2 ln c_j (n_j the observed
// values of variable j).  The absolute log-determinants rounded otherwise
// in every unit, and with -2 ln L itself moving with the units the
// optimizer's relative tests stopped elsewhere: 24 against 53 function
// calls, estimates apart in the sixth digit.  The growth model carries only
// a change of all its variables alike, and its start values (variances of
// 1 for the factors) do not follow the units: they are given in each
// member's units.  The kernels reach the BLAS, whose products and sums see
// the same operands times powers of two in the same order, so the numbers
// agree to the last bit; a few units in the last place are allowed for a
// kernel that orders a sum by the operands' addresses.
TEST(UnitGridPowersOfTwo, FimlIsTheSameBitForBit) {
    constexpr double kUlps = 4.0;
    const char* const missing = "examples/data/holzinger_swineford_missing.csv";
    const std::vector<UnitGridMember>& members = kPowerOfTwoMembers;
    auto growth = [](const double* c) {
        const double v = c[3] * c[3];
        return "var x4-x6;\n path Fi ===> x4-x6 = 1.0 1.0 1.0, Fs ===> x4-x6 = 0.0 1.0 2.0;\n"
               " pvar x4 = e4 (" +
               exact_number(0.25 * v) + "), x5 = e5 (" + exact_number(0.8 * v) + "), x6 = e6 (" +
               exact_number(4.0 * v) + "), Fi = vi (" + exact_number(v) + "), Fs = vs (" +
               exact_number(0.5 * v) + ");\n pcov Fi Fs = cis (" + exact_number(0.5 * v) +
               ");\n mean x4-x6 = 0.0 0.0 0.0, Fi = mi (" + exact_number(3.0 * c[3]) +
               "), Fs = ms (" + exact_number(1.25 * c[3]) + ");";
    };
    struct Fit {
        const char* technique;
        bool growth;  // the growth model, in the uniform changes only
        const char* options;
    };
    const Fit fits[] = {{"levmar", false, ""},
                        {"quanew", false, ""},
                        {"nrridg", false, " information=expected"},
                        {"levmar", true, " meanstr"}};
    std::string program;
    std::vector<std::pair<size_t, size_t>> cells;  // (member, fit) of each step
    for (size_t m = 0; m < members.size(); ++m) {
        const UnitGridMember& u = members[m];
        write_changed_csv(missing, u.name, [&u](int k, double v) { return v * u.c[k]; });
        const bool uniform = std::all_of(u.c, u.c + 9, [&u](double c) { return c == u.c[0]; });
        for (size_t f = 0; f < std::size(fits); ++f) {
            if (fits[f].growth && !uniform) continue;
            program +=
                step(u.name, "fiml", fits[f].technique,
                     fits[f].growth ? growth(u.c).c_str() : kThreeFactorPath, fits[f].options);
            cells.emplace_back(m, f);
        }
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("fiml_pow2.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), cells.size()) << r.log;
    const std::vector<double> observed = observed_counts(missing);
    for (size_t s = 0; s < cells.size(); ++s) {
        const auto [m, f] = cells[s];
        const size_t own = f;  // the first member runs every fit, in order
        const UnitGridMember& u = members[m];
        const std::string what = std::string(u.name) + " " + fits[f].technique +
                                 (fits[f].growth ? " growth" : "") + fits[f].options;
        const auto& status = r.json["steps"][s]["status"];
        ASSERT_EQ(status["PELOX_OPT"], "OPT_OK") << what;
        EXPECT_EQ(status, r.json["steps"][own]["status"]) << what;
        EXPECT_EQ(stop_value(r, s, "Iterations"), stop_value(r, own, "Iterations")) << what;
        EXPECT_EQ(stop_value(r, s, "Function calls"), stop_value(r, own, "Function calls")) << what;
        for (const int code : {203, 205, 303, 401}) {
            EXPECT_TRUE(within_ulps(fit_value(r, code, s), fit_value(r, code, own), kUlps))
                << what << " fit row " << code << ": " << fit_value(r, code, s) << " against "
                << fit_value(r, code, own);
        }
        // -2 ln L and the saturated model's, moved by the Jacobian.
        double jacobian = 0.0;
        for (int k = 0; k < 9; ++k)
            if (!fits[f].growth || (k >= 3 && k <= 5))
                jacobian += observed[k] * 2.0 * std::log(u.c[k]);
        for (const int code : {202, 109}) {
            const double moved = fit_value(r, code, own) + jacobian;
            EXPECT_TRUE(within_ulps(fit_value(r, code, s), moved, 8.0 * kUlps))
                << what << " fit row " << code << ": " << fit_value(r, code, s) << " against "
                << moved;
        }
        const auto rows = parameter_rows(r, s), own_rows = parameter_rows(r, own);
        ASSERT_EQ(rows.size(), own_rows.size()) << what;
        ASSERT_FALSE(rows.empty()) << what;
        for (const auto& [name, row] : rows) {
            const ParameterRow& o = own_rows.at(name);
            EXPECT_TRUE(within_ulps(row.t, o.t, kUlps)) << what << " t of " << name;
            EXPECT_TRUE(within_ulps(row.p, o.p, kUlps)) << what << " p of " << name;
            // The estimate and its standard error carry the same power of two.
            const double power = std::exp2(std::round(std::log2(row.estimate / o.estimate)));
            EXPECT_TRUE(within_ulps(row.estimate, o.estimate * power, kUlps))
                << what << " estimate of " << name;
            EXPECT_TRUE(within_ulps(row.stderr_, o.stderr_ * power, kUlps))
                << what << " standard error of " << name;
        }
    }
}

// The LM test of an active bound is shown where its statistic is below 100
// times the chi-square; under FIML that was held against N F = -2 ln L,
// which moves with the units: in units 1e-7 times the usual it is negative,
// and the test of a loading held at 0.2 (LM 133.8) was missing.  Held
// against N (F - F_sat), it is shown in any units.
TEST(UnitGridLm, FimlBoundTestIsShownInAnyUnits) {
    const std::vector<std::pair<const char*, double>> members = {
        {"lmb_unit", 1.0}, {"lmb_em7", 1e-7}, {"lmb_41e3", 41000.0}};
    std::string program;
    for (const auto& [name, c] : members) {
        const double factor = c;
        write_changed_csv("examples/data/holzinger_swineford_missing.csv", name,
                          [factor](int, double v) { return v * factor; });
        program +=
            step(name, "fiml", "levmar",
                 (std::string(kThreeFactorPath) + " bounds l5 <= 0.2;").c_str(), " modification");
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("lm_bound.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), members.size()) << r.log;
    std::vector<double> lm;
    for (size_t s = 0; s < members.size(); ++s) {
        ASSERT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << members[s].first;
        const nlohmann::json* t = table(r, "LagrangeBoundary", s);
        ASSERT_NE(t, nullptr) << members[s].first;
        const int k = column(*t, "LMStat");
        ASSERT_GE(k, 0);
        ASSERT_EQ((*t)["rows"].size(), 1u) << members[s].first;
        const auto& cell = (*t)["rows"][0][k];
        ASSERT_TRUE(cell.is_number()) << members[s].first << ": " << cell.dump();
        lm.push_back(cell.get<double>());
    }
    EXPECT_GT(lm[0], 100.0);
    for (size_t s = 1; s < lm.size(); ++s)
        EXPECT_NEAR(lm[s], lm[0], 1e-4 * lm[0]) << members[s].first;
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
