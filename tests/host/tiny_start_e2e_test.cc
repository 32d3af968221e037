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
// that cannot be inverted, which ML and FIML answer by raising the
// variances.
constexpr double kTinyStartSmallestNormal = 2.2250738585072014e-308;

struct TinyStartCase {
    const char* method;
    // The answer below the smallest normal double, and above it (1e-300's).
    TinyStartAnswer tiny;
    TinyStartAnswer small;
};

constexpr TinyStartCase kTinyStartCases[] = {
    {"ml", TinyStartAnswer::raised, TinyStartAnswer::not_evaluable},
    {"fiml", TinyStartAnswer::raised, TinyStartAnswer::not_evaluable},
    {"gls", TinyStartAnswer::fitted, TinyStartAnswer::fitted},
    {"uls", TinyStartAnswer::fitted, TinyStartAnswer::fitted},
    {"wls", TinyStartAnswer::fitted, TinyStartAnswer::fitted},
    {"dwls", TinyStartAnswer::fitted, TinyStartAnswer::fitted},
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
                EXPECT_EQ(said.find("The step was stopped by a"), std::string::npos) << said;
                const bool not_evaluable = !step_messages(r, 0, msg::kNotEvaluableAtStart).empty();
                const bool raised = !step_messages(r, 0, msg::kStartValuesRaised).empty();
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
            EXPECT_EQ(r.log.find("The step was stopped by a"), std::string::npos) << r.log;
            const nlohmann::json& status = r.json["steps"][0]["status"];
            EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
            // A run that did not reach a fit says so, in its status and its exit.
            if (status["PELOX_OPT"] != "OPT_OK") EXPECT_EQ(r.exit_code, 1) << r.log;
        }
    }
}

}  // namespace
}  // namespace pelox::test
