// The predicted moments and residuals of a fitted model, run through the
// pelox program.  The expected values follow from the rules of the residual
// forms (VARDEF=DF, D = N - 1 = 300; normalized variance (s_ii s_jj +
// s_ij^2) / D with the model-implied moments; asymptotically standardized:
// that less d'Vd, V the covariance of the estimates) applied to estimates and
// their covariance computed by independent software.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/residuals/residual_folders.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// References computed independently and written with ten decimals.
constexpr double kReferenceDigits = 1e-9;
// The input matrix minus the raw residuals against the predicted matrix, each read from its own
// table's cells.
constexpr double kTableIdentity = 1e-7;
// Asymptotically standardized residuals of a WLS fit with one degree of freedom all equal the root
// of the chi-square: within one percent.
constexpr double kAsymptoticRel = 0.01;

// The fits converge to about 1e-10 in the estimates; the residual forms
// inherit that.
constexpr double kTol = 1e-8;

PeloxRun run(const std::string& name, const std::string& options, const std::string& model) {
    const std::string prog = write_program(
        name + ".pelox", "proc pelox data=holzinger_swineford_1939 vardef=df " + options + ";\n" +
                             model + "\nnloptions absgconv=1e-12 gconv=1e-14 fconv=1e-16;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

const std::string kChain = "path x1 ===> x4, x4 ===> x2;";
const std::string kThreeFactor =
    "var x1-x9; path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6, "
    "speed ===> x7-x9 = 1.0 l8 l9;";

// The x2-x1 element is the only nonzero residual of the chain (variables in
// the order x1, x2, x4: packed position 1); every other one is exactly 0.
void expect_only_x2_x1(const PeloxRun& r, const std::string& name, double expected) {
    const nlohmann::json* m = matrix_output(r, name);
    ASSERT_NE(m, nullptr) << name << "\n" << r.log;
    EXPECT_EQ((*m)["row_labels"], nlohmann::json::array({"x1", "x2", "x4"}));
    const nlohmann::json& v = *matrix_layer(*m, "");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if ((i == 1 && j == 0) || (i == 0 && j == 1))
                EXPECT_NEAR(v[i][j].get<double>(), expected, kTol * std::fabs(expected)) << name;
            else
                EXPECT_EQ(v[i][j].get<double>(), 0.0) << name << " " << i << " " << j;
        }
    }
}

// A step that asks for no residual gets no "Residuals" folder in any of the
// three renderings: not in the listing, the HTML page nor the JSON.
TEST(Residuals, NoResidualFolderWhereNothingIsInIt) {
    const std::string html = (scratch_dir() / "no_residuals.html").string();
    const std::string prog = write_program(
        "no_residuals.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml;\n" + kChain + "\nrun;\n");
    const PeloxRun r =
        run_pelox("--work " + source_path("examples/data") + " --html " + html + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        EXPECT_FALSE(o["type"] == "folder" && o["name"] == "Residuals") << o.dump();
        EXPECT_FALSE(!o["path"].empty() && o["path"][0] == "Residuals") << o.dump();
    }
    EXPECT_EQ(read_file(html).find("Residual Diagnostics"), std::string::npos);
    EXPECT_EQ(read_file(scratch_dir() / "listing.txt").find("Residual Diagnostics"),
              std::string::npos);
    // The folder is there when a residual is asked for.
    EXPECT_FALSE(residual_folders(run("chain_residual", "method=ml residual", kChain)).empty());
}

// Each group's case-level diagnostics stand first in that group's folder,
// before its residual forms, not after every group's residuals.
TEST(Residuals, DiagnosticsFolderStandsFirstInEachGroup) {
    const std::string prog =
        write_program("residuals_two_groups.pelox",
                      "proc pelox method=ml vardef=df pcorr residual;\n"
                      "group 1 / data=holzinger_swineford_first_half;\n"
                      "group 2 / data=holzinger_swineford_second_half;\n"
                      "model 1 / group=1; path x1 ===> x4, x4 ===> x2;\n"
                      "model 2 / group=2; path x1 ===> x4, x4 ===> x2;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::vector<std::string> folders;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "folder" || o["path"].empty() || o["path"][0] != "Residuals") continue;
        std::string where;
        for (const auto& p : o["path"]) where += p.get<std::string>() + "/";
        folders.push_back(where + o["name"].get<std::string>());
    }
    EXPECT_EQ(folders, (std::vector<std::string>{
                           "Residuals/Group1", "Residuals/Group1/Diagnostics",
                           "Residuals/Group1/Raw", "Residuals/Group1/AsymptoticallyStandardized",
                           "Residuals/Group2", "Residuals/Group2/Diagnostics",
                           "Residuals/Group2/Raw", "Residuals/Group2/AsymptoticallyStandardized"}))
        << r.log;
}

