// The status of a step with BY groups, read from real runs: a BY group whose
// optimization failed fails the step whatever its place among the BY
// groups, the log names it, and a BY group of four observations (as many as
// the variables plus one) is fitted like any other, its step going on to
// the next BY group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kByGroupOptimizationFailed = 8521;
constexpr int kByGroupsFailed = 8523;
constexpr int kByGroupsFailedBesideReturnCode = 8882;
constexpr int kNegativeGroupValue = 8520;
constexpr int kByGroupDataUnusable = 8860;

// Two BY groups of five observations of x1-x3: the optimization of the
// first does not converge (iteration limit), that of the second does.
const char* const kFailingGroup[] = {
    "-2.4604,-2.8704,-3.2610", "-0.2714,-3.5029,-1.0880", "-0.8144,-1.8549,-2.2813",
    "0.0360,-0.9695,-0.5898",  "-1.5239,0.5470,-0.5083",
};
const char* const kConvergingGroup[] = {
    "-1.8684,-3.3712,-2.6268", "-0.6915,-0.4784,-1.6584", "1.0427,1.7656,3.2695",
    "0.7908,0.7982,1.3033",    "-0.6415,-1.5350,0.0628",
};

// Three BY groups of four observations; with LEVMAR the second one took
// the discrepancy function below zero by rounding alone (its sample
// covariance matrix is nearly singular).
const char* const kFourObservationGroups =
    "g,x1,x2,x3\n"
    "2564,-1.1355,-1.6250,-0.4621\n2564,-1.3918,-0.5831,-0.5824\n"
    "2564,-0.2981,-0.9081,0.4340\n2564,-1.0975,-1.0349,-1.3166\n"
    "2565,-0.0780,1.0322,1.1198\n2565,0.5831,1.3933,-0.3128\n"
    "2565,0.8125,1.6290,-0.6422\n2565,-0.0405,-0.0452,-0.6328\n"
    "2566,-0.3437,1.1113,0.9774\n2566,-0.2395,-0.3514,-0.4778\n"
    "2566,1.1430,1.4164,1.0463\n2566,-0.6414,-0.8520,-1.7909\n";

const char* const kOneFactor = "   path f ===> x1-x3 = 1.0 a b;\nrun;\n";

void write_two_groups(const std::string& member, bool failing_first) {
    std::ofstream csv(scratch_dir() / (member + ".csv"));
    csv << "g,x1,x2,x3\n";
    const int failing = failing_first ? 1 : 2;
    for (int g = 1; g <= 2; ++g)
        for (const char* row : g == failing ? kFailingGroup : kConvergingGroup)
            csv << g << "," << row << "\n";
}

PeloxRun run_by(const std::string& member, const std::string& options = "") {
    const std::string prog =
        write_program(member + ".pelox", "proc pelox data=" + member + " method=ml " + options +
                                             ";\n   by g;\n" + kOneFactor);
    return run_pelox("--work " + scratch_dir().string() + " " + prog);
}

const nlohmann::json& status(const PeloxRun& r) { return r.json["steps"][0]["status"]; }

int count_tables(const PeloxRun& r, const std::string& name) {
    int n = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        n += o["type"] == "table" && o.contains("name") && o["name"] == name;
    return n;
}

// The step's messages of a severity, as "catalogue-number".
std::vector<std::string> messages_of(const PeloxRun& r, const std::string& severity) {
    std::vector<std::string> out;
    for (const auto& m : r.json["steps"][0]["messages"])
        if (m["severity"] == severity)
            out.push_back(std::to_string(m["catalogue"].get<int>()) + "-" +
                          std::to_string(m["number"].get<int>()));
    return out;
}

TEST(ByGroupStatus, AFailedByGroupFailsTheStepInEitherOrder) {
    for (const bool failing_first : {true, false}) {
        const std::string member = failing_first ? "first_fails" : "last_fails";
        write_two_groups(member, failing_first);
        const PeloxRun r = run_by(member);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        const std::string what = failing_first ? "failing BY group first" : "failing BY group last";
        EXPECT_EQ(r.exit_code, 1) << what << "\n" << r.log;
        EXPECT_EQ(r.json["steps"][0]["rc"], 0) << what;
        EXPECT_EQ(status(r)["PELOX_RC"], "NO_PROBLEM") << what;
        EXPECT_EQ(status(r)["PELOX_OPT"], "OPT_FAIL") << what;
        EXPECT_EQ(status(r)["PELOX_SE"], "SE_FAIL") << what;
        EXPECT_EQ(count_tables(r, "ConvergenceStatus"), 2) << what;

        const auto named = messages(r, kByGroupOptimizationFailed);
        ASSERT_EQ(named.size(), 1u) << what << "\n" << r.log;
        EXPECT_EQ(named[0]["args"],
                  nlohmann::json::array({failing_first ? 1 : 2, failing_first ? "g=1" : "g=2"}))
            << what;
        const auto summary = messages(r, kByGroupsFailed);
        ASSERT_EQ(summary.size(), 1u) << what << "\n" << r.log;
        // 1 of 2 BY groups failed, 1 in the optimization and 1 in the
        // standard errors, and which one.
        EXPECT_EQ(summary[0]["args"],
                  nlohmann::json::array({1, 2, 1, 1, failing_first ? "1" : "2"}))
            << what;
    }
}

