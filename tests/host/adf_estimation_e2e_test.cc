// WLS (ADF), DWLS and the weight data sets from a pelox program: the
// Holzinger-Swineford (1939) three-factor model against published values,
// OUTWGT= written and read back by INWGT=, and the messages of bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// One data set given two ways (FREQ counts or repeated rows, a partial variable or its residuals),
// each fitted at the default criteria: the fit values, relative.
constexpr double kSameDataFRel = 1e-9;
// Their estimates, relative.
constexpr double kSameDataEstimateRel = 1e-7;

constexpr int kFitFunction = 201;
constexpr int kChiSquare = 203;
constexpr int kChiSquareDf = 204;
// Estimates agree with the published ones to 1e-5 relative and standard
// errors to 1e-4 once the gradient is converged this tightly.
constexpr double kEstimateTol = 1e-5;
constexpr double kStdErrTol = 1e-4;
// A weight matrix written and read back is bit for bit the same, so the
// same optimization path gives the same answer up to rounding.
constexpr double kRoundTripTol = 1e-10;
// Chi-squares against lavaan's printed to eight decimals at its own
// convergence, relative.
constexpr double kLavaanChiSquare = 1e-7;

const char* const kTables[] = {"PATHList", "PATHVarParms", "PATHCovVars"};

std::map<std::string, double> column_of(const PeloxRun& r, const std::string& name) {
    return by_parameter(r, {kTables[0], kTables[1], kTables[2]}, name);
}

std::string work() {
    const auto dir = scratch_dir() / "adf";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               dir / "hs.csv", std::filesystem::copy_options::overwrite_existing);
    return dir.string();
}

void write_member_adf_estimation(const std::string& name, const std::string& csv) {
    std::ofstream(std::filesystem::path(work()) / (name + ".csv"), std::ios::binary) << csv;
}

std::string three_factor(const std::string& options) {
    return "proc pelox data=hs vardef=df " + options +
           ";\n var x1-x9;\n path visual ===> x1-x3 = 1.0 l2 l3,\n"
           "  textual ===> x4-x6 = 1.0 l5 l6,\n  speed ===> x7-x9 = 1.0 l8 l9;\n"
           " nloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;\nrun;\n";
}

PeloxRun run_program_adf_estimation(const std::string& text) {
    return run_pelox("--work " + work() + " " + write_program("adf.pelox", text));
}