TEST(Residuals, ChainInEveryForm) {
    struct Case {
        const char* option;
        const char* folder;
        const char* matrix;
        double value;
    };
    const Case cases[] = {
        {"residual", "AsymptoticallyStandardized", "AsymStdRes", 4.5395708162},
        {"residual=asystand", "AsymptoticallyStandardized", "AsymStdRes", 4.5395708162},
        {"residual=norm", "Normalized", "NormRes", 4.1561945311},
        {"residual=varstand", "VarianceStandardized", "VarStdRes", 0.2403474720},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run("chain_residuals", std::string("method=ml ") + c.option, kChain);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        // RESIDUAL also asks for the case-level diagnostics of the raw data.
        EXPECT_EQ(residual_folders(r), (std::set<std::string>{"Raw", c.folder, "Diagnostics"}))
            << c.option;
        expect_only_x2_x1(r, "RawRes", 0.3303800953);
        expect_only_x2_x1(r, c.matrix, c.value);
        const nlohmann::json* rank = table(r, std::string("Rank") + c.matrix);
        ASSERT_NE(rank, nullptr) << c.option;
        ASSERT_EQ((*rank)["rows"].size(), 1u);
        EXPECT_EQ((*rank)["rows"][0][0], "x2");
        EXPECT_EQ((*rank)["rows"][0][1], "x1");
    }
}

// With a mean structure the residual matrices gain the _MEAN_ row and the
// averages their covariance and mean rows; the predicted means are the
// sample means of this saturated mean structure.
TEST(Residuals, MeanStructure) {
    const PeloxRun r = run("chain_means", "method=ml residual pcorr meanstr", kChain);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* raw = matrix_output(r, "RawRes");
    ASSERT_NE(raw, nullptr) << r.log;
    EXPECT_EQ((*raw)["row_labels"], nlohmann::json::array({"x1", "x2", "x4", "_MEAN_"}));
    const nlohmann::json* ave = table(r, "AveRawRes");
    ASSERT_NE(ave, nullptr);
    EXPECT_EQ((*ave)["rows"].size(), 4u);
    const nlohmann::json* means = matrix_output(r, "PredMean");
    ASSERT_NE(means, nullptr);
    EXPECT_NEAR((*matrix_layer(*means, ""))[0][0].get<double>(), 4.9357696564, kTol);
}

TEST(Residuals, PredictedMomentsAndTheirDeterminant) {
    const PeloxRun r = run("chain_predicted", "method=ml pcorr", kChain);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* pred = matrix_output(r, "PredCov");
    ASSERT_NE(pred, nullptr) << r.log;
    EXPECT_EQ((*pred)["path"], nlohmann::json::array({"Fit"}));
    const nlohmann::json* det = table(r, "PredCovDet");
    ASSERT_NE(det, nullptr);
    const auto& row = (*det)["rows"][0];
    EXPECT_NEAR(row[column(*det, "Determinant")].get<double>(), 2.1533376856, kTol);
    EXPECT_NEAR(row[column(*det, "LogDet")].get<double>(), std::log(2.1533376856), kTol);
    // No mean structure: no predicted mean vector.
    EXPECT_EQ(matrix_output(r, "PredMean"), nullptr);
    // The input covariance matrix and its determinant, from the data alone.
    const nlohmann::json* in = matrix_output(r, "InCov");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ((*in)["variables"]["TitleText2"], "Covariance Matrix (divisor 300)");
    const nlohmann::json* in_det = table(r, "InCovDet");
    ASSERT_NE(in_det, nullptr);
    EXPECT_NEAR((*in_det)["rows"][0][column(*in_det, "Determinant")].get<double>(), 2.0054198726,
                kReferenceDigits);
    EXPECT_NEAR((*in_det)["rows"][0][column(*in_det, "LogDet")].get<double>(), 0.6958534516,
                kReferenceDigits);
    EXPECT_EQ((*in_det)["rows"][0][column(*in_det, "CharDet")], "2.0054198726");
}

