// The run driver's sections per BY group and per estimation stage, read from
// the output document of a real run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// Folder names of a step's output document, in order.
std::vector<std::string> folders(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "folder") out.push_back(o["name"]);
    }
    return out;
}

int count(const std::vector<std::string>& v, const std::string& s) {
    int n = 0;
    for (const auto& x : v) n += x == s;
    return n;
}

class DriverSections : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three BY groups of four observations.
        std::ofstream csv(scratch_dir() / "byd.csv");
        csv << "g,x1,x2\n";
        for (int g = 1; g <= 3; ++g) {
            for (int i = 0; i < 4; ++i) csv << g << "," << (i + g) << "," << (2 * i - g) << "\n";
        }
    }
    PeloxRun run(const std::string& proc_options, const std::string& extra = "") {
        const std::string prog =
            write_program("driver.pelox", "proc pelox data=byd " + proc_options + ";\n" + extra +
                                              " path x1 ===> x2;\nrun;\n");
        return run_pelox("--work " + scratch_dir().string() + " " + prog);
    }
};

TEST_F(DriverSections, MethodNoneHasNoOptimizationInAnyByGroup) {
    const PeloxRun r = run("method=none modification", "by g;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto f = folders(r);
    EXPECT_EQ(count(f, "ModelSpec"), 3) << r.log;
    EXPECT_EQ(count(f, "DescriptiveStat"), 3);
    EXPECT_EQ(count(f, "Optimization"), 0);
    EXPECT_EQ(count(f, "ModificationIndex"), 0);
}

TEST_F(DriverSections, TwoStageMethodOptimizesTwice) {
    const PeloxRun r = run("method=lsml");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto f = folders(r);
    EXPECT_EQ(count(f, "ModelSpec"), 1);
    EXPECT_EQ(count(f, "Optimization"), 2);
    // The first stage reports under the ULS folder, the second under ML.
    EXPECT_EQ(count(f, "ULS"), 1);
    EXPECT_EQ(count(f, "ML"), 1);
}

// The subtitles say whether means are analysed.
TEST_F(DriverSections, SubtitlesNameTheMeanStructure) {
    for (const bool means : {false, true}) {
        const PeloxRun r = run(means ? "meanstr" : "");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        bool with_means = false, without_means = false;
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            for (const auto& t : o["titles"]) {
                const std::string title = t;
                with_means |= title.rfind("Mean and Covariance Structures:", 0) == 0;
                without_means |= title.rfind("Covariance Structures:", 0) == 0;
            }
        }
        EXPECT_EQ(with_means, means);
        EXPECT_EQ(without_means, !means);
    }
}

// Statements that touch files or the system are refused by name and end the
// step as a specification error.
TEST_F(DriverSections, RefusedProgrammingStatementsAreSpecificationErrors) {
    for (const char* stmt : {"file 'x.txt';", "call system('ls');", "x 'rm -rf /';"}) {
        const std::string prog =
            write_program("refused.pelox", std::string("proc pelox data=byd;\npath x1 ===> x2;\n") +
                                               stmt + "\nrun;\n");
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << stmt << "\n"
                                                                            << r.log;
        EXPECT_NE(r.log.find("not allowed among the programming statements"), std::string::npos)
            << r.log;
    }
}

// Robust estimation's requirements, checked once the model forms exist.
TEST_F(DriverSections, RobustRequirements) {
    struct Case {
        const char* options;
        const char* statements;
        const char* pelox_rc;
        std::vector<std::string> messages;  // texts that must be in the log
    } cases[] = {
        {"robust",
         "path x1 ===> x2; bounds 0 <= _Parm1;",
         "OTHER_PROBLEM",
         {"cannot be combined with BOUNDS"}},
        // The requirements are checked before robust estimation, which then
        // runs with RESIDUAL(E).
        {"robust=res(f)",
         "path x1 ===> F2, F2 ===> x2, x2 <==> F2;",
         "NO_PROBLEM",
         {"RESIDUAL(F) cannot weight", "RESIDUAL(E) is used instead",
          "The robust iteration converged"}},
    };
    for (const Case& c : cases) {
        const std::string prog =
            write_program("robust.pelox", std::string("proc pelox data=byd ") + c.options + ";\n" +
                                              c.statements + "\nrun;\n");
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.pelox_rc) << c.options << "\n"
                                                                        << r.log;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.log.find(m), std::string::npos) << m << "\n" << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