// Data not sorted by the BY variable (groups interleaved, as a file in case
// order has them): the order's error comes first and alone, before any BY
// group is analysed, and the step ends with nothing listed.
TEST(ByGroupStatus, UnsortedDataAreRefusedBeforeAnyByGroup) {
    constexpr int kDataCatalogue = 230;
    constexpr int kNotSorted = 101;
    {
        std::ofstream csv(scratch_dir() / "interleaved.csv");
        csv << "g,x1,x2,x3\n";
        for (int k = 0; k < 5; ++k) {
            csv << "1," << kConvergingGroup[k] << "\n";
            csv << "2," << kFailingGroup[k] << "\n";
        }
    }
    const PeloxRun r = run_by("interleaved");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(status(r)["PELOX_RC"], "DATA_PROBLEM") << r.log;
    EXPECT_EQ(messages_of(r, "error"), (std::vector<std::string>{"230-101"})) << r.log;
    const auto found = catalogue_messages(r, kDataCatalogue, kNotSorted);
    ASSERT_EQ(found.size(), 1u) << r.log;
    EXPECT_EQ(found[0]["args"], nlohmann::json::array({"WORK.interleaved", "g", "g=2", "g=1", 3}));
    EXPECT_EQ(count_tables(r, "Fit"), 0);
}

TEST(ByGroupStatus, ConvergedByGroupsSayNothingAndTheStepSucceeds) {
    {
        std::ofstream csv(scratch_dir() / "both_converge.csv");
        csv << "g,x1,x2,x3\n";
        for (int g = 1; g <= 2; ++g)
            for (const char* row : kConvergingGroup) csv << g << "," << row << "\n";
    }
    const PeloxRun r = run_by("both_converge");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(status(r)["PELOX_OPT"], "OPT_OK");
    EXPECT_EQ(status(r)["PELOX_SE"], "SE_OK");
    EXPECT_TRUE(messages(r, kByGroupOptimizationFailed).empty());
    EXPECT_TRUE(messages(r, kByGroupsFailed).empty());
}

// Four observations of three variables, fitted by LEVMAR (the automatic
// choice), as the middle one of three BY groups and alone: the step ends
// with return code 0 and goes on to the last BY group; whatever the fit
// gives, a failed one is said in the log.
TEST(ByGroupStatus, FourObservationsAreFittedAndTheStepGoesOn) {
    std::ofstream(scratch_dir() / "by3.csv") << kFourObservationGroups;
    const PeloxRun by = run_by("by3");
    ASSERT_TRUE(by.json.is_object()) << by.log;
    const nlohmann::json& step = by.json["steps"][0];
    EXPECT_EQ(step["rc"], 0) << by.log;
    EXPECT_EQ(step["fault"], "");
    EXPECT_EQ(status(by)["PELOX_RC"], "NO_PROBLEM");
    EXPECT_EQ(count_tables(by, "ConvergenceStatus"), 3) << by.log;
    EXPECT_TRUE(messages(by, kNegativeGroupValue).empty()) << by.log;
    EXPECT_TRUE(messages_of(by, "error").empty()) << by.log;
    const bool failed = status(by)["PELOX_OPT"] == "OPT_FAIL";
    EXPECT_EQ(messages(by, kByGroupsFailed).size(), failed ? 1u : 0u);
    EXPECT_EQ(by.exit_code, failed ? 1 : 0);

    std::ofstream csv(scratch_dir() / "four.csv");
    csv << "x1,x2,x3\n-0.0780,1.0322,1.1198\n0.5831,1.3933,-0.3128\n"
           "0.8125,1.6290,-0.6422\n-0.0405,-0.0452,-0.6328\n";
    csv.close();
    const std::string prog =
        write_program("four.pelox", std::string("proc pelox data=four method=ml;\n") + kOneFactor);
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " + prog);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["rc"], 0) << r.log;
    EXPECT_EQ(status(r)["PELOX_RC"], "NO_PROBLEM");
    EXPECT_EQ(count_tables(r, "ConvergenceStatus"), 1) << r.log;
    // A failed optimization says why.
    if (status(r)["PELOX_OPT"] == "OPT_FAIL") {
        EXPECT_FALSE(messages_of(r, "warning").empty()) << r.log;
    }
}

