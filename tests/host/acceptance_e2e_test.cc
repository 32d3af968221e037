// The main road end to end: the example programs run through statements,
// moments, start values, optimization, standard errors, fit indices and the
// estimate tables, and their results agree with values published for the
// Holzinger-Swineford (1939) data and agreed by independent software.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// The reference values are given to six significant digits (estimates) or
// four decimals (fit statistics); they agree to 1e-5 relative (estimates)
// and 1e-4 relative (standard errors) with the unrounded minimum.
constexpr double kEstimateRel = 1e-5;
constexpr double kStdErrRel = 1e-4;
constexpr double kRounding6 = 6e-7;  // half a unit in the sixth decimal, and a little
constexpr double kRounding4 = 6e-5;  // half a unit in the fourth decimal
constexpr double kRounding5 = 6e-6;  // half a unit in the fifth decimal

struct Example {
    PeloxRun run;
    std::string listing;
};

Example run_example(const std::string& file) {
    Example e;
    e.run =
        run_pelox("--work " + source_path("examples/data") + " " + source_path("examples/" + file));
    std::ifstream in(scratch_dir() / "listing.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    e.listing = ss.str();
    return e;
}

// Estimate and standard error by parameter name over the given tables.
std::map<std::string, std::pair<double, double>> estimates(
    const PeloxRun& r, std::initializer_list<const char*> names) {
    std::map<std::string, std::pair<double, double>> out;
    for (const char* n : names) {
        const nlohmann::json* t = table(r, n);
        if (t == nullptr) continue;
        const int p = column(*t, "Parameter");
        const int e = column(*t, "Estimate");
        const int s = column(*t, "StdErr");
        for (const auto& row : (*t)["rows"]) {
            if (!row[p].is_string() || row[p].get<std::string>().empty()) continue;
            out[row[p].get<std::string>()] = {row[e].get<double>(),
                                              row[s].is_number() ? row[s].get<double>() : NAN};
        }
    }
    return out;
}

void expect_close(double got, double want, double rel, double rounding, const std::string& what) {
    EXPECT_NEAR(got, want, std::max(rel * std::fabs(want), rounding)) << what;
}

void expect_clean_fit(const Example& e) {
    ASSERT_TRUE(e.run.json.is_object()) << e.run.log;
    EXPECT_EQ(e.run.exit_code, 0) << e.run.log;
    const auto& status = e.run.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << e.run.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << e.run.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_OK") << e.run.log;
    EXPECT_EQ(status["PELOX_HESS"], "HESS_OK") << e.run.log;
    EXPECT_EQ(e.run.log.find("is not available in this build"), std::string::npos) << e.run.log;
}

TEST(Acceptance, HolzingerSwinefordThreeFactorModel) {
    const Example e = run_example("holzinger_three_factor.pelox");
    expect_clean_fit(e);

    const auto est = estimates(e.run, {"PATHList", "PATHVarParms", "PATHCovVars"});
    // Loadings, factor variances and covariances, error variances x1-x9:
    // the parameters in the order the PATH statement and its defaults name them.
    const std::vector<std::pair<double, double>> want = {
        {0.553501, 0.099831}, {0.729370, 0.109291}, {1.113077, 0.065529}, {0.926146, 0.055541},
        {1.179951, 0.165261}, {1.081530, 0.151419}, {0.812014, 0.146190}, {0.982756, 0.112667},
        {0.385027, 0.086641}, {0.550884, 0.114169}, {1.137616, 0.102232}, {0.847138, 0.091077},
        {0.372410, 0.047957}, {0.447743, 0.058685}, {0.357390, 0.043250}, {0.802056, 0.081789},
        {0.489323, 0.074565}, {0.568018, 0.071091}, {0.409593, 0.073892}, {0.263099, 0.056558},
        {0.174073, 0.049561}};
    const std::vector<std::string> names = {
        "l2",     "l3",     "l5",     "l6",     "l8",     "l9",     "_Add01",
        "_Add02", "_Add03", "_Add04", "_Add05", "_Add06", "_Add07", "_Add08",
        "_Add09", "_Add10", "_Add11", "_Add12", "_Add13", "_Add14", "_Add15"};
    ASSERT_EQ(est.size(), names.size()) << e.run.log;
    for (size_t k = 0; k < names.size(); ++k) {
        ASSERT_TRUE(est.count(names[k])) << names[k];
        const auto [value, se] = est.at(names[k]);
        expect_close(value, want[k].first, kEstimateRel, kRounding6, names[k]);
        expect_close(se, want[k].second, kStdErrRel, kRounding6, names[k] + " standard error");
    }

    const auto fit = fit_values(e.run);
    expect_close(fit.at(201), 0.283407, kEstimateRel, kRounding6, "F");
    expect_close(fit.at(203), 85.0221, kEstimateRel, kRounding4, "chi-square");
    EXPECT_EQ(fit.at(204), 24.0);
    expect_close(fit.at(113), 915.7989, kEstimateRel, kRounding4, "baseline chi-square");
    EXPECT_EQ(fit.at(114), 36.0);
    expect_close(fit.at(303), 0.09206, kEstimateRel, kRounding5, "RMSEA");
    expect_close(fit.at(304), 0.07132, kEstimateRel, kRounding5, "RMSEA lower limit");
    expect_close(fit.at(305), 0.11366, kEstimateRel, kRounding5, "RMSEA upper limit");
    expect_close(fit.at(401), 0.93064, kEstimateRel, kRounding5, "CFI");
    expect_close(fit.at(214), 0.06521, kEstimateRel, kRounding5, "SRMR");

    // The start values come from the instrumental-variable and least-squares
    // methods, and LEVMAR reaches the minimum from them in fewer than 20 iterations.
    const nlohmann::json* methods = table(e.run, "InitEstMethods");
    const nlohmann::json* stop = table(e.run, "IterStop");
    ASSERT_TRUE(methods != nullptr && stop != nullptr);
    EXPECT_EQ((*methods)["rows"], pelox::test::parse_json("[[1, 4], [2, 5]]"));
    EXPECT_EQ((*stop)["rows"][0][0], "Iterations");
    EXPECT_LT(std::stoi((*stop)["rows"][0][1].get<std::string>()), 20);

    // The start table's footnote gives the objective at the start values, as
    // the optimizer's start table does.
    const nlohmann::json* start = table(e.run, "ParameterEstimatesStart");
    const nlohmann::json* iter_start = table(e.run, "IterStart");
    ASSERT_TRUE(start != nullptr && iter_start != nullptr);
    const std::string f0 = (*iter_start)["rows"][1][1];
    EXPECT_EQ((*start)["variables"]["FunctionValueText"],
              "Value of the Objective Function = " + f0);

    // The listing a user reads holds the fit and estimate tables.
    for (const char* shown : {"Fit Summary", "Chi-Square", "PATH List", "visual   ===>   x2",
                              "Variance Parameters", "Covariances among Exogenous Variables"}) {
        EXPECT_NE(e.listing.find(shown), std::string::npos) << shown << "\n" << e.listing;
    }
}

TEST(Acceptance, RegressionChainOfTheFirstStep) {
    const Example e = run_example("first_step.pelox");
    expect_clean_fit(e);
    const auto est = estimates(e.run, {"PATHList", "PATHVarParms"});
    // x1 -> x4 -> x2: the two paths, then the variances of x1, e_x4, e_x2.
    std::vector<std::pair<double, double>> got;
    for (const auto& [name, v] : est) got.push_back(v);
    std::vector<std::pair<double, double>> want = {{0.371648, 0.053423},
                                                   {0.154682, 0.057709},
                                                   {1.362898, 0.111280},
                                                   {1.166921, 0.095279},
                                                   {1.353965, 0.110551}};
    ASSERT_EQ(got.size(), want.size()) << e.run.log;
    auto by_value = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(got.begin(), got.end(), by_value);
    std::sort(want.begin(), want.end(), by_value);
    for (size_t k = 0; k < want.size(); ++k) {
        expect_close(got[k].first, want[k].first, kEstimateRel, kRounding6,
                     "estimate " + std::to_string(k));
        expect_close(got[k].second, want[k].second, kStdErrRel, kRounding6,
                     "standard error " + std::to_string(k));
    }
    expect_close(fit_values(e.run).at(201), 0.071166, kEstimateRel, kRounding6, "F");
}

// The other examples fit cleanly, each with the property it shows.
TEST(Acceptance, OtherExamplesFitCleanly) {
    {
        const Example e = run_example("regression_chain.pelox");
        expect_clean_fit(e);
        EXPECT_EQ(estimates(e.run, {"PATHList"}).size(), 4u);
    }
    {
        // Equally reliable speed tests: e8 = e7 l8^2 and e9 = e7 l9^2 at the solution.
        const Example e = run_example("programming_statements.pelox");
        expect_clean_fit(e);
        const auto est = estimates(e.run, {"PATHList", "PATHVarParms"});
        ASSERT_TRUE(est.count("e7") && est.count("e8") && est.count("l8") && est.count("e9") &&
                    est.count("l9"));
        const double e7 = est.at("e7").first;
        EXPECT_NEAR(est.at("e8").first, e7 * std::pow(est.at("l8").first, 2), tol::kIterative);
        EXPECT_NEAR(est.at("e9").first, e7 * std::pow(est.at("l9").first, 2), tol::kIterative);
        EXPECT_GT(est.at("e8").second, 0.0);  // by the delta method
    }
    {
        // A loading named in both groups' models is one parameter: one value in both tables.
        const Example e = run_example("two_groups_equal_loadings.pelox");
        expect_clean_fit(e);
        std::vector<std::map<std::string, double>> per_model;
        for (const auto& o : e.run.json["steps"][0]["output"]["objects"]) {
            if (o["type"] != "table" || o["name"] != "PATHList") continue;
            std::map<std::string, double> m;
            for (const auto& row : o["rows"]) {
                const auto& name = row[column(o, "Parameter")];
                if (name.is_string() && !name.get<std::string>().empty())
                    m[name] = row[column(o, "Estimate")];
            }
            per_model.push_back(m);
        }
        ASSERT_EQ(per_model.size(), 2u);
        EXPECT_EQ(per_model[0].size(), 6u);
        EXPECT_EQ(per_model[0], per_model[1]);
        // The group fit table shows the printed values, one column per group.
        const nlohmann::json* group_fit = table(e.run, "GroupFit");
        ASSERT_NE(group_fit, nullptr);
        std::vector<std::string> shown;
        for (const auto& c : (*group_fit)["columns"])
            if (!c["hidden"].get<bool>()) shown.push_back(c["name"]);
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[2], "PrintChar");
        // Named after the group, without the blanks of its number's field.
        EXPECT_EQ(shown[3], "CGroup 1");
        EXPECT_EQ(shown[4], "CGroup 2");
    }
}

