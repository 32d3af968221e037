// A variance started hundreds of orders below the data's, as a mistyped
// exponent makes it, in the program or through INEST=: the step ends, in
// every method, with the answer a start of 1e-300 gets, and never by a hang
// or a trap that names another parameter.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

namespace fs = std::filesystem;

// What a step made of the start value.
enum class TinyStartAnswer {
    not_evaluable,  // "cannot be evaluated at the start values", exit status 1
    raised,         // the variances raised until the start could be evaluated, then the fit
    fitted,         // the fit from the start as given
};

const char* tiny_start_answer_name(TinyStartAnswer a) {
    switch (a) {
        case TinyStartAnswer::not_evaluable:
            return "not evaluable";
        case TinyStartAnswer::raised:
            return "raised";
        case TinyStartAnswer::fitted:
            return "fitted";
    }
    return "?";
}

// The smallest normal double: below it a variance's reciprocal overflows
// (from about 5.6e-309) or nearly, and its covariance matrix counts as one
// that cannot be inverted.  ML and FIML raise a variance that small, and
// one above it that is still nothing beside the data's (1e-300 here), alike.
constexpr double kTinyStartSmallestNormal = 2.2250738585072014e-308;

struct TinyStartCase {
    const char* method;
    // The answer below the smallest normal double, and above it (1e-300's).
    TinyStartAnswer tiny;
    TinyStartAnswer small;
};

// The least-squares methods raise such a start too: from 1e-150 to 1e-8
// they made no progress from it.
constexpr TinyStartCase kTinyStartCases[] = {
    {"ml", TinyStartAnswer::raised, TinyStartAnswer::raised},
    {"fiml", TinyStartAnswer::raised, TinyStartAnswer::raised},
    {"gls", TinyStartAnswer::raised, TinyStartAnswer::raised},
    {"uls", TinyStartAnswer::raised, TinyStartAnswer::raised},
    {"wls", TinyStartAnswer::raised, TinyStartAnswer::raised},
    {"dwls", TinyStartAnswer::raised, TinyStartAnswer::raised},
};

// The estimates of the chain x1 -> x4 -> x2 as an INEST= data set, with
// `value` for the variance of x1 (_Add1) in its PARMS row.
void write_inest(const fs::path& dir, const std::string& value) {
    static bool made = false;
    if (!made) {
        const std::string program =
            write_program("tiny_start_est.pelox",
                          "proc pelox data=hs method=ml outest=chain_est;\n path x1 ===> x4, x4 "
                          "===> x2;\nrun;\n");
        const PeloxRun r = run_pelox("--work " + dir.string() + " " + program);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        made = true;
    }
    std::ifstream in(dir / "chain_est.csv");
    std::string header, line, out;
    std::getline(in, header);
    const std::vector<std::string> names = split_csv_line(header);
    out = header + "\n";
    while (std::getline(in, line)) {
        std::vector<std::string> cells = split_csv_line(line);
        if (cells[0] == "PARMS") {
            for (size_t k = 0; k < names.size(); ++k)
                if (names[k] == "_Add1") cells[k] = value;
        }
        for (size_t k = 0; k < cells.size(); ++k) out += (k == 0 ? "" : ",") + cells[k];
        out += "\n";
    }
    std::ofstream(dir / "chain_start.csv") << out;
    // The description without the stamp of the file it was written with.
    nlohmann::json meta = parse_json(read_file(dir / "chain_est.meta.json"));
    meta.erase("csv");
    std::ofstream(dir / "chain_start.meta.json") << meta.dump();
}

