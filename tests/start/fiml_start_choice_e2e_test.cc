// FIML's start values where fewer than half of the observations are
// complete (or the complete ones give a singular covariance matrix): the
// ordinary start values and the available-case ones each lead some fits
// astray, so a fit is tried from both and the step fits from the one whose
// fit ends best, with a note where the two ended apart.  What a user sees:
// the status, -2 ln L or the chi-square against lavaan's, the note, and a
// run-off warning that never blames a start value nobody typed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kStartsTried = 9185;
constexpr int kStartsTriedNeitherConverged = 9186;
constexpr int kEstimatesRunOff = 9065;
constexpr int kDefaultEstimateRunOff = 9160;
constexpr int kEstimatesRunOffComputedStart = 9187;

// Fits at GCONV=1e-12 agree with lavaan's (missing = "ml", its default
// convergence) to this.
constexpr double kLavaanRel = 1e-7;
// The note gives a difference of -2 ln L to four digits.
constexpr double kShownDifferenceRel = 1e-3;

const char* const kHsPath =
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";
const char* const kHsLineqs =
    "   lineqs x1 = F1 + e1, x2 = l2 F1 + e2, x3 = l3 F1 + e3,\n"
    "          x4 = F2 + e4, x5 = l5 F2 + e5, x6 = l6 F2 + e6,\n"
    "          x7 = F3 + e7, x8 = l8 F3 + e8, x9 = l9 F3 + e9;\n"
    "   variance F1-F3 = p1-p3, e1-e9 = t1-t9;\n"
    "   cov F1 F2 = c12, F1 F3 = c13, F2 F3 = c23;\n";
// Three factors of eleven indicators, the second on the first and the
// third on both (grid case 2554).
const char* const kSemPath =
    "   path F1 ===> x1-x3 = 1.0 p1 p2, F2 ===> x4-x7 = 1.0 p3-p5, F1 ===> F2 = p6,\n"
    "        F3 ===> x8-x11 = 1.0 p7-p9, F2 ===> F3 = p10, F1 ===> F3 = p11;\n"
    "   pvar x1-x11 = v1-v11, F1-F3 = f1-f3;\n";

// The changes of units of a test: column k (from 0) times factor, times
// (1 + 0.25 k) where each variable has a unit of its own, plus shift.
struct Units {
    double factor, shift;
    bool per_variable;
};
const Units kUnits[] = {
    {1.0, 0.0, false}, {1e-3, 0.0, true}, {41000.0, 0.0, true}, {0.0073, 1e4, true}};

double unit_of(const Units& u, int k) {
    return u.per_variable ? u.factor * (1.0 + 0.25 * k) : u.factor;
}

// -2 ln L moves by the Jacobian of the change of units: each observed value
// of column k adds ln c_k^2.
double jacobian(const std::string& source, const Units& u) {
    std::ifstream in(source_path(source));
    std::string line;
    std::getline(in, line);
    double sum = 0.0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> cells = split_csv_line(line);
        for (size_t k = 0; k < cells.size(); ++k)
            if (!cells[k].empty()) sum += std::log(std::pow(unit_of(u, static_cast<int>(k)), 2));
    }
    return sum;
}

// The number a note's text gives ("... 1.673 higher in -2 log-likelihood").
double number_in(const std::string& text) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("([0-9]+(\\.[0-9]+)?(e-?[0-9]+)?) (higher|lower)")))
        return NAN;
    return std::stod(m[1]);
}