// With memory for one double only (the zmalimit debug word) the matrix
// library keeps every group matrix on its utility file, and the evaluator
// reads them back group by group: the two-group fit ends where the run in
// memory ends.  The same stored values go through the same arithmetic, so
// only a difference far below any printed digit is tolerated.
TEST(Acceptance, GroupMatricesOnTheUtilityFileGiveTheInMemoryFit) {
    constexpr double kSamePathRel = 1e-12;
    const std::string program = source_path("examples/two_groups_equal_loadings.pelox");
    const std::string work = "--work " + source_path("examples/data") + " ";
    const PeloxRun memory = run_pelox(work + program);
    const PeloxRun disk = run_pelox(work + "--option DEBUG=zmalimit=2 " + program);
    for (const PeloxRun* r : {&memory, &disk}) {
        ASSERT_TRUE(r->json.is_object()) << r->log;
        EXPECT_EQ(r->exit_code, 0) << r->log;
        EXPECT_EQ(r->json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r->log;
    }
    EXPECT_NE(disk.log.find("scratch file on disk"), std::string::npos) << disk.log;
    EXPECT_EQ(memory.log.find("scratch file on disk"), std::string::npos) << memory.log;
    const auto a = estimates(memory, {"PATHList", "PATHVarParms", "PATHCovParms"});
    const auto b = estimates(disk, {"PATHList", "PATHVarParms", "PATHCovParms"});
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 18u);  // loadings, then variances and covariances by name
    for (const auto& [name, v] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        expect_close(b.at(name).first, v.first, kSamePathRel, 0.0, name);
        expect_close(b.at(name).second, v.second, kSamePathRel, 0.0, name + " standard error");
    }
    const auto fa = fit_values(memory), fb = fit_values(disk);
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [code, v] : fa)
        expect_close(fb.at(code), v, kSamePathRel, 0.0, "fit " + std::to_string(code));
}

