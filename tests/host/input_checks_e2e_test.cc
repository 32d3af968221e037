// Input that no analysis can use, run through the pelox program: repeated
// summary rows that disagree, covariance-type matrices that no data can
// have, and numbers whose sums would overflow.  Each case checks the
// message and its arguments in the structured log, PELOX_RC and the exit
// status; the inputs that stay valid are checked to still fit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/test_util.h"

namespace pelox::test {
namespace {

// Closed-form values in the expected arguments, printed and read back
// through the JSON report.
constexpr double kArgumentTol = 1e-12;
// The bounds of the input values (data/input_magnitude.h).
constexpr double kLargestCount = 9007199254740992.0;
constexpr double kLargestDataMagnitude = 1e50;
constexpr double kLargestMomentMagnitude = 1e100;

void write_member_input_checks(const std::string& name, const std::string& csv,
                               const std::string& type = "") {
    std::ofstream(scratch_dir() / (name + ".csv"), std::ios::binary) << csv;
    const auto sidecar = scratch_dir() / (name + ".meta.json");
    std::filesystem::remove(sidecar);
    if (!type.empty()) std::ofstream(sidecar) << R"({"type": ")" + type + R"("})";
}

PeloxRun run_program_input_checks(const std::string& program, const std::string& options = "") {
    return run_pelox(options + " --work " + scratch_dir().string() + " " +
                     write_program("checks.pelox", program));
}

std::string rc_of(const PeloxRun& r, size_t step = 0) {
    return r.json["steps"][step]["status"]["PELOX_RC"];
}

// Expects exactly one message `number` of catalogue 352 in the first step,
// whose leading arguments are `args`; numbers compare within kArgumentTol.
void expect_message(const PeloxRun& r, int number, const std::vector<nlohmann::json>& args) {
    const auto found = catalogue_messages(r, 352, number);
    ASSERT_EQ(found.size(), 1u) << r.log;
    const auto& got = found[0]["args"];
    ASSERT_GE(got.size(), args.size()) << r.log;
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k].is_number())
            EXPECT_NEAR_REL(got[k].get<double>(), args[k].get<double>(), kArgumentTol);
        else
            EXPECT_EQ(got[k], args[k]) << k << r.log;
    }
}

// A step that the data end: DATA_PROBLEM, exit status 1, every message
// with its text, and no floating-point trap.
void expect_data_problem(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(rc_of(r), "DATA_PROBLEM") << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(r.json["steps"][0]["fault"], "") << r.log;
}

constexpr const char* kThreeVariables = "path f ===> x1-x3 = 1. a b;";

struct RepeatedRows {
    const char* what;
    const char* member;
    const char* type;
    std::string rows;  // the rows before the matrix rows
    std::string matrix;
    std::vector<nlohmann::json> args;  // after kind, library and member
};

const std::string kCovRows =
    "COV,x1,1.3628,0.4088,0.5815\nCOV,x2,0.4088,1.3865,0.4524\nCOV,x3,0.5815,0.4524,1.2751\n";
const std::string kCorrRows = "CORR,x1,1,0.3,0.4\nCORR,x2,0.3,1,0.35\nCORR,x3,0.4,0.35,1\n";
const std::string kUcorrRows = "UCORR,x1,1,0.5,0.5\nUCORR,x2,0.5,1,0.5\nUCORR,x3,0.5,0.5,1\n";

