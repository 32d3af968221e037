// SINGULAR= raised far above its default on well-conditioned data (the
// correlation forms of the Holzinger-Swineford sample and implied matrices
// have their smallest eigenvalues near 0.24 and 0.27): the messages say that
// eigenvalues or unexplained variances lie within the criterion, and name
// it, rather than calling the matrices singular with zero eigenvalues.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

constexpr int kImpliedNotPositiveDefinite = 2614, kSingularCovariance = 2025;

PeloxRun run_with_singular(const std::string& singular) {
    return run_pelox(
        "--work " + source_path("examples/data") + " " +
        write_program("singular.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml pshort" + singular +
                          ";\n   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 "
                          "l5 l6,\n        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n"));
}

TEST(SingularCriterion, MessagesNameTheCriterionTheyJudgeBy) {
    const PeloxRun plain = run_with_singular("");
    ASSERT_TRUE(plain.json.is_object()) << plain.log;
    EXPECT_EQ(plain.exit_code, 0) << plain.log;
    EXPECT_TRUE(step_messages(plain, 0, kImpliedNotPositiveDefinite).empty()) << plain.log;

    // The implied correlations have two eigenvalues below 0.3: a warning
    // that names the criterion; the fit goes on.
    const PeloxRun implied = run_with_singular(" singular=0.3");
    ASSERT_TRUE(implied.json.is_object()) << implied.log;
    EXPECT_EQ(implied.exit_code, 0) << implied.log;
    const auto w = step_messages(implied, 0, kImpliedNotPositiveDefinite);
    ASSERT_EQ(w.size(), 1u) << implied.log;
    EXPECT_EQ(w[0]["severity"], "warning");
    EXPECT_EQ(w[0]["args"][1], "observed");
    EXPECT_EQ(w[0]["args"][2], "2 eigenvalues within the SINGULAR= criterion 0.3 of zero");

    // At 0.9 the sample matrix counts as singular: the error gives the
    // criterion as its second argument, and the step is a data problem.
    const PeloxRun sample = run_with_singular(" singular=0.9");
    ASSERT_TRUE(sample.json.is_object()) << sample.log;
    EXPECT_EQ(sample.exit_code, 1) << sample.log;
    EXPECT_EQ(sample.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM");
    const auto e = step_messages(sample, 0, kSingularCovariance);
    ASSERT_EQ(e.size(), 1u) << sample.log;
    EXPECT_EQ(e[0]["severity"], "error");
    ASSERT_EQ(e[0]["args"].size(), 3u) << e[0];
    EXPECT_EQ(e[0]["args"][1], 0.9);
    // The variables explained within the criterion by those before them are
    // named; the first variable never is.
    const std::string named = e[0]["args"][2];
    EXPECT_FALSE(named.empty());
    EXPECT_EQ(named.find("x1"), std::string::npos) << named;
}

}  // namespace
}  // namespace pelox::test
