// Two-stage robust estimation from a pelox program on the Holzinger-Swineford
// data.  The robust moments are those of an independent implementation of
// the reweighting iteration; the ML fit to them agrees with an independent
// SEM program (VARDEF=DF, T = N − 1), converged to GCONV=1e-12.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/ml_discrepancy.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Sample means written with ten decimals.
constexpr double kSampleMomentTol = 1e-9;
// The ML function on the robust moments against the independent fit, at its convergence.
constexpr double kRobustFTol = 1e-7;
// Its chi-square, about 300 times the function.
constexpr double kRobustChiSquareTol = 1e-4;
// Robust moments of weighted rows and of repeated rows: one iteration, summed in two orders.
constexpr double kSameWeightsTol = 1e-10;
// The fit with robust estimation not run is the plain fit, computed the same way.
constexpr double kSameFitExact = 1e-12;
// Data divided by ten fit the same model with variances scaled by 100: two fits at the default
// criteria.
constexpr double kScaledDataTol = 1e-6;
// The information matrix times the covariance matrix of the estimates gives the identity over N
// - 1.
constexpr double kInformationTol = 1e-9;
// Robust estimates differ from those of plain ML, but not far.
constexpr double kNearMlTol = 0.05;
// Downweighting moves the variance of x1 by about 0.01 from the sample one.
constexpr double kDownweightingShift = 1e-3;
// The chi-square of the fit to the robust moments of another group's
// options, against that of the PROC statement's.
constexpr double kLooseChiSquareTol = 1e-3;
// A residual covariance against the sample covariance minus the implied one from estimates at the
// default criteria.
constexpr double kImpliedTol = 1e-4;
// Saturated means fit the robust means up to the default criteria.
constexpr double kSaturatedMeanTol = 1e-6;
// Two routes to one robust fit that compute it the same way.
constexpr double kSameFitTol = 1e-10;
// A saturated MSTRUCT model reproduces the robust moments up to the default criteria.
constexpr double kSaturatedMomentTol = 1e-6;

constexpr double kMomentAbs = 1e-7;
// The robust moments of x1-x9 (ROBPHI=0.05, VARDEF=DF) from an independent
// implementation of the reweighting iteration in R, run to its fixed point
// (40 iterations; the changes fall by a factor of about 5 per iteration).
constexpr double kRobustMeanX1 = 4.93679810;
constexpr double kRobustMeanX5 = 4.33702773;
constexpr double kRobustVarX1 = 1.32456652;
constexpr double kRobustVarX8 = 0.97715531;
// The iterations pelox takes to its criterion (a root mean square change
// of 1e-10 in the data's units) from the sample moments: the same in any
// units.
constexpr int kRobustIterations = 13;
// What is recomputed from the written rows (a log-determinant, the ML
// discrepancy of the predicted moments) against what pelox reports: the
// same numbers, written in shortest round-trip form, through Cholesky
// factors of order 9.
constexpr double kRowsRecomputedTol = 1e-10;
// The reference estimates carry their program's own convergence error (its
// fit value agrees with ours to 1e-9, the flat direction of the loadings
// to a few 1e-5).
constexpr double kRobustEstimateAbs = 5e-5;
constexpr double kRobustStdErrAbs = 1e-4;

constexpr const char* kRobustThreeFactor =
    "   var x1-x9;\n"
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n"
    "   pvar x1 = th1, visual = phi11;\n"
    "run;\n";

// The rows of a CSV member of the scratch library: _TYPE_ and _NAME_ with
// the numeric cells by column name.
struct Row {
    std::string type, name;
    std::map<std::string, double> num;
};

std::vector<Row> read_set(const std::string& member) {
    std::vector<Row> rows;
    for (const WrittenRow& w : read_written_set(member)) {
        Row r;
        for (const auto& [column, cell] : w.text) {
            if (column == "_TYPE_")
                r.type = cell;
            else if (column == "_NAME_")
                r.name = cell;
            else if (!cell.empty() && cell != ".")
                r.num[column] = std::stod(cell);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

const Row* find_row(const std::vector<Row>& rows, const std::string& type,
                    const std::string& name = "") {
    for (const Row& r : rows)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

void copy_hs() {
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               scratch_dir() / "holzinger_swineford_1939.csv",
                               std::filesystem::copy_options::overwrite_existing);
}

// The Holzinger-Swineford data with every value times `factor`, as member
// `name` of the scratch library.
void write_scaled_hs(const std::string& name, double factor) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::ofstream out(scratch_dir() / (name + ".csv"));
    out.precision(17);
    std::string line, cell;
    std::getline(in, line);
    out << line << "\n";
    while (std::getline(in, line)) {
        std::stringstream row(line);
        for (int k = 0; std::getline(row, cell, ','); ++k)
            out << (k ? "," : "") << std::stod(cell) * factor;
        out << "\n";
    }
}

// The names of the tables and matrices directly in a top-level folder, in
// the order of the document.
std::vector<std::string> names_in_folder(const PeloxRun& r, const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if ((o["type"] == "table" || o["type"] == "matrix") &&
            o["path"] == nlohmann::json::array({folder}))
            names.push_back(o["name"]);
    return names;
}

const std::vector<std::string> kNine = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};

// The rows of one type as a matrix over x1-x9, named x1-x9 in order; empty
// when one is missing.
DenseMatrix matrix_rows(const std::vector<Row>& rows, const std::string& type) {
    DenseMatrix m;
    for (const std::string& name : kNine) {
        const Row* row = find_row(rows, type, name);
        if (row == nullptr) return {};
        std::vector<double> v;
        for (const std::string& column : kNine) v.push_back(row->num.at(column));
        m.push_back(v);
    }
    return m;
}

// One row over x1-x9; empty when it is missing.
std::vector<double> vector_row(const std::vector<Row>& rows, const std::string& type,
                               const std::string& name = "") {
    const Row* row = find_row(rows, type, name);
    std::vector<double> v;
    if (row == nullptr) return v;
    for (const std::string& column : kNine) v.push_back(row->num.at(column));
    return v;
}

// The first and the last place of a row type in a data set (-1: none).
std::pair<int, int> type_span(const std::vector<Row>& rows, const std::string& type) {
    int first = -1, last = -1;
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
        if (rows[k].type != type) continue;
        if (first < 0) first = k;
        last = k;
    }
    return {first, last};
}