// The rows of which a matrix data set holds one (N, MEAN, STD, USTD,
// SUMWGT): a second one with other values is an error that names the row
// and the first variable where the two differ, whichever order they come
// in; the first is not silently replaced by the last.
TEST(InputChecks, RepeatedSummaryRowsThatDifferAreAnError) {
    const RepeatedRows cases[] = {
        {"N rows 301 then 5",
         "rep_n",
         "COV",
         "N,,301,301,301\nN,,5,5,5\n",
         kCovRows,
         {"N", "x1", 301.0, 5.0}},
        {"N rows 5 then 301",
         "rep_n_back",
         "COV",
         "N,,5,5,5\nN,,301,301,301\n",
         kCovRows,
         {"N", "x1", 5.0, 301.0}},
        {"MEAN rows",
         "rep_mean",
         "COV",
         "N,,301,301,301\nMEAN,,1,2,3\nMEAN,,100,200,300\n",
         kCovRows,
         {"MEAN", "x1", 1.0, 100.0}},
        {"SUMWGT rows",
         "rep_sumwgt",
         "COV",
         "N,,301,301,301\nSUMWGT,,301,301,301\nSUMWGT,,602,602,602\n",
         kCovRows,
         {"SUMWGT", "x1", 301.0, 602.0}},
        {"STD rows differing in x2",
         "rep_std",
         "CORR",
         "N,,100,100,100\nSTD,,1.5,2,1\nSTD,,1.5,3,1\n",
         kCorrRows,
         {"STD", "x2", 2.0, 3.0}},
        {"USTD rows",
         "rep_ustd",
         "UCORR",
         "N,,100,100,100\nMEAN,,0.1,0.2,0.3\nUSTD,,1,1,1\nUSTD,,1,1,2\n",
         kUcorrRows,
         {"USTD", "x3", 1.0, 2.0}},
    };
    for (const RepeatedRows& c : cases) {
        SCOPED_TRACE(c.what);
        write_member_input_checks(c.member, "_TYPE_,_NAME_,x1,x2,x3\n" + c.rows + c.matrix, c.type);
        const PeloxRun r =
            run_program_input_checks(std::string("proc pelox data=") + c.member +
                                     " method=ml meanstr; " + kThreeVariables + " run;");
        expect_data_problem(r);
        std::vector<nlohmann::json> args = {c.type, "WORK", c.member};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_message(r, 8600, args);
    }
}

