// One estimation stage as users see it: the tables and data-set rows that
// each step of the optimization run leaves ready come out between the
// steps, in the order the run forms them, and a failed standard-error step
// is noted where its covariance outputs would have been.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

const char* const kChain = "   path x1 ===> x4 = b41, x4 ===> x2 = b24;\nrun;\n";

PeloxRun run_step(const std::string& options, const std::string& set) {
    std::filesystem::remove(scratch_dir() / (set + ".csv"));
    std::filesystem::remove(scratch_dir() / (set + ".meta.json"));
    const std::string program = "proc pelox data=hs.holzinger_swineford_1939 method=ml vardef=df " +
                                options + " outest=" + set + ";\n" + kChain;
    return run_pelox("--work " + scratch_dir().string() + " --lib hs=" +
                     source_path("examples/data") + " " + write_program("stage.pelox", program));
}

// The names of the step's tables and matrices, in output order.
std::vector<std::string> object_names(const PeloxRun& r) {
    std::vector<std::string> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] != "folder" && o.contains("name")) out.push_back(o["name"]);
    return out;
}

// The _TYPE_ of every row of a written data set, in row order.
std::vector<std::string> row_types(const std::string& set) {
    std::vector<std::string> out;
    for (const WrittenRow& row : read_written_set(set)) out.push_back(row.at("_TYPE_"));
    return out;
}

// Position of the first element equal to `name`, or -1.
int position(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

std::vector<int> message_numbers(const PeloxRun& r) {
    std::vector<int> out;
    for (const auto& m : r.json["steps"][0]["messages"]) out.push_back(m["number"]);
    return out;
}

// The start tables come before the optimizer's own tables, the estimates
// after them, and the information matrix, formed after the standard errors,
// last; the estimates data set takes its rows in the same order.
TEST(EstimationStage, OutputsComeInTheOrderOfTheRunsSteps) {
    const PeloxRun r = run_step("pinitial pall pcoves", "est_order");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_SE"], "SE_OK") << r.log;
    const std::vector<std::string> names = object_names(r);
    const std::vector<std::string> expected = {"ParameterEstimatesStart",
                                               "ProblemDescription",
                                               "ConvergenceStatus",
                                               "ParameterEstimatesResults",
                                               "CovParm",
                                               "Information",
                                               "Fit"};
    std::vector<int> at;
    for (const std::string& name : expected) {
        at.push_back(position(names, name));
        EXPECT_GE(at.back(), 0) << name << " is missing";
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << ::testing::PrintToString(names);

    const std::vector<std::string> types = row_types("est_order");
    const std::vector<std::string> type_order = {"INITIAL", "PARMS", "STDERR", "COV", "INFORMAT"};
    std::vector<int> rows;
    for (const std::string& type : type_order) {
        rows.push_back(position(types, type));
        EXPECT_GE(rows.back(), 0) << type << " rows are missing";
    }
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << ::testing::PrintToString(types);
    EXPECT_EQ(types.back(), "INFORMAT");
}

// A run stopped by its iteration limit goes on without standard errors:
// the covariance table and the covariance rows are each replaced by their
// note, in that order, while the estimates rows and the information matrix
// still come.
TEST(EstimationStage, FailedStandardErrorsAreNotedInPlaceOfTheCovarianceOutputs) {
    const PeloxRun r = run_step("maxiter=1 pcoves", "est_failed");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_SE"], "SE_FAIL") << r.log;
    const std::vector<int> numbers = message_numbers(r);
    const auto table_at = std::find(numbers.begin(), numbers.end(), 2651);
    const auto rows_at = std::find(numbers.begin(), numbers.end(), 2652);
    ASSERT_NE(table_at, numbers.end()) << r.log;
    ASSERT_NE(rows_at, numbers.end()) << r.log;
    EXPECT_EQ(rows_at - table_at, 1) << r.log;

    const std::vector<std::string> names = object_names(r);
    EXPECT_EQ(position(names, "CovParm"), -1);
    EXPECT_GE(position(names, "Information"), 0);
    const std::vector<std::string> types = row_types("est_failed");
    EXPECT_EQ(position(types, "COV"), -1) << ::testing::PrintToString(types);
    EXPECT_GE(position(types, "PARMS"), 0);
    EXPECT_GE(position(types, "INFORMAT"), 0);
}

}  // namespace
}  // namespace pelox::test