// Where the ordinary start values and the available-case ones lead the fit
// apart, every technique fits from the one whose fit ends best, in every
// unit and language alike:
// - 60 rows of the Holzinger-Swineford tests, 8 complete: from the
//   available-case start values every technique ran off (l2 to -1077), 9.6
//   above lavaan's admissible minimum, which the ordinary ones reach;
// - 40 rows, 9 complete: LEVMAR stopped OPT_OK at a local minimum 1.673
//   above lavaan's (l9 0.615 for 1.708) from the available-case start
//   values, and reaches lavaan's from the ordinary ones;
// - 52 rows of eleven variables, 4 complete (a singular covariance matrix):
//   the ordinary start values (every other indicator an instrument) lead to
//   the admissible minimum lavaan reaches from them, the available-case ones
//   (own factors' instruments) to a local minimum 2.805 higher with three
//   negative variances, where the default technique stopped OPT_OK (in
//   the data's own units; in others it runs off from them);
// - 60 other rows, 8 complete: from the ordinary start values every
//   technique ran off (speed's variance without bound), 9.4 above lavaan's
//   minimum, which the available-case ones reach.
TEST(FimlStartChoice, EachFitStartsFromTheStartValuesWhoseFitEndsBest) {
    constexpr double kHs60Chi = 31.33593482;            // lavaan, 204 d60
    constexpr double kHs40Chi = 32.12862240;            // lavaan, 203 d40
    constexpr double kSem52Minus2LogL = 1779.87044538;  // lavaan from the ordinary starts
    constexpr double kHs60GapsChi = 36.76565931;        // lavaan (the FX17 fixture)
    struct Fit {
        const char* label;
        const char* source;
        std::string model;
        const char* options;
        int code;          // the fit statistic compared: 203 chi-square, 202 -2 ln L
        double reference;  // lavaan's
        const char* taken;
        const char* other_end;    // what the note says of the other fit
        double other_difference;  // its -2 ln L above the taken one; 0 none
        // Whether the other fit ends so in every unit, or in the data's
        // own units alone (where it ran off in others).
        bool other_end_in_every_unit;
    };
    const Fit fits[] = {
        {"hs60 default", "tests/start/data/fiml_hs60_few_complete.csv", kHsPath, "", 203, kHs60Chi,
         "ordinary", "did not converge", 0.0, true},
        {"hs60 TRUREG", "tests/start/data/fiml_hs60_few_complete.csv", kHsPath, " technique=trureg",
         203, kHs60Chi, "ordinary", "did not converge", 0.0, true},
        {"hs40 LEVMAR", "tests/start/data/fiml_hs40_gaps.csv", kHsPath, " technique=levmar", 203,
         kHs40Chi, "ordinary", "higher in -2 log-likelihood", 1.673, true},
        {"hs40 LEVMAR, LINEQS", "tests/start/data/fiml_hs40_gaps.csv", kHsLineqs,
         " technique=levmar", 203, kHs40Chi, "ordinary", "higher in -2 log-likelihood", 1.673,
         true},
        {"sem52 default", "tests/start/data/fiml_sem52_gaps.csv", kSemPath, "", 202,
         kSem52Minus2LogL, "ordinary", "inadmissible solution", 2.805, false},
        {"hs60 gaps default", "tests/estimate/data/hs60_gaps.csv", kHsPath, "", 203, kHs60GapsChi,
         "available-case", "did not converge", 0.0, true},
    };
    for (size_t u = 0; u < unit_grid_rows(std::size(kUnits)); ++u) {
        SCOPED_TRACE("units x" + std::to_string(kUnits[u].factor) + " + " +
                     std::to_string(kUnits[u].shift));
        std::string steps;
        for (size_t s = 0; s < std::size(fits); ++s) {
            const std::string data = "choice" + std::to_string(u) + "_" + std::to_string(s);
            write_changed_csv(fits[s].source, data, [&](int k, double v) {
                return v * unit_of(kUnits[u], k) + kUnits[u].shift;
            });
            steps += "proc pelox data=" + data + " method=fiml gconv=1e-12" + fits[s].options +
                     ";\n" + fits[s].model + "run;\n";
        }
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                     write_program("choice" + std::to_string(u) + ".pelox", steps));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (size_t s = 0; s < std::size(fits); ++s) {
            const Fit& f = fits[s];
            SCOPED_TRACE(f.label);
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_SE"], "SE_OK") << r.log;
            const double reference =
                f.code == 202 ? f.reference + jacobian(f.source, kUnits[u]) : f.reference;
            EXPECT_NEAR(fit_value(r, f.code, s) / reference, 1.0, kLavaanRel);
            const auto notes = step_messages(r, s, kStartsTried);
            ASSERT_EQ(notes.size(), 1u) << r.log;
            EXPECT_EQ(notes[0]["args"][0], f.taken);
            EXPECT_EQ(notes[0]["args"][1],
                      std::string(f.taken) == "ordinary" ? "available-case" : "ordinary");
            const std::string end = notes[0]["args"][2];
            if (f.other_end_in_every_unit || !kUnits[u].per_variable) {
                EXPECT_NE(end.find(f.other_end), std::string::npos) << end;
                if (f.other_difference != 0.0) {
                    EXPECT_NEAR(number_in(end) / f.other_difference, 1.0, kShownDifferenceRel)
                        << end;
                }
            }
            // A fit that converged warns of no run-off.
            for (int number :
                 {kEstimatesRunOff, kDefaultEstimateRunOff, kEstimatesRunOffComputedStart})
                EXPECT_TRUE(step_messages(r, s, number).empty()) << number;
        }
    }
}

