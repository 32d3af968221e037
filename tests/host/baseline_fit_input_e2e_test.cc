// The baseline fit a user supplies: BASEFUNC= (DF=) on the PROC or FITINDEX
// statement, or a BASEFIT= data set of IndexCode and FitValue rows; a data
// set that cannot serve gives its message and the computed baseline stays.
// The model is the Holzinger-Swineford three-factor model by ML (T = 300):
// a baseline value 4 with 36 df gives chi-square 1200 and CFI 1 - (85.02 -
// 24) / (1200 - 36); the independence model gives CFI 0.930641.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The baseline chi-square from a given baseline function value: N - 1
// times it, a value near 1000.
constexpr double kGivenBaselineTol = 1e-9;

constexpr double kCfiGiven = 0.947576;
constexpr double kCfiComputed = 0.930641;
constexpr double kCfiTol = 1e-6;

constexpr int kBaselineCodeTwice = 8971;
constexpr int kBaselineDfImpossible = 8973;
constexpr int kBaselineCountImpossible = 8974;

constexpr const char* kModel =
    "   var x1-x9;\n"
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n";

PeloxRun run_with(const std::string& proc_options, const std::string& statements) {
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               scratch_dir() / "hs.csv",
                               std::filesystem::copy_options::overwrite_existing);
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("baseline.pelox", "proc pelox data=hs method=ml " +
                                                         proc_options + ";\n" + kModel +
                                                         statements + "run;\n"));
}

void write_member_baseline_fit_input(const std::string& name, const std::string& text) {
    std::ofstream(scratch_dir() / (name + ".csv")) << text;
}