// The reference estimates of the three-factor model were converged to about
// 1e-7 in the residuals; the fit here is converged far below that.
constexpr double kReferenceTol = 5e-7;

TEST(Residuals, ThreeFactorAveragesAndRanking) {
    const PeloxRun r = run("three_factor_residuals", "method=ml residual pcorr", kThreeFactor);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* in_det = table(r, "InCovDet");
    ASSERT_NE(in_det, nullptr);
    EXPECT_NEAR((*in_det)["rows"][0][column(*in_det, "LogDet")].get<double>(), -0.9588360733,
                kReferenceDigits);
    const nlohmann::json* ave = table(r, "AveRawRes");
    ASSERT_NE(ave, nullptr) << r.log;
    // No mean structure: the overall and off-diagonal rows only.
    ASSERT_EQ((*ave)["rows"].size(), 2u);
    const int v = column(*ave, "AveResValue");
    EXPECT_NEAR((*ave)["rows"][0][v].get<double>(), 0.0561516647, kReferenceTol);
    EXPECT_NEAR((*ave)["rows"][1][v].get<double>(), 0.0701894303, kReferenceTol);
    const nlohmann::json* rank = table(r, "RankRawRes");
    ASSERT_NE(rank, nullptr);
    ASSERT_EQ((*rank)["rows"].size(), 10u);
    const auto& rows = (*rank)["rows"];
    EXPECT_EQ(rows[0][0], "x7");
    EXPECT_EQ(rows[0][1], "x2");
    EXPECT_NEAR(rows[0][2].get<double>(), -0.2426988485, kReferenceTol);
    EXPECT_EQ(rows[1][0], "x5");
    EXPECT_EQ(rows[1][1], "x3");
    EXPECT_NEAR(rows[1][2].get<double>(), -0.2198555249, kReferenceTol);
    // Raw residuals of a covariance analysis get no distribution table;
    // the standardized ones do.
    EXPECT_EQ(table(r, "DistRawRes"), nullptr);
    const nlohmann::json* dist = table(r, "DistAsymStdRes");
    ASSERT_NE(dist, nullptr);
    int total = 0;
    for (const auto& b : (*dist)["rows"]) total += b[column(*dist, "Freq")].get<int>();
    EXPECT_EQ(total, 45);
}

TEST(Residuals, DecisionsOfTheStandardizedForms) {
    struct Case {
        const char* name;
        const char* options;
        std::set<std::string> folders;
        int message;
    };
    const Case cases[] = {
        {"uls", "method=uls residual", {"Raw", "VarianceStandardized", "Diagnostics"}, 0},
        {"uls_asystand",
         "method=uls residual=asystand",
         {"Raw", "VarianceStandardized", "Diagnostics"},
         2198},
        {"corr_varstand", "method=ml corr residual=varstand", {"Raw"}, 2201},
        {"corr_norm", "method=ml corr residual=norm", {"Raw"}, 2203},
        {"wls_norm", "method=wls residual=norm", {"Raw", "Normalized", "Diagnostics"}, 0},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run(c.name, c.options, kChain);
        EXPECT_EQ(residual_folders(r), c.folders) << c.name << "\n" << r.log;
        EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        if (c.message != 0) {
            const auto m = messages(r, c.message);
            ASSERT_EQ(m.size(), 1u) << c.name << "\n" << r.log;
        }
    }
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// PWEIGHT under WLS: the weight matrix holds the fourth-order moments less
// the products of the covariances (divisor N), labelled by moment.
TEST(Residuals, WlsWeightMatrix) {
    const PeloxRun r = run("wls_weights", "method=wls pweight", "var x1-x3; path f ===> x1-x3;");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* w = matrix_output(r, "Weights");
    ASSERT_NE(w, nullptr) << r.log;
    EXPECT_EQ((*w)["row_labels"], nlohmann::json::array({"C_x1_x1", "C_x2_x1", "C_x2_x2", "C_x3_x1",
                                                         "C_x3_x2", "C_x3_x3"}));
    EXPECT_EQ((*w)["variables"]["PrintH1a"], true);
    const nlohmann::json& v = *matrix_layer(*w, "");
    EXPECT_NEAR(v[0][0].get<double>(), 4.2985432369, kReferenceDigits);
    EXPECT_NEAR(v[1][1].get<double>(), 2.2292594733, kReferenceDigits);
    EXPECT_NE(table(r, "WeightsDet"), nullptr);
}

}  // namespace
}  // namespace pelox::test

