// Full-information ML from a pelox program on the Holzinger-Swineford data
// with values deleted by a fixed rule; the expected values are those of an
// independent FIML implementation (means part of the model, observed
// information), converged to GCONV=1e-12.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// -2 ln L and the chi-squares are about N = 301 times the function: kFitAbs scaled by N and by the
// reference's six decimals.
constexpr double kScaledFitAbs = 1e-3;
// RMSEA and the incremental indices, written with six decimals.
constexpr double kIndexAbs = 1e-6;
// A small model's chi-square, written with six decimals, at its convergence.
constexpr double kChiSquareAbs = 1e-4;
// The same data as FREQ counts and as repeated rows, both at GCONV=1e-12.
constexpr double kSameDataF = 1e-8;

// Estimates agree to this absolute size at GCONV=1e-12, standard errors
// (finite differences of the analytic gradient) to the next.
constexpr double kEstimateAbs = 1e-5;
constexpr double kStdErrAbs = 1e-4;
constexpr double kFitAbs = 1e-5;

// The three-factor model with the parameters the checks read named.
constexpr const char* kThreeFactor =
    "   var x1-x9;\n"
    "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed ===> x7-x9 = 1.0 l8 l9;\n"
    "   pvar x9 = th9;\n"
    "   pcov visual textual = phi12;\n"
    "   mean x1 = m1, x5 = m5;\n"
    "run;\n";

constexpr const char* kEstimateTables[] = {"PATHList", "PATHVarParms", "PATHCovVars",
                                           "PATHMeansIntercepts"};

std::map<std::string, double> column_by_parameter(const PeloxRun& r, const std::string& col) {
    return by_parameter(
        r, {kEstimateTables[0], kEstimateTables[1], kEstimateTables[2], kEstimateTables[3]}, col);
}

// Copies the HS data with values deleted: row r (from 1) loses x2 where
// r mod 10 = 3, x5 where r mod 12 = 7, x9 where r mod 9 = 1, and x1 and x4
// where r mod 25 = 0.  217 complete and 84 incomplete rows in 10 patterns.
std::string scaled_cell(const std::string& cell, double scale) {
    std::ostringstream o;
    o.precision(17);
    o << std::stod(cell) * scale;
    return o.str();
}

// With `scale` every value is multiplied by it.
std::string write_missing_data(const std::string& member = "hs_missing", double scale = 1.0) {
    std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
    const auto path = scratch_dir() / (member + ".csv");
    std::ofstream out(path);
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    for (int r = 1; std::getline(in, line); ++r) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        std::string cell;
        while (std::getline(row, cell, ','))
            cells.push_back(scale == 1.0 ? cell : scaled_cell(cell, scale));
        if (r % 10 == 3) cells[1] = "";
        if (r % 12 == 7) cells[4] = "";
        if (r % 9 == 1) cells[8] = "";
        if (r % 25 == 0) cells[0] = cells[3] = "";
        for (size_t k = 0; k < cells.size(); ++k) out << (k ? "," : "") << cells[k];
        out << "\n";
    }
    return scratch_dir().string();
}

PeloxRun run_fiml(const std::string& options, const std::string& body) {
    const std::string work = write_missing_data();
    return run_pelox("--work " + work + " " +
                     write_program("fiml.pelox", "proc pelox data=hs_missing method=fiml " +
                                                     options + ";\n" + body));
}