TEST(AdfEstimation, ThreeFactorModelAgreesWithPublishedValues) {
    const struct {
        const char* options;
        double f;
        std::map<std::string, double> estimates;
    } cases[] = {
        {"method=wls",
         0.27772860,
         {{"l2", 0.51504073},
          {"l3", 0.82308599},
          {"l6", 0.91435636},
          {"l9", 1.13153987},
          {"_Add01", 0.61815548},
          {"_Add04", 0.57118539}}},
        {"method=adf asycov=unbiased", 0.27511843, {{"l2", 0.51521233}, {"_Add12", 0.41198141}}},
        {"method=dwls",
         0.14634095,
         {{"l2", 0.49981787}, {"l9", 1.74378833}, {"_Add07", 0.35243524}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const PeloxRun r = run_program_adf_estimation(three_factor(c.options));
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_NEAR_REL(fit_value(r, kFitFunction), c.f, kEstimateTol);
        const auto est = column_of(r, "Estimate");
        for (const auto& [name, want] : c.estimates) {
            ASSERT_TRUE(est.count(name)) << name;
            EXPECT_NEAR_REL(est.at(name), want, kEstimateTol) << name;
        }
        const bool dwls = std::string(c.options) == "method=dwls";
        if (dwls) {
            // No standard errors and no chi-square for DWLS.
            for (const char* name : kTables) {
                const nlohmann::json* t = table(r, name);
                ASSERT_NE(t, nullptr) << name;
                EXPECT_EQ(column(*t, "StdErr"), -1) << name;
            }
            EXPECT_TRUE(std::isnan(fit_value(r, kChiSquare)));
        } else {
            EXPECT_NEAR_REL(fit_value(r, kChiSquare), 300.0 * c.f, kEstimateTol);
            EXPECT_EQ(fit_value(r, kChiSquareDf), 24.0);
        }
        if (std::string(c.options) == "method=wls") {
            const auto se = column_of(r, "StdErr");
            EXPECT_NEAR_REL(fit_value(r, kChiSquare), 83.318580, kEstimateTol);
            EXPECT_NEAR_REL(se.at("l2"), 0.09742627, kStdErrTol);
            EXPECT_NEAR_REL(se.at("l9"), 0.11253184, kStdErrTol);
        }
    }
}

// An identity weight read by INWGT= turns GLS into ULS.
TEST(AdfEstimation, GlsWithIdentityInputWeightReachesTheUlsSolution) {
    std::string csv = "_TYPE_,_NAME_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (int i = 1; i <= 9; ++i) {
        csv += "WGTCOV,x" + std::to_string(i);
        for (int j = 1; j <= 9; ++j) csv += i == j ? ",1" : ",0";
        csv += "\n";
    }
    write_member_adf_estimation("identity", csv);
    const PeloxRun r = run_program_adf_estimation(three_factor("method=gls inwgt=identity"));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_NEAR_REL(fit_value(r, kFitFunction), 0.24032740, kEstimateTol);
    const auto est = column_of(r, "Estimate");
    EXPECT_NEAR_REL(est.at("l2"), 0.50068526, kEstimateTol);
    EXPECT_NEAR_REL(est.at("l9"), 1.77816357, kEstimateTol);
}

// DWLS weights of 2 for the variances and 1 for the covariances (before
// inversion) weigh the residuals as ULS does, in either layout the reader
// takes: the diagonal one (here with a lower-case _TYPE_ and an _NAM2_ it
// does not use) and the full one, of whose rows only those with _NAME_
// equal to _NAM3_ count.
TEST(AdfEstimation, DwlsWeightDataSetLayoutsReachTheUlsSolution) {
    std::string diagonal = "_TYPE_,_NAME_,_NAM2_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    std::string full = "_TYPE_,_NAME_,_NAM2_,_NAM3_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    std::string inverse = "_TYPE_,_NAME_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (int i = 1; i <= 9; ++i) {
        const std::string xi = "x" + std::to_string(i);
        diagonal += "wgtcov," + xi + ",";
        for (int j = 1; j <= 9; ++j) diagonal += i == j ? ",2" : ",1";
        diagonal += "\n";
        inverse += "WGTCOV,x" + std::to_string(i);
        for (int j = 1; j <= 9; ++j) inverse += i == j ? ",0.5" : ",1";
        inverse += "\n";
        for (int a = 1; a <= 9; ++a) {
            const std::string xa = "x" + std::to_string(a);
            full += "WGTCOV," + xi + "," + xa + "," + xi;
            for (int j = 1; j <= 9; ++j) full += j != a ? ",." : i == a ? ",2" : ",1";
            full += "\nWGTCOV," + xi + "," + xa + "," + (i == 1 ? "x2" : "x1");
            for (int j = 1; j <= 9; ++j) full += ",99";
            full += "\n";
        }
    }
    write_member_adf_estimation("dwls_diagonal", diagonal);
    write_member_adf_estimation("dwls_full", full);
    // The same weights already inverted, read with INWGT(INV)=.
    write_member_adf_estimation("dwls_inverse", inverse);
    for (const char* set : {"dwls_diagonal", "dwls_full", "(inv)=dwls_inverse"}) {
        SCOPED_TRACE(set);
        const std::string given = set[0] == '(' ? set : std::string("=") + set;
        const PeloxRun r = run_program_adf_estimation(three_factor("method=dwls inwgt" + given));
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_NEAR_REL(fit_value(r, kFitFunction), 0.24032740, kEstimateTol);
        const auto est = column_of(r, "Estimate");
        EXPECT_NEAR_REL(est.at("l2"), 0.50068526, kEstimateTol);
        EXPECT_NEAR_REL(est.at("l9"), 1.77816357, kEstimateTol);
        EXPECT_EQ(messages(r, 2411).size(), std::string(set) == "dwls_diagonal" ? 1u : 0u);
    }
}

// The three-factor model fitted with `options` to the data in units c times
// their own (member hs_units of the test's library), converged to
// ABSGCONV=1e-12 and the further NLOPTIONS `criteria`.
PeloxRun run_three_factor_in_units(double c, const std::string& options,
                                   const std::string& criteria) {
    write_changed_csv("examples/data/holzinger_swineford_1939.csv", "hs_units",
                      [c](int, double v) { return v * c; });
    std::filesystem::copy_file(scratch_dir() / "hs_units.csv",
                               std::filesystem::path(work()) / "hs_units.csv",
                               std::filesystem::copy_options::overwrite_existing);
    return run_program_adf_estimation(
        "proc pelox data=hs_units " + options +
        ";\n var x1-x9;\n"
        " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "  speed ===> x7-x9 = 1.0 l8 l9;\n"
        " nloptions absgconv=1e-12 " +
        criteria + ";\nrun;\n");
}

// DWLS weights the user gave are in units of the user's choosing: a
// diagonal of ones is regular whatever the units of the data, and fits
// the data in large units as in their own (the objective a sum of squares,
// c^4 times its own-units value).  A weight tiny beside the others is still
// refused (BadInputGetsItsMessage).
TEST(AdfEstimation, GivenDwlsWeightsAreJudgedAgainstThemselvesNotTheData) {
    std::string ones = "_TYPE_,_NAME_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (int i = 1; i <= 9; ++i) {
        ones += "WGTCOV,x" + std::to_string(i);
        for (int j = 1; j <= 9; ++j) ones += j <= i ? ",1" : ",.";
        ones += "\n";
    }
    write_member_adf_estimation("ones", ones);
    std::ofstream(std::filesystem::path(work()) / "ones.meta.json") << R"({"type": "WEIGHT"})";
    double own_f = 0.0, own_l2 = 0.0;
    for (const double c : {1.0, 4096.0, 41000.0}) {
        SCOPED_TRACE(c);
        const PeloxRun r =
            run_three_factor_in_units(c, "method=dwls inwgt=ones", "gconv=1e-14 fconv=1e-16");
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        const double f = fit_value(r, kFitFunction), l2 = column_of(r, "Estimate").at("l2");
        if (c == 1.0) {
            own_f = f;
            own_l2 = l2;
            continue;
        }
        EXPECT_NEAR_REL(f, own_f * std::pow(c, 4), kEstimateTol);
        EXPECT_NEAR_REL(l2, own_l2, kEstimateTol);
    }
}