#include <fstream>
#include <sstream>

namespace pelox::test {
namespace {

std::string histogram_svgs(const std::string& html_path) {
    std::ifstream in(html_path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string html = text.str();
    std::string out;
    for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
        out += html.substr(at, html.find("</svg>", at) - at);
    return out;
}

// PLOTS=RESIDUALS: ResData holds the 45 residuals of each form, each drawn
// as a histogram whose SVG is the same in every run.
TEST(Residuals, HistogramsFromResData) {
    const std::string prog =
        write_program("histograms.pelox",
                      "proc pelox data=holzinger_swineford_1939 vardef=df method=ml "
                      "residual plots=residuals;\n" +
                          kThreeFactor + "\nrun;\n");
    std::string svgs[2];
    for (int k = 0; k < 2; ++k) {
        const std::string html = (scratch_dir() / ("histograms" + std::to_string(k) + ".html"));
        const PeloxRun r =
            run_pelox("--work " + source_path("examples/data") + " --html " + html + " " + prog);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        int data_objects = 0;
        std::set<std::string> graphs;
        for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
            if (o["type"] == "data_object" && o["name"] == "ResData") {
                ++data_objects;
                EXPECT_EQ(o["rows"].size(), 45u);
            }
            if (o["type"] == "graph") graphs.insert(o["name"].get<std::string>());
        }
        EXPECT_EQ(data_objects, 2);
        EXPECT_EQ(graphs,
                  (std::set<std::string>{"RawResidualHistogram", "AsymStdResidualHistogram"}));
        svgs[k] = histogram_svgs(html);
    }
    EXPECT_FALSE(svgs[0].empty());
    EXPECT_EQ(svgs[0], svgs[1]);
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// The residuals example: every normalized residual is its raw residual over
// sqrt((sigma_ii sigma_jj + sigma_ij^2) / 300), sigma = S - raw residual
// from the printed matrices (a residual below 1e-8 of its moment is 0, so
// sigma is then S itself), and sigma agrees with the printed predicted
// covariances; a histogram of each form comes too.
TEST(Residuals, ExampleProgram) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/residuals.pelox"));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* raw = matrix_output(r, "RawRes");
    const nlohmann::json* norm = matrix_output(r, "NormRes");
    const nlohmann::json* pred = matrix_output(r, "PredCov");
    ASSERT_TRUE(raw != nullptr && norm != nullptr && pred != nullptr) << r.log;
    const nlohmann::json& rv = *matrix_layer(*raw, "");
    const nlohmann::json& nv = *matrix_layer(*norm, "");
    const nlohmann::json* in = matrix_output(r, "InCov");
    ASSERT_NE(in, nullptr);
    const nlohmann::json& pv = *matrix_layer(*pred, "");
    const nlohmann::json& iv = *matrix_layer(*in, "");
    auto sigma = [&](int i, int j) { return iv[i][j].get<double>() - rv[i][j].get<double>(); };
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j <= i; ++j) {
            EXPECT_NEAR(sigma(i, j), pv[i][j].get<double>(), kTableIdentity) << i << " " << j;
            const double v = (sigma(i, i) * sigma(j, j) + sigma(i, j) * sigma(i, j)) / 300.0;
            const double expected = rv[i][j].get<double>() / std::sqrt(v);
            EXPECT_NEAR(nv[i][j].get<double>(), expected,
                        tol::kOutputRelation * (1.0 + std::fabs(expected)))
                << i << " " << j;
        }
    }
    int graphs = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) graphs += o["type"] == "graph";
    EXPECT_EQ(graphs, 2);
    EXPECT_NE(table(r, "RankNormRes"), nullptr);
}

}  // namespace
}  // namespace pelox::test

#include <numeric>

#include "tests/output/diagnostics/descriptive_fixture.h"

