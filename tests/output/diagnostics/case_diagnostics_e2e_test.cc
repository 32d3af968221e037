// Case-level diagnostics of `proc pelox` runs on the Holzinger-Swineford
// (1939) data: distances against values computed from their definitions
// with independently estimated model-implied moments (VARDEF=DF), and the
// tables, data object and messages a user sees.
#include <gtest/gtest.h>

#include <algorithm>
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

// A residual plus its predicted value against the data value: two cells
// of the plot, each a rounded difference of values near 10.
constexpr double kSumTol = 1e-9;

// ALPHA= is stored as given.
constexpr double kExact = 0.0;

// The reference values carry ten significant digits; the estimates behind
// the one-factor values agree to about seven.
constexpr double kRel = 1e-9;
constexpr double kFactorRel = 1e-6;

PeloxRun run(const std::string& options, const std::string& model,
             const std::string& data = "holzinger_swineford_1939") {
    const std::string prog =
        write_program("case_diagnostics.pelox", "proc pelox data=" + data + " vardef=df " +
                                                    options + ";\n" + model + "\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// The case data object of the first step, or null.
const nlohmann::json* case_data(const PeloxRun& r) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "data_object" && o["name"] == "CResData") return &o;
    return nullptr;
}

// Column `name` of a table by the value of its case column.
std::map<int, nlohmann::json> by_case(const nlohmann::json& t, const std::string& case_column,
                                      const std::string& name) {
    std::map<int, nlohmann::json> out;
    const int c = column(t, case_column), v = column(t, name);
    for (const auto& row : t["rows"]) out[row[c].get<int>()] = row[v];
    return out;
}

int first_case(const nlohmann::json& t) { return t["rows"][0][column(t, "CaseId")].get<int>(); }
double first_value(const nlohmann::json& t, const std::string& name) {
    return t["rows"][0][column(t, name)].get<double>();
}

void expect_rel(double got, double want, double rel, const std::string& what) {
    EXPECT_NEAR(got, want, rel * std::abs(want)) << what;
}

const std::string kRegression = "path x1 ===> x4;";
const std::string kChain = "path x1 ===> x4, x4 ===> x2;";
const std::string kFactor = "path visual ===> x1 x2 x3 = 1.0 l2 l3;";