TEST(BaselineFitInput, GivenValuesReplaceTheIndependenceModel) {
    write_member_baseline_fit_input("base_ok", "IndexCode,FitValue\n201,4\n204,36\n");
    write_member_baseline_fit_input("base_again", "IndexCode,FitValue\n201,4\n204,36\n204,36\n");
    const struct {
        const char* options;
        const char* statements;
    } cases[] = {
        {"basefunc=4(df=36)", ""},
        {"basefit=base_ok", ""},
        {"", "   fitindex basefunc=4(df=36);\n"},
        // The last FITINDEX statement counts; a lone BASEFUNC= there does
        // not, its data set does; a row repeated with its value is no doubt.
        {"", "   fitindex basefunc=9(df=9);\n   fitindex basefunc=9 basefit=base_again;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + c.statements);
        const PeloxRun r = run_with(c.options, c.statements);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_NEAR(fit_value(r, 113), 1200.0, kGivenBaselineTol);
        EXPECT_EQ(fit_value(r, 114), 36);
        EXPECT_NEAR(fit_value(r, 401), kCfiGiven, kCfiTol);
    }
}

TEST(BaselineFitInput, DataSetThatCannotServeKeepsTheComputedBaseline) {
    const struct {
        const char* rows;
        int message;
        const char* named;
    } cases[] = {
        {"IndexCode,FitValue\n201,four\n204,36\n", 1987, "FitValue"},
        {"Code,FitValue\n201,4\n204,36\n", 1987, "IndexCode"},
        {"IndexCode,FitValue\nA,4\nB,36\n", 1986, "IndexCode"},
        {"IndexCode,FitValue\n204,36\n", 1985, nullptr},
        // Two values of one index: the later one would change the baseline.
        {"IndexCode,FitValue\n201,4\n204,10\n204,36\n", kBaselineCodeTwice, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n204,36\n201,.\n", kBaselineCodeTwice, "WORK.base_bad"},
        // Values no baseline model can have: degrees of freedom that are
        // no whole number from 0 to the 45 moments of the nine variables,
        // counts of parameters or constraints that are no count.
        {"IndexCode,FitValue\n201,4\n204,-5\n", kBaselineDfImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n204,2.5\n", kBaselineDfImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n204,1e300\n", kBaselineDfImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n204,46\n", kBaselineDfImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n105,-1\n", kBaselineCountImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n105,2.5\n", kBaselineCountImpossible, "WORK.base_bad"},
        {"IndexCode,FitValue\n201,4\n204,36\n106,-1\n", kBaselineCountImpossible, "WORK.base_bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        write_member_baseline_fit_input("base_bad", c.rows);
        const PeloxRun r = run_with("basefit=base_bad", "");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        // A warning: the step goes on with the computed baseline.
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto found = messages(r, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        if (c.named != nullptr) {
            EXPECT_EQ(found[0]["args"][0], c.named);
        }
        EXPECT_NEAR(fit_value(r, 401), kCfiComputed, kCfiTol);
    }
    // The message names the index, both observations and both values.
    write_member_baseline_fit_input("base_bad", "IndexCode,FitValue\n201,4\n204,10\n204,36\n");
    const PeloxRun r = run_with("basefit=base_bad", "");
    const auto found = messages(r, kBaselineCodeTwice);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], nlohmann::json::array({"WORK.base_bad", 204, 2, 10, 3, 36}));
    // So do the messages on values that cannot be: the observation, the
    // value and, for degrees of freedom, the number of moments.
    write_member_baseline_fit_input("base_bad", "IndexCode,FitValue\n201,4\n204,2.5\n");
    const PeloxRun df = run_with("basefit=base_bad", "");
    const auto impossible = messages(df, kBaselineDfImpossible);
    ASSERT_EQ(impossible.size(), 1u) << df.log;
    EXPECT_EQ(impossible[0]["args"], nlohmann::json::array({"WORK.base_bad", 2, 2.5, 45}));
    write_member_baseline_fit_input("base_bad", "IndexCode,FitValue\n201,4\n105,-1\n");
    const PeloxRun count = run_with("basefit=base_bad", "");
    const auto not_count = messages(count, kBaselineCountImpossible);
    ASSERT_EQ(not_count.size(), 1u) << count.log;
    EXPECT_EQ(not_count[0]["args"], nlohmann::json::array({"WORK.base_bad", 105, 2, -1}));
}

// The degrees of freedom at either end of what a baseline model of the
// data can have (0, and all 45 moments) are taken as given.
TEST(BaselineFitInput, DegreesOfFreedomAtTheEndsOfTheirRangeAreTaken) {
    for (const int df : {0, 45}) {
        SCOPED_TRACE(df);
        write_member_baseline_fit_input(
            "base_edge", "IndexCode,FitValue\n201,4\n204," + std::to_string(df) + "\n");
        const PeloxRun r = run_with("basefit=base_edge", "");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_TRUE(messages(r, kBaselineDfImpossible).empty()) << r.log;
        EXPECT_EQ(fit_value(r, 114), df);
    }
}

TEST(BaselineFitInput, EachByGroupReadsItsOwnRows) {
    // The first 150 rows form BY group 1, the others group 2; the baseline
    // data set gives each group its own value (T = 149 and 150).
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / "hs_by.csv");
    std::string line;
    std::getline(in, line);
    out << "g," << line << "\n";
    for (int r = 0; std::getline(in, line); ++r) out << (r < 150 ? "1," : "2,") << line << "\n";
    out.close();
    write_member_baseline_fit_input("base_by",
                                    "g,IndexCode,FitValue\n1,201,4\n1,204,36\n2,201,5\n2,204,36\n");
    write_member_baseline_fit_input("base_overall", "IndexCode,FitValue\n201,7\n204,36\n");
    // The BASEFIT= of a FITINDEX statement that a later one overrides is
    // not read, and must not decide how the PROC's data set is matched to
    // the BY groups either.
    for (const char* fitindex : {"", "   fitindex basefit=base_overall;\n   fitindex noadjdf;\n"}) {
        SCOPED_TRACE(fitindex);
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("by.pelox",
                                    std::string("proc pelox data=hs_by method=ml basefit=base_by;\n"
                                                "   by g;\n") +
                                        kModel + fitindex + "run;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        std::vector<double> chisq;
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o["type"] != "table" || o["name"] != "Fit") continue;
            const int code = column(o, "IndexCode"), value = column(o, "FitValue");
            for (const auto& row : o["rows"])
                if (row[code] == 113.0) chisq.push_back(row[value]);
        }
        ASSERT_EQ(chisq.size(), 2u);
        EXPECT_NEAR(chisq[0], 149 * 4.0, kGivenBaselineTol);
        EXPECT_NEAR(chisq[1], 150 * 5.0, kGivenBaselineTol);
    }
}

}  // namespace
}  // namespace pelox::test