namespace pelox::test {
namespace {

// WLS: a normalized residual is the raw residual over sqrt(G / D), G the
// fourth-order moment variance of the sample covariance computed here from
// the data (divisor N) and D = N - 1.  The chain has one degree of freedom,
// so each asymptotically standardized residual is about +-sqrt(chi-square)
// (exactly so only when the covariance of the estimates is the inverse of
// the expected information of the weight used; 1% covers the difference).
TEST(Residuals, WlsNormalizedAndAsymptotic) {
    const PeloxRun norm = run("wls_normalized", "method=wls residual=norm", kChain);
    ASSERT_EQ(norm.exit_code, 0) << norm.log;
    const Csv csv = read_csv(source_path("examples/data/holzinger_swineford_1939.csv"));
    auto column_of = [&](const std::string& name) {
        for (size_t k = 0; k < csv.names.size(); ++k)
            if (csv.names[k] == name) return csv.columns[k];
        return Column{};
    };
    const Column x1 = column_of("x1"), x2 = column_of("x2");
    const double n = static_cast<double>(x1.size());
    const double m1 = std::accumulate(x1.begin(), x1.end(), 0.0) / n;
    const double m2 = std::accumulate(x2.begin(), x2.end(), 0.0) / n;
    double s12 = 0.0, m22 = 0.0;
    for (size_t i = 0; i < x1.size(); ++i) {
        const double d = (x1[i] - m1) * (x2[i] - m2);
        s12 += d / n;
        m22 += d * d / n;
    }
    const double g = m22 - s12 * s12;
    const nlohmann::json& raw = *matrix_layer(*matrix_output(norm, "RawRes"), "");
    const nlohmann::json& nv = *matrix_layer(*matrix_output(norm, "NormRes"), "");
    const double expected = raw[1][0].get<double>() / std::sqrt(g / (n - 1.0));
    EXPECT_NEAR(nv[1][0].get<double>(), expected, tol::kOutputRelation * std::fabs(expected));

    const PeloxRun asym = run("wls_asymptotic", "method=wls residual", kChain);
    ASSERT_EQ(asym.exit_code, 0) << asym.log;
    const double root = std::sqrt(fit_value(asym, 203));
    const nlohmann::json& av = *matrix_layer(*matrix_output(asym, "AsymStdRes"), "");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR(std::fabs(av[i][j].get<double>()), root, kAsymptoticRel * root)
                << i << " " << j;
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// With residual plots the distribution tables are left to the histograms
// unless RESIDUAL(TALLY) asks for them.
TEST(Residuals, TallyKeepsTheDistributionBesideThePlots) {
    const PeloxRun plots = run("plots_only", "method=ml residual plots=residuals", kChain);
    ASSERT_EQ(plots.exit_code, 0) << plots.log;
    EXPECT_EQ(table(plots, "DistAsymStdRes"), nullptr);
    const PeloxRun tally = run("plots_tally", "method=ml residual(tally) plots=residuals", kChain);
    ASSERT_EQ(tally.exit_code, 0) << tally.log;
    EXPECT_NE(table(tally, "DistAsymStdRes"), nullptr);
    EXPECT_EQ(table(tally, "DistRawRes"), nullptr);
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// A WLS weight read back with INWGT= gives the same normalized residuals as
// the weight computed from the data.
TEST(Residuals, WlsResidualsWithAWeightReadBack) {
    const std::string step =
        "proc pelox data=hs.holzinger_swineford_1939 method=wls vardef=df residual=norm %s;\n" +
        kChain + "\nrun;\n";
    auto with = [&step](const std::string& option) {
        std::string text = step;
        text.replace(text.find("%s"), 2, option);
        return text;
    };
    const std::string prog = write_program(
        "wls_inwgt.pelox", with("outwgt=chain_weights") + with("inwgt=chain_weights"));
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    std::vector<const nlohmann::json*> norm;
    for (const auto& step_json : r.json["steps"])
        for (const auto& o : step_json["output"]["objects"])
            if (o["type"] == "matrix" && o["name"] == "NormRes") norm.push_back(&o);
    ASSERT_EQ(norm.size(), 2u) << r.log;
    const nlohmann::json& a = *matrix_layer(*norm[0], "");
    const nlohmann::json& b = *matrix_layer(*norm[1], "");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            EXPECT_NEAR(a[i][j].get<double>(), b[i][j].get<double>(), tol::kSameFit)
                << i << " " << j;
    EXPECT_NE(a[1][0].get<double>(), 0.0);
}

}  // namespace
}  // namespace pelox::test