// One factor of four indicators on 50 rows with gaps (21 complete): from
// both sets of start values every technique runs off (the factor's
// variance, or l3, without bound) 0.9 to 2.9 above the minimum lavaan
// reaches with a negative factor variance.  The step fails honestly: OPT_FAIL,
// a note that both sets of start values were tried and neither fit
// converged, and a run-off warning that calls l3's start value computed;
// only where the program gives l3 a start value does the warning speak of
// it as the user's.
TEST(FimlStartChoice, NeitherStartValuesConvergeAndNoComputedStartIsBlamed) {
    const std::string model = "   path f ===> y1-y4 = 1.0 l2 l3 l4;\n";
    const std::string typed = "   path f ===> y1-y4 = 1.0 l2 l3(-0.51) l4;\n";
    const struct {
        const char* label;
        const char* options;
        const std::string& model;
        int warning;  // the run-off warning the step gives, 0 none to check
    } fits[] = {
        {"default", "", model, kDefaultEstimateRunOff},
        {"LEVMAR", " technique=levmar", model, kEstimatesRunOffComputedStart},
        {"LEVMAR, l3 typed", " technique=levmar", typed, kEstimatesRunOff},
    };
    write_changed_csv("tests/start/data/fiml_one_factor50.csv", "one_factor50",
                      [](int, double v) { return v; });
    std::string steps;
    for (const auto& f : fits)
        steps += std::string("proc pelox data=one_factor50 method=fiml") + f.options + ";\n" +
                 f.model + "run;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("one_factor50.pelox", steps));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    for (size_t s = 0; s < std::size(fits); ++s) {
        SCOPED_TRACE(fits[s].label);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_RC"], "NO_PROBLEM");
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_FAIL");
        EXPECT_TRUE(step_messages(r, s, kStartsTried).empty()) << r.log;
        EXPECT_EQ(step_messages(r, s, kStartsTriedNeitherConverged).size(), 1u) << r.log;
        const auto warning = step_messages(r, s, fits[s].warning);
        ASSERT_EQ(warning.size(), 1u) << r.log;
        if (fits[s].warning != kDefaultEstimateRunOff) {
            EXPECT_EQ(warning[0]["args"][0], "l3");
        }
        // The warning of a start value the user typed only where one was.
        if (fits[s].warning != kEstimatesRunOff) {
            EXPECT_TRUE(step_messages(r, s, kEstimatesRunOff).empty()) << r.log;
        }
    }
}