// A GLS weight the user gives is in units of the user's choosing too: the
// identity, which makes GLS the ULS fit, gives that fit's minimum (c^4
// times its own-units value) and estimates in large and in small units.
// Its value was taken for a perfect fit below 1e-12, so that in units
// 1e-3 of the data's the run ended OPT_OK at F = 0 with wrong estimates,
// and in units 4096 times the data's it ended OPT_FAIL.
TEST(AdfEstimation, GivenGlsWeightsFitTheDataInAnyUnits) {
    std::string identity = "_TYPE_,_NAME_,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (int i = 1; i <= 9; ++i) {
        identity += "WGTCOV,x" + std::to_string(i);
        for (int j = 1; j <= 9; ++j) identity += i == j ? ",1" : ",0";
        identity += "\n";
    }
    write_member_adf_estimation("identity", identity);
    for (const double c : {4096.0, 41000.0, 1e-3, 1e-7}) {
        SCOPED_TRACE(c);
        const PeloxRun r =
            run_three_factor_in_units(c, "vardef=df method=gls inwgt=identity", "gconv=1e-14");
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
        EXPECT_NEAR_REL(fit_value(r, kFitFunction), 0.24032740 * std::pow(c, 4), kEstimateTol);
        const auto est = column_of(r, "Estimate");
        EXPECT_NEAR_REL(est.at("l2"), 0.50068526, kEstimateTol);
        EXPECT_NEAR_REL(est.at("l9"), 1.77816357, kEstimateTol);
    }
}

// The weight matrix written by OUTWGT= and read back by INWGT= gives the
// same fit, with and without the mean structure.
TEST(AdfEstimation, WeightDataSetRoundTrip) {
    for (const char* options : {"method=wls", "method=wls meanstr", "method=dwls",
                                "method=dwls meanstr", "method=lswls"}) {
        SCOPED_TRACE(options);
        const PeloxRun r =
            run_program_adf_estimation(three_factor(std::string(options) + " outwgt=wgt") +
                                       three_factor(std::string(options) + " inwgt=wgt"));
        ASSERT_EQ(r.exit_code, 0) << r.log;
        ASSERT_EQ(r.json["steps"].size(), 2u);
        PeloxRun first = r, second = r;
        first.json["steps"] = nlohmann::json::array({r.json["steps"][0]});
        second.json["steps"] = nlohmann::json::array({r.json["steps"][1]});
        EXPECT_NEAR(fit_value(first, kFitFunction), fit_value(second, kFitFunction), kRoundTripTol);
        const auto a = column_of(first, "Estimate"), b = column_of(second, "Estimate");
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [name, value] : a) EXPECT_NEAR(value, b.at(name), kRoundTripTol) << name;
    }
}

// With a mean structure the means' block of the ADF weight Γ is the
// analysed covariance matrix, divisor N - 1 (conventions.md), where lavaan
// (estimator "WLS") uses divisor N.  Speed factor, intercepts of x8 and x9
// equal (1 df): lavaan gives 6.25328534 by default and 6.23251031 with
// WLS.V the inverse of its Γ whose means' block is cov(data) (N - 1);
// pelox's chi-square is the second, and the first once its OUTWGT= weight,
// read back by INWGT=, has the means' block scaled by (N - 1)/N = 300/301.
TEST(AdfEstimation, MeansBlockOfTheWeightFollowsTheConvention) {
    const std::string model =
        " var x7-x9;\n path speed ===> x7-x9 = 1.0 l8 l9;\n mean x7-x9 = nu7 nu nu;\n"
        " nloptions absgconv=0 gconv=1e-14;\nrun;\n";
    const PeloxRun r =
        run_program_adf_estimation("proc pelox data=hs method=wls meanstr outwgt=g;\n" + model);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(fit_value(r, kChiSquareDf), 1.0);
    EXPECT_NEAR(fit_value(r, kChiSquare), 6.23251031, kLavaanChiSquare * 6.23251031);

    std::ifstream in(std::filesystem::path(work()) / "g.csv");
    std::string line, scaled;
    size_t means = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cells = split_csv_line(line);
        if (!cells.empty() && cells[0] == "WGTMEAN") {
            ++means;
            for (size_t k = 4; k < cells.size(); ++k)
                if (cells[k] != ".") {
                    std::ostringstream v;
                    v << std::setprecision(17) << std::stod(cells[k]) * 300.0 / 301.0;
                    cells[k] = v.str();
                }
        }
        for (size_t k = 0; k < cells.size(); ++k) scaled += (k > 0 ? "," : "") + cells[k];
        scaled += "\n";
    }
    ASSERT_EQ(means, 3u) << "the means' block, row by row";
    write_member_adf_estimation("g_n", scaled);
    nlohmann::json sidecar =
        nlohmann::json::parse(std::ifstream(std::filesystem::path(work()) / "g.meta.json"));
    sidecar.erase("csv");  // the rows were changed on purpose
    std::ofstream(std::filesystem::path(work()) / "g_n.meta.json") << sidecar.dump();
    const PeloxRun lavaan_like =
        run_program_adf_estimation("proc pelox data=hs method=wls meanstr inwgt=g_n;\n" + model);
    ASSERT_EQ(lavaan_like.exit_code, 0) << lavaan_like.log;
    EXPECT_NEAR(fit_value(lavaan_like, kChiSquare), 6.25328534, kLavaanChiSquare * 6.25328534);
}