TEST(TinyStart, EveryMethodAnswersAVarianceStartedFarBelowTheDataAsItAnswers1eMinus300) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "tiny_start");
    std::vector<std::string> values = {"1e-320", "5e-309", "6e-309", "1e-308", "1e-306", "1e-300"};
    if (small_form()) values = {"1e-320", "1e-300"};
    // A run that hangs is stopped after this long: the fits take well under a second.
    constexpr int kSeconds = 60;
    constexpr rlim_t kCpuSeconds = 2 * kSeconds;
    for (const TinyStartCase& c : kTinyStartCases) {
        if (small_form() && std::string(c.method) != "ml" && std::string(c.method) != "fiml")
            continue;
        for (const std::string& value : values) {
            for (const bool through_inest : {false, true}) {
                SCOPED_TRACE(std::string(c.method) + ", start " + value +
                             (through_inest ? " through INEST=" : " in the program"));
                std::string statements = " path x1 ===> x4, x4 ===> x2;\n";
                std::string options = "data=hs method=" + std::string(c.method);
                if (through_inest) {
                    write_inest(dir, value);
                    options += " inest=chain_start";
                } else {
                    statements += " pvar x1 = v1(" + value + ");\n";
                }
                const std::string program = write_program(
                    "tiny_start.pelox", "proc pelox " + options + ";\n" + statements + "run;\n");
                const fs::path json = dir / "out.json", err = dir / "err.txt";
                fs::remove(json);
                const int status =
                    run_pelox_with_limit({"--work", dir.string(), "--json", json.string(), program},
                                         RLIMIT_CPU, kCpuSeconds, err, kSeconds);
                const std::string said = read_file(err);
                ASSERT_NE(status, -2) << "still running after " << kSeconds << " s";
                ASSERT_GE(status, 0) << "ended by a signal\n" << said;
                PeloxRun r{status, said, parse_json(read_file(json))};
                ASSERT_TRUE(r.json.is_object()) << said;
                for (const int trap :
                     {msg::kFaultWithLargestValue, msg::kFaultInPhase,
                      msg::kFaultWithLargestDeviation, msg::kFaultWithSmallestDeviation})
                    EXPECT_EQ(step_messages(r, 0, trap).size(), 0u) << said;
                EXPECT_EQ(said.find("The step was stopped by"), std::string::npos) << said;
                const bool not_evaluable = !step_messages(r, 0, msg::kNotEvaluableAtStart).empty();
                const bool raised = !step_messages(r, 0, msg::kStartValuesRaised).empty() ||
                                    !step_messages(r, 0, msg::kTinyVarianceStartRaised).empty();
                const TinyStartAnswer got = not_evaluable ? TinyStartAnswer::not_evaluable
                                            : raised      ? TinyStartAnswer::raised
                                                          : TinyStartAnswer::fitted;
                const TinyStartAnswer want =
                    std::strtod(value.c_str(), nullptr) < kTinyStartSmallestNormal ? c.tiny
                                                                                   : c.small;
                EXPECT_STREQ(tiny_start_answer_name(got), tiny_start_answer_name(want)) << said;
                EXPECT_EQ(status, want == TinyStartAnswer::not_evaluable ? 1 : 0) << said;
                if (want != TinyStartAnswer::not_evaluable)
                    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << said;
            }
        }
    }
}

// A variance started far below the data's size but still evaluable gives
// the Hessian entries beyond the doubles' range (1/v^2 = 1e300 at 1e-150):
// every technique's own arithmetic (its trust-region step, secant update
// or Newton decrement) meets infinities there.  The run ends as the
// technique's progress allows, never by a trap that names another
// parameter and suggests a mistyped exponent.
TEST(TinyStart, NoTechniqueTrapsOnACurvatureBeyondTheDoublesRange) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "tiny_curvature");
    std::vector<std::string> techniques = {"levmar", "nrridg", "trureg", "newrap",
                                           "quanew", "dbldog", "congra"};
    if (small_form()) techniques = {"levmar", "quanew"};
    for (const std::string& tech : techniques) {
        for (const char* value : {"1e-150", "1e-100"}) {
            SCOPED_TRACE(tech + ", start " + value);
            const std::string program = write_program(
                "tiny_curvature.pelox", "proc pelox data=hs method=ml technique=" + tech +
                                            ";\n path x1 ===> x4, x4 ===> x2;\n pvar x1 = v1(" +
                                            value + ");\nrun;\n");
            const PeloxRun r = run_pelox("--work " + dir.string() + " " + program);
            ASSERT_TRUE(r.json.is_object()) << r.log;
            for (const int trap :
                 {msg::kFaultWithLargestValue, msg::kFaultInPhase, msg::kFaultWithLargestDeviation,
                  msg::kFaultWithSmallestDeviation})
                EXPECT_EQ(step_messages(r, 0, trap).size(), 0u) << r.log;
            EXPECT_EQ(r.log.find("The step was stopped by"), std::string::npos) << r.log;
            const nlohmann::json& status = r.json["steps"][0]["status"];
            EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
            // A run that did not reach a fit says so, in its status and its exit.
            if (status["PELOX_OPT"] != "OPT_OK") EXPECT_EQ(r.exit_code, 1) << r.log;
        }
    }
}