double table_cell(const PeloxRun& r, const std::string& name, const std::string& col, int row) {
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return NAN;
    return (*t)["rows"][row][column(*t, col)].get<double>();
}

PeloxRun run_program_robust(const std::string& text) {
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program("robust.pelox", text));
}

TEST(RobustTwoStage, HolzingerSwinefordMomentsAndFit) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df robust=twostage "
        "gconv=1e-12 outstat=robust_stat pcorr;\n" +
        std::string(kRobustThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto converged = messages(r, 1305);
    ASSERT_EQ(converged.size(), 1u) << r.log;
    EXPECT_EQ(converged[0]["args"][1], kRobustIterations);

    // The robust moments, written to OUTSTAT= beside the sample moments.
    const auto stat = read_set("robust_stat");
    const Row* mean = find_row(stat, "ROBMEAN");
    ASSERT_NE(mean, nullptr);
    EXPECT_NEAR(mean->num.at("x1"), kRobustMeanX1, kMomentAbs);
    EXPECT_NEAR(mean->num.at("x5"), kRobustMeanX5, kMomentAbs);
    ASSERT_NE(find_row(stat, "ROBCOV", "x1"), nullptr);
    EXPECT_NEAR(find_row(stat, "ROBCOV", "x1")->num.at("x1"), kRobustVarX1, kMomentAbs);
    EXPECT_NEAR(find_row(stat, "ROBCOV", "x8")->num.at("x8"), kRobustVarX8, kMomentAbs);
    // The moments print shows the sample means and then the robust ones.
    const nlohmann::json* sample = matrix_output(r, "InMean");
    const nlohmann::json* robust = matrix_output(r, "MeanRobust");
    ASSERT_TRUE(sample != nullptr && robust != nullptr);
    EXPECT_NEAR((*matrix_layer(*sample, ""))[0][0].get<double>(), 4.9357696564, kSampleMomentTol);
    EXPECT_NEAR((*matrix_layer(*robust, ""))[0][4].get<double>(), kRobustMeanX5, kMomentAbs);
    // The sample moments stay in the set as they were.
    ASSERT_NE(find_row(stat, "MEAN"), nullptr);
    EXPECT_NEAR(find_row(stat, "MEAN")->num.at("x1"), 4.9357696564, kSampleMomentTol);

    // ML on the robust moments.
    EXPECT_NEAR(fit_value(r, 201), 0.2904192526, kRobustFTol);
    EXPECT_NEAR(fit_value(r, 203), 87.125776, kRobustChiSquareTol);
    const auto est = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate");
    EXPECT_NEAR(est.at("l2"), 0.52724944, kRobustEstimateAbs);
    EXPECT_NEAR(est.at("l9"), 1.01056696, kRobustEstimateAbs);
    EXPECT_NEAR(est.at("th1"), 0.49678598, kRobustEstimateAbs);
    EXPECT_NEAR(est.at("phi11"), 0.82777979, kRobustEstimateAbs);
    EXPECT_NEAR(by_parameter(r, {"PATHList"}, "StdErr").at("l2"), 0.09790551, kRobustStdErrAbs);
}

// A FREQ value of 2.7 counts as 2 and a WEIGHT of 0 drops the observation:
// the robust moments equal those of the data with the first row given twice
// and the second left out.
TEST(RobustTwoStage, FrequencyAndWeightCountLikeRepeatedRows) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string header, line;
    std::getline(in, header);
    std::vector<std::string> rows;
    while (std::getline(in, line)) rows.push_back(line);
    {
        std::ofstream w(scratch_dir() / "hs_weighted.csv"), d(scratch_dir() / "hs_repeated.csv");
        w << header << ",f,w\n";
        d << header << "\n";
        for (size_t k = 0; k < rows.size(); ++k) {
            w << rows[k] << (k == 0 ? ",2.7,1\n" : k == 1 ? ",1,0\n" : ",1,1\n");
            if (k != 1) d << rows[k] << "\n";
            if (k == 0) d << rows[k] << "\n";
        }
    }
    const std::string model = "   var x1-x3;\n   path visual ===> x1-x3 = 1.0 a2 a3;\nrun;\n";
    const PeloxRun a = run_program_robust(
        "proc pelox data=hs_weighted robust=twostage outstat=stat_weighted;\n   freq f;\n"
        "   weight w;\n" +
        model);
    const PeloxRun b = run_program_robust(
        "proc pelox data=hs_repeated robust=twostage outstat=stat_repeated;\n" + model);
    ASSERT_EQ(a.exit_code, 0) << a.log;
    ASSERT_EQ(b.exit_code, 0) << b.log;
    const auto sa = read_set("stat_weighted"), sb = read_set("stat_repeated");
    for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
             {"ROBMEAN", ""}, {"ROBCOV", "x1"}, {"ROBCOV", "x2"}, {"ROBCOV", "x3"}}) {
        const Row* ra = find_row(sa, type, name);
        const Row* rb = find_row(sb, type, name);
        ASSERT_TRUE(ra != nullptr && rb != nullptr) << type << " " << name;
        for (const char* v : {"x1", "x2", "x3"})
            EXPECT_NEAR(ra->num.at(v), rb->num.at(v), kSameWeightsTol)
                << type << " " << name << " " << v;
    }
}

