// SINGULAR= raised far above its default on well-conditioned data (the
// correlation forms of the Holzinger-Swineford sample and implied matrices
// have their smallest eigenvalues near 0.24 and 0.27): the messages say that
// eigenvalues or unexplained variances lie within the criterion, and name
// it, rather than calling the matrices singular with zero eigenvalues.
// Zero eigenvalues that the model's own variances fixed at zero make (a
// change score model's) get a note that names those variances, not the
// warning; a variance estimated at its bound of zero keeps the warning.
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

TEST(SingularCriterion, ZeroVariancesTheModelFixesAreNotedNotWarned) {
    const std::string change_score =
        "proc pelox data=demo_growth method=ml vardef=n meanstr;\n"
        "   path l1 ===> t1 = 1.0, l2 ===> t2 = 1.0, l3 ===> t3 = 1.0, l4 ===> t4 = 1.0,\n"
        "        l1 ===> l2 = 1.0, l2 ===> l3 = 1.0, l3 ===> l4 = 1.0,\n"
        "        d2 ===> l2 = 1.0, d3 ===> l3 = 1.0, d4 ===> l4 = 1.0,\n"
        "        l1 ===> d2 = b, l2 ===> d3 = b, l3 ===> d4 = b,\n"
        "        g ===> d2 = 1.0, g ===> d3 = 1.0, g ===> d4 = 1.0;\n"
        "   pvar l2 = 0.0, l3 = 0.0, l4 = 0.0, d2 = 0.0, d3 = 0.0, d4 = 0.0,\n"
        "        t1 = e, t2 = e, t3 = e, t4 = e;\n"
        "   pcov l1 g;\n"
        "   mean t1-t4 = 0.0 0.0 0.0 0.0, l1 = m_l1, g = m_g;\n"
        "run;\n";
    // x1's error variance held at its bound of zero: a boundary solution,
    // not the model's own zero.
    const std::string bounded =
        "proc pelox data=ex.holzinger_swineford_1939 method=ml vardef=n;\n"
        "   path g ===> x1-x9, visual ===> x1-x3, textual ===> x4-x6, speed ===> x7-x9;\n"
        "   pvar g visual textual speed = 1.0 1.0 1.0 1.0, x1 = th1;\n"
        "   pcov g visual = 0.0, g textual = 0.0, g speed = 0.0, visual textual = 0.0,\n"
        "        visual speed = 0.0, textual speed = 0.0;\n"
        "   bounds th1 > 0;\n"
        "run;\n";
    constexpr int kByDesign = 9080;
    const PeloxRun r = run_pelox("--work " + source_path("docs/manual/data") +
                                 " --lib ex=" + source_path("examples/data") + " " +
                                 write_program("fixed_zeros.pelox", change_score + bounded));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    for (int s : {0, 1}) EXPECT_EQ(r.json["steps"][s]["status"]["PELOX_OPT"], "OPT_OK") << r.log;

    const auto note = step_messages(r, 0, kByDesign);
    ASSERT_EQ(note.size(), 1u) << r.log;
    EXPECT_EQ(note[0]["severity"], "note");
    EXPECT_EQ(note[0]["args"][1], "d2, d3, d4, l2, l3, l4");
    EXPECT_EQ(note[0]["args"][2], "latent");
    EXPECT_EQ(note[0]["args"][3],
              "6 eigenvalues within the SINGULAR= criterion 1.053671213e-08 of zero");
    for (int m : {kImpliedNotPositiveDefinite, 2622, 2625, 2627})
        EXPECT_TRUE(step_messages(r, 0, m).empty()) << m << "\n" << r.log;

    const auto warning = step_messages(r, 1, kImpliedNotPositiveDefinite);
    ASSERT_EQ(warning.size(), 1u) << r.log;
    EXPECT_EQ(warning[0]["severity"], "warning");
    EXPECT_TRUE(step_messages(r, 1, kByDesign).empty()) << r.log;
}

}  // namespace
}  // namespace pelox::test