TEST(CaseDiagnostics, RegressionDistancesTablesAndClasses) {
    const PeloxRun r = run("method=ml residual plots=resbylev", kRegression);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* data = case_data(r);
    ASSERT_NE(data, nullptr);
    const auto res = by_case(*data, "Id", "MDistResidual");
    const auto lev = by_case(*data, "Id", "MDistPredictor");
    EXPECT_EQ(res.size(), 301u);
    expect_rel(res.at(1).get<double>(), 0.1222255423, kRel, "residual, case 1");
    expect_rel(res.at(2).get<double>(), 1.4274546371, kRel, "residual, case 2");
    expect_rel(lev.at(1).get<double>(), 1.3726163044, kRel, "leverage, case 1");
    std::map<int, int> classes;
    for (const auto& [id, c] : by_case(*data, "Id", "ResClass")) ++classes[c.get<int>()];
    EXPECT_EQ(classes, (std::map<int, int>{{1, 293}, {2, 5}, {3, 3}}));

    const nlohmann::json* outlier = table(r, "Outlier");
    ASSERT_NE(outlier, nullptr);
    EXPECT_EQ((*outlier)["path"], (nlohmann::json{"Residuals", "Diagnostics"}));
    ASSERT_EQ((*outlier)["rows"].size(), 8u);
    EXPECT_EQ(first_case(*outlier), 196);
    expect_rel(first_value(*outlier, "Residual"), 3.6953324249, kRel, "largest residual");
    EXPECT_EQ((*outlier)["rows"][1][column(*outlier, "CaseId")], 47);
    expect_rel((*outlier)["rows"][1][column(*outlier, "Residual")].get<double>(), 2.9839167265,
               kRel, "second residual");
    // The three cases above the critical value come first with class 3.
    const int diag = column(*outlier, "DiagClass");
    for (int k = 0; k < 8; ++k) EXPECT_EQ((*outlier)["rows"][k][diag] == 3, k < 3) << k;
    const nlohmann::json* leverage = table(r, "Leverage");
    ASSERT_NE(leverage, nullptr);
    EXPECT_EQ((*leverage)["rows"].size(), 10u);
    EXPECT_EQ(first_case(*leverage), 71);
    expect_rel(first_value(*leverage, "Leverage"), 3.6568318865, kRel, "largest leverage");
    EXPECT_NEAR((*leverage)["variables"]["Alpha"].get<double>(), 0.01, kExact);
    // Each table says under it what its class codes mean.
    for (const nlohmann::json* t : {outlier, leverage}) {
        ASSERT_EQ((*t)["footnotes"].size(), 1u) << (*t)["name"];
        const std::string legend = (*t)["footnotes"][0];
        for (const char* part :
             {"DiagClass", "OutlierClass", "LeverageClass", "1 neither", "2 a leverage point",
              "3 an outlier,", "4 an outlier and a leverage point"})
            EXPECT_NE(legend.find(part), std::string::npos) << part << " in " << legend;
    }
    // With a (saturated) mean structure the model's own means centre the
    // rows: the same distances.
    const PeloxRun m = run("method=ml residual meanstr", kRegression);
    ASSERT_NE(table(m, "Outlier"), nullptr);
    ASSERT_NE(table(m, "Leverage"), nullptr);
    expect_rel(first_value(*table(m, "Outlier"), "Residual"), 3.6953324249, kRel, "with means");
    expect_rel(first_value(*table(m, "Leverage"), "Leverage"), 3.6568318865, kRel, "with means");
}

TEST(CaseDiagnostics, ChainDeparturesAndExpectedQuantiles) {
    const PeloxRun r = run("method=ml residual plots=all", kChain);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* data = case_data(r);
    ASSERT_NE(data, nullptr);
    expect_rel(by_case(*data, "Id", "MDistResidual").at(1).get<double>(), 1.5299009187, kRel,
               "residual, case 1");
    expect_rel(by_case(*data, "Id", "QtileResidual").at(233).get<double>(), 3.37947541, 1e-8,
               "expected quantile of the largest residual");
    const nlohmann::json* outlier = table(r, "Outlier");
    ASSERT_NE(outlier, nullptr);
    EXPECT_EQ((*outlier)["rows"].size(), 11u);
    EXPECT_EQ(first_case(*outlier), 233);
    expect_rel(first_value(*outlier, "Residual"), 4.2291949320, kRel, "largest residual");
    const nlohmann::json* depart = table(r, "DepartResidualDist");
    ASSERT_NE(depart, nullptr);
    const auto dev = by_case(*depart, "CaseId", "DevQuantile");
    const auto exp = by_case(*depart, "CaseId", "ExpPercentile");
    expect_rel(dev.at(233).get<double>(), 0.84971952, 1e-7, "departure of case 233");
    expect_rel(exp.at(233).get<double>(), 301.0 / 302.0, 1e-15, "expected percentile");
    // Rows in ascending order of their expected percentile.
    const int p = column(*depart, "ExpPercentile");
    for (size_t k = 1; k < (*depart)["rows"].size(); ++k)
        EXPECT_LE((*depart)["rows"][k - 1][p].get<double>(), (*depart)["rows"][k][p].get<double>());
    std::vector<std::string> graphs;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "graph" && o["path"].size() > 1 && o["path"][1] == "Diagnostics")
            graphs.push_back(o["name"]);
    EXPECT_EQ(graphs,
              (std::vector<std::string>{"ResidualByLeverage", "ResidualByQuantile",
                                        "ResPercentileByExpPercentile", "CaseResidualHistogram",
                                        "ResidualByPredicted", "ResidualByPredicted"}));
}