// Requests that robust estimation cannot serve, each with its message,
// return code and exit status.
TEST(RobustTwoStage, BadInput) {
    copy_hs();
    {
        std::ofstream cov(scratch_dir() / "hs_cov.csv");
        cov << "_TYPE_,_NAME_,x1,x2\nN,,301,301\nMEAN,,4.9,6.1\nCOV,x1,1.36,0.41\nCOV,x2,0.41,1."
               "39\n";
        std::ofstream(scratch_dir() / "hs_cov.meta.json") << R"({"type": "COV"})";
    }
    const std::string hs = "proc pelox data=holzinger_swineford_1939 vardef=df ";
    const struct {
        const char* what;
        std::string program;
        int message;
        const char* severity;
        const char* pelox_rc;
        int exit_code;
    } cases[] = {
        // GLS is kept and fitted without robust weights.
        {"gls", hs + "method=gls robust=twostage;\n" + kRobustThreeFactor, 2153, "warning",
         "NO_PROBLEM", 0},
        {"matrix input",
         "proc pelox data=hs_cov robust=twostage;\n   var x1 x2;\n   path x1 ===> x2;\nrun;\n",
         1472, "error", "DATA_PROBLEM", 1},
        {"iteration limit", hs + "robust=twostage robiter=1;\n" + kRobustThreeFactor, 1301, "error",
         "OTHER_PROBLEM", 1},
        // A model weighted by the saturated model analyses the robust
        // moments: without them the step stops.
        {"saturated weights, iteration limit",
         "proc pelox data=holzinger_swineford_1939 robust robiter=1;\n   mstruct var = x1 x2 x3;\n"
         "   matrix _cov_ [1,1] = v1, [2,2] = v2, [3,3] = v3;\nrun;\n",
         1301, "error", "OTHER_PROBLEM", 1},
        // Direct robust estimation with as many factors as observed
        // endogenous variables: the residuals have no degrees of freedom.
        {"no residual df",
         "proc pelox data=holzinger_swineford_1939 robust;\n   var x1-x3;\n"
         "   path f1 ===> x1, f2 ===> x2, f3 ===> x3;\nrun;\n",
         1798, "error", "OTHER_PROBLEM", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_robust(c.program);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.pelox_rc) << r.log;
        const auto m = messages(r, c.message);
        ASSERT_EQ(m.size(), 1u) << r.log;
        EXPECT_EQ(m[0]["severity"], c.severity);
        EXPECT_TRUE(messages(r, 1305).empty() || c.message == 1301 || c.message == 2153);
    }
    // Under GLS the robust pass never runs and the fit is plain GLS.
    const PeloxRun gls =
        run_program_robust(hs + "method=gls robust=twostage;\n" + kRobustThreeFactor);
    const PeloxRun plain = run_program_robust(hs + "method=gls;\n" + kRobustThreeFactor);
    EXPECT_TRUE(messages(gls, 1305).empty());
    EXPECT_NEAR(fit_value(gls, 201), fit_value(plain, 201), kSameFitExact);
}