// A parameter computed by a long expression: e8 of the programming-statements
// example written as the mean of 200 equal terms gives the example's fit.
TEST(Acceptance, LongProgrammingExpressionGivesTheSameFit) {
    std::string text = read_source_file("examples/programming_statements.pelox");
    const std::string short_form = "e8 = e7 * l8**2;";
    const size_t at = text.find(short_form);
    ASSERT_NE(at, std::string::npos);
    std::string mean = "e8 = (e7 * l8**2";
    for (int i = 1; i < 200; ++i) mean += " + e7 * l8**2";
    mean += ") / 200;";
    text.replace(at, short_form.size(), mean);
    const PeloxRun run = run_pelox("--work " + source_path("examples/data") + " " +
                                   write_program("long_expression.pelox", text));
    ASSERT_TRUE(run.json.is_object()) << run.log;
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_EQ(run.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << run.log;
    const Example reference = run_example("programming_statements.pelox");
    const auto want = estimates(reference.run, {"PATHList", "PATHVarParms"});
    const auto got = estimates(run, {"PATHList", "PATHVarParms"});
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(got.count(name)) << name;
        expect_close(got.at(name).first, value.first, kEstimateRel, kRounding6, name);
    }
    // The mean of 200 equal sums rounds a few hundred ulps at most.
    constexpr double kMeanOfEqualTermsRel = 1e-12;
    expect_close(got.at("e8").first, got.at("e7").first * std::pow(got.at("l8").first, 2),
                 kMeanOfEqualTermsRel, 0, "e8");
}