TEST(CaseDiagnostics, OneFactorScoresAndLeverage) {
    const PeloxRun r = run("method=ml residual plots=resbylev gconv=1e-12", kFactor);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* data = case_data(r);
    ASSERT_NE(data, nullptr);
    expect_rel(by_case(*data, "Id", "MDistResidual").at(1).get<double>(), 2.6291183393, kFactorRel,
               "residual, case 1");
    expect_rel(by_case(*data, "Id", "MDistPredictor").at(1).get<double>(), 1.2064763158, kFactorRel,
               "leverage (Bartlett score), case 1");
    const nlohmann::json* outlier = table(r, "Outlier");
    ASSERT_NE(outlier, nullptr);
    EXPECT_EQ(first_case(*outlier), 268);
    expect_rel(first_value(*outlier, "Residual"), 3.9016302251, kFactorRel, "largest residual");
    const nlohmann::json* leverage = table(r, "Leverage");
    ASSERT_NE(leverage, nullptr);
    EXPECT_EQ((*leverage)["rows"].size(), 6u);
    EXPECT_EQ(first_case(*leverage), 71);
    expect_rel(first_value(*leverage, "Leverage"), 2.6927904856, kFactorRel, "largest leverage");
}

// Under robust estimation the residual distances come from a direct robust
// fit and the leverage distances from a two-stage one, whichever kind is
// estimated: the other kind's side is that of the preliminary fit of the
// other kind (message 2392 before a direct fit, 2397 before a two-stage
// one), which is the fit a run of that kind makes.  So direct and two-stage
// runs give the same distances, and the latent kind RESIDUAL(F) too for a
// model without latent dependent variables; both sides differ from those of
// a fit without robust weights.
TEST(CaseDiagnostics, RobustSidesComeFromTheFitOfTheirKind) {
    const std::string model = "path visual ===> x1-x3 = 1.0 l2 l3, x4 ===> x1;";
    const std::string options = "method=ml residual plots=all gconv=1e-12 ";
    const PeloxRun two_stage = run(options + "robust=twostage", model);
    const PeloxRun plain = run(options, model);
    ASSERT_EQ(two_stage.exit_code, 0) << two_stage.log;
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    const auto preliminary = messages(two_stage, 2397);
    ASSERT_EQ(preliminary.size(), 1u) << two_stage.log;
    EXPECT_EQ(preliminary[0]["args"][0], 0);
    const nlohmann::json* b = case_data(two_stage);
    const nlohmann::json* c = case_data(plain);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    const auto res_b = by_case(*b, "Id", "MDistResidual"),
               lev_b = by_case(*b, "Id", "MDistPredictor");
    const auto res_c = by_case(*c, "Id", "MDistResidual"),
               lev_c = by_case(*c, "Id", "MDistPredictor");
    ASSERT_EQ(res_b.size(), 301u);
    for (const char* kind : {"robust", "robust=residual(f)"}) {
        const PeloxRun direct = run(options + kind, model);
        ASSERT_EQ(direct.exit_code, 0) << direct.log;
        const auto ended = messages(direct, 2392);
        ASSERT_EQ(ended.size(), 1u) << kind << "\n" << direct.log;
        EXPECT_EQ(ended[0]["args"][0], 0) << kind;
        const nlohmann::json* a = case_data(direct);
        ASSERT_NE(a, nullptr) << kind;
        const auto res_a = by_case(*a, "Id", "MDistResidual"),
                   lev_a = by_case(*a, "Id", "MDistPredictor");
        ASSERT_EQ(res_a.size(), 301u) << kind;
        double residual_gap = 0.0, leverage_gap = 0.0;
        for (const auto& [id, d] : res_a) {
            expect_rel(res_b.at(id).get<double>(), d.get<double>(), 1e-7,
                       std::string(kind) + ", residual, case " + std::to_string(id));
            expect_rel(lev_b.at(id).get<double>(), lev_a.at(id).get<double>(), 1e-7,
                       std::string(kind) + ", leverage, case " + std::to_string(id));
            residual_gap =
                std::max(residual_gap, std::abs(res_c.at(id).get<double>() - d.get<double>()));
            leverage_gap = std::max(
                leverage_gap, std::abs(lev_c.at(id).get<double>() - lev_a.at(id).get<double>()));
        }
        EXPECT_GT(residual_gap, 1e-3) << kind;
        EXPECT_GT(leverage_gap, 1e-3) << kind;
    }
}

