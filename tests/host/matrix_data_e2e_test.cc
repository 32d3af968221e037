// Matrix data sets and faulty cells as users hand them over, run through the
// pelox program: a matrix whose TYPE is missing, the cell that made a column
// character, and the N, intercept and sum cells of COV and SSCP data sets.
// Each case checks the message and its arguments in the structured log,
// PELOX_RC and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The chi-square of the chain x1 -> x4 -> x2 on the Holzinger-Swineford
// data (N = 301), as the raw data give it; the matrices below hold their
// moments to 9 or more digits, the chi-square to 4 decimals.
constexpr double kMatrixDataChiSquare = 21.3497;
constexpr double kMatrixDataChiDigits = 5e-5;
constexpr const char* kMatrixDataChain = "method=ml; path x1 ===> x4, x4 ===> x2; run;";

constexpr const char* kMatrixDataCov =
    "_TYPE_,_NAME_,x1,x4,x2\n"
    "N,,301,301,301\n"
    "MEAN,,4.935769656,3.060908087,6.088039867\n"
    "COV,x1,1.362897745,0.5065177795,0.4087292346\n"
    "COV,x4,0.5065177795,1.355166723,0.2096197816\n"
    "COV,x2,0.4087292346,0.2096197816,1.386389812\n";

// Writes member `name` of the scratch library with a sidecar holding
// `sidecar` (none when empty).
void write_member_matrix_data(const std::string& name, const std::string& csv,
                              const std::string& sidecar = "") {
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
    const auto path = scratch_dir() / (name + ".meta.json");
    std::filesystem::remove(path);
    if (!sidecar.empty()) std::ofstream(path) << sidecar;
}

std::string type_sidecar(const std::string& type) { return R"({"type": ")" + type + R"("})"; }

PeloxRun run_matrix_data(const std::string& program) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("matrix_data.pelox", program));
}

std::string rc_of_matrix_data(const PeloxRun& r, size_t step = 0) {
    return r.json["steps"][step]["status"]["PELOX_RC"];
}

// Numbers are compared to the 12 significant digits the cells are written
// with.
constexpr double kMatrixDataCellDigits = 1e-11;

// The one message (catalogue 352) of a step whose arguments begin with
// `args`; a failure names what differs.
void expect_matrix_data_message(const PeloxRun& r, int number,
                                const std::vector<nlohmann::json>& args, size_t step = 0) {
    const auto found = step_messages(r, step, number);
    ASSERT_EQ(found.size(), 1u) << number << "\n" << r.log;
    const auto& got = found[0]["args"];
    ASSERT_GE(got.size(), args.size()) << r.log;
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k].is_number_float())
            EXPECT_NEAR(got[k].get<double>(), args[k].get<double>(),
                        kMatrixDataCellDigits * std::fabs(args[k].get<double>()))
                << number << " argument " << k;
        else
            EXPECT_EQ(got[k], args[k]) << number << " argument " << k;
    }
}