// A copy of a summary row is harmless: the step fits as with the row
// once (the chi-square of a chain, which N scales, is the same).
TEST(InputChecks, RepeatedSummaryRowsThatAgreeStayAccepted) {
    constexpr int kChiSquare = 203;
    constexpr const char* kChain = "path x1 ===> x2, x2 ===> x3;";
    const RepeatedRows cases[] = {
        {"N", "same_n", "COV", "N,,301,301,301\n", kCovRows, {}},
        {"MEAN", "same_mean", "COV", "N,,301,301,301\nMEAN,,1,2,3\n", kCovRows, {}},
        {"SUMWGT", "same_sumwgt", "COV", "N,,301,301,301\nSUMWGT,,301,301,301\n", kCovRows, {}},
        {"STD", "same_std", "CORR", "N,,301,301,301\nSTD,,1.5,2,1\n", kCorrRows, {}},
    };
    for (const RepeatedRows& c : cases) {
        SCOPED_TRACE(c.what);
        // The last summary row given twice, and once.
        const size_t last = c.rows.rfind('\n', c.rows.size() - 2);
        const std::string twice = c.rows + c.rows.substr(last == std::string::npos ? 0 : last + 1);
        const std::string once_member = std::string(c.member) + "_once";
        write_member_input_checks(c.member, "_TYPE_,_NAME_,x1,x2,x3\n" + twice + c.matrix, c.type);
        write_member_input_checks(once_member, "_TYPE_,_NAME_,x1,x2,x3\n" + c.rows + c.matrix,
                                  c.type);
        const PeloxRun r = run_program_input_checks(
            std::string("proc pelox data=") + c.member + " method=ml meanstr; " + kChain +
            " run;\nproc pelox data=" + once_member + " method=ml meanstr; " + kChain + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(rc_of(r), "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_TRUE(catalogue_messages(r, 352, 8600).empty()) << r.log;
        EXPECT_GT(fit_value(r, kChiSquare), 0.0) << r.log;
        EXPECT_NEAR_REL(fit_value(r, kChiSquare), fit_value(r, kChiSquare, 1), kArgumentTol);
    }
}

// Four variables: a one-factor model over them, and the WLS and DWLS weight
// data sets of the Holzinger-Swineford x1-x4 that the weighted methods need
// with matrix input.
constexpr const char* kFourVariables = "path f ===> x1-x4 = 1. a b c;";

void write_weight_sets() {
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               scratch_dir() / "hs_raw.csv",
                               std::filesystem::copy_options::overwrite_existing);
    const PeloxRun r = run_program_input_checks(
        std::string("proc pelox data=hs_raw method=wls outwgt=w_wls; ") + kFourVariables +
        " run;\nproc pelox data=hs_raw method=dwls outwgt=w_dwls; " + kFourVariables + " run;");
    ASSERT_EQ(r.exit_code, 0) << r.log;
}

struct Impossible {
    const char* what;
    const char* member;
    const char* type;
    std::string csv;
    int number;
    std::vector<nlohmann::json> args;  // after kind, library and member
};

// A matrix that no data can have (a correlation beyond 1 in magnitude, or
// correlations with a negative eigenvalue although each pair is within
// range) is a data problem under every method that takes matrix input,
// with the pair, or the leading variables whose correlations cannot hold
// together, named; it is never called singular nor fitted under ULS.
TEST(InputChecks, MatricesNoDataCanHaveAreADataProblemForEveryMethod) {
    write_weight_sets();
    const std::string header = "_TYPE_,_NAME_,x1,x2,x3,x4\nN,,301,301,301,301\n";
    // The correlation of x1 and x2 that the covariances imply.
    const double implied = 2.0598 / std::sqrt(1.3628 * 1.3865);
    // Correlations 0.9, 0.9 and -0.9 among x1-x3: R = I + 0.9 A with the
    // eigenvalues of A 1, 1 and -2, so the smallest eigenvalue of R is
    // 1 - 1.8 = -0.8; x4 is uncorrelated and adds the eigenvalue 1.
    const Impossible cases[] = {
        {"covariances implying a correlation of 1.5",
         "imp_cov",
         "COV",
         header + "COV,x1,1.3628,2.0598,0.5815,0.3\nCOV,x2,2.0598,1.3865,0.4524,0.3\n"
                  "COV,x3,0.5815,0.4524,1.2751,0.3\nCOV,x4,0.3,0.3,0.3,1.1\n",
         8601,
         {"x1", "x2", implied}},
        {"a correlation of -1.2",
         "imp_corr",
         "CORR",
         header + "CORR,x1,1,0.3,0.4,0.2\nCORR,x2,0.3,1,-1.2,0.2\nCORR,x3,0.4,-1.2,1,0.2\n"
                  "CORR,x4,0.2,0.2,0.2,1\n",
         8601,
         {"x2", "x3", -1.2}},
        {"correlations within range with a negative eigenvalue",
         "imp_indef",
         "CORR",
         header + "CORR,x1,1,0.9,0.9,0\nCORR,x2,0.9,1,-0.9,0\nCORR,x3,0.9,-0.9,1,0\n"
                  "CORR,x4,0,0,0,1\n",
         8602,
         {-0.8, "x1 x2 x3"}},
    };
    const char* methods[] = {"ml", "gls", "uls", "lsml", "wls inwgt=w_wls", "dwls inwgt=w_dwls"};
    for (const Impossible& c : cases) {
        write_member_input_checks(c.member, c.csv, c.type);
        for (const char* method : methods) {
            SCOPED_TRACE(std::string(c.what) + ", method=" + method);
            const PeloxRun r =
                run_program_input_checks(std::string("proc pelox data=") + c.member +
                                         " method=" + method + "; " + kFourVariables + " run;");
            expect_data_problem(r);
            std::vector<nlohmann::json> args = {c.type, "WORK", c.member};
            args.insert(args.end(), c.args.begin(), c.args.end());
            expect_message(r, c.number, args);
            EXPECT_TRUE(catalogue_messages(r, 352, 2025).empty()) << r.log;
        }
    }
}

// What data can have still goes on as before: a singular matrix (x3 = x1 +
// x2), also when rounding puts a correlation a hair above 1, is called
// singular under ML and fits under ULS; a matrix that is not positive
// definite is ridged when RIDGE asks for it.
TEST(InputChecks, MatricesDataCanHaveStillFit) {
    write_member_input_checks("singular",
                              "_TYPE_,_NAME_,x1,x2,x3\nN,,100,100,100\nCOV,x1,2,0.5,2.5\n"
                              "COV,x2,0.5,1,1.5\nCOV,x3,2.5,1.5,4\n",
                              "COV");
    // r(x1, x2) = 2.000000000001 / 2 = 1 + 5e-13, within SINGULAR=.
    write_member_input_checks(
        "rounded",
        "_TYPE_,_NAME_,x1,x2,x3\nN,,100,100,100\nCOV,x1,1,2.000000000001,0.3\n"
        "COV,x2,2.000000000001,4,0.6\nCOV,x3,0.3,0.6,1\n",
        "COV");
    write_member_input_checks(
        "ridged",
        "_TYPE_,_NAME_,x1,x2,x3\nN,,301,301,301\nCOV,x1,1.3628,2.0598,0.5815\n"
        "COV,x2,2.0598,1.3865,0.4524\nCOV,x3,0.5815,0.4524,1.2751\n",
        "COV");
    for (const char* member : {"singular", "rounded"}) {
        SCOPED_TRACE(member);
        const PeloxRun ml = run_program_input_checks(std::string("proc pelox data=") + member +
                                                     " method=ml; " + kThreeVariables + " run;");
        ASSERT_TRUE(ml.json.is_object()) << ml.log;
        EXPECT_EQ(rc_of(ml), "DATA_PROBLEM") << ml.log;
        EXPECT_EQ(catalogue_messages(ml, 352, 2025).size(), 1u) << ml.log;
        EXPECT_TRUE(catalogue_messages(ml, 352, 8601).empty()) << ml.log;
        EXPECT_TRUE(catalogue_messages(ml, 352, 8602).empty()) << ml.log;
        const PeloxRun uls = run_program_input_checks(std::string("proc pelox data=") + member +
                                                      " method=uls; " + kThreeVariables + " run;");
        ASSERT_TRUE(uls.json.is_object()) << uls.log;
        EXPECT_EQ(rc_of(uls), "NO_PROBLEM") << uls.log;
    }
    const PeloxRun ridge = run_program_input_checks(
        std::string("proc pelox data=ridged method=ml ridge; ") + kThreeVariables + " run;");
    ASSERT_TRUE(ridge.json.is_object()) << ridge.log;
    EXPECT_EQ(rc_of(ridge), "NO_PROBLEM") << ridge.log;
    EXPECT_EQ(catalogue_messages(ridge, 352, 2021).size(), 1u) << ridge.log;
}

// RIDGE=0.1 multiplies the variances by 1.1 and the model is fitted to
// that matrix: with PCORR it is printed after the sample's, with the
// determinant of its own, here computed from the sample's matrix as the
// report prints it.  Without PCORR, or without a ridge, there is no such
// table.
TEST(InputChecks, RidgedMatrixIsPrinted) {
    const std::string model = " path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string head = "proc pelox data=holzinger_swineford_1939 method=ml ";
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("ridged.pelox", head + "pcorr ridge=0.1;\n" + model +
                                                                   head + "ridge=0.1;\n" + model +
                                                                   head + "pcorr;\n" + model));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto layer = [&](const char* name, size_t step) {
        for (const auto& o : r.json["steps"][step]["output"]["objects"])
            if (o["type"] == "matrix" && o["name"] == name) return o["layers"][0]["values"];
        return nlohmann::json();
    };
    const nlohmann::json s = layer("InCov", 0), ridged = layer("RidgedInCov", 0);
    ASSERT_TRUE(s.is_array() && ridged.is_array()) << r.log;
    ASSERT_EQ(ridged.size(), 3u);
    double a[3][3];
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            a[i][j] = s[i][j].get<double>() * (i == j ? 1.1 : 1.0);
            EXPECT_NEAR(ridged[i][j].get<double>(), a[i][j], 1e-14 * std::fabs(a[i][j]));
        }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    const nlohmann::json* d = table(r, "RidgedInCovDet");
    ASSERT_NE(d, nullptr) << r.log;
    EXPECT_NEAR((*d)["rows"][0][column(*d, "LogDet")].get<double>(), std::log(det), 1e-12);
    const nlohmann::json* plain = table(r, "InCovDet");
    ASSERT_NE(plain, nullptr);
    EXPECT_LT((*plain)["rows"][0][column(*plain, "LogDet")].get<double>(), std::log(det));
    EXPECT_TRUE(layer("RidgedInCov", 1).is_null());
    EXPECT_TRUE(layer("RidgedInCov", 2).is_null());
    EXPECT_FALSE(layer("InCov", 2).is_null());
}