// Direct robust ML on the same model: the procedure's Newton iteration
// converges; with every value divided by 10 the loadings and the fit
// function stay, the variances shrink by 100, and nothing stops the step
// although the robust step's value is negative in such small units.
TEST(RobustDirect, ConvergesAndIsScaleInvariant) {
    copy_hs();
    write_scaled_hs("hs_tenth", 0.1);
    const std::string body = std::string(kRobustThreeFactor);
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 vardef=df robust pcoves;\n" + body);
    const PeloxRun t = run_program_robust("proc pelox data=hs_tenth vardef=df robust;\n" + body);
    for (const PeloxRun* run : {&r, &t}) {
        ASSERT_TRUE(run->json.is_object()) << run->log;
        EXPECT_EQ(run->exit_code, 0) << run->log;
        EXPECT_EQ(run->json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << run->log;
        EXPECT_EQ(messages(*run, 2637).size(), 1u) << run->log;
    }
    EXPECT_NEAR(fit_value(t, 201), fit_value(r, 201), kScaledDataTol);
    const auto a = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate");
    const auto b = by_parameter(t, {"PATHList", "PATHVarParms"}, "Estimate");
    for (const char* loading : {"l2", "l3", "l5", "l6", "l8", "l9"})
        EXPECT_NEAR(b.at(loading), a.at(loading), kScaledDataTol) << loading;
    EXPECT_NEAR(b.at("th1") * 100.0, a.at("th1"), kScaledDataTol);
    EXPECT_NEAR(b.at("phi11") * 100.0, a.at("phi11"), kScaledDataTol);
    // The information matrix is half the Hessian, not its inverse: times
    // the covariance of the estimates (2/(N−1) times the inverse) it gives
    // I/(N−1).
    const nlohmann::json* info = matrix_output(r, "Information");
    const nlohmann::json* cov = matrix_output(r, "CovParm");
    ASSERT_TRUE(info != nullptr && cov != nullptr);
    const auto& a_info = *matrix_layer(*info, "");
    const auto& a_cov = *matrix_layer(*cov, "");
    const size_t n = a_info.size();
    ASSERT_EQ(a_cov.size(), n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (size_t k = 0; k < n; ++k)
                s += a_info[i][k].get<double>() * a_cov[k][j].get<double>();
            EXPECT_NEAR(s, i == j ? 1.0 / 300.0 : 0.0, kInformationTol) << i << " " << j;
        }
    // Downweighting moves the estimates away from those of two-stage ML
    // and of plain ML, but not far.
    EXPECT_NEAR(a.at("l2"), 0.52725805, kNearMlTol);
}

// Direct robust estimation from start values of 0 (every loading, variance
// and mean): as under ML the start's variances are raised (note 2654), and
// a point of the iterations where the latent-score weights cannot be
// formed is one the optimizer steps back from, not the end of the step.
// The fit is the one from pelox's own start values.
TEST(RobustDirect, ZeroStartsReachTheFitOfTheDefaultStarts) {
    copy_hs();
    // The three-factor model with free intercepts; `@` marks where a start
    // value may stand.
    const std::string written =
        "   path visual ===> x1-x3 = 1.0 l2@ l3@, textual ===> x4-x6 = 1.0 l5@ l6@,\n"
        "        speed ===> x7-x9 = 1.0 l8@ l9@;\n"
        "   pvar x1-x9 = th1@ th2@ th3@ th4@ th5@ th6@ th7@ th8@ th9@,\n"
        "        visual = phi1@, textual = phi2@, speed = phi3@;\n"
        "   pcov visual textual = phi21@, visual speed = phi31@, textual speed = phi32@;\n"
        "   mean x1-x9 = nu1@ nu2@ nu3@ nu4@ nu5@ nu6@ nu7@ nu8@ nu9@,\n"
        "        visual = 0.0, textual = 0.0, speed = 0.0;\nrun;\n";
    const auto model = [&](const std::string& start) {
        std::string text = written;
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, start);
        return text;
    };
    const std::string head =
        "proc pelox data=holzinger_swineford_1939 method=ml robust robphi=0.05;\n";
    const PeloxRun r = run_program_robust(head + model("(0.0)") + head + model(""));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step : {0u, 1u}) {
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    }
    EXPECT_EQ(step_messages(r, 0, 2654).size(), 1u) << r.log;
    EXPECT_NEAR(fit_value(r, 201, 0), fit_value(r, 201, 1), kRobustFTol * fit_value(r, 201, 1));
    const auto zero = by_parameter(r, {"PATHList"}, "Estimate", 0);
    const auto own = by_parameter(r, {"PATHList"}, "Estimate", 1);
    for (const char* l : {"l2", "l3", "l5", "l6", "l8", "l9"})
        EXPECT_NEAR(zero.at(l), own.at(l), kRobustEstimateAbs) << l;
}

// Direct robust estimation from start values of 0 for the loadings, the
// factor variances and covariances and three error variances, on the data
// in units 1000 and 41000 times the usual: the fit of the default starts in
// the data's own units.  The sizes in the data's units that its stop is
// judged by were taken at the start values alone, where a factor's variance
// and its reference indicator's error variance move one moment and their
// units are not told apart: the factor variances came out 1e6 to 1e8 times
// too large, and the stop at the minimum was refused (OPT_FAIL, SE_FAIL,
// warning 9022 blaming data far from their origin).
TEST(RobustDirect, ZeroStartsFitInLargeUnits) {
    copy_hs();
    const std::string zero_starts =
        "   path visual ===> x1-x3 = 1.0 l2(0.0) l3(0.0), textual ===> x4-x6 = 1.0 l5(0.0) "
        "l6(0.0),\n"
        "        speed ===> x7-x9 = 1.0 l8(0.0) l9(0.0);\n"
        "   pvar visual = phi1(0.0), textual = phi2(0.0), speed = phi3(0.0), x1 = th1(0.0),\n"
        "        x2 = th2(0.0), x3 = th3(0.0);\n"
        "   pcov visual textual = phi21(0.0), visual speed = phi31(0.0), textual speed = "
        "phi32(0.0);\nrun;\n";
    const PeloxRun own =
        run_program_robust("proc pelox data=holzinger_swineford_1939 method=ml robust;\n" +
                           std::string(kRobustThreeFactor));
    ASSERT_TRUE(own.json.is_object()) << own.log;
    ASSERT_EQ(own.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << own.log;
    const double chi_square = fit_value(own, 203);
    for (const double factor : {1000.0, 41000.0}) {
        SCOPED_TRACE(factor);
        write_scaled_hs("hs_large", factor);
        const PeloxRun r =
            run_program_robust("proc pelox data=hs_large method=ml robust;\n" + zero_starts);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const auto& status = r.json["steps"][0]["status"];
        EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
        EXPECT_EQ(messages(r, 2637).size(), 1u) << r.log;
        for (const int refused : {9020, 9021, 9022}) EXPECT_TRUE(messages(r, refused).empty());
        EXPECT_NEAR(fit_value(r, 203), chi_square, kRobustFTol * chi_square);
    }
}

// Where the latent-score weights cannot be formed at the start values (an
// error variance started below 0), the robust iteration cannot start: the
// log says so and why (warning 9163, not "stopped before it converged"),
// and the step ends OPT_FAIL with exit status 1.
TEST(RobustDirect, StartWhereTheWeightsCannotBeFormedIsNamed) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 method=ml robust;\n"
        "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\n"
        "   pvar x1 = th1(-0.5);\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 1) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL") << r.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_FAIL") << r.log;
    ASSERT_EQ(messages(r, 9163).size(), 1u) << r.log;
    EXPECT_NE(r.log.find("WARNING: The robust iteration cannot start: the latent-score weights"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("Give start values with positive error variances"), std::string::npos);
    EXPECT_TRUE(messages(r, 2636).empty()) << r.log;
    EXPECT_TRUE(messages(r, 2637).empty()) << r.log;
}