// The same model fitted to the covariance matrix of the nine tests (a TYPE=COV
// data set with N = 301) reaches the same minimum as from the raw data.
TEST(Acceptance, CovarianceMatrixInputGivesTheRawDataFit) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    const size_t p = 9;
    const double n = static_cast<double>(rows.size());
    std::vector<double> mean(p, 0.0);
    for (const auto& r : rows)
        for (size_t i = 0; i < p; ++i) mean[i] += r[i] / n;
    const auto dir = scratch_dir() / "covariance_input";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "hscov.csv");
        out.precision(17);
        out << "_TYPE_,_NAME_";
        for (size_t i = 0; i < p; ++i) out << ",x" << i + 1;
        out << "\nN,";
        for (size_t i = 0; i < p; ++i) out << "," << rows.size();
        out << "\nMEAN,";
        for (size_t i = 0; i < p; ++i) out << "," << mean[i];
        for (size_t i = 0; i < p; ++i) {
            out << "\nCOV,x" << i + 1;
            for (size_t j = 0; j < p; ++j) {
                double c = 0.0;
                for (const auto& r : rows) c += (r[i] - mean[i]) * (r[j] - mean[j]);
                out << "," << c / (n - 1);
            }
        }
        out << "\n";
        std::ofstream(dir / "hscov.meta.json") << R"({"type": "COV"})";
    }
    std::string text = read_source_file("examples/holzinger_three_factor.pelox");
    const std::string raw = "data=holzinger_swineford_1939";
    text.replace(text.find(raw), raw.size(), "data=hscov");
    const PeloxRun r =
        run_pelox("--work " + dir.string() + " " + write_program("hscov.pelox", text));
    Example e{r, ""};
    expect_clean_fit(e);
    const auto fit = fit_values(r);
    expect_close(fit.at(203), 85.0221, kEstimateRel, kRounding4, "chi-square");
    const auto est = estimates(r, {"PATHList"});
    expect_close(est.at("l9").first, 1.081530, kEstimateRel, kRounding6, "l9");
    expect_close(est.at("l9").second, 0.151419, kStdErrRel, kRounding6, "l9 standard error");
}

}  // namespace
}  // namespace pelox::test