// Under ROBUST=UNSTRUCT the robust moments are analysed; with RIDGE= they
// are analysed ridged.  Each matrix the listing prints keeps one name in
// the step: the robust matrix of the descriptive statistics and the fit
// summary under one, the ridged one, wherever printed, under its own.
TEST(InputChecks, RidgedRobustMatrixKeepsItsNameInTheFitSummary) {
    const std::string model = " path x1 ===> x4, x4 ===> x2;\nrun;\n";
    const std::string head = "proc pelox data=holzinger_swineford_1939 method=ml pcorr ";
    const PeloxRun r = run_pelox(
        "--work " + source_path("examples/data") + " " +
        write_program("ridged_robust.pelox", head + "ridge=0.1 robust=unstruct;\n" + model + head +
                                                 "robust=unstruct;\n" + model));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto layers = [&](const char* name, size_t step) {
        std::vector<nlohmann::json> out;
        for (const auto& o : r.json["steps"][step]["output"]["objects"])
            if (o["type"] == "matrix" && o["name"] == name) out.push_back(o["layers"][0]["values"]);
        return out;
    };
    const auto robust = layers("CovRobust", 0), ridged = layers("RidgedCovRobust", 0);
    ASSERT_EQ(robust.size(), 1u) << r.log;
    ASSERT_EQ(ridged.size(), 2u) << r.log;
    EXPECT_EQ(ridged[0], ridged[1]);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) {
            const double a = robust[0][i][j].get<double>() * (i == j ? 1.1 : 1.0);
            EXPECT_NEAR(ridged[0][i][j].get<double>(), a, 1e-14 * std::fabs(a));
        }
    const auto plain = layers("CovRobust", 1);
    ASSERT_EQ(plain.size(), 2u) << r.log;
    EXPECT_EQ(plain[0], plain[1]);
    EXPECT_TRUE(layers("RidgedCovRobust", 1).empty());
}