TEST(FimlEndToEnd, ThreeFactorModelOnIncompleteData) {
    const PeloxRun r = run_fiml("gconv=1e-12", kThreeFactor);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    const auto fit = fit_values(r);
    EXPECT_NEAR(fit.at(201), 23.832454601, kFitAbs);       // -2 ln L / N
    EXPECT_NEAR(fit.at(202), 7173.568835, kScaledFitAbs);  // -2 ln L
    EXPECT_EQ(fit.at(101), 217);
    EXPECT_EQ(fit.at(102), 84);
    // Against the saturated and the baseline (independence) fits.
    EXPECT_NEAR(fit.at(203), 86.938264, kScaledFitAbs);  // chi-square T (F - F_sat)
    EXPECT_EQ(fit.at(204), 24);
    EXPECT_NEAR(fit.at(113), 862.303694, kScaledFitAbs);  // baseline chi-square
    EXPECT_EQ(fit.at(114), 36);
    EXPECT_NEAR(fit.at(303), 0.093340, kIndexAbs);  // RMSEA
    EXPECT_NEAR(fit.at(401), 0.923832, kIndexAbs);  // CFI
    // The normed index compares discrepancies: (chi2_0 - chi2) / chi2_0, not
    // the -2 ln L / N values, which carry the saturated likelihood.
    EXPECT_NEAR(fit.at(402), (862.303694 - 86.938264) / 862.303694, kIndexAbs);
    const auto est = column_by_parameter(r, "Estimate");
    EXPECT_NEAR(est.at("l2"), 0.51394760, kEstimateAbs);
    EXPECT_NEAR(est.at("l9"), 0.97783027, kEstimateAbs);
    EXPECT_NEAR(est.at("th9"), 0.60676745, kEstimateAbs);
    EXPECT_NEAR(est.at("phi12"), 0.43245203, kEstimateAbs);
    EXPECT_NEAR(est.at("m5"), 4.35352599, kEstimateAbs);
    const auto se = column_by_parameter(r, "StdErr");
    EXPECT_NEAR(se.at("l2"), 0.11280669, kStdErrAbs);
    EXPECT_NEAR(se.at("l9"), 0.16282041, kStdErrAbs);
    EXPECT_NEAR(se.at("m1"), 0.06845812, kStdErrAbs);
}

TEST(FimlEndToEnd, ChainOfThreeIncompleteVariables) {
    const PeloxRun r = run_fiml("gconv=1e-12",
                                "   var x1 x4 x2;\n"
                                "   path x1 ===> x4 = b41, x4 ===> x2 = b24;\n"
                                "   pvar x1 = v1;\n"
                                "   mean x1 = m1;\n"
                                "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_NEAR(fit_value(r, 203), 13.966723, kChiSquareAbs);
    EXPECT_EQ(fit_value(r, 204), 1);
    const auto est = column_by_parameter(r, "Estimate");
    EXPECT_NEAR(est.at("b41"), 0.38504522, kEstimateAbs);
    EXPECT_NEAR(est.at("b24"), 0.16415660, kEstimateAbs);
    EXPECT_NEAR(est.at("v1"), 1.37509038, kEstimateAbs);
    EXPECT_NEAR(est.at("m1"), 4.92465956, kEstimateAbs);
}

// LSFIML starts from a least-squares fit of the complete observations; its
// second stage reaches the FIML optimum.
TEST(FimlEndToEnd, TwoStageReachesTheFimlFit) {
    const PeloxRun r = run_pelox("--work " + write_missing_data() + " " +
                                 write_program("ls.pelox",
                                               "proc pelox data=hs_missing method=lsfiml "
                                               "gconv=1e-12;\n" +
                                                   std::string(kThreeFactor)));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    // The last Fit table is the second stage's.
    std::map<int, double> fit;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || o["name"] != "Fit") continue;
        const int code = column(o, "IndexCode"), value = column(o, "FitValue");
        fit.clear();
        for (const auto& row : o["rows"])
            if (row[value].is_number()) fit[static_cast<int>(row[code].get<double>())] = row[value];
    }
    EXPECT_NEAR(fit.at(201), 23.832454601, kFitAbs);
    EXPECT_NEAR(fit.at(203), 86.938264, kScaledFitAbs);
    EXPECT_NEAR(fit.at(401), 0.923832, kIndexAbs);
}