// The direct robust iteration stops at MAXITER= as the optimizer would:
// the PROC statement's, else the NLOPTIONS statement's (once ignored), and
// a missing value is no limit of its own (once a limit of 0).
TEST(RobustDirect, IterationLimitIsMaxiterAsTheOptimizerTakesIt) {
    copy_hs();
    const std::string fit = "proc pelox data=holzinger_swineford_1939 vardef=df robust noprint";
    const struct {
        const char* what;
        std::string options, nloptions;
        int limit;  // the limit the warning names, or 0: converged
    } cases[] = {
        {"PROC", " maxiter=2", "", 2},
        {"NLOPTIONS", "", "nloptions maxiter=3;\n", 3},
        {"PROC over NLOPTIONS", " maxiter=2", "nloptions maxiter=3;\n", 2},
        {"missing", " maxiter=.", "", 0},
        {"none", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_robust(fit + c.options + ";\n" + c.nloptions +
                                              std::string(kRobustThreeFactor));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        const auto limits = messages(r, 2638);
        const auto& status = r.json["steps"][0]["status"];
        if (c.limit == 0) {
            EXPECT_TRUE(limits.empty()) << r.log;
            EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
            EXPECT_EQ(r.exit_code, 0) << r.log;
        } else {
            ASSERT_EQ(limits.size(), 1u) << r.log;
            EXPECT_EQ(limits[0]["args"][0], c.limit) << r.log;
            EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL") << r.log;
            EXPECT_EQ(r.exit_code, 1) << r.log;
        }
    }
}

// The robust moments' iteration judges its stop by the changes of the
// moments in the data's units: it takes the same iterations and gives the
// same fit in units 0.001 and 1e-6 times the usual as in the data's own
// (it once stopped after one iteration there, five in the own units, and
// the chi-square moved by 0.3%), the chi-square the converged moments give
// (lavaan on the moments of an independent implementation).
TEST(RobustTwoStage, MomentIterationIsTheSameInEveryUnit) {
    for (const double factor : {1.0, 1e-3, 1e-6}) {
        SCOPED_TRACE(factor);
        write_scaled_hs("hs_units", factor);
        const PeloxRun r = run_program_robust(
            "proc pelox data=hs_units method=ml vardef=df robust=twostage gconv=1e-12;\n" +
            std::string(kRobustThreeFactor));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const auto converged = messages(r, 1305);
        ASSERT_EQ(converged.size(), 1u) << r.log;
        EXPECT_EQ(converged[0]["args"][1], kRobustIterations);
        EXPECT_NEAR(fit_value(r, 203), 87.125776, kRobustChiSquareTol);
    }
}

// A group's own ROBITER= overrides the PROC statement's: the PROC limit of
// one iteration would stop the step.
TEST(RobustTwoStage, GroupOptionsOverrideTheProcStatements) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox vardef=df robust=twostage robiter=1;\n"
        "   group 1 / data=holzinger_swineford_1939 robiter=50;\n" +
        std::string(kRobustThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    const auto converged = messages(r, 1305);
    ASSERT_EQ(converged.size(), 1u) << r.log;
    EXPECT_EQ(converged[0]["args"][1], kRobustIterations);
    EXPECT_NEAR(fit_value(r, 203), 87.125776, kLooseChiSquareTol);
}

// A tail proportion of 0, which the grammar allows, is raised to 1e-8: the
// robust moments are formed and the fit runs.
TEST(RobustTwoStage, ZeroTailProportionStillGivesRobustMoments) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 vardef=df robust=twostage robphi=0;\n" +
        std::string(kRobustThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(messages(r, 1305).size(), 1u) << r.log;
    EXPECT_TRUE(std::isfinite(fit_value(r, 201)));
}

// Residuals of a two-stage fit: the preliminary direct fit runs and reports
// its code, the fit and estimates are those without RESIDUAL, and the raw
// residuals are the robust moments minus the implied ones.
TEST(RobustTwoStage, ResidualsAreThoseOfTheRobustMoments) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df robust=twostage "
        "gconv=1e-12 residual outstat=robust_res;\n" +
        std::string(kRobustThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto preliminary = messages(r, 2397);
    ASSERT_EQ(preliminary.size(), 1u) << r.log;
    EXPECT_EQ(preliminary[0]["args"][0], 0);
    EXPECT_NEAR(fit_value(r, 201), 0.2904192526, kRobustFTol);
    const auto est = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate");
    EXPECT_NEAR(est.at("l2"), 0.52725805, kRobustEstimateAbs);
    EXPECT_NEAR(est.at("phi11"), 0.82777617, kRobustEstimateAbs);

    const nlohmann::json* raw = matrix_output(r, "RawRes");
    ASSERT_NE(raw, nullptr) << r.log;
    const auto& v = *matrix_layer(*raw, "");
    const auto set = read_set("robust_res");  // the rows outlive the pointer
    const Row* x1 = find_row(set, "ROBCOV", "x1");
    ASSERT_NE(x1, nullptr);
    // x1 and x2 share the factor visual: implied covariance l2·phi11.
    const double implied = est.at("l2") * est.at("phi11");
    EXPECT_NEAR(v[1][0].get<double>(), x1->num.at("x2") - implied, kImpliedTol);
    EXPECT_NEAR(v[0][1].get<double>(), v[1][0].get<double>(), tol::kMatrixChain);
    // Saturated means fit the robust means exactly.
    EXPECT_NEAR(v[9][0].get<double>(), 0.0, kSaturatedMeanTol);
}

// Residuals of a direct robust fit leave its estimates as they are, and
// its statistics data set but for the robust moment rows: the robust set
// that the preliminary two-stage fit of the case-level residuals runs on
// is not the set the direct fit analyses, with or without a df reduction;
// it only takes the place of the fit's own robust moments in those rows.
TEST(RobustDirect, ResidualsLeaveTheFitAlone) {
    copy_hs();
    for (const std::string dfreduce : {"", " rdf=3"}) {
        const std::string head =
            "proc pelox data=holzinger_swineford_1939 vardef=df robust" + dfreduce;
        const PeloxRun plain =
            run_program_robust(head + " outstat=direct_plain;\n" + kRobustThreeFactor);
        const PeloxRun r =
            run_program_robust(head + " outstat=direct_res residual;\n" + kRobustThreeFactor);
        for (const PeloxRun* run : {&plain, &r}) {
            ASSERT_TRUE(run->json.is_object()) << run->log;
            EXPECT_EQ(run->exit_code, 0) << run->log;
            EXPECT_EQ(run->json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << run->log;
        }
        EXPECT_EQ(messages(r, 2392).size(), 1u) << r.log;
        EXPECT_NEAR(fit_value(r, 201), fit_value(plain, 201), kSameFitTol) << dfreduce;
        const auto a = by_parameter(plain, {"PATHList", "PATHVarParms"}, "Estimate");
        const auto b = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate");
        for (const auto& [name, value] : a) EXPECT_NEAR(b.at(name), value, kSameFitTol) << name;
        const nlohmann::json* raw = matrix_output(r, "RawRes");
        ASSERT_NE(raw, nullptr) << r.log;
        EXPECT_NE(matrix_output(r, "AsymStdRes"), nullptr);
        // The same rows of the sample moments (with skewness and kurtosis
        // unless adjusted) and of the fit; the robust rows hold another set.
        const auto plain_rows = read_set("direct_plain");
        const auto res_rows = read_set("direct_res");
        ASSERT_EQ(res_rows.size(), plain_rows.size()) << dfreduce;
        for (size_t k = 0; k < plain_rows.size(); ++k) {
            EXPECT_EQ(res_rows[k].type, plain_rows[k].type) << k;
            EXPECT_EQ(res_rows[k].name, plain_rows[k].name) << k;
            if (plain_rows[k].type.rfind("ROB", 0) == 0) continue;
            for (const auto& [column, value] : plain_rows[k].num)
                EXPECT_NEAR(res_rows[k].num.at(column), value,
                            kSameFitTol * (1.0 + std::abs(value)))
                    << plain_rows[k].type << " " << plain_rows[k].name << " " << column;
        }
        EXPECT_EQ(find_row(plain_rows, "SKEWNESS") != nullptr, dfreduce.empty());
        // Without PCORR the robust rows are still written: with residuals
        // those of the waiting set, the reference moments with the df
        // reduction's rescaling (d1 = N - 1 = 300); without them the fit's own.
        const double rescale = dfreduce.empty() ? 1.0 : 300.0 / 297.0;
        const Row* res_mean = find_row(res_rows, "ROBMEAN");
        const Row* res_x1 = find_row(res_rows, "ROBCOV", "x1");
        const Row* plain_x1 = find_row(plain_rows, "ROBCOV", "x1");
        ASSERT_TRUE(res_mean != nullptr && res_x1 != nullptr && plain_x1 != nullptr) << dfreduce;
        EXPECT_NEAR(res_mean->num.at("x1"), kRobustMeanX1, kMomentAbs);
        EXPECT_NEAR(res_x1->num.at("x1"), kRobustVarX1 * rescale, kMomentAbs);
        EXPECT_GT(std::fabs(plain_x1->num.at("x1") - res_x1->num.at("x1")), kDownweightingShift);
    }
}

// Direct robust estimation with case-level residuals keeps a robust set
// waiting beside the sample set the fit analyses.  The predicted-moment
// step writes that set to OUTSTAT=, after the rows of the data and before
// the residual rows, and shows it in the Fit folder before the predicted
// moments; the fit, the residuals and the LM tests stay those of the same
// run without OUTSTAT= and PCORR.
TEST(RobustDirect, PredictedMomentStepShowsTheWaitingRobustSet) {
    copy_hs();
    for (const std::string kind : {"robust", "robust=res(f)"}) {
        SCOPED_TRACE(kind);
        const std::string head = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df " +
                                 kind + " gconv=1e-12 residual modification";
        const PeloxRun plain = run_program_robust(head + ";\n" + kRobustThreeFactor);
        const PeloxRun r =
            run_program_robust(head + " outstat=direct_robust pcorr;\n" + kRobustThreeFactor);
        for (const PeloxRun* run : {&plain, &r}) {
            ASSERT_TRUE(run->json.is_object()) << run->log;
            EXPECT_EQ(run->exit_code, 0) << run->log;
            EXPECT_EQ(run->json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << run->log;
            EXPECT_EQ(run->json["missing_catalogue_texts"], 0);
        }

        // The rows: the robust moments of the data pass, in their place.
        const auto set = read_set("direct_robust");
        const std::vector<double> mean = vector_row(set, "ROBMEAN");
        const DenseMatrix cov = matrix_rows(set, "ROBCOV");
        ASSERT_EQ(mean.size(), 9u);
        ASSERT_EQ(cov.size(), 9u);
        EXPECT_NEAR(mean[0], kRobustMeanX1, kMomentAbs);
        EXPECT_NEAR(mean[4], kRobustMeanX5, kMomentAbs);
        EXPECT_NEAR(cov[0][0], kRobustVarX1, kMomentAbs);
        EXPECT_NEAR(cov[7][7], kRobustVarX8, kMomentAbs);
        EXPECT_EQ(type_span(set, "ROBMEAN").first, type_span(set, "ROBMEAN").second);
        EXPECT_LT(type_span(set, "COV").second, type_span(set, "ROBMEAN").first);
        EXPECT_LT(type_span(set, "ROBCOV").second, type_span(set, "MAXRES").first);

        // The tables, with the determinant of the same set.
        EXPECT_EQ(names_in_folder(r, "Fit"),
                  (std::vector<std::string>{"Fit", "CovRobust", "CovDetRobust", "MeanRobust",
                                            "PredCov", "PredCovDet", "PredMean"}));
        const nlohmann::json* shown_cov = matrix_output(r, "CovRobust");
        const nlohmann::json* shown_mean = matrix_output(r, "MeanRobust");
        ASSERT_TRUE(shown_cov != nullptr && shown_mean != nullptr) << r.log;
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR((*matrix_layer(*shown_mean, ""))[0][i].get<double>(), mean[i],
                        kRowsRecomputedTol);
            for (int j = 0; j <= i; ++j)
                EXPECT_NEAR((*matrix_layer(*shown_cov, ""))[i][j].get<double>(), cov[i][j],
                            kRowsRecomputedTol);
        }
        DenseMatrix factor;
        ASSERT_TRUE(cholesky_factor(cov, 9, factor));
        double log_det = 0.0;
        for (int i = 0; i < 9; ++i) log_det += 2.0 * std::log(factor[i][i]);
        EXPECT_NEAR(table_cell(r, "CovDetRobust", "LogDet", 0), log_det, kRowsRecomputedTol);

        // After the step the moments the fit analysed are back.
        EXPECT_NEAR(fit_value(r, 201), fit_value(plain, 201), kSameFitTol);
        const nlohmann::json* raw = matrix_output(r, "RawRes");
        const nlohmann::json* plain_raw = matrix_output(plain, "RawRes");
        ASSERT_TRUE(raw != nullptr && plain_raw != nullptr);
        const auto& a = *matrix_layer(*plain_raw, "");
        const auto& b = *matrix_layer(*raw, "");
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = 0; j < a[i].size(); ++j)
                EXPECT_NEAR(b[i][j].get<double>(), a[i][j].get<double>(), kSameFitTol)
                    << i << " " << j;
        const nlohmann::json* lm = table(r, "LMRankPaths");
        const nlohmann::json* plain_lm = table(plain, "LMRankPaths");
        ASSERT_TRUE(lm != nullptr && plain_lm != nullptr) << r.log;
        ASSERT_EQ((*lm)["rows"].size(), (*plain_lm)["rows"].size());
        const int stat = column(*lm, "LMStat");
        for (size_t k = 0; k < (*lm)["rows"].size(); ++k)
            EXPECT_NEAR((*lm)["rows"][k][stat].get<double>(),
                        (*plain_lm)["rows"][k][stat].get<double>(),
                        kSameFitTol * (1.0 + (*plain_lm)["rows"][k][stat].get<double>()))
                << k;
    }
}

// Without a waiting set (no case-level output) the robust rows and tables of
// a direct fit hold the robust moments it analysed at its estimates: the ML
// discrepancy of the written predicted moments to them is the fit function.
TEST(RobustDirect, RobustRowsAreTheMomentsTheFitAnalyses) {
    copy_hs();
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df robust outstat=direct_fit "
        "pcorr;\n" +
        std::string(kRobustThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto set = read_set("direct_fit");
    const DenseMatrix s = matrix_rows(set, "ROBCOV");
    const DenseMatrix sigma = matrix_rows(set, "MAXPRED");
    const std::vector<double> m = vector_row(set, "ROBMEAN");
    const std::vector<double> mu = vector_row(set, "MAXPRED", "_Mean_");
    ASSERT_TRUE(s.size() == 9u && sigma.size() == 9u && m.size() == 9u && mu.size() == 9u);
    EXPECT_NEAR(ml_discrepancy(s, sigma, 9, m.data(), mu.data()), fit_value(r, 201),
                kRowsRecomputedTol);
    const nlohmann::json* shown = matrix_output(r, "CovRobust");
    ASSERT_NE(shown, nullptr) << r.log;
    EXPECT_NEAR((*matrix_layer(*shown, ""))[0][0].get<double>(), s[0][0], kRowsRecomputedTol);
    // Downweighting moves them away from the sample moments.
    EXPECT_GT(std::fabs(s[0][0] - find_row(set, "COV", "x1")->num.at("x1")), kDownweightingShift);
}

// Only robust estimation gives the predicted-moment step robust moments:
// without it OUTSTAT= and PCORR give no robust rows or tables, and under
// the two-stage kind, whose data pass writes the robust rows, they are
// written once.
TEST(RobustMoments, PredictedMomentStepWritesThemUnderDirectKindsOnly) {
    copy_hs();
    const struct {
        const char* options;
        size_t robust_mean_rows;
        std::vector<std::string> fit_folder;
    } cases[] = {
        {"method=ml", 0, {"Fit", "PredCov", "PredCovDet"}},
        {"robust=twostage",
         1,
         {"Fit", "CovRobust", "CovDetRobust", "MeanRobust", "PredCov", "PredCovDet", "PredMean"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const PeloxRun r = run_program_robust(
            "proc pelox data=holzinger_swineford_1939 vardef=df " + std::string(c.options) +
            " residual pcorr outstat=moment_rows;\n" + kRobustThreeFactor);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const auto set = read_set("moment_rows");
        size_t robust_rows = 0;
        for (const Row& row : set) robust_rows += row.type == "ROBMEAN";
        EXPECT_EQ(robust_rows, c.robust_mean_rows);
        EXPECT_EQ(find_row(set, "ROBCOV", "x1") != nullptr, c.robust_mean_rows > 0);
        EXPECT_EQ(names_in_folder(r, "Fit"), c.fit_folder);
    }
}

// Direct robust estimation of a model outside the RAM form warns that the
// saturated model weights the observations and fits the model to the robust
// moments: with free means and a diagonal covariance structure ML returns
// the robust variances themselves, and a model of all nine variables gives
// the reference robust moments.
TEST(RobustDirect, ModelWithoutResidualsIsFittedToTheSaturatedRobustMoments) {
    copy_hs();
    std::string diagonal;
    for (int k = 1; k <= 9; ++k)
        diagonal += (k > 1 ? ", [" : "[") + std::to_string(k) + "," + std::to_string(k) + "] = v" +
                    std::to_string(k);
    const PeloxRun r = run_program_robust(
        "proc pelox data=holzinger_swineford_1939 vardef=df robust gconv=1e-12 "
        "outstat=saturated_stat;\n   mstruct var = x1-x9;\n   matrix _cov_ " +
        diagonal + ";\nrun;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto warned = messages(r, 2131);
    ASSERT_EQ(warned.size(), 1u) << r.log;
    EXPECT_EQ(warned[0]["args"][0], "of the PROC statement");
    const auto converged = messages(r, 1305);
    ASSERT_EQ(converged.size(), 1u) << r.log;
    EXPECT_EQ(converged[0]["args"][1], kRobustIterations);
    const auto set = read_set("saturated_stat");  // the rows outlive the pointer
    const Row* x1 = find_row(set, "ROBCOV", "x1");
    ASSERT_NE(x1, nullptr);
    EXPECT_NEAR(x1->num.at("x1"), kRobustVarX1, kMomentAbs);
    const nlohmann::json* cov = matrix_output(r, "MSTRUCTCov");
    ASSERT_NE(cov, nullptr) << r.log;
    const auto& v = *matrix_layer(*cov, "");
    EXPECT_NEAR(v[0][0].get<double>(), kRobustVarX1, kSaturatedMomentTol);
    EXPECT_NEAR(v[7][7].get<double>(), kRobustVarX8, kSaturatedMomentTol);
    const auto means = by_parameter(r, {"MSTRUCTMean"}, "Estimate");
    EXPECT_NEAR(means.at("_Add1"), kRobustMeanX1, kSaturatedMomentTol);
    EXPECT_NEAR(means.at("_Add5"), kRobustMeanX5, kSaturatedMomentTol);

    // Beside a group with residuals only the other group gets robust
    // moments, and the warning names its model.
    const PeloxRun mixed = run_program_robust(
        "proc pelox vardef=df robust;\n   group 1 / data=holzinger_swineford_1939;\n"
        "   group 2 / data=holzinger_swineford_1939;\n   model 1 / group=1;\n"
        "   path f ===> x1-x3 = 1.0 a2 a3;\n   model 2 / group=2;\n   mstruct var = x4 x5;\n"
        "   matrix _cov_ [1,1] = v1, [2,2] = v2, [2,1] = c;\nrun;\n");
    ASSERT_TRUE(mixed.json.is_object()) << mixed.log;
    EXPECT_EQ(mixed.exit_code, 0) << mixed.log;
    EXPECT_EQ(mixed.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << mixed.log;
    const auto named = messages(mixed, 2131);
    ASSERT_EQ(named.size(), 1u) << mixed.log;
    EXPECT_EQ(named[0]["args"][0], "2");
    const auto group2 = messages(mixed, 1305);
    ASSERT_EQ(group2.size(), 1u) << mixed.log;
    EXPECT_EQ(group2[0]["args"][0], "Group 2:");
    EXPECT_EQ(messages(mixed, 2637).size(), 1u) << mixed.log;
}

// The note that RESIDUAL(F) cannot weight residual covariances between
// observed and latent dependents names the model as the other robust
// messages do: by its label, else by its number.
TEST(RobustDirect, LatentResidualCovarianceNoteNamesTheModel) {
    copy_hs();
    const char* path = "   path x1 ===> F2, F2 ===> x2, x2 <==> F2;\n";
    const struct {
        const char* what;
        std::string models;
        const char* name;
    } cases[] = {
        {"the PROC statement's model", path, "of the PROC statement"},
        {"a numbered model", std::string("   group 1; model 3 / group=1;\n") + path, "3"},
        {"a labelled model",
         std::string("   group 1; model 3 / group=1 label=\"coupled\";\n") + path, "coupled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_robust(
            "proc pelox data=holzinger_swineford_1939 robust=res(f);\n" + c.models + "run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const auto noted = messages(r, 2134);
        ASSERT_EQ(noted.size(), 1u) << r.log;
        EXPECT_EQ(noted[0]["args"][0], c.name) << r.log;
        EXPECT_EQ(messages(r, 2135).size(), 1u) << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