// With memory for almost nothing (the zmalimit debug word) the weight, the
// moments and the derivative rows live on the matrix library's utility
// file and are read back for each evaluation: the same stored values go
// through the same arithmetic, so the fit is the one found in memory.
TEST(AdfEstimation, WeightOnTheUtilityFileGivesTheInMemoryFit) {
    constexpr double kSamePathRel = 1e-12;
    for (const char* options : {"method=wls meanstr", "method=dwls meanstr"}) {
        SCOPED_TRACE(options);
        const std::string path = write_program("adf.pelox", three_factor(options));
        const PeloxRun memory = run_pelox("--work " + work() + " " + path);
        const PeloxRun disk = run_pelox("--work " + work() + " --option DEBUG=zmalimit=2 " + path);
        ASSERT_EQ(memory.exit_code, 0) << memory.log;
        ASSERT_EQ(disk.exit_code, 0) << disk.log;
        EXPECT_NE(disk.log.find("scratch file on disk"), std::string::npos) << disk.log;
        // DWLS has no standard errors (and no StdErr column).
        const bool dwls = std::string(options).find("dwls") != std::string::npos;
        for (const char* column : {"Estimate", "StdErr"}) {
            if (dwls && std::string(column) == "StdErr") continue;
            const auto a = column_of(memory, column), b = column_of(disk, column);
            ASSERT_EQ(a.size(), b.size());
            for (const auto& [name, v] : a) EXPECT_NEAR_REL(b.at(name), v, kSamePathRel) << name;
        }
        const auto fa = fit_values(memory), fb = fit_values(disk);
        ASSERT_EQ(fa.size(), fb.size());
        for (const auto& [code, v] : fa) EXPECT_NEAR_REL(fb.at(code), v, kSamePathRel) << code;
    }
}

// An observation with FREQ 2 counts as two observations in the fourth-order
// moments as in the covariances: the fit equals that of the data with the
// observation written twice.
TEST(AdfEstimation, FrequencyCountsAsRepeatedObservations) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    std::string with_freq = "x1,x2,x3,x4,x5,x6,x7,x8,x9,f\n",
                repeated = "x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string line;
        for (size_t i = 0; i < 9; ++i) line += (i ? "," : "") + std::to_string(rows[k][i]);
        const int f = k % 3 == 0 ? 2 : 1;
        with_freq += line + "," + std::to_string(f) + "\n";
        for (int c = 0; c < f; ++c) repeated += line + "\n";
    }
    write_member_adf_estimation("hs_freq", with_freq);
    write_member_adf_estimation("hs_repeated", repeated);
    for (const char* method : {"wls", "dwls"}) {
        SCOPED_TRACE(method);
        std::string a = three_factor(std::string("method=") + method);
        std::string b = a;
        a.replace(a.find("data=hs"), 7, "data=hs_freq");
        a.replace(a.find(" path"), 0, " freq f;");
        b.replace(b.find("data=hs"), 7, "data=hs_repeated");
        const PeloxRun ra = run_program_adf_estimation(a), rb = run_program_adf_estimation(b);
        ASSERT_EQ(ra.exit_code, 0) << ra.log;
        ASSERT_EQ(rb.exit_code, 0) << rb.log;
        EXPECT_NEAR_REL(fit_value(ra, kFitFunction), fit_value(rb, kFitFunction), kSameDataFRel);
        const auto ea = column_of(ra, "Estimate"), eb = column_of(rb, "Estimate");
        for (const auto& [name, value] : ea)
            EXPECT_NEAR_REL(value, eb.at(name), kSameDataEstimateRel) << name;
    }
}

// A PARTIAL variable is partialled out of the observations of the
// fourth-order moments too: under VARDEF=N the fit equals that of the
// regression residuals on it, analysed without PARTIAL.
TEST(AdfEstimation, PartialVariableEqualsResidualizedData) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const double n = static_cast<double>(rows.size());
    std::vector<double> mean(9, 0.0);
    for (const auto& r : rows)
        for (int i = 0; i < 9; ++i) mean[i] += r[i] / n;
    double vz = 0.0;
    std::vector<double> b(6, 0.0);
    for (const auto& r : rows) {
        vz += (r[8] - mean[8]) * (r[8] - mean[8]);
        for (int j = 0; j < 6; ++j) b[j] += (r[j] - mean[j]) * (r[8] - mean[8]);
    }
    std::ostringstream out;
    out << std::setprecision(17) << "x1,x2,x3,x4,x5,x6\n";
    for (const auto& r : rows)
        for (int j = 0; j < 6; ++j) out << r[j] - b[j] / vz * r[8] << (j < 5 ? "," : "\n");
    write_member_adf_estimation("residuals", out.str());
    const std::string model =
        " var x1-x6;\n path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6;\n"
        " nloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;\nrun;\n";
    for (const char* method : {"wls", "dwls"}) {
        SCOPED_TRACE(method);
        const std::string options = std::string(" method=") + method + " vardef=n;\n";
        const PeloxRun partial =
            run_program_adf_estimation("proc pelox data=hs" + options + " partial x9;" + model);
        const PeloxRun residual =
            run_program_adf_estimation("proc pelox data=residuals" + options + model);
        ASSERT_EQ(partial.exit_code, 0) << partial.log;
        ASSERT_EQ(residual.exit_code, 0) << residual.log;
        EXPECT_NEAR_REL(fit_value(partial, kFitFunction), fit_value(residual, kFitFunction),
                        kSameDataFRel);
        const auto ea = column_of(partial, "Estimate"), eb = column_of(residual, "Estimate");
        ASSERT_EQ(ea.size(), eb.size());
        for (const auto& [name, value] : ea)
            EXPECT_NEAR_REL(value, eb.at(name), kSameDataEstimateRel) << name;
    }
}