void expect_matrix_data_problem(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(rc_of_matrix_data(r), "DATA_PROBLEM") << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// Rows that plainly form a matrix (a _TYPE_ COV row whose _NAME_ is a
// variable) with no matrix TYPE are refused before anything is fitted, with
// the data set, the row and the sidecar to write; a TYPE with blanks around
// it is the TYPE.
TEST(MatrixData, MatrixWithoutItsTypeIsRefusedNotFittedAsObservations) {
    struct Case {
        const char* what;
        const char* member;
        std::string sidecar;
        int number;
        std::vector<nlohmann::json> args;
    };
    const Case cases[] = {
        {"no sidecar", "cov_bare", "", 8901, {"WORK", "cov_bare", "COV", "x1", "cov_bare"}},
        {"a sidecar without a TYPE",
         "cov_label",
         R"({"label": "moments"})",
         8901,
         {"WORK", "cov_label", "COV", "x1", "cov_label"}},
        {"a TYPE that is no matrix type",
         "cov_other",
         type_sidecar("COVS"),
         8902,
         {"WORK", "cov_other", "COV", "x1", "cov_other", "COVS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_matrix_data(c.member, kMatrixDataCov, c.sidecar);
        const PeloxRun r =
            run_matrix_data(std::string("proc pelox data=") + c.member + " " + kMatrixDataChain);
        expect_matrix_data_problem(r);
        expect_matrix_data_message(r, c.number, c.args);
        EXPECT_EQ(table(r, "Fit"), nullptr) << r.log;
    }
    for (const char* type : {"COV", " COV", " cov "}) {
        SCOPED_TRACE(std::string("TYPE \"") + type + "\"");
        write_member_matrix_data("cov_typed", kMatrixDataCov, type_sidecar(type));
        const PeloxRun r =
            run_matrix_data(std::string("proc pelox data=cov_typed ") + kMatrixDataChain);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_NEAR(fit_value(r, 203), kMatrixDataChiSquare, kMatrixDataChiDigits) << r.log;
    }
}

// The statistics data set of a step is a COV matrix: without its sidecar
// its dozens of statistic rows would be observations.
TEST(MatrixData, StatisticsDataSetThatLostItsSidecarIsRefused) {
    write_rescaled_holzinger("hs_stat_src", [](int) { return 1.0; });
    std::filesystem::remove(scratch_dir() / "hs_stat.csv");
    const PeloxRun first = run_matrix_data(
        std::string("proc pelox data=hs_stat_src outstat=hs_stat ") + kMatrixDataChain);
    ASSERT_EQ(first.exit_code, 0) << first.log;
    std::filesystem::remove(scratch_dir() / "hs_stat.meta.json");
    const PeloxRun r = run_matrix_data(std::string("proc pelox data=hs_stat ") + kMatrixDataChain);
    expect_matrix_data_problem(r);
    expect_matrix_data_message(r, 8901, {"WORK", "hs_stat", "COV", "x1", "hs_stat"});
}

// Raw data keep being fitted when their columns merely look like the keys:
// a character column, or _TYPE_ and _NAME_ whose rows form no matrix (only
// the note says they are read as observations).
TEST(MatrixData, RawDataWithTextColumnsStillFit) {
    std::string with_id = "id,x1,x2\n", with_keys = "_TYPE_,_NAME_,x1,x2\n";
    for (int i = 0; i < 20; ++i) {
        const std::string values =
            std::to_string((i * 7) % 11) + "," + std::to_string((i * 7) % 11 + (i * 5) % 3);
        with_id += "case" + std::to_string(i) + "," + values + "\n";
        // A COV row whose _NAME_ names no variable is no matrix row.
        with_keys += std::string(i % 2 == 0 ? "COV" : "obs") + ",p" + std::to_string(i) + "," +
                     values + "\n";
    }
    struct Case {
        const char* member;
        std::string csv;
        bool noted;
    };
    for (const Case& c : {Case{"raw_id", with_id, false}, Case{"raw_keys", with_keys, true}}) {
        SCOPED_TRACE(c.member);
        write_member_matrix_data(c.member, c.csv);
        const PeloxRun r =
            run_matrix_data(std::string("proc pelox data=") + c.member + "; path x1 ===> x2; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(rc_of_matrix_data(r), "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(catalogue_messages(r, 230, 1).size(), c.noted ? 1u : 0u) << r.log;
        EXPECT_TRUE(step_messages(r, 0, 8901).empty()) << r.log;
    }
}

// An N not above the number of variables cannot have given a positive
// definite covariance matrix: raw data of so few observations are warned of,
// and a matrix data set fitted with such an N (its N row, or NOBS=) with a
// warning of its own that points at the N it gives.  A matrix with N = p + 1
// can be positive definite and is fitted silently.
TEST(MatrixData, AnNNotAboveTheNumberOfVariablesIsWarnedOf) {
    auto with_n = [](const std::string& n) {
        std::string csv = kMatrixDataCov;
        csv.replace(csv.find("301,301,301"), 11, n + "," + n + "," + n);
        return csv;
    };
    const struct {
        const char* what;
        std::string csv;
        const char* sidecar;  // null: raw data
        const char* options;
        double warned_n;  // 0: no warning
        int exit_code;
    } cases[] = {
        {"N row of 3 for 3 variables", with_n("3"), "COV", "", 3, 0},
        {"N row of 2", with_n("2"), "COV", "", 2, 0},
        {"N row of 4", with_n("4"), "COV", "", 0, 0},
        {"NOBS=3 for a matrix of N = 301", kMatrixDataCov, "COV", " nobs=3", 3, 0},
        // The covariance matrix of three observations is singular: ML stops.
        {"three observations of raw data", "x1,x4,x2\n1,2,3\n2,2,5\n4,1,1\n", nullptr, "", 3, 1},
    };
    const int kRawWarning = 2007, kMatrixWarning = 2008;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_matrix_data("few_n", c.csv, c.sidecar ? type_sidecar(c.sidecar) : "");
        const PeloxRun r = run_matrix_data(std::string("proc pelox data=few_n") + c.options + " " +
                                           kMatrixDataChain);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const int warning = c.sidecar != nullptr ? kMatrixWarning : kRawWarning;
        const int other = c.sidecar != nullptr ? kRawWarning : kMatrixWarning;
        EXPECT_TRUE(step_messages(r, 0, other).empty()) << r.log;
        if (c.warned_n == 0)
            EXPECT_TRUE(step_messages(r, 0, warning).empty()) << r.log;
        else
            expect_matrix_data_message(r, warning, {"", c.warned_n, 3});
    }
}

// Full-information ML uses the incomplete observations too, so they count
// against the number of variables: two complete rows of three variables with
// two incomplete ones are enough, with one incomplete row they are not.  The
// warning for raw data speaks of no matrix data set.
TEST(MatrixData, FimlCountsTheIncompleteObservationsAgainstTheVariables) {
    const struct {
        const char* what;
        const char* csv;
        double warned_n;  // 0: no warning
    } cases[] = {
        {"two complete, two incomplete", "x1,x4,x2\n1,2,3\n2,2,5\n4,1,\n3,,2\n", 0},
        {"two complete, one incomplete", "x1,x4,x2\n1,2,3\n2,2,5\n4,1,\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_matrix_data("few_fiml", c.csv, "");
        const PeloxRun r = run_matrix_data(
            "proc pelox data=few_fiml method=fiml; path x1 ===> x4, x4 ===> x2; run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_TRUE(step_messages(r, 0, 2008).empty()) << r.log;
        if (c.warned_n == 0)
            EXPECT_TRUE(step_messages(r, 0, 2007).empty()) << r.log;
        else
            expect_matrix_data_message(r, 2007, {"", c.warned_n, 3});
    }
}

// One text among numbers makes a column character: the error about the
// variable is followed by the line, observation and text of that cell.  A
// blank line before it makes the line differ from observation + 1.  So it
// is also where the variable, left out of the analysis variables, would
// reach no observed one as a latent variable (once the error said only that,
// and asked for a VAR statement).
TEST(MatrixData, CellThatMadeAColumnCharacterIsNamed) {
    std::string csv = "x1,x2,x3\n";
    for (int i = 0; i < 30; ++i) {
        if (i == 10) csv += "\n";
        const int a = (i * 7) % 11;
        csv += std::to_string(a) + "," + (i == 20 ? "N/A" : std::to_string(a + (i * 5) % 3)) + "," +
               std::to_string(a + (i * 3) % 4) + "\n";
    }
    // Observation 21 is on line 23: the header, 20 observations and the
    // blank line come before it.
    const std::vector<nlohmann::json> cause = {"WORK", "text_cell", "x2", 23, 21, "N/A"};
    struct Case {
        const char* what;
        const char* statements;
        int error;
    };
    const Case cases[] = {
        {"named in the model", "path x1 ===> x2, x2 ===> x3;", 1457},
        {"named in the model, reaching no observed variable", "path x1 ===> x3, x3 ===> x2;", 1457},
        {"a VAR variable", "var x1 x2 x3; path x1 ===> x2, x2 ===> x3;", 1458},
        {"the FREQ variable", "freq x2; path x1 ===> x3;", 1458},
    };
    write_member_matrix_data("text_cell", csv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_matrix_data(std::string("proc pelox data=text_cell; ") + c.statements + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << r.log;
        EXPECT_EQ(step_messages(r, 0, c.error).size(), 1u) << r.log;
        expect_matrix_data_message(r, 8900, cause);
    }
    // A column the sidecar declares character has no cell to blame.
    write_member_matrix_data("text_declared", csv,
                             R"({"variables": [{"name": "x2", "type": "character"}]})");
    const PeloxRun r =
        run_matrix_data("proc pelox data=text_declared; path x1 ===> x2, x2 ===> x3; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(step_messages(r, 0, 1457).size(), 1u) << r.log;
    EXPECT_TRUE(step_messages(r, 0, 8900).empty()) << r.log;
}

// The sums and cross-products of the chain's variables in units c (sums
// times c, cross-products times c squared); the intercept row's sums are
// written to `row_digits` significant digits, the intercept column's to
// 12, and the intercept row's sum of x1 is multiplied by `x1_factor`.
std::string matrix_data_sscp(double c, int row_digits, double x1_factor = 1.0) {
    const double sums[3] = {1485.66666657, 921.33333414, 1832.5};
    const double cross[3][3] = {{7741.77777585, 4699.44444791, 9167.41666569},
                                {4699.44444791, 3226.66667001, 5672.00000361},
                                {9167.41666569, 5672.00000361, 11572.25}};
    const char* names[3] = {"x1", "x4", "x2"};
    auto cell = [](double v, int digits) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        return std::string(buf);
    };
    std::string csv = "_TYPE_,_NAME_,Intercept,x1,x4,x2\nSSCP,Intercept,301";
    for (int k = 0; k < 3; ++k)
        csv += "," + cell(sums[k] * c * (k == 0 ? x1_factor : 1.0), row_digits);
    csv += "\n";
    for (int i = 0; i < 3; ++i) {
        csv += std::string("SSCP,") + names[i] + "," + cell(sums[i] * c, 12);
        for (int j = 0; j < 3; ++j) csv += "," + cell(cross[i][j] * c * c, 12);
        csv += "\n";
    }
    return csv;
}

// The two cells of each sum in an SSCP matrix, the intercept row's and the
// intercept column's, are held to agree relative to the data's own scale:
// rounding apart they fit in any units, 1% apart they are refused in any.
TEST(MatrixData, SscpInterceptRowAndColumnMustAgreeInAnyUnits) {
    for (const double c : {1e-6, 1.0, 1e6}) {
        SCOPED_TRACE(c);
        write_member_matrix_data("sscp_units", matrix_data_sscp(c, 9), type_sidecar("SSCP"));
        const PeloxRun ok =
            run_matrix_data(std::string("proc pelox data=sscp_units ") + kMatrixDataChain);
        ASSERT_TRUE(ok.json.is_object()) << ok.log;
        EXPECT_EQ(ok.exit_code, 0) << ok.log;
        EXPECT_NEAR(fit_value(ok, 203), kMatrixDataChiSquare, kMatrixDataChiDigits) << ok.log;

        write_member_matrix_data("sscp_off", matrix_data_sscp(c, 12, 1.01), type_sidecar("SSCP"));
        const PeloxRun off =
            run_matrix_data(std::string("proc pelox data=sscp_off ") + kMatrixDataChain);
        expect_matrix_data_problem(off);
        expect_matrix_data_message(off, 8903,
                                   {"WORK", "sscp_off", "SSCP", "Intercept", "x1",
                                    1485.66666657 * c * 1.01, 1485.66666657 * c});
    }
}

// Cells of COV and SSCP data sets that no data can have, named with the
// value as written: an N below 2, a count or sum beyond what the sums can
// hold, a sum given differently in the intercept row and column.
TEST(MatrixData, MatrixCellsAreNamedWithTheValueAsWritten) {
    std::string cov_negative_n = kMatrixDataCov;
    cov_negative_n.replace(cov_negative_n.find("N,,301,301,301"), 14, "N,,-5,-5,-5");
    std::string sscp_huge_n = matrix_data_sscp(1.0, 12);
    sscp_huge_n.replace(sscp_huge_n.find("Intercept,301"), 13, "Intercept,1e308");
    std::string sscp_huge_sum = matrix_data_sscp(1.0, 12);
    sscp_huge_sum.replace(sscp_huge_sum.find("SSCP,x4,921.33333414"), 20, "SSCP,x4,1e101");
    std::string sscp_column_off = matrix_data_sscp(1.0, 12);
    sscp_column_off.replace(sscp_column_off.find("SSCP,x1,1485.66666657"), 21, "SSCP,x1,0.9");
    struct Case {
        const char* what;
        const char* member;
        std::string csv;
        const char* type;
        int number;
        std::vector<nlohmann::json> args;
    };
    const Case cases[] = {
        {"a negative N",
         "cov_neg_n",
         cov_negative_n,
         "COV",
         8101,
         {"COV", "WORK", "cov_neg_n", -5.0}},
        {"an intercept count beyond 2^53",
         "sscp_big_n",
         sscp_huge_n,
         "SSCP",
         8605,
         {"SSCP", "WORK", "sscp_big_n", "SSCP Intercept", "Intercept", 1e308}},
        {"a sum beyond the moment bound",
         "sscp_big_sum",
         sscp_huge_sum,
         "SSCP",
         8606,
         {"SSCP", "WORK", "sscp_big_sum", "SSCP row of x4", "Intercept", 1e101}},
        {"the intercept column's sum off",
         "sscp_col_off",
         sscp_column_off,
         "SSCP",
         8903,
         {"WORK", "sscp_col_off", "SSCP", "Intercept", "x1", 1485.66666657, 0.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_matrix_data(c.member, c.csv, type_sidecar(c.type));
        const PeloxRun r =
            run_matrix_data(std::string("proc pelox data=") + c.member + " " + kMatrixDataChain);
        expect_matrix_data_problem(r);
        expect_matrix_data_message(r, c.number, c.args);
    }
}

// A matrix whose two triangles disagree is refused with both cells as
// written, each by the row that holds it, so that the user finds the typo.
TEST(MatrixData, AnAsymmetricMatrixIsRefusedWithBothValues) {
    std::string csv = kMatrixDataCov;
    csv.replace(csv.find("COV,x4,0.5065177795"), 19, "COV,x4,0.6");
    write_member_matrix_data("cov_asym", csv, type_sidecar("COV"));
    const PeloxRun r = run_matrix_data(std::string("proc pelox data=cov_asym ") + kMatrixDataChain);
    expect_matrix_data_problem(r);
    const auto found = catalogue_messages(r, 230, 23);
    ASSERT_EQ(found.size(), 1u) << r.log;
    const std::vector<nlohmann::json> expected = {"COV", "WORK", "cov_asym",  "x4",
                                                  "x1",  0.6,    0.5065177795};
    const auto& got = found[0]["args"];
    ASSERT_EQ(got.size(), expected.size()) << r.log;
    for (size_t k = 0; k < expected.size(); ++k) {
        if (expected[k].is_number_float())
            EXPECT_NEAR(got[k].get<double>(), expected[k].get<double>(),
                        kMatrixDataCellDigits * expected[k].get<double>())
                << "argument " << k;
        else
            EXPECT_EQ(got[k], expected[k]) << "argument " << k;
    }
}

}  // namespace
}  // namespace pelox::test