TEST(FimlEndToEnd, ExpectedInformationGivesOtherStandardErrors) {
    const PeloxRun observed = run_fiml("gconv=1e-12", kThreeFactor);
    const PeloxRun expected = run_fiml("gconv=1e-12 information=expected", kThreeFactor);
    ASSERT_TRUE(expected.json.is_object()) << expected.log;
    const auto a = column_by_parameter(observed, "StdErr");
    const auto b = column_by_parameter(expected, "StdErr");
    // The estimates are the same; the two informations differ under
    // missing data, most for the parameters of the incomplete variables.
    EXPECT_NEAR(column_by_parameter(expected, "Estimate").at("l2"), 0.51394760, kEstimateAbs);
    ASSERT_TRUE(b.count("l2"));
    EXPECT_GT(std::fabs(a.at("l2") - b.at("l2")), kStdErrAbs);
}

// On complete data the note says which ML fit FIML is: the same
// estimates, chi-square and standard errors as METHOD=ML with VARDEF=N and
// INFORMATION=OBSERVED (ML's defaults give others); a step of ML gets no note.
TEST(FimlEndToEnd, CompleteDataNoteNamesTheMlFitItEquals) {
    constexpr int kFimlNoIncomplete = 2010;
    const std::string head = "proc pelox data=holzinger_swineford_1939 gconv=1e-12 method=";
    const std::string body = std::string("   nloptions absgconv=1e-12;\n") + kThreeFactor;
    const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " " +
                  write_program("fiml_complete.pelox", head + "fiml;\n" + body + head +
                                                           "ml vardef=n information=observed;\n" +
                                                           body + head + "ml;\n" + body));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(step_messages(r, 0, kFimlNoIncomplete).size(), 1u) << r.log;
    EXPECT_TRUE(step_messages(r, 1, kFimlNoIncomplete).empty());
    const auto of = [&](size_t step, const char* col) {
        return by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars"}, col, step);
    };
    const auto fiml = of(0, "Estimate"), ml = of(1, "Estimate"), df = of(2, "Estimate");
    const auto fiml_se = of(0, "StdErr"), ml_se = of(1, "StdErr");
    ASSERT_FALSE(fiml.empty());
    for (const auto& [name, value] : fiml) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ml.count(name));
        EXPECT_NEAR(ml.at(name), value, kEstimateAbs);
        EXPECT_NEAR(ml_se.at(name), fiml_se.at(name), kStdErrAbs);
    }
    EXPECT_NEAR(fit_value(r, 203, 1), fit_value(r, 203, 0), kChiSquareAbs);
    // The default divisor N - 1 moves the variances by 301/300.
    EXPECT_NEAR(df.at("th9") / fiml.at("th9"), 301.0 / 300.0, kEstimateAbs);
}

TEST(FimlEndToEnd, NegativeValueOfSmallUnitsIsAnOrdinaryValue) {
    // In units of a hundredth -2 ln L / N is negative; the Levenberg-Marquardt
    // run must take it as it takes any value.
    const std::string work = write_missing_data("hs_small", 0.01);
    const PeloxRun r =
        run_pelox("--work " + work + " " +
                  write_program("small.pelox",
                                std::string("proc pelox data=hs_small method=fiml technique=levmar "
                                            "gconv=1e-12;\n") +
                                    kThreeFactor));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    // Each observed value moves -2 ln L by 2 ln 0.01: 2709 values less the
    // 30 + 25 + 34 + 2 x 12 deleted.
    EXPECT_NEAR(fit_value(r, 202), 7173.568835 + 2 * std::log(0.01) * (2709 - 113), kScaledFitAbs);
    const auto est = column_by_parameter(r, "Estimate");
    EXPECT_NEAR(est.at("l2"), 0.51394760, kEstimateAbs);
    EXPECT_NEAR(est.at("th9"), 0.60676745e-4, kEstimateAbs * tol::kPrintedUnit4);
}

