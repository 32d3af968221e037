// Covariance-type input data sets through pass 0 and the descriptive pass.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"
#include "tests/data/moments_fixture.h"
#include "tests/tolerances.h"

using pelox::data::GroupUse;
using pelox::data::NOBS_ROW;
using pelox::data::NOBS_UNKNOWN;
using pelox::data::read_group_pass;
using pelox::frame::describe_group_data;

namespace pelox::test {
namespace {

using CovarianceInputTest = MomentsTest;

TEST_F(CovarianceInputTest, SscpWithAnInterceptRowGivesNMeansAndCorrectedMoments) {
    // Cross-products of (1,2), (2,4), (3,3): sums 6 and 9, N 3.
    write_file("s.csv",
               "_TYPE_,_NAME_,INTERCEP,a,b\n"
               "SSCP,INTERCEP,3,6,9\n"
               "SSCP,a,6,14,19\n"
               "SSCP,b,9,19,29\n");
    write_file("s.meta.json", R"({"type": "SSCP"})");
    vardef("N");  // divisor N: the corrected cross-products divided by 3
    group("s", {{"a", 4}, {"b", 5}}, {}, 0, 0, false);
    ASSERT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
    EXPECT_EQ(g_.data_nobs, 3.0);
    EXPECT_EQ(g_.nobs, 3.0);
    EXPECT_NEAR(el(12, 1, 0), 0.5, tol::kRounding);  // correlation 1 / sqrt(2·2)
    EXPECT_NEAR(el(12, 2, 0), 2.0, tol::kRounding);  // means in the last row
    EXPECT_NEAR(el(12, 2, 1), 3.0, tol::kRounding);
    ASSERT_EQ(describe_group_data(current_procstate(), &g_, {GroupUse::fitted, true}), 0);
    const auto c = cov();
    EXPECT_NEAR(c[0], 2.0 / 3.0, tol::kRounding);
    EXPECT_NEAR(c[1], 1.0 / 3.0, tol::kRounding);
    EXPECT_NEAR(c[2], 2.0 / 3.0, tol::kRounding);
}

TEST_F(CovarianceInputTest, CorrWithoutStdMeanAndNRowsNotesTheDefaults) {
    write_file("c.csv", "_TYPE_,_NAME_,a,b\nCORR,a,1,0.3\nCORR,b,0.3,1\n");
    write_file("c.meta.json", R"({"type": "CORR"})");
    group("c", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(logged(230, 39), 1);
    EXPECT_EQ(logged(230, 38), 1);
    EXPECT_EQ(logged(230, 17), 1);
    EXPECT_EQ(g_.nobs, 10000.0);
    EXPECT_EQ(g_.nobs_source, NOBS_UNKNOWN);
    const auto c = cov();
    EXPECT_NEAR(c[1], 0.3, tol::kRounding);
    EXPECT_NEAR(c[0], 1.0, tol::kRounding);
}

TEST_F(CovarianceInputTest, CorrWithStdRowsAndAnNRowGivesCovariances) {
    write_file("c.csv",
               "_TYPE_,_NAME_,a,b\n"
               "N,,50,50\n"
               "MEAN,,1,2\n"
               "STD,,2,3\n"
               "CORR,a,1,0.5\n"
               "CORR,b,0.5,1\n");
    write_file("c.meta.json", R"({"type": "CORR"})");
    group("c", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(g_.nobs, 50.0);
    EXPECT_EQ(g_.nobs_source, NOBS_ROW);
    const auto c = cov();
    EXPECT_NEAR(c[0], 4.0, tol::kSummation);
    EXPECT_NEAR(c[1], 3.0, tol::kSummation);
    EXPECT_NEAR(c[2], 9.0, tol::kSummation);
    EXPECT_NEAR(means()[1], 2.0, tol::kRounding);
    EXPECT_EQ(logged(230, 17), 0);
}

TEST_F(CovarianceInputTest, UncorrectedCovariancesWithoutMeansAreRejected) {
    write_file("u.csv", "_TYPE_,_NAME_,a,b\nUCOV,a,2,1\nUCOV,b,1,2\n");
    write_file("u.meta.json", R"({"type": "UCOV"})");
    group("u", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
    EXPECT_EQ(logged(230, 36), 1);
    EXPECT_EQ(ps_ptr->rc, RC_GROUP_DATA);
}

TEST_F(CovarianceInputTest, AnAsymmetricMatrixIsRejected) {
    write_file("a.csv", "_TYPE_,_NAME_,a,b\nCOV,a,2,1\nCOV,b,1.5,2\n");
    write_file("a.meta.json", R"({"type": "COV"})");
    group("a", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    EXPECT_EQ(read_group_pass(current_procstate(), &g_, {GroupUse::fitted, true}), 1);
    EXPECT_EQ(logged(230, 23), 1);
}

TEST_F(CovarianceInputTest, IncompleteCorrRowsFallBackToTheCovRows) {
    write_file("f.csv",
               "_TYPE_,_NAME_,a,b\n"
               "N,,20,20\n"
               "MEAN,,0,0\n"
               "COV,a,4,2\n"
               "COV,b,2,9\n"
               "CORR,a,1,\n");
    write_file("f.meta.json", R"({"type": "CORR"})");
    group("f", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(logged(230, 16), 1);
    EXPECT_EQ(logged(230, 28), 1);
    const auto c = cov();
    EXPECT_NEAR(c[0], 4.0, tol::kSummation);
    EXPECT_NEAR(c[1], 2.0, tol::kSummation);
    EXPECT_NEAR(c[2], 9.0, tol::kSummation);
}

// _TYPE_ values are compared whole (blanks at both ends dropped, any letter
// case): a longer value that begins with a key word is another kind of row.
TEST_F(CovarianceInputTest, TypeValuesAreComparedWhole) {
    struct Case {
        const char* what;
        const char* decoy;  // rows added after the real ones
        const char* corr_type;
    };
    const Case cases[] = {
        {"key word, blanks, more text", "\"CORR    X\",a,1,0.9\n\"CORR    X\",b,0.9,1\n", "CORR"},
        {"a longer word", "CORRELATION,a,1,0.9\nCORRELATION,b,0.9,1\n", "CORR"},
        {"N, blanks, more text", "\"N       X\",,7,7\n", "CORR"},
        {"N with a suffix", "N_EXTRA,,7,7\n", "CORR"},
        {"STD, blanks, more text", "\"STD     X\",,9,9\n", "CORR"},
        {"blanks around, lower case", "", " corr "},
    };
    int member = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ps_ptr->rc = 0;  // a failing case must not fail the next one
        // A member is read once per step: each case has its own.
        const std::string name = "t" + std::to_string(member++);
        write_file(name + ".csv", std::string("_TYPE_,_NAME_,a,b\n"
                                              "N,,50,50\n"
                                              "STD,,1,1\n\"") +
                                      c.corr_type + "\",a,1,0.3\n\"" + c.corr_type +
                                      "\",b,0.3,1\n" + c.decoy);
        write_file(name + ".meta.json", R"({"type": "CORR"})");
        group(name.c_str(), {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
        const int failed = run_passes();
        EXPECT_EQ(failed, 0);
        if (failed != 0) continue;
        EXPECT_EQ(g_.nobs, 50.0);
        const auto v = cov();
        EXPECT_NEAR(v[0], 1.0, tol::kRounding);
        EXPECT_NEAR(v[1], 0.3, tol::kRounding);
    }
}

// Rows that leave the matrix incomplete, a variable given two rows, and a
// row whose _NAME_ names no variable, in every kind of matrix data set: the
// first two are errors that name the variables (a later row would silently
// replace an earlier one), the unknown name is a warning that names it.
TEST_F(CovarianceInputTest, IncompleteRepeatedAndUnknownRowsAreNamed) {
    struct Case {
        const char* what;
        const char* rows;  // with T for the kind's _TYPE_
        int message;
        std::vector<std::string> names;  // the message's variable arguments
    };
    const Case cases[] = {
        {"a cell missing in both rows",
         "T,a,1,.,0.2\nT,b,.,1,0.1\nT,c,0.2,0.1,1\n",
         8415,
         {"b", "a"}},
        {"a row absent", "T,a,1,0.3,0.2\nT,b,0.3,1,0.1\n", 8416, {"c"}},
        {"a row given twice",
         "T,a,1,0.3,0.2\nT,b,0.3,1,0.1\nT,c,0.2,0.1,1\nT,a,9,0.3,0.2\n",
         8414,
         {"a"}},
        {"a misspelt row name", "T,a,1,0.3,0.2\nT,b,0.3,1,0.1\nT,cc,0.2,0.1,1\n", 8416, {"c"}},
    };
    int member = 0;
    for (const char* type : {"COV", "CORR", "UCOV", "UCORR", "SSCP"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.what);
            ps_ptr->rc = 0;
            host_.log().clear();
            const std::string name = "m" + std::to_string(member++);
            std::string rows = c.rows;
            for (size_t at = rows.find('T'); at != std::string::npos; at = rows.find('T', at))
                rows.replace(at, 1, type), at += std::strlen(type);
            write_file(name + ".csv", "_TYPE_,_NAME_,a,b,c\nN,,50,50,50\nMEAN,,1,2,3\n" + rows);
            write_file(name + ".meta.json", std::string(R"({"type": ")") + type + "\"}");
            group(name, {{"a", 3}, {"b", 4}, {"c", 5}}, {}, 0, 0, false);
            EXPECT_EQ(run_passes(), 1);
            EXPECT_EQ(ps_ptr->rc, RC_GROUP_DATA);
            std::vector<std::string> args;
            for (const auto& m : host_.log().messages()) {
                if (m.catalogue == 352 && m.number == c.message) args = m.args;
            }
            ASSERT_EQ(args.size(), 3 + c.names.size());
            EXPECT_EQ(args[0], type);
            EXPECT_EQ(args[2], name);
            EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()), c.names);
            // The unknown name is warned about and named, and nothing else is.
            EXPECT_EQ(logged(352, 8417), c.rows == cases[3].rows ? 1 : 0);
            EXPECT_EQ(logged(230, 16), 0);
        }
    }
    // With the matrix complete a row of no variable is skipped with its
    // warning, and the matrix is read.
    write_file("extra.csv", "_TYPE_,_NAME_,a,b\nN,,50,50\nCOV,a,4,2\nCOV,zz,7,7\nCOV,b,2,9\n");
    write_file("extra.meta.json", R"({"type": "COV"})");
    group("extra", {{"a", 3}, {"b", 4}}, {}, 0, 0, false);
    ps_ptr->rc = 0;
    host_.log().clear();
    ASSERT_EQ(run_passes(), 0);
    EXPECT_EQ(logged(352, 8417), 1);
    EXPECT_NEAR(cov()[2], 9.0, 1e-14);
}

}  // namespace
}  // namespace pelox::test