// The trap messages a step must not give: a start value the user typed is
// no fault of the step.
void expect_no_trap(const PeloxRun& r, size_t step) {
    for (const int trap : {msg::kFaultWithLargestValue, msg::kFaultInPhase,
                           msg::kFaultWithLargestDeviation, msg::kFaultWithSmallestDeviation})
        EXPECT_EQ(step_messages(r, step, trap).size(), 0u) << r.log;
    EXPECT_EQ(r.log.find("The step was stopped by"), std::string::npos) << r.log;
    EXPECT_EQ(r.json["steps"][step]["fault"], "") << r.log;
    EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
}

// The start value of x1's variance in the chain x1 -> x4 -> x2 by ML, from
// the smallest double to the largest: one answer by size.  Starts that are
// nothing beside the data's variance (2e-308 and below were raised and
// fitted, 3e-308 to 1e-200 refused as not evaluable, 1e-150 and 1e-100 ran
// to the iteration limit) are raised, with a note that names the variance,
// and fitted; starts near the data's are fitted as they are; starts orders
// of magnitude beyond it, at which the objective cannot be evaluated, are
// refused with the parameter named and the advice to give a start near its
// size (they were told to use "larger variances", 1e15 was raised with the
// other variances and ran to the iteration limit, and 1e308 stopped the
// step with a trap).  Every fit ends at the chi-square of the default
// start values.
TEST(StartSize, AVarianceStartGetsOneAnswerBySize) {
    constexpr double kChiSquareRel = 1e-6;
    const fs::path dir = library_with_holzinger(scratch_dir() / "start_size");
    const struct {
        const char* value;
        TinyStartAnswer answer;
        bool named = true;
    } cases[] = {
        {"1e-320", TinyStartAnswer::raised},
        {"2e-308", TinyStartAnswer::raised},
        {"3e-308", TinyStartAnswer::raised},
        {"1e-200", TinyStartAnswer::raised},
        {"1e-150", TinyStartAnswer::raised},
        {"1e-100", TinyStartAnswer::raised},
        {"1e-50", TinyStartAnswer::raised},
        {"1", TinyStartAnswer::fitted},
        {"1e5", TinyStartAnswer::fitted},
        {"1e15", TinyStartAnswer::not_evaluable},
        {"1e20", TinyStartAnswer::not_evaluable},
        {"1e154", TinyStartAnswer::not_evaluable},
        {"1e308", TinyStartAnswer::not_evaluable, false},
    };
    std::string program = "proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n";
    for (const auto& c : cases)
        program += std::string("proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\n") +
                   " pvar x1 = v1(" + c.value + ");\nrun;\n";
    const PeloxRun r =
        run_pelox("--work " + dir.string() + " " + write_program("start_size.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), std::size(cases) + 1);
    EXPECT_EQ(r.exit_code, 1) << r.log;
    const double chi_square = fit_value(r, 203, 0);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const size_t s = k + 1;
        SCOPED_TRACE(std::string("start ") + cases[k].value);
        expect_no_trap(r, s);
        const auto raised = step_messages(r, s, msg::kTinyVarianceStartRaised);
        const auto far = far_start_messages(r, s);
        const size_t refused = far.size() + step_messages(r, s, msg::kNotEvaluableAtStart).size();
        EXPECT_TRUE(step_messages(r, s, msg::kStartValuesRaised).empty()) << r.log;
        EXPECT_EQ(raised.size(), cases[k].answer == TinyStartAnswer::raised ? 1u : 0u) << r.log;
        EXPECT_EQ(refused, cases[k].answer == TinyStartAnswer::not_evaluable ? 1u : 0u) << r.log;
        // Named where the sizes in the data's units could be formed (not
        // at 1e308, whose moments are at the edge of the doubles' range).
        if (cases[k].answer == TinyStartAnswer::not_evaluable && cases[k].named) {
            EXPECT_EQ(far.size(), 1u) << r.log;
        }
        for (const auto* named : {&raised, &far})
            if (!named->empty()) {
                EXPECT_EQ((*named)[0]["args"][0], "v1") << r.log;
            }
        if (cases[k].answer == TinyStartAnswer::not_evaluable) {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_FAIL");
        } else {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK");
            EXPECT_NEAR(fit_value(r, 203, s), chi_square, kChiSquareRel * chi_square);
        }
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// Every free parameter started at 1e150 or 1e300 (an exponent typed for a
// decimal point), in the chain above and in the political democracy model,
// under every method that fits them: the moments overflow at the start,
// in the objective, the sizes in the data's units and the result tables
// alike.  Each step ends as a start value at which the objective cannot be
// evaluated does (it stopped with a floating-point trap that blamed "a
// mistyped exponent" and read "a invalid"); and all at 1e-150 under WLS,
// where the optimizer's own steps reached 3.8e149, ends as its progress
// allows, without a trap.
TEST(StartSize, StartsBeyondTheDoublesRangeOfTheMomentsAreNotEvaluableInEveryMethod) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "huge_start");
    write_changed_csv("tests/estimate/data/political_democracy.csv", "poldem",
                      [](int, double v) { return v; });
    fs::copy_file(scratch_dir() / "poldem.csv", dir / "poldem.csv",
                  fs::copy_options::overwrite_existing);
    const auto chain = [](const std::string& v) {
        return " path x1 ===> x4 = b1(" + v + "), x4 ===> x2 = b2(" + v + ");\n pvar x1 = v1(" + v +
               "), x4 = e4(" + v + "), x2 = e2(" + v + ");\n";
    };
    const auto poldem = [](const std::string& v) {
        const std::string s = "(" + v + ")";
        return " path ind60 ===> x1-x3 = 1.0 a2" + s + " a3" + s + ", dem60 ===> y1-y4 = 1.0 b2" +
               s + " b3" + s + " b4" + s + ",\n      dem65 ===> y5-y8 = 1.0 c2" + s + " c3" + s +
               " c4" + s + ", dem60 <=== ind60 = g1" + s + ", dem65 <=== dem60 = be" + s +
               ";\n pvar x1-x3 = ex1" + s + " ex2" + s + " ex3" + s + ", y1-y8 = ey1" + s + " ey2" +
               s + " ey3" + s + " ey4" + s + " ey5" + s + " ey6" + s + " ey7" + s + " ey8" + s +
               ", ind60 = phi" + s + ", dem60 = z60" + s + ", dem65 = z65" + s + ";\n";
    };
    std::vector<std::string> methods = {"ml", "gls", "uls", "wls", "dwls", "fiml"};
    if (small_form()) methods = {"ml", "wls"};
    struct Step {
        std::string label;
        bool not_evaluable;
    };
    std::vector<Step> steps;
    std::string program;
    for (const char* v : {"1e150", "1e300"}) {
        for (const std::string& m : methods) {
            program += "proc pelox data=hs method=" + m + ";\n" + chain(v) + "run;\n";
            steps.push_back({"chain " + m + " " + v, true});
            program += "proc pelox data=poldem method=" + m + ";\n" + poldem(v) + "run;\n";
            steps.push_back({"poldem " + m + " " + v, true});
        }
    }
    program += "proc pelox data=hs method=wls;\n" + chain("1e-150") + "run;\n";
    steps.push_back({"chain wls 1e-150", false});
    const PeloxRun r =
        run_pelox("--work " + dir.string() + " " + write_program("huge_start.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), steps.size()) << r.log;
    for (size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(steps[s].label);
        expect_no_trap(r, s);
        const bool refused = !step_messages(r, s, msg::kNotEvaluableAtStart).empty() ||
                             !far_start_messages(r, s).empty();
        EXPECT_EQ(refused, steps[s].not_evaluable) << r.log;
        if (steps[s].not_evaluable) {
            EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        }
    }
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// A start value typed for x1's variance (1.36 in the data) of any size,
// in every method: fitted at the chi-square of the default start values,
// or raised with note 9066 naming it and then fitted, or refused naming
// it (OPT_FAIL, exit status 1), as warnings, since the step goes on (it
// was error 9067 in steps that ended NO_PROBLEM): 9067 where the objective
// cannot be evaluated there, 9175 where the fit from it failed.  No ERROR
// stands in a step that ends NO_PROBLEM.  Under GLS, WLS, ULS and
// DWLS starts from 1e-150 to 1e-8 ended "no further progress" with no word
// while 0 and 1e-300 fitted, FIML failed from 1e-20 and 1e-8, and ML
// ended "did not converge" from 1e9 to 1e13 without naming the start.  A
// start below 2^-10 of its size is raised in every method but ML, which
// fits from it down to 2^-104; one beyond 2^20 times it is named wherever
// the fit fails.  From 1e200 up the least-squares methods refused the start
// and then stopped on an overflow in the fit summary (OTHER_PROBLEM): the
// residuals' squares left the doubles' range.
TEST(StartSize, AVarianceStartOfAnySizeGetsOneAnswerInEveryMethod) {
    constexpr double kChiSquareRel = 1e-6;
    const fs::path dir = library_with_holzinger(scratch_dir() / "start_any_size");
    std::vector<std::string> methods = {"ml", "fiml", "gls", "wls", "uls", "dwls"};
    std::vector<std::string> values = {"1e-300", "1e-150", "1e-100", "1e-50", "1e-20", "1e-8",
                                       "1e-4",   "0.5",    "1e6",    "1e9",   "1e10",  "1e12",
                                       "1e13",   "1e20",   "1e150",  "1e200", "1e300"};
    if (small_form()) {
        methods = {"ml", "wls"};
        values = {"1e-100", "1e-8", "1e9", "1e12", "1e300"};
    }
    // ULS and DWLS have no chi-square: their fit function is compared.
    const auto fit_of = [](const PeloxRun& r, size_t s, const std::string& m) {
        return m == "uls" || m == "dwls" ? fit_value(r, 201, s) : fit_value(r, 203, s);
    };
    for (const std::string& m : methods) {
        SCOPED_TRACE(m);
        const std::string head =
            "proc pelox data=hs gconv=1e-12 method=" + m + ";\n path x1 ===> x4, x4 ===> x2;\n";
        std::string program = head + "run;\n";
        for (const std::string& v : values) program += head + " pvar x1 = v1(" + v + ");\nrun;\n";
        const PeloxRun r = run_pelox("--work " + dir.string() + " " +
                                     write_program("start_any_size_" + m + ".pelox", program));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        ASSERT_EQ(r.json["steps"].size(), values.size() + 1) << r.log;
        ASSERT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const double fitted = fit_of(r, 0, m);
        for (size_t k = 0; k < values.size(); ++k) {
            const size_t s = k + 1;
            const double start = std::strtod(values[k].c_str(), nullptr);
            SCOPED_TRACE("start " + values[k]);
            expect_no_trap(r, s);
            const auto raised = step_messages(r, s, msg::kTinyVarianceStartRaised);
            const auto far = far_start_messages(r, s);
            // ML fits from starts down to 2^-104 of the size as they are.
            const double raised_below = m == "ml" ? 1e-40 : 1e-3;
            EXPECT_EQ(raised.size(), start < raised_below ? 1u : 0u) << r.log;
            for (const auto* named : {&raised, &far})
                if (!named->empty()) EXPECT_EQ((*named)[0]["args"][0], "v1") << r.log;
            const std::string opt = r.json["steps"][s]["status"]["PELOX_OPT"];
            if (opt == "OPT_OK") {
                EXPECT_TRUE(far.empty()) << r.log;
                EXPECT_NEAR(fit_of(r, s, m) / fitted, 1.0, kChiSquareRel) << r.log;
            } else {
                // A failure is the start's, and says so, as a warning.
                EXPECT_GT(start, 1e6) << r.log;
                ASSERT_EQ(far.size(), 1u) << r.log;
                EXPECT_EQ(far[0]["severity"], "warning") << r.log;
            }
        }
        EXPECT_EQ(r.exit_code, r.log.find("PELOX_OPT=OPT_FAIL") == std::string::npos ? 0 : 1);
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

// Start values the step computed are no mistyped ones.  With x1's variance
// fixed at 1e20 the step raises x2's error variance to 1.5e6 to start at
// all; the objective still cannot be evaluated, and error 9067 told the
// user to retype "the start value of _Add1", a name nowhere in the
// program, for a mistyped exponent.  The step says it cannot evaluate the
// objective (2641) and, as a warning, which start it chose far from its
// size.  A loading computed at 9.8e6 for a factor whose variance is fixed
// at 1e-14 is the size that variance calls for, and a fit from it that
// stops at its iteration limit blames no start.
TEST(StartSize, AComputedStartIsSaidAsTheStepsOwnAndOnlyWhereItIsFar) {
    const fs::path dir = library_with_holzinger(scratch_dir() / "computed_start");
    const std::string program =
        "proc pelox data=hs method=ml;\n path x1 ===> x4 = b1, x4 ===> x2 = b2;\n"
        " pvar x1 = 1e20;\nrun;\n"
        "proc pelox data=hs method=ml maxiter=1;\n"
        " path vis ===> x1-x3 = l1-l3, tex ===> x4-x6 = 1.0 l5 l6;\n"
        " pvar vis = 1e-14, tex = ptex;\nrun;\n";
    const PeloxRun r =
        run_pelox("--work " + dir.string() + " " + write_program("computed_start.pelox", program));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    for (size_t s = 0; s < 2; ++s) {
        expect_no_trap(r, s);
        EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_FAIL") << r.log;
        EXPECT_TRUE(far_start_messages(r, s).empty()) << r.log;
    }
    EXPECT_EQ(step_messages(r, 0, msg::kNotEvaluableAtStart).size(), 1u) << r.log;
    const auto computed = step_messages(r, 0, msg::kDefaultStartFar);
    ASSERT_EQ(computed.size(), 1u) << r.log;
    EXPECT_EQ(computed[0]["severity"], "warning");
    EXPECT_EQ(computed[0]["args"][0], "the error variance of x2") << r.log;
    EXPECT_EQ(r.log.find("_Add"), std::string::npos) << r.log;
    EXPECT_TRUE(step_messages(r, 1, msg::kDefaultStartFar).empty()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// Every free parameter of the mediation chain x -> m -> y (paths and
// variances alike) started at one small size under WLS, GLS and ULS: 1e-80
// to 1e-110 under WLS ended in a floating-point trap that blamed "a
// mistyped exponent", and 1e-150 to 1e-8 ended "no further progress" at
// F = p/2.  The variances are raised with note 9066 and every fit reaches
// the minimum of the default start values.
TEST(StartSize, EveryParameterStartedSmallFitsInTheLeastSquaresMethods) {
    constexpr double kChiSquareRel = 1e-6;
    const fs::path dir = library_with_holzinger(scratch_dir() / "start_all_small");
    std::vector<std::string> values = {"1e-150", "1e-110", "1e-100", "1e-80", "1e-20", "1e-8"};
    if (small_form()) values = {"1e-100", "1e-8"};
    for (const char* m : {"wls", "gls", "uls"}) {
        SCOPED_TRACE(m);
        const std::string head = std::string("proc pelox data=hs gconv=1e-12 method=") + m + ";\n";
        std::string program = head + " path x1 ===> x4, x4 ===> x2;\nrun;\n";
        for (const std::string& v : values)
            program += head + " path x1 ===> x4 = a(" + v + "), x4 ===> x2 = b(" + v +
                       ");\n pvar x1 = vx(" + v + "), x4 = em(" + v + "), x2 = ey(" + v +
                       ");\nrun;\n";
        const PeloxRun r =
            run_pelox("--work " + dir.string() + " " +
                      write_program(std::string("all_small_") + m + ".pelox", program));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const int index = std::string(m) == "uls" ? 201 : 203;
        const double fitted = fit_value(r, index, 0);
        for (size_t k = 0; k < values.size(); ++k) {
            SCOPED_TRACE("start " + values[k]);
            expect_no_trap(r, k + 1);
            EXPECT_EQ(r.json["steps"][k + 1]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(step_messages(r, k + 1, msg::kTinyVarianceStartRaised).size(), 1u) << r.log;
            EXPECT_NEAR(fit_value(r, index, k + 1) / fitted, 1.0, kChiSquareRel) << r.log;
        }
    }
}

}  // namespace
}  // namespace pelox::test