// Rows r = 3, 7, 12, 13 (three incomplete, one complete) carry FREQ 2.5 and
// count twice, row 20 carries 0.5 and does not count: the same data written
// out with those rows doubled and dropped must give the same fit, patterns
// and pattern means.
TEST(FimlEndToEnd, FrequenciesCountAsTheirIntegerPart) {
    write_missing_data();
    std::ifstream in(scratch_dir() / "hs_missing.csv");
    std::ofstream weighted(scratch_dir() / "hs_freq.csv"),
        expanded(scratch_dir() / "hs_copies.csv");
    std::string line;
    std::getline(in, line);
    weighted << line << ",f\n";
    expanded << line << "\n";
    for (int r = 1; std::getline(in, line); ++r) {
        const bool doubled = r == 3 || r == 7 || r == 12 || r == 13;
        weighted << line << (doubled ? ",2.5" : r == 20 ? ",0.5" : ",1") << "\n";
        if (r == 20) continue;
        expanded << line << "\n";
        if (doubled) expanded << line << "\n";
    }
    weighted.close();
    expanded.close();
    auto run = [](const std::string& data, const std::string& freq) {
        return run_pelox("--work " + scratch_dir().string() + " " +
                         write_program("freq.pelox", "proc pelox data=" + data +
                                                         " method=fiml simple gconv=1e-12;\n" +
                                                         freq + kThreeFactor));
    };
    const PeloxRun a = run("hs_freq", "   freq f;\n");
    const PeloxRun b = run("hs_copies", "");
    ASSERT_TRUE(a.json.is_object()) << a.log;
    ASSERT_TRUE(b.json.is_object()) << b.log;
    for (int code : {201, 203, 113})
        EXPECT_NEAR(fit_value(a, code), fit_value(b, code), kSameDataF);
    EXPECT_NEAR(column_by_parameter(a, "Estimate").at("l2"),
                column_by_parameter(b, "Estimate").at("l2"), tol::kConvergedEstimates);
    const nlohmann::json* pa = table(a, "MissPatternsMeans");
    const nlohmann::json* pb = table(b, "MissPatternsMeans");
    ASSERT_TRUE(pa != nullptr && pb != nullptr);
    const int c = column(*pa, "Pattern1");
    for (size_t k = 0; k < (*pa)["rows"].size(); ++k) {
        if (!(*pa)["rows"][k][c].is_number()) continue;
        EXPECT_NEAR((*pa)["rows"][k][c].get<double>(), (*pb)["rows"][k][c].get<double>(),
                    tol::kMatrixChain);
    }
    const nlohmann::json* ra = table(a, "RankMissPatterns");
    const nlohmann::json* rb = table(b, "RankMissPatterns");
    ASSERT_TRUE(ra != nullptr && rb != nullptr);
    EXPECT_EQ((*ra)["rows"], (*rb)["rows"]);
}