TEST(CaseDiagnostics, OptionsMissingRowsAndRefusals) {
    {
        // Rows with a missing value keep their case numbers but get no row;
        // ALPHAOUT=0 has no critical value: a note, and no case is flagged.
        const PeloxRun r = run("method=ml residual plots=resbylev alphaout=0 maxleverage=3",
                               kRegression, "holzinger_swineford_missing");
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(messages(r, 2210).size(), 1u);
        const nlohmann::json* data = case_data(r);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ((*data)["rows"].size(), 289u);
        EXPECT_EQ(by_case(*data, "Id", "ResClass").rbegin()->first, 301);
        const nlohmann::json* outlier = table(r, "Outlier");
        ASSERT_NE(outlier, nullptr);
        EXPECT_EQ((*outlier)["rows"].size(), 5u);
        for (const auto& row : (*outlier)["rows"]) EXPECT_LE(row[column(*outlier, "DiagClass")], 2);
        ASSERT_NE(table(r, "Leverage"), nullptr);
        EXPECT_EQ((*table(r, "Leverage"))["rows"].size(), 3u);
    }
    {
        // As many latent scores as outcome variables: message 1797, no tables.
        const PeloxRun r =
            run("method=ml residual", "path visual ===> x1 = 1.0;\npvar visual = 0.5;");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(messages(r, 1797).size(), 1u);
        EXPECT_EQ(table(r, "Outlier"), nullptr);
    }
    {
        // Full-information estimation: one note, no diagnostics.
        const PeloxRun r = run("method=fiml residual plots=caseresid", kChain);
        EXPECT_EQ(messages(r, 2190).size(), 1u);
        EXPECT_EQ(table(r, "Outlier"), nullptr);
        EXPECT_EQ(case_data(r), nullptr);
    }
}

// ALPHAOUT=1 sets the critical value at the chi-square quantile of
// probability 0: every case is an outlier (class 3 or 4), and no fewer than at
// 0.99.  No note of a missing critical value.
TEST(CaseDiagnostics, AlphaOutOneFlagsEveryCase) {
    std::map<std::string, int> outliers;
    for (const std::string alpha : {"0.99", "1"}) {
        SCOPED_TRACE(alpha);
        const PeloxRun r = run("method=ml residual plots=resbylev alphaout=" + alpha, kRegression);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_TRUE(messages(r, 2210).empty()) << r.log;
        const nlohmann::json* data = case_data(r);
        ASSERT_NE(data, nullptr);
        for (const auto& [id, c] : by_case(*data, "Id", "ResClass"))
            if (c.get<int>() >= 3) ++outliers[alpha];
    }
    EXPECT_EQ(outliers["1"], 301);
    EXPECT_LT(outliers["0.99"], outliers["1"]);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The first data object or graph of the first step with this name, or null.
const nlohmann::json* object(const PeloxRun& r, const std::string& type, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == type && o["name"] == name) return &o;
    return nullptr;
}