// Three BY groups g=1, 2, 3 of 20 observations of x1, x2, x4 (a fixed
// pseudo-random sequence, x1 shifted by the group so that each group's mean
// of x1 tells the groups apart); `spoil` changes the rows of g=2.
struct ByThreeGroups {
    std::string csv;
    double mean_x1[3] = {0.0, 0.0, 0.0};
};
ByThreeGroups by_three_groups(
    const std::function<std::string(int row, const std::string&)>& spoil) {
    ByThreeGroups d;
    d.csv = "g,x1,x2,x4\n";
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 10000) / 1000.0;
    };
    for (int g = 1; g <= 3; ++g) {
        for (int row = 0; row < 20; ++row) {
            const double x1 = next() + g, x4 = 0.5 * x1 + next(), x2 = 0.7 * x4 + next();
            std::ostringstream line;
            line.precision(17);
            line << x1 << "," << x2 << "," << x4;
            std::string cells = line.str();
            if (g == 2) cells = spoil(row, cells);
            if (cells.empty()) continue;
            d.csv += std::to_string(g) + "," + cells + "\n";
            d.mean_x1[g - 1] += x1 / 20.0;
        }
    }
    return d;
}

// What the objects of the JSON report say of their BY group: the BY lines
// met, in order, each once.
std::vector<std::string> by_lines(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        const std::string line = o.value("by_line", "");
        if (out.empty() || out.back() != line) out.push_back(line);
    }
    return out;
}

// A BY group whose data cannot be used ends only its own BY group: the
// message names it by number and BY line, the next BY group is analysed,
// every BY group's output carries its BY line in the JSON report, the
// listing and the HTML report, and the step's status counts the lost group.
TEST(ByGroupStatus, AnUnusableByGroupIsNamedAndTheNextOneIsAnalysed) {
    struct Case {
        const char* what;
        std::function<std::string(int, const std::string&)> spoil;
        int data_message;  // catalogue 352: what was wrong with g=2's data
        const char* method = "ml";
    };
    const Case cases[] = {
        {"a value beyond the sums' range",
         [](int row, const std::string& cells) {
             return row == 5 ? "1e60" + cells.substr(cells.find(',')) : cells;
         },
         8603},
        {"two observations",
         [](int row, const std::string& cells) { return row < 2 ? cells : std::string(); }, 2025},
        {"a singular covariance matrix (x4 = x1)",
         [](int, const std::string& cells) {
             const std::string x1 = cells.substr(0, cells.find(','));
             return cells.substr(0, cells.rfind(',') + 1) + x1;
         },
         2025},
        {"a WLS weight matrix that cannot be inverted (five observations, six moments)",
         [](int row, const std::string& cells) { return row < 5 ? cells : std::string(); }, 2009,
         "wls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByThreeGroups d = by_three_groups(c.spoil);
        std::ofstream(scratch_dir() / "spoilt.csv") << d.csv;
        const std::string html = (scratch_dir() / "spoilt.html").string();
        const std::string prog = write_program(
            "spoilt.pelox", std::string("proc pelox data=spoilt method=") + c.method +
                                ";\n   by g;\n   path x1 ===> x4, x4 ===> x2;\nrun;\n");
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " --html " + html + " " + prog);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.json["steps"][0]["rc"], 108);
        EXPECT_EQ(status(r)["PELOX_RC"], "DATA_PROBLEM");
        EXPECT_EQ(messages(r, c.data_message).size(), 1u) << r.log;
        const auto named = messages(r, kByGroupDataUnusable);
        ASSERT_EQ(named.size(), 1u) << r.log;
        EXPECT_EQ(named[0]["args"], nlohmann::json::array({2, "g=2"}));

        // g=1 and g=3 are fitted, and the results headed g=3 are g=3's.
        EXPECT_EQ(count_tables(r, "ConvergenceStatus"), 2) << r.log;
        const std::vector<std::string> lines = by_lines(r);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "g=1"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "g=3"), lines.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "g=3"), 1);
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o["type"] == "table" && o.value("name", "") == "ConvergenceStatus") {
                EXPECT_NE(o.value("by_line", ""), "g=2");
            }
        }
        double mean_g3 = NAN;
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o.value("by_line", "") != "g=3" || o.value("name", "") != "SimpleStatistics")
                continue;
            const int var = column(o, "Variable"), mean = column(o, "Mean");
            for (const auto& row : o["rows"])
                if (row[var] == "x1") mean_g3 = row[mean].get<double>();
        }
        EXPECT_NEAR(mean_g3, d.mean_x1[2], 1e-4 * std::fabs(d.mean_x1[2]));
        const std::string page = read_file(html);
        EXPECT_NE(page.find("<p class=\"byline\">g=3</p>"), std::string::npos);
        const std::string listing = read_file(scratch_dir() / "listing.txt");
        for (const char* rule : {"- g=1 -", "- g=3 -"})
            EXPECT_NE(listing.find(rule), std::string::npos) << rule;
    }
}