// The likelihood of two groups fitted by one model is that of their rows
// together: the halves of the data as groups give the one-group fit.
TEST(FimlEndToEnd, TwoGroupsOfOneModelAddTheirLikelihoods) {
    write_missing_data();
    std::ifstream in(scratch_dir() / "hs_missing.csv");
    std::ofstream first(scratch_dir() / "hs_first.csv"), second(scratch_dir() / "hs_second.csv");
    std::string line;
    std::getline(in, line);
    first << line << "\n";
    second << line << "\n";
    for (int r = 1; std::getline(in, line); ++r) (r <= 150 ? first : second) << line << "\n";
    first.close();
    second.close();
    const PeloxRun r = run_pelox(
        "--work " + scratch_dir().string() + " " +
        write_program("groups.pelox",
                      "proc pelox method=fiml gconv=1e-12;\n"
                      "   group 1 / data=hs_first;\n   group 2 / data=hs_second;\n"
                      "   model 1 / group=1 2;\n"
                      "   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                      "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_NEAR(fit_value(r, 201), 23.832454601, kFitAbs);
    EXPECT_NEAR(fit_value(r, 202), 7173.568835, kScaledFitAbs);
    EXPECT_EQ(fit_value(r, 204), 24 + 54);  // the second group adds its 54 moments
    const auto est = by_parameter(r, {"PATHList"}, "Estimate");
    const auto se = by_parameter(r, {"PATHList"}, "StdErr");
    EXPECT_NEAR(est.at("l2"), 0.51394760, kEstimateAbs);
    EXPECT_NEAR(se.at("l2"), 0.11280669, kStdErrAbs);
}

// Without complete rows the sample moments hold no complete observation and
// every row enters by its pattern; with one, that row does too.  The fit
// stays between the saturated and the baseline model.
TEST(FimlEndToEnd, NoneOrOneCompleteRow) {
    for (int kept : {0, 1}) {
        SCOPED_TRACE(kept);
        std::ifstream in(source_path("examples/data/holzinger_swineford_1939.csv"));
        std::ofstream out(scratch_dir() / "hs_few.csv");
        std::string line;
        std::getline(in, line);
        out << "x1,x2,x3,x4\n";
        for (int r = 0; std::getline(in, line); ++r) {
            std::vector<std::string> cells;
            std::stringstream row(line);
            std::string cell;
            for (int k = 0; k < 4 && std::getline(row, cell, ','); ++k) cells.push_back(cell);
            if (r >= kept) cells[r % 4] = "";
            out << cells[0] << "," << cells[1] << "," << cells[2] << "," << cells[3] << "\n";
        }
        out.close();
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("few.pelox",
                                    "proc pelox data=hs_few method=fiml;\n"
                                    "   var x1-x4;\n   path f ===> x1-x4 = 1.0 a2-a4;\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        const auto fit = fit_values(r);
        EXPECT_EQ(fit.at(101), kept);
        EXPECT_EQ(fit.at(102), 301 - kept);
        EXPECT_LT(fit.at(108), fit.at(201));  // saturated below the model
        EXPECT_LT(fit.at(201), fit.at(111));  // the model below the baseline
        EXPECT_GT(fit.at(203), 0.0);
    }
}

TEST(FimlEndToEnd, DataThatCannotBeFittedIsADataProblem) {
    struct Case {
        const char* rows;
        int message;
        const char* argument;  // the variable named, or null
    };
    const Case cases[] = {
        // c is never observed.
        {"1,2,\n2,3,\n3,1,\n4,5,\n2,2,\n", 1705, "c"},
        // Three variables and two observations with values.
        {"1,2,3\n2,,4\n", 2596, nullptr},
        // No variable varies: complete rows, some incomplete rows, every
        // row incomplete.
        {"1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n", 2014, nullptr},
        {"1,2,3\n1,2,3\n1,2,3\n1,,3\n,2,\n1,2,3\n", 2014, nullptr},
        {"1,2,\n,2,3\n1,,3\n1,2,\n,2,3\n1,,3\n", 2014, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::ofstream(scratch_dir() / "fiml_bad.csv") << "a,b,c\n" << c.rows;
        const PeloxRun r =
            run_pelox("--work " + scratch_dir().string() + " " +
                      write_program("bad.pelox",
                                    "proc pelox data=fiml_bad method=fiml;\n"
                                    "   var a b c;\n   path a ===> b, b ===> c;\nrun;\n"));
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << r.log;
        const auto found = messages(r, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        if (c.argument != nullptr) {
            EXPECT_EQ(found[0]["args"][1], c.argument);
        }
    }
}

// The estimates, their standard errors and the fit do not depend on the
// threads the host allows: every sum is taken in one order.
TEST(FimlEndToEnd, ThreadsDoNotChangeTheFitBitForBit) {
    const std::string work = write_missing_data();
    const std::string program = write_program(
        "threads.pelox", "proc pelox data=hs_missing method=fiml;\n" + std::string(kThreeFactor));
    auto fit = [&](const std::string& options) {
        return run_pelox(options + " --work " + work + " " + program);
    };
    const PeloxRun serial = fit("--option THREADS=OFF");
    ASSERT_TRUE(serial.json.is_object()) << serial.log;
    ASSERT_EQ(serial.exit_code, 0) << serial.log;
    for (const char* options : {"--option CPUCOUNT=2", "--option THREADS=ON --option CPUCOUNT=8"}) {
        SCOPED_TRACE(options);
        const PeloxRun r = fit(options);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        for (const char* column : {"Estimate", "StdErr"})
            EXPECT_EQ(column_by_parameter(r, column), column_by_parameter(serial, column))
                << column;
        EXPECT_EQ(fit_values(r), fit_values(serial));
    }
}

}  // namespace
}  // namespace pelox::test