// Residual plus predicted value gives back the data, row by row, for the
// outcome variable each graph names; rows with a missing value are left out.
TEST(CaseDiagnostics, ResidualByPredictedGivesBackTheData) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const struct {
        const char* model;
        int outcomes;
    } cases[] = {{"path x1 ===> x4, x4 ===> x2;", 2},
                 {"path visual ===> x1 x2 x3 = 1.0 l2 l3;", 3}};
    for (const auto& c : cases) {
        const PeloxRun r = run("method=ml plots=resbypred", c.model);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        const nlohmann::json* data = object(r, "data_object", "CResPredData");
        ASSERT_NE(data, nullptr) << c.model;
        ASSERT_EQ((*data)["rows"].size(), rows.size());
        int graphs = 0;
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o["type"] != "graph" || o["name"] != "ResidualByPredicted") continue;
            ++graphs;
            EXPECT_EQ(o["path"].back(), "ResidualOnFit");
            const std::string var = o["variables"]["_Varname"];
            const int x = std::stoi(var.substr(1)) - 1;
            const int res = column(*data, o["variables"]["YVAR"]);
            const int pred = column(*data, o["variables"]["XVAR"]);
            ASSERT_GE(res, 0);
            ASSERT_GE(pred, 0);
            for (size_t i = 0; i < rows.size(); ++i) {
                const auto& row = (*data)["rows"][i];
                EXPECT_NEAR(row[res].get<double>() + row[pred].get<double>(), rows[i][x], kSumTol)
                    << var << " row " << i + 1;
            }
        }
        EXPECT_EQ(graphs, c.outcomes) << c.model;
    }
    {
        // 12 rows have a missing value: 289 rows remain.
        const PeloxRun r =
            run("method=ml plots=resbypred", kRegression, "holzinger_swineford_missing");
        const nlohmann::json* data = object(r, "data_object", "CResPredData");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ((*data)["rows"].size(), 289u);
    }
    {
        // A predictor and a name twice: 2113 and 2112, the outcome drawn once.
        const PeloxRun r = run("method=ml plots=resbypred(var=x1 x4 x4)", kRegression);
        EXPECT_EQ(messages(r, 2113).size(), 1u);
        EXPECT_EQ(messages(r, 2112).size(), 1u);
        int graphs = 0;
        for (const auto& o : r.json["steps"][0]["output"]["objects"])
            if (o["type"] == "graph" && o["name"] == "ResidualByPredicted") ++graphs;
        EXPECT_EQ(graphs, 1);
    }
    {
        // Only a predictor: no folder, no graph.
        const PeloxRun r = run("method=ml plots=resbypred(var=x1)", kRegression);
        EXPECT_EQ(messages(r, 2113).size(), 1u);
        EXPECT_EQ(object(r, "graph", "ResidualByPredicted"), nullptr);
        EXPECT_EQ(object(r, "folder", "ResidualOnFit"), nullptr);
    }
}