// Where there is one set of start values there is no trial and no note:
// complete data, and every start value given (at the local minimum 1.673
// above lavaan's on the 40 rows with 9 complete, where LEVMAR stays, OPT_OK,
// as lavaan does started there).
TEST(FimlStartChoice, OneSetOfStartValuesIsFittedAsGiven) {
    constexpr double kLocalMinimumMinus2LogL = 791.4851;  // lavaan started there
    // lavaan's printed digits.
    constexpr double kPrintedRel = 1e-7;
    write_rescaled_holzinger("choice_complete", [](int) { return 1.0; });
    write_changed_csv("tests/start/data/fiml_hs40_gaps.csv", "choice_typed",
                      [](int, double v) { return v; });
    const std::string typed =
        "   path visual ===> x1-x3 = 1.0 l2(0.7619) l3(0.7448),\n"
        "        textual ===> x4-x6 = 1.0 l5(1.3711) l6(1.2578),\n"
        "        speed ===> x7-x9 = 1.0 l8(0.7316) l9(0.6154);\n"
        "   pvar visual = pv(1.4111), textual = pt(0.5363), speed = ps(0.4504),\n"
        "        x1 = e1(0.1379), x2 = e2(0.867), x3 = e3(0.5346), x4 = e4(0.4583),\n"
        "        x5 = e5(0.3607), x6 = e6(0.1799), x7 = e7(0.4593), x8 = e8(0.2125),\n"
        "        x9 = e9(0.7071);\n"
        "   pcov visual textual = c12(0.3054), visual speed = c13(0.3217),\n"
        "        textual speed = c23(0.2774);\n"
        "   mean x1 = m1(5.2359), x2 = m2(6.1389), x3 = m3(2.1309), x4 = m4(3.09),\n"
        "        x5 = m5(4.2789), x6 = m6(2.1423), x7 = m7(3.9933), x8 = m8(5.5822),\n"
        "        x9 = m9(5.3236);\n";
    const PeloxRun r = run_pelox(
        "--work " + scratch_dir().string() + " " +
        write_program("choice_one.pelox",
                      std::string("proc pelox data=choice_complete method=fiml;\n") + kHsPath +
                          "run;\nproc pelox data=choice_typed method=fiml technique=levmar;\n" +
                          typed + "run;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_TRUE(step_messages(r, s, kStartsTried).empty()) << r.log;
        EXPECT_TRUE(step_messages(r, s, kStartsTriedNeitherConverged).empty()) << r.log;
    }
    EXPECT_NEAR(fit_value(r, 202, 1) / kLocalMinimumMinus2LogL, 1.0, kPrintedRel);
}

// Where the programming statements cannot take one set of start values the
// step starts from the other: on the 40 rows with 9 complete, l2 starts at
// 0.85 from the available-case moments and at 0.60 from the complete
// observations', and l3 = 1.5 sqrt(0.75 - l2) faults at the first.  Taking
// the available-case set whenever either failed stopped the step with
// error 1908 (l3 without a start value), where the ordinary set fits.
TEST(FimlStartChoice, AStartTheStatementsCannotTakeLeavesTheOtherSet) {
    constexpr int kNoStartValue = 1908;
    write_changed_csv("tests/start/data/fiml_hs40_gaps.csv", "choice_statements",
                      [](int, double v) { return v; });
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("choice_statements.pelox",
                                std::string("proc pelox data=choice_statements method=fiml;\n") +
                                    kHsPath + "   l3 = 1.5 * sqrt(0.75 - l2);\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_TRUE(step_messages(r, 0, kNoStartValue).empty()) << r.log;
}

// Two fits that end at one minimum are not said to end at two: on 200 rows
// of the Holzinger-Swineford tests with a fifth of the values missing (59
// complete), QUANEW's stop left the fits from the two sets of start values
// 2.1e-5 apart in -2 ln L in one change of units alone, and the note said
// the other "ended at a minimum 2.106e-05 higher", in no other units.
TEST(FimlStartChoice, TwoStopsAtOneMinimumAreNoTwoMinimaInAnyUnits) {
    std::string steps;
    for (size_t u = 0; u < std::size(kUnits); ++u) {
        const std::string name = "hs200_gaps" + std::to_string(u);
        write_changed_csv("tests/start/data/fiml_hs200_gaps.csv", name, [&u](int k, double v) {
            return v * unit_of(kUnits[u], k) + kUnits[u].shift;
        });
        steps +=
            "proc pelox data=" + name + " method=fiml technique=quanew;\n" + kHsPath + "run;\n";
    }
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("hs200_gaps.pelox", steps));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(kUnits));
    for (size_t u = 0; u < std::size(kUnits); ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(r.json["steps"][u]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_TRUE(step_messages(r, u, kStartsTried).empty()) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