// A two-stage method whose weights one BY group cannot have goes on with
// its ULS stage in that BY group only, and one whose covariance matrix a BY
// group has singular goes on in its one-stage form there, each with a
// warning (not a return code); the next BY group has both of its stages
// again.
TEST(ByGroupStatus, AMethodChangedForOneByGroupIsTheStepsAgainInTheNext) {
    const struct {
        const char* method;
        std::function<std::string(int, const std::string&)> spoil;
        int warning;    // catalogue 352
        int exit_code;  // 1 when the changed method's fit of BY group 2 fails
    } cases[] = {
        {"lswls",  // five observations, six moments: no ADF weight inverse
         [](int row, const std::string& cells) { return row < 5 ? cells : std::string(); }, 8884,
         0},
        // ML cannot evaluate a singular covariance matrix: BY group 2's fit
        // fails, and the step with it.
        {"lsml",  // x4 = x1
         [](int, const std::string& cells) {
             const std::string x1 = cells.substr(0, cells.find(','));
             return cells.substr(0, cells.rfind(',') + 1) + x1;
         },
         2024, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        std::ofstream(scratch_dir() / "two_stage.csv") << by_three_groups(c.spoil).csv;
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("two_stage.pelox",
                                    std::string("proc pelox data=two_stage method=") + c.method +
                                        ";\n   by g;\n"
                                        "   path x1 ===> x4, x4 ===> x2;\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(messages(r, c.warning).size(), 1u) << r.log;
        EXPECT_EQ(status(r)["PELOX_RC"], "NO_PROBLEM");
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        if (c.exit_code == 0) {
            EXPECT_TRUE(messages_of(r, "error").empty()) << r.log;
        }
        std::map<std::string, int> runs;  // ConvergenceStatus tables by BY line
        for (const auto& o : r.json["steps"][0]["output"]["objects"])
            if (o["type"] == "table" && o.value("name", "") == "ConvergenceStatus")
                ++runs[o.value("by_line", "")];
        EXPECT_EQ(runs["g=1"], 2);
        EXPECT_EQ(runs["g=2"], 1);
        EXPECT_EQ(runs["g=3"], 2);
    }
}

// Under FIML, BY groups 1 and 3 fail their optimization (MAXITER=0) and BY
// group 2 cannot be used: the return code 108 speaks for the step, so that
// PELOX_OPT and PELOX_SE keep their OK values, and the messages say so
// rather than promise OPT_FAIL: the summary is 8882, which names the
// return code, not 8523.
TEST(ByGroupStatus, AReturnCodeSpeaksForTheStepAndTheMessagesSaySo) {
    const ByThreeGroups d = by_three_groups([](int row, const std::string& cells) {
        return row == 5 ? "1e60" + cells.substr(cells.find(',')) : cells;
    });
    std::ofstream(scratch_dir() / "fails_and_unusable.csv") << d.csv;
    const PeloxRun r =
        run_pelox("--work " + scratch_dir().string() + " " +
                  write_program("fails_and_unusable.pelox",
                                "proc pelox data=fails_and_unusable method=fiml maxiter=0;\n"
                                "   by g;\n   path x1 ===> x4, x4 ===> x2;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.json["steps"][0]["rc"], 108);
    EXPECT_EQ(status(r)["PELOX_RC"], "DATA_PROBLEM");
    EXPECT_EQ(status(r)["PELOX_OPT"], "OPT_OK");
    EXPECT_EQ(status(r)["PELOX_SE"], "SE_OK");
    const auto failed = messages(r, kByGroupOptimizationFailed);
    ASSERT_EQ(failed.size(), 2u) << r.log;
    EXPECT_EQ(failed[0]["args"], nlohmann::json::array({1, "g=1"}));
    EXPECT_EQ(failed[1]["args"], nlohmann::json::array({3, "g=3"}));
    const auto unusable = messages(r, kByGroupDataUnusable);
    ASSERT_EQ(unusable.size(), 1u) << r.log;
    EXPECT_EQ(unusable[0]["args"], nlohmann::json::array({2, "g=2"}));
    EXPECT_TRUE(messages(r, kByGroupsFailed).empty()) << "it would promise OPT_FAIL";
    const auto summary = messages(r, kByGroupsFailedBesideReturnCode);
    ASSERT_EQ(summary.size(), 1u) << r.log;
    EXPECT_EQ(summary[0]["args"], nlohmann::json::array({2, 3, 2, 2, "1, 3", "DATA_PROBLEM"}));
}

}  // namespace
}  // namespace pelox::test