// The rows of a data set the step wrote, split at the commas (the weight
// data sets have no quoted cells).
std::vector<std::vector<std::string>> read_rows(const std::string& member) {
    std::ifstream in(std::filesystem::path(work()) / (member + ".csv"));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) rows.push_back(split_csv_line(line));
    return rows;
}

// The DWLS weights that OUTWGT= writes for a computed matrix, after the
// weight ridge and the variance penalty: the variance of variable k
// (1-based) and the covariance of x2 with x1.
struct DwlsWeights {
    double variance[4] = {};
    double covariance = 0.0;
    size_t ridge_notes = 0;  // message 2018
};
DwlsWeights written_weights(const std::string& options) {
    const PeloxRun r =
        run_program_adf_estimation("proc pelox data=hs method=dwls outwgt=dw " + options +
                                   "; var x1-x3; path f ===> x1-x3 = 1.0 a2 a3; run;");
    EXPECT_EQ(r.exit_code, 0) << r.log;
    DwlsWeights w;
    w.ridge_notes = messages(r, 2018).size();
    for (const auto& row : read_rows("dw")) {
        if (row.size() < 5 || row[0] != "WGTCOV") continue;
        const int k = row[1][1] - '0';
        w.variance[k] = std::stod(row[1 + k]);
        if (k == 2) w.covariance = std::stod(row[2]);
    }
    return w;
}