// The Holzinger-Swineford x1-x3, `copies` times over, with a FREQ and a
// WEIGHT column of 1; observation `at` (1-based) gets `cell` in `column`
// (0 x1, 1 x2, 2 x3, 3 the FREQ cnt, 4 the WEIGHT wt).
void write_raw(const std::string& name, int copies, int at, int column, const std::string& cell) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    std::ostringstream out;
    out.precision(17);
    out << "x1,x2,x3,cnt,wt\n";
    int obs = 0;
    for (int c = 0; c < copies; ++c) {
        for (const auto& row : rows) {
            ++obs;
            const double v[5] = {row[0], row[1], row[2], 1.0, 1.0};
            for (int k = 0; k < 5; ++k) {
                out << (k ? "," : "");
                if (obs == at && k == column)
                    out << cell;
                else
                    out << v[k];
            }
            out << "\n";
        }
    }
    write_member_input_checks(name, out.str());
}

// An observation whose FREQ value is missing or below 1, or whose WEIGHT
// value is missing or not positive, is left out and counted in a note (as
// observations with missing values are): the step fits the others.
TEST(InputChecks, ObservationsWithABadFreqOrWeightAreLeftOutWithANote) {
    constexpr int kDataCatalogue = 230, kBadFreqWeight = 4;
    const struct {
        const char* member;
        int column;
        const char* cell;
        const char* statement;
    } cases[] = {
        {"freq_zero", 3, "0", "freq cnt;"},    {"freq_half", 3, "0.5", "freq cnt;"},
        {"freq_missing", 3, ".", "freq cnt;"}, {"weight_negative", 4, "-1", "weight wt;"},
        {"weight_zero", 4, "0", "weight wt;"}, {"weight_missing", 4, "", "weight wt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        write_raw(c.member, 1, 5, c.column, c.cell);
        const PeloxRun r =
            run_program_input_checks(std::string("proc pelox data=") + c.member + " method=ml; " +
                                     c.statement + " " + kThreeVariables + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(rc_of(r), "NO_PROBLEM") << r.log;
        const auto notes = catalogue_messages(r, kDataCatalogue, kBadFreqWeight);
        ASSERT_EQ(notes.size(), 1u) << r.log;
        EXPECT_EQ(notes[0]["severity"], "note");
        EXPECT_EQ(notes[0]["args"][0], 1);
        EXPECT_EQ(notes[0]["args"][1], 301);
        EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
    }
}

struct Overflowing {
    const char* what;
    const char* member;
    std::string program;  // after "proc pelox data=<member> "
    std::string options;  // command-line options
    int number;
    std::vector<nlohmann::json> args;  // after the library name
};

// Numbers whose sums of squares and higher powers, or whose products with
// N, would overflow end as a data problem naming the data set, the variable
// and the observation (or the row), before any arithmetic; neither a
// floating-point trap nor the host's count of the kernel objects it left.
TEST(InputChecks, NumbersThatWouldOverflowAreNamed) {
    write_raw("big_first", 1, 1, 0, "1e200");
    write_raw("big_late", 4, 1100, 1, "-1e200");
    write_raw("big_freq", 1, 7, 3, "1e300");
    write_raw("big_weight", 1, 9, 4, "1e200");
    write_member_input_checks("cov_n",
                              "_TYPE_,_NAME_,x1,x2,x3\nN,,1e308,1e308,1e308\n"
                              "COV,x1,1.3628,0.4088,0.5815\nCOV,x2,0.4088,1.3865,0.4524\n"
                              "COV,x3,0.5815,0.4524,1.2751\n",
                              "COV");
    write_member_input_checks("cov_sumwgt",
                              "_TYPE_,_NAME_,x1,x2,x3\nN,,301,301,301\nSUMWGT,,1e20,1e20,1e20\n"
                              "COV,x1,1.3628,0.4088,0.5815\nCOV,x2,0.4088,1.3865,0.4524\n"
                              "COV,x3,0.5815,0.4524,1.2751\n",
                              "COV");
    write_member_input_checks("cov_cell",
                              "_TYPE_,_NAME_,x1,x2,x3\nN,,301,301,301\n"
                              "COV,x1,1e200,0.4088,0.5815\nCOV,x2,0.4088,1.3865,0.4524\n"
                              "COV,x3,0.5815,0.4524,1.2751\n",
                              "COV");
    write_member_input_checks("cov_mean",
                              "_TYPE_,_NAME_,x1,x2,x3\nN,,301,301,301\nMEAN,,1,-1e120,3\n"
                              "COV,x1,1.3628,0.4088,0.5815\nCOV,x2,0.4088,1.3865,0.4524\n"
                              "COV,x3,0.5815,0.4524,1.2751\n",
                              "COV");
    const std::string model = std::string(kThreeVariables) + " run;";
    const std::vector<nlohmann::json> first = {"big_first", "x1", 1e200, 1, kLargestDataMagnitude};
    const Overflowing cases[] = {
        {"a raw value under ML", "big_first", "method=ml; " + model, "", 8603, first},
        {"a raw value under ULS", "big_first", "method=uls; " + model, "", 8603, first},
        {"a raw value under FIML", "big_first", "method=fiml; " + model, "", 8603, first},
        {"a raw value without a model", "big_first", "; run;", "", 8603, first},
        {"a raw value read by worker threads",
         "big_late",
         "method=ml; " + model,
         "--set zacorr_threads=4",
         8603,
         {"big_late", "x2", -1e200, 1100, kLargestDataMagnitude}},
        {"a FREQ value",
         "big_freq",
         "method=ml; freq cnt; " + model,
         "",
         8604,
         {"big_freq", "cnt", 1e300, 7, kLargestCount}},
        {"a FREQ value under FIML",
         "big_freq",
         "method=fiml; freq cnt; " + model,
         "",
         8604,
         {"big_freq", "cnt", 1e300, 7, kLargestCount}},
        {"a WEIGHT value",
         "big_weight",
         "method=ml; weight wt; " + model,
         "",
         8603,
         {"big_weight", "wt", 1e200, 9, kLargestDataMagnitude}},
        {"an N row",
         "cov_n",
         "method=ml; " + model,
         "",
         8605,
         {"cov_n", "N", "x1", 1e308, kLargestCount}},
        {"a SUMWGT row",
         "cov_sumwgt",
         "method=ml vardef=wgt; " + model,
         "",
         8605,
         {"cov_sumwgt", "SUMWGT", "x1", 1e20, kLargestCount}},
        {"a COV cell",
         "cov_cell",
         "method=ml; " + model,
         "",
         8606,
         {"cov_cell", "COV row of x1", "x1", 1e200, kLargestMomentMagnitude}},
        {"a MEAN cell",
         "cov_mean",
         "method=ml meanstr; " + model,
         "",
         8606,
         {"cov_mean", "MEAN row", "x2", -1e120, kLargestMomentMagnitude}},
    };
    for (const Overflowing& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_input_checks(
            std::string("proc pelox data=") + c.member + " " + c.program, c.options);
        expect_data_problem(r);
        // The matrix readers name the kind of data set first.
        std::vector<nlohmann::json> args;
        if (c.number >= 8605) args.push_back("COV");
        args.push_back("WORK");
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_message(r, c.number, args);
        EXPECT_TRUE(catalogue_messages(r, 230, 112).empty()) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