// A model without outcome variables (covariances only, or a covariance
// pattern) has no residual-by-predicted plot, and the log says so with the
// group; the step ends as usual.  With GROUP statements the group is named;
// without them the one group is group 1, as everywhere else.
TEST(CaseDiagnostics, ResidualByPredictedWithoutOutcomesIsNoted) {
    constexpr int kNoOutcomeToPlot = 2114;
    const struct {
        const char* what;
        std::string statements;
        nlohmann::json args;
    } cases[] = {
        {"covariances only", "path x1 <==> x2;", {1, ""}},
        {"MSTRUCT", "mstruct var=x1-x3;", {1, ""}},
        {"a labelled group",
         "group 2 / data=holzinger_swineford_1939 label='all';\nmodel 1 / group=2;\n"
         "path x1 <==> x2;",
         {2, "all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run("method=ml plots=resbypred", c.statements);
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const auto found = messages(r, kNoOutcomeToPlot);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args);
        EXPECT_EQ(object(r, "data_object", "CResPredData"), nullptr);
        EXPECT_EQ(object(r, "graph", "ResidualByPredicted"), nullptr);
    }
    // Not asked for: not said.
    EXPECT_TRUE(messages(run("method=ml", "path x1 <==> x2;"), kNoOutcomeToPlot).empty());
}

// Case-level plots that a group's model cannot give are named in a note
// that says why, and the step ends as usual: a COSAN model (its matrices
// tell no outcomes, predictors or latent scores apart), a model without an
// outcome (RESBYPRED keeps its own note, 2114), a model of correlations.
// RESIDUAL alone prints the residual tables and is not noted.
TEST(CaseDiagnostics, PlotsThatCannotBeDrawnAreNamed) {
    constexpr int kNoOutcome = 9090, kCosan = 9091, kCorrelations = 9092;
    const std::string cosan =
        "cosan var = x1-x4, L(1,GEN) * P(1,SYM) + U(4,DIA);\n"
        "matrix L [1 to 4, 1] = 1.0 l2 l3 l4;\nmatrix P [1,1] = phi;\nmatrix U [1,1] = e1-e4;";
    const struct {
        const char* what;
        std::string options;
        std::string statements;
        int number;
        nlohmann::json args;
    } cases[] = {
        {"COSAN, RESBYPRED", "plots=resbypred", cosan, kCosan, {"", "PLOTS=RESBYPRED"}},
        {"COSAN, two plots", "plots=(resbylev qq)", cosan, kCosan, {"", "PLOTS=(RESBYLEV QQ)"}},
        {"COSAN, all plots in a group",
         "plots=all",
         "group 2 / data=holzinger_swineford_1939;\nmodel 1 / group=2;\n" + cosan,
         kCosan,
         {"Group 2:", "PLOTS=CASERESIDUAL"}},
        {"MSTRUCT", "plots=(pp resbypred)", "mstruct var=x1-x3;", kNoOutcome, {"", "PLOTS=PP"}},
        {"correlations",
         "corr plots=(creshist resbypred)",
         kChain,
         kCorrelations,
         {"", "PLOTS=(CRESHIST RESBYPRED)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run("method=ml " + c.options, c.statements);
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
        const auto found = messages(r, c.number);
        ASSERT_EQ(found.size(), 1u) << r.log;
        EXPECT_EQ(found[0]["args"], c.args);
        EXPECT_EQ(messages(r, 2114).size(), c.number == kNoOutcome ? 1u : 0u) << r.log;
        EXPECT_EQ(object(r, "folder", "Diagnostics"), nullptr);
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
    const PeloxRun residual = run("method=ml residual", cosan);
    for (int number : {kNoOutcome, kCosan, kCorrelations})
        EXPECT_TRUE(messages(residual, number).empty()) << residual.log;
    EXPECT_NE(object(residual, "folder", "Raw"), nullptr) << residual.log;
}

// A FREQ of 0.7 floors to 0 and leaves its row out, a WEIGHT of 0 too; the
// other rows keep their case numbers.  A group read from a covariance
// matrix has no rows and no case-level diagnostics.
TEST(CaseDiagnostics, FrequencyWeightAndCovarianceInput) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    const auto dir = scratch_dir() / "case_diagnostics_data";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "freq.csv");
        out.precision(17);
        out << "x1,x4,f,w\n";
        for (size_t i = 0; i < 40; ++i)
            out << rows[i][0] << "," << rows[i][3] << "," << (i == 0 ? 0.7 : 2.0) << ","
                << (i == 2 ? 0.0 : 1.0) << "\n";
        std::ofstream cov(dir / "cov.csv");
        cov << "_TYPE_,_NAME_,x1,x4\nN,,301,301\nMEAN,,4.9,3.1\nCOV,x1,1.4,0.5\nCOV,x4,0.5,1.3\n";
        std::ofstream(dir / "cov.meta.json") << R"({"type": "COV"})";
    }
    auto go = [&](const std::string& text) {
        return run_pelox("--work " + dir.string() + " " + write_program("case_freq.pelox", text));
    };
    const PeloxRun r =
        go("proc pelox data=freq method=ml residual plots=resbylev;\n freq f;\n weight w;\n" +
           kRegression + "\nrun;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* data = case_data(r);
    ASSERT_NE(data, nullptr);
    const auto res = by_case(*data, "Id", "MDistResidual");
    EXPECT_EQ(res.size(), 38u);
    EXPECT_EQ(res.count(1), 0u);
    EXPECT_EQ(res.count(3), 0u);
    EXPECT_EQ(res.count(2), 1u);
    EXPECT_EQ(res.rbegin()->first, 40);
    // The expected percentiles rank the 38 rows, whatever their frequency.
    double top = 0.0;
    for (const auto& [id, p] : by_case(*data, "Id", "ExpPtile"))
        top = std::max(top, p.get<double>());
    EXPECT_DOUBLE_EQ(top, 38.0 / 39.0);
    const PeloxRun c =
        go("proc pelox data=cov method=ml residual plots=all;\n" + kRegression + "\nrun;\n");
    ASSERT_EQ(c.exit_code, 0) << c.log;
    EXPECT_EQ(table(c, "Outlier"), nullptr);
    EXPECT_EQ(case_data(c), nullptr);
    EXPECT_EQ(object(c, "data_object", "CResPredData"), nullptr);
    // The plots asked of a covariance matrix are named in a note that says
    // why none is drawn; RESIDUAL alone is not noted.
    constexpr int kCasePlotsNoCases = 9110;
    const struct {
        const char* options;
        nlohmann::json args;
    } plots[] = {
        {"plots=all", {"", "PLOTS=CASERESIDUAL"}},
        {"plots=resbypred", {"", "PLOTS=RESBYPRED"}},
        {"plots=(qq resbylev)", {"", "PLOTS=(RESBYLEV QQ)"}},
        {"residual", nullptr},
    };
    for (const auto& p : plots) {
        SCOPED_TRACE(p.options);
        const PeloxRun n = go(std::string("proc pelox data=cov method=ml ") + p.options + ";\n" +
                              kRegression + "\nrun;\n");
        ASSERT_EQ(n.exit_code, 0) << n.log;
        const auto found = messages(n, kCasePlotsNoCases);
        if (p.args.is_null()) {
            EXPECT_TRUE(found.empty()) << n.log;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << n.log;
        EXPECT_EQ(found[0]["args"], p.args);
        EXPECT_EQ(object(n, "graph", "ResidualByPredicted"), nullptr);
        EXPECT_EQ(n.json["missing_catalogue_texts"], 0);
    }
}

// Two groups: each its own tables, with the group number in a column and
// in the graph titles.
TEST(CaseDiagnostics, EachGroupItsOwn) {
    std::string text = read_source_file("examples/two_groups_equal_loadings.pelox");
    const std::string head = "method=ml vardef=df";
    text.replace(text.find(head), head.size(), head + " residual plots=resbylev");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("case_groups.pelox", text));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::vector<int> groups;
    std::vector<std::string> titles;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "table" && o["name"] == "Outlier")
            groups.push_back(o["rows"][0][column(o, "Group")].get<int>());
        if (o["type"] == "graph" && o["name"] == "ResidualByLeverage")
            titles.push_back(o["variables"]["_TitleText"]);
    }
    EXPECT_EQ(groups, (std::vector<int>{1, 2}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Group 1. ", "Group 2. "}));
}

// The example program: the chain's outliers headed by case 233, and every
// graph drawn in the HTML report (none left as a placeholder).
TEST(CaseDiagnostics, ExampleProgram) {
    const std::string html = (scratch_dir() / "case_diagnostics.html").string();
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " --html " + html +
                                 " " + source_path("examples/case_diagnostics.pelox"));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* outlier = table(r, "Outlier");
    ASSERT_NE(outlier, nullptr);
    EXPECT_EQ(first_case(*outlier), 233);
    const std::string report = read_file(html);
    EXPECT_EQ(report.find("not drawn yet"), std::string::npos);
    EXPECT_GE(count_of(report, "<circle"), 4u * 301u);
}

}  // namespace
}  // namespace pelox::test