// WRIDGE= multiplies the weight diagonal by 1 + r (message 2018); under
// correlation analysis the variance moments get the penalty weight 1/H
// (0.01 without WPENALTY=, 10^8 for WPENALTY=0) and the others are kept.
TEST(AdfEstimation, WeightRidgeAndVariancePenalty) {
    const DwlsWeights plain = written_weights("");
    const DwlsWeights ridged = written_weights("wridge=0.5");
    EXPECT_EQ(plain.ridge_notes, 0u);
    EXPECT_EQ(ridged.ridge_notes, 1u);
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR_REL(ridged.variance[k], 1.5 * plain.variance[k], tol::kSummation);
    EXPECT_NEAR_REL(ridged.covariance, 1.5 * plain.covariance, tol::kSummation);
    const struct {
        const char* options;
        double variance;
    } cases[] = {{"corr", 0.01}, {"corr wpenalty=0", 1e8}, {"corr wpenalty=4", 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const DwlsWeights w = written_weights(c.options);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(w.variance[k], c.variance) << k;
        EXPECT_GT(w.covariance, 0.0);
    }
}

// Two groups share one weight data set through _GPNUM_; a group that finds
// no row of its own gets message 2391 and the step ends with a data problem.
TEST(AdfEstimation, GroupNumbersSelectEachGroupsWeights) {
    const std::string model =
        "   group 1 / data=hs_first;\n   group 2 / data=hs_second;\n"
        "   model 1 / group=1 2;\n      path f ===> x1 x2 x3 = 1.0 a2 a3;\n"
        "   nloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;\nrun;\n";
    for (const char* half : {"first", "second"})
        std::filesystem::copy_file(
            source_path(std::string("examples/data/holzinger_swineford_") + half + "_half.csv"),
            std::filesystem::path(work()) / (std::string("hs_") + half + ".csv"),
            std::filesystem::copy_options::overwrite_existing);
    const PeloxRun r = run_program_adf_estimation("proc pelox method=wls outwgt=wg;\n" + model +
                                                  "proc pelox method=wls inwgt=wg;\n" + model);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    PeloxRun first = r, second = r;
    first.json["steps"] = nlohmann::json::array({r.json["steps"][0]});
    second.json["steps"] = nlohmann::json::array({r.json["steps"][1]});
    EXPECT_NEAR(fit_value(first, kFitFunction), fit_value(second, kFitFunction), kRoundTripTol);

    // Only group 1's rows.
    std::string own = "";
    for (const auto& row : read_rows("wg")) {
        if (row[0] == "2") continue;
        for (size_t k = 0; k < row.size(); ++k) own += (k ? "," : "") + row[k];
        own += "\n";
    }
    write_member_adf_estimation("wg1", own);
    const PeloxRun missing =
        run_program_adf_estimation("proc pelox method=wls inwgt=wg1;\n" + model);
    EXPECT_EQ(missing.exit_code, 1) << missing.log;
    EXPECT_EQ(messages(missing, 2391).size(), 1u) << missing.log;
    EXPECT_EQ(missing.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << missing.log;
}

// The example programs fit what their comments say: the three-factor model
// by WLS and DWLS, and the WLS fit again from the weight data set.
TEST(AdfEstimation, ExamplesFitThePublishedModel) {
    // At the examples' default convergence criteria.
    constexpr double kDefaultConvergence = 1e-6;
    const std::string work_dir = work();
    std::filesystem::copy_file(source_path("examples/data/holzinger_swineford_1939.csv"),
                               std::filesystem::path(work_dir) / "holzinger_swineford_1939.csv",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* example : {"adf_estimation", "weight_data_set"}) {
        SCOPED_TRACE(example);
        const PeloxRun r = run_pelox("--work " + work_dir + " " +
                                     source_path(std::string("examples/") + example + ".pelox"));
        ASSERT_EQ(r.exit_code, 0) << r.log;
        ASSERT_EQ(r.json["steps"].size(), 2u);
        const bool dwls_second = std::string(example) == "adf_estimation";
        const double want[] = {0.27772860, dwls_second ? 0.14634095 : 0.27772860};
        for (int k = 0; k < 2; ++k) {
            PeloxRun step = r;
            step.json["steps"] = nlohmann::json::array({r.json["steps"][k]});
            EXPECT_NEAR_REL(fit_value(step, kFitFunction), want[k], kDefaultConvergence) << k;
        }
    }
}

// Data whose weights cannot be had: three observations give no ADF or
// DWLS weights (small); six observations of four variables give an ADF
// weight over ten moments of rank five at most, which cannot be inverted
// (few); a DWLS weight below the singularity tolerance cannot be inverted
// either (tiny, for INWGT=).
const char* const kSmallRows = "1,2\n2,1\n4,5\n";
const char* const kThreeRows = "3.3,7.75,0.375,2.3\n5.3,5.25,2.125,1.7\n4.5,5.25,1.875,1\n";
const std::string kFewRows =
    std::string(kThreeRows) + "5.3,7.75,3,2.7\n4.8,4.75,0.875,2.7\n5.3,5,2.25,1\n";

void write_weightless_members() {
    write_member_adf_estimation("small", std::string("x1,x2\n") + kSmallRows);
    write_member_adf_estimation("few", "x1,x2,x3,x4\n" + kFewRows);
    write_member_adf_estimation("tiny", "_TYPE_,_NAME_,x1,x2\nWGTCOV,x1,1,1\nWGTCOV,x2,1,1e-12\n");
    // Forty observations whose weights add up to 3 (up to rounding): the
    // unbiased estimate would divide by zero.
    std::string light = "x1,x2,w\n";
    for (int i = 0; i < 40; ++i)
        light += std::to_string(i % 7) + "," + std::to_string((i * i) % 5) + ",0.075\n";
    write_member_adf_estimation("light", light);
    // Every element of the 3x3 moment weight but (x2x2, x2x2) is given.
    write_member_adf_estimation("hole",
                                "_TYPE_,_NAME_,_NAM2_,_NAM3_,x1,x2\n"
                                "WGTCOV,x1,x1,x1,1,0\nWGTCOV,x1,x1,x2,0,0\nWGTCOV,x2,x1,x2,1,0\n"
                                "WGTCOV,x2,x2,x2,0,.\n");
}

// What a new user meets: a WLS weight data set without _NAM3_, too few
// observations for ADF weights, a weight row with a missing value.
TEST(AdfEstimation, BadInputGetsItsMessage) {
    write_weightless_members();
    write_member_adf_estimation("covs",
                                "_TYPE_,_NAME_,x1,x2\nN,,20,20\nCOV,x1,2,0.5\nCOV,x2,0.5,1\n");
    std::ofstream(std::filesystem::path(work()) / "covs.meta.json") << R"({"type": "COV"})";
    write_member_adf_estimation("no_nam3", "_TYPE_,_NAME_,_NAM2_,x1,x2\nWGTCOV,x1,x1,1,0\n");
    // A row repeated with the same names, in each layout; equal values are
    // no excuse.
    write_member_adf_estimation(
        "gls_twice", "_TYPE_,_NAME_,x1,x2\nWGTCOV,x1,1,0\nWGTCOV,x2,0,1\nWGTCOV,x2,0,2\n");
    write_member_adf_estimation("wls_twice",
                                "_TYPE_,_NAME_,_NAM2_,_NAM3_,x1,x2\n"
                                "WGTCOV,x1,x1,x1,1,0\nWGTCOV,x1,x1,x2,0,0\nWGTCOV,x2,x1,x2,1,0\n"
                                "WGTCOV,x2,x2,x2,0,1\nWGTCOV,x2,x1,x2,5,0\n");
    write_member_adf_estimation(
        "dwls_twice", "_TYPE_,_NAME_,x1,x2\nWGTCOV,x1,1,1\nWGTCOV,x2,1,1\nWGTCOV,x1,1,1\n");
    const struct {
        const char* program;
        int message;
        const char* argument;  // the named variable, or null
        const char* rc;
    } cases[] = {
        {"proc pelox data=hs method=gls inwgt=gls_twice; var x1 x2; path x1 ===> x2; run;", 8413,
         "x2", "DATA_PROBLEM"},
        {"proc pelox data=hs method=wls inwgt=wls_twice; var x1 x2; path x1 ===> x2; run;", 8413,
         "x2 x1 x2", "DATA_PROBLEM"},
        {"proc pelox data=hs method=dwls inwgt=dwls_twice; var x1 x2; path x1 ===> x2; run;", 8413,
         "x1", "DATA_PROBLEM"},
        {"proc pelox data=hs method=wls inwgt=no_nam3; var x1 x2; path x1 ===> x2; run;", 2407,
         "_NAM3_", "DATA_PROBLEM"},
        {"proc pelox data=small method=wls; path x1 ===> x2; run;", 2026, nullptr, "DATA_PROBLEM"},
        {"proc pelox data=light method=wls vardef=wgt asycov=unbiased; var x1 x2; weight w;"
         " path x1 ===> x2; run;",
         2026, nullptr, "DATA_PROBLEM"},
        // ADF weights need the observations, or INWGT=.
        {"proc pelox data=covs method=dwls; path x1 ===> x2; run;", 1451, nullptr, "SPEC_PROBLEM"},
        {"proc pelox data=hs method=wls inwgt=hole; var x1 x2; path x1 ===> x2; run;", 2414,
         nullptr, "DATA_PROBLEM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const PeloxRun r = run_program_adf_estimation(c.program);
        EXPECT_EQ(r.exit_code, 1) << r.log;
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.rc) << r.log;
        const auto found = messages(r, c.message);
        ASSERT_EQ(found.size(), 1u) << r.log;
        if (c.argument != nullptr) {
            EXPECT_EQ(found[0]["args"].back(), c.argument) << found[0].dump();
        }
    }
    // Weights that cannot be had end the group under a weight method: a
    // weight below the singularity tolerance (2009), an ADF weight of too
    // low a rank (2009), three observations (no kurtosis, 2019, and no
    // weights, 2026).  Their two-stage forms go on as ULS (below).
    const PeloxRun dwls = run_program_adf_estimation(
        "proc pelox data=hs method=dwls inwgt=tiny; var x1 x2; path x1 ===> x2; run;");
    EXPECT_EQ(dwls.exit_code, 1) << dwls.log;
    EXPECT_EQ(messages(dwls, 2009).size(), 1u) << dwls.log;
    EXPECT_EQ(dwls.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << dwls.log;
    const PeloxRun few = run_program_adf_estimation(
        "proc pelox data=few method=wls; var x1-x4; path x1 ===> x2-x4; run;");
    EXPECT_EQ(few.exit_code, 1) << few.log;
    EXPECT_EQ(messages(few, 2009).size(), 1u) << few.log;
    EXPECT_EQ(few.json["steps"][0]["status"]["PELOX_RC"], "DATA_PROBLEM") << few.log;
    const PeloxRun wls =
        run_program_adf_estimation("proc pelox data=small method=wls; path x1 ===> x2; run;");
    EXPECT_EQ(messages(wls, 2019).size(), 1u) << wls.log;
}

// Member `name`: BY groups g=1 and g=3 of the first and the next hundred
// Holzinger-Swineford observations of x1-x4, and between them g=2 of `rows`.
void write_by_groups(const std::string& name, const std::string& rows) {
    std::ifstream hs(source_path("examples/data/holzinger_swineford_1939.csv"));
    std::string line;
    std::getline(hs, line);          // the header
    std::vector<std::string> cells;  // x1-x4 of each observation
    while (std::getline(hs, line)) {
        size_t at = 0;
        for (int k = 0; k < 4; ++k) at = line.find(',', at) + 1;
        cells.push_back(line.substr(0, at - 1));
    }
    std::string csv = "g,x1,x2,x3,x4\n";
    for (size_t i = 0; i < 100; ++i) csv += "1," + cells[i] + "\n";
    std::istringstream g2(rows);
    while (std::getline(g2, line)) csv += "2," + line + "\n";
    for (size_t i = 100; i < 200; ++i) csv += "3," + cells[i] + "\n";
    write_member_adf_estimation(name, csv);
}

// A two-stage method whose weight matrix cannot be formed or inverted goes
// on with its ULS stage alone, and says so as a warning, not an error: which
// weight matrix failed and why, and under BY which BY group.  The step ends
// with PELOX_RC=NO_PROBLEM and exit status 0; the group's estimates are
// those of METHOD=ULS on the same data, and under BY the other BY groups
// have both stages, the second giving the one-stage method's estimates.
TEST(AdfEstimation, TwoStageMethodWithoutWeightsGoesOnWithItsUlsStage) {
    constexpr int kFallBack = 8883, kByGroupFallBack = 8884;
    write_weightless_members();
    write_member_adf_estimation("singular", "_TYPE_,_NAME_,x1,x2\nWGTCOV,x1,1,1\nWGTCOV,x2,1,1\n");
    write_by_groups("by_few", kFewRows);
    write_by_groups("by_three", kThreeRows);
    const char* const two = "var x1 x2; path x1 ===> x2;";
    const char* const four = "var x1-x4; path x1 ===> x2-x4;";
    const struct {
        const char* data;  // DATA= and INWGT=
        const char* statements;
        const char* method;     // the two-stage method
        const char* one_stage;  // its second stage: its METHOD= and its folder
        bool by;                // BY g, g=2 the group whose weights fail
        bool inverted;          // the weights could not be inverted (else formed)
    } cases[] = {
        {"few", four, "LSWLS", "WLS", false, true},
        {"hs inwgt=tiny", two, "LSDWLS", "DWLS", false, true},
        {"hs inwgt=singular", two, "LSGLS", "GLS", false, true},
        {"small", two, "LSWLS", "WLS", false, false},
        {"small", two, "LSDWLS", "DWLS", false, false},
        {"by_few", four, "LSWLS", "WLS", true, true},
        {"by_three", four, "LSDWLS", "DWLS", true, false},
    };
    const std::initializer_list<const char*> tables = {kTables[0], kTables[1], kTables[2]};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + c.method);
        const auto run = [&](const std::string& method) {
            return run_program_adf_estimation(
                std::string("proc pelox data=") + c.data + " method=" + method + ";\n" +
                (c.by ? " by g;\n " : " ") + c.statements +
                "\n nloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;\nrun;\n");
        };
        const PeloxRun r = run(c.method);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const nlohmann::json& step = r.json["steps"][0];
        EXPECT_EQ(step["rc"], 0);
        EXPECT_EQ(step["status"]["PELOX_RC"], "NO_PROBLEM");
        EXPECT_EQ(step["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_EQ(step["status"]["PELOX_SE"], "SE_OK");
        for (const auto& m : step["messages"]) EXPECT_NE(m["severity"], "error") << m.dump();

        const auto warned = messages(r, c.by ? kByGroupFallBack : kFallBack);
        ASSERT_EQ(warned.size(), 1u) << r.log;
        const nlohmann::json& args = warned[0]["args"];
        const nlohmann::json named = c.by ? nlohmann::json::array({"", 2, "g=2", c.method})
                                          : nlohmann::json::array({"", c.method});
        ASSERT_EQ(args.size(), named.size() + 1) << args.dump();
        for (size_t k = 0; k < named.size(); ++k) EXPECT_EQ(args[k], named[k]) << k;
        const std::string why = args.back().get<std::string>();
        EXPECT_EQ(why.rfind(c.inverted ? "cannot be inverted" : "cannot be formed (N = 3;", 0), 0u)
            << why;

        // The failing group: the ULS stage alone, as METHOD=ULS fits it.
        const std::string failed = c.by ? "g=2" : "";
        const auto got = by_parameter_in(r, failed, "ULS", tables, "Estimate");
        const auto uls = by_parameter_in(run("ULS"), failed, "ULS", tables, "Estimate");
        ASSERT_FALSE(uls.empty());
        ASSERT_EQ(got.size(), uls.size()) << r.log;
        for (const auto& [name, value] : uls) EXPECT_NEAR_REL(got.at(name), value, tol::kSameFit);
        EXPECT_TRUE(by_parameter_in(r, failed, c.one_stage, tables, "Estimate").empty());
        if (!c.by) continue;

        // The BY groups around it: both stages, the second as the one-stage
        // method fits them (which cannot use BY group 2 at all).
        const PeloxRun one = run(c.one_stage);
        for (const char* line : {"g=1", "g=3"}) {
            SCOPED_TRACE(line);
            const auto second = by_parameter_in(r, line, c.one_stage, tables, "Estimate");
            const auto want = by_parameter_in(one, line, c.one_stage, tables, "Estimate");
            ASSERT_FALSE(want.empty()) << one.log;
            ASSERT_EQ(second.size(), want.size()) << r.log;
            for (const auto& [name, value] : want)
                EXPECT_NEAR_REL(second.at(name), value, tol::kConvergedEstimates) << name;
            EXPECT_FALSE(by_parameter_in(r, line, "ULS", tables, "Estimate").empty());
        }
    }
}

// The warning of a two-stage method says which rule the group's data broke:
// too few observations (with N), the unbiased estimate's VARDEF= divisor
// (with the divisor, not N: forty observations whose weights add up to 3),
// a weight matrix that cannot be had (an incomplete INWGT= data set), or one
// that cannot be inverted.
TEST(AdfEstimation, TwoStageWarningSaysWhyTheWeightsFailed) {
    write_weightless_members();
    const struct {
        const char* options;  // DATA= and what follows it
        const char* statements;
        const char* reason;  // the start of the warning's reason
    } cases[] = {
        {"small", "path x1 ===> x2;",
         "cannot be formed (N = 3; ADF and DWLS weights need more than 3 observations"},
        {"light vardef=wgt asycov=unbiased", "var x1 x2; weight w; path x1 ===> x2;",
         "cannot be formed (ASYCOV=UNBIASED needs a VARDEF= divisor above 3, and the divisor "
         "is 3:"},
        {"hs inwgt=hole", "var x1 x2; path x1 ===> x2;",
         "cannot be formed (ADF and DWLS weights need raw data, read to the end and giving every "
         "element of the matrix, or a complete INWGT= data set)"},
        {"few", "var x1-x4; path x1 ===> x2-x4;", "cannot be inverted ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const PeloxRun r =
            run_program_adf_estimation(std::string("proc pelox data=") + c.options +
                                       " method=lswls;\n " + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const auto warned = messages(r, 8883);
        ASSERT_EQ(warned.size(), 1u) << r.log;
        const std::string why = warned[0]["args"].back().get<std::string>();
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
        EXPECT_EQ(why.find("N = 40"), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace pelox::test
