// LISMOD models end to end: the three-factor model of the Holzinger-
// Swineford tests in the LISMOD matrices fits as it does in PATH, with the
// published estimates; other model forms that write the same model agree
// with it; the regression chain of x variables and y variables; the tables
// of the language; and every check of the lists and matrices with its
// message and return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Intercepts of a saturated mean structure at the default criteria against
// the sample means.
constexpr double kMeanInterceptTol = 1e-5;

// The standardized value from variances written with six decimals.
constexpr double kPrintedVariancesTol = 1e-5;
// The same model in LISMOD and in PATH, both at the default criteria.
constexpr double kLismodSameModelTol = 1e-6;
// An LM statistic near 36 against the reference written with six decimals, across two fits.
constexpr double kReferenceLm = 5e-4;

constexpr double kLismodEstimateRel = 1e-5;
constexpr double kLismodStdErrRel = 1e-4;
constexpr double kLismodRounding6 = 6e-7;
// The three-factor model's chi-square, as its PATH form gives it (the
// ML fit of the published solution).
constexpr double kThreeFactorChisq = 85.0221;
constexpr double kChisqRounding = 5e-5;

const char* const kLismodHeader = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;";
const char* const kLoadings =
    "[1,1] = 1.0, [2,1] = l2, [3,1] = l3, [4,2] = 1.0, [5,2] = l5, [6,2] = l6,"
    " [7,3] = 1.0, [8,3] = l8, [9,3] = l9;";

PeloxRun run_program_lismod(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("lismod.pelox", program));
}

// The values of one layer of a matrix output by the parameter name each
// cell shows ("[name]"), default parameters included.
std::map<std::string, double> matrix_parameters(const PeloxRun& r, const std::string& name,
                                                const std::string& layer) {
    std::map<std::string, double> out;
    const nlohmann::json* m = matrix_output(r, name);
    if (m == nullptr) return out;
    const nlohmann::json* names = matrix_layer(*m, "N");
    const nlohmann::json* values = matrix_layer(*m, layer);
    if (names == nullptr || values == nullptr) return out;
    for (size_t i = 0; i < names->size(); ++i) {
        for (size_t j = 0; j < (*names)[i].size(); ++j) {
            std::string n = (*names)[i][j].get<std::string>();
            n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return c == ' '; }), n.end());
            if (n.size() < 3 || !(*values)[i][j].is_number()) continue;
            out[n.substr(1, n.size() - 2)] = (*values)[i][j].get<double>();
        }
    }
    return out;
}

std::map<std::string, double> lismod_parameters(const PeloxRun& r, const std::string& layer) {
    std::map<std::string, double> out;
    for (const char* m : {"LISMODLambdaX", "LISMODLambdaY", "LISMODGamma", "LISMODBeta",
                          "LISMODThetaX", "LISMODThetaY", "LISMODPsi", "LISMODPhi"}) {
        const auto part = matrix_parameters(r, m, layer);
        out.insert(part.begin(), part.end());
    }
    return out;
}

void expect_clean_lismod(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// The example: x1-x9 on the factors visual, textual and speed through
// _LAMBDAX_; the nine error variances (diagonal of _THETAX_) and the six
// elements of _PHI_ are defaults.  Loadings, error variances, factor
// variances and covariances with their standard errors are the published
// ones (the same as the PATH and RAM forms of the model give).
TEST(LismodModel, ThreeFactorModelAgreesWithPublishedEstimates) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/holzinger_three_factor_lismod.pelox"));
    expect_clean_lismod(r);
    EXPECT_EQ(messages(r, 2315).size(), 1u) << r.log;
    EXPECT_NEAR(fit_value(r, 203), kThreeFactorChisq, kChisqRounding);
    EXPECT_EQ(fit_value(r, 204), 24.0);

    const std::map<std::string, std::pair<double, double>> want = {
        {"l2", {0.553501, 0.099831}},
        {"l3", {0.729370, 0.109291}},
        {"l5", {1.113077, 0.065529}},
        {"l6", {0.926146, 0.055541}},
        {"l8", {1.179951, 0.165261}},
        {"l9", {1.081530, 0.151419}},
        {"_Add01", {0.550884, 0.114169}},
        {"_Add02", {1.137616, 0.102232}},
        {"_Add03", {0.847138, 0.091077}},
        {"_Add04", {0.372410, 0.047957}},
        {"_Add05", {0.447743, 0.058685}},
        {"_Add06", {0.357390, 0.043250}},
        {"_Add07", {0.802056, 0.081789}},
        {"_Add08", {0.489323, 0.074565}},
        {"_Add09", {0.568018, 0.071091}},
        // _PHI_ row by row: (1,1), (2,1), (2,2), (3,1), (3,2), (3,3).
        {"_Add10", {0.812014, 0.146190}},
        {"_Add11", {0.409593, 0.073892}},
        {"_Add12", {0.982756, 0.112667}},
        {"_Add13", {0.263099, 0.056558}},
        {"_Add14", {0.174073, 0.049561}},
        {"_Add15", {0.385027, 0.086641}}};
    const auto est = lismod_parameters(r, "");
    const auto se = lismod_parameters(r, "S");
    ASSERT_EQ(est.size(), want.size()) << r.log;
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(est.count(name)) << name;
        EXPECT_NEAR(est.at(name), value.first,
                    std::max(kLismodEstimateRel * value.first, kLismodRounding6))
            << name;
        EXPECT_NEAR(se.at(name), value.second,
                    std::max(kLismodStdErrRel * value.second, kLismodRounding6))
            << name;
    }
    // Each model matrix in all three phases; the form of x on xi has no y,
    // eta, Beta, Gamma or Psi matrix.
    for (const char* m : {"LISMODLambdaX", "LISMODThetaX", "LISMODPhi"}) {
        for (const char* phase : {"Init", "", "Std"})
            EXPECT_NE(matrix_output(r, std::string(m) + phase), nullptr) << m << phase;
    }
    for (const char* m :
         {"LISMODLambdaY", "LISMODThetaY", "LISMODBeta", "LISMODGamma", "LISMODPsi"}) {
        EXPECT_EQ(matrix_output(r, m), nullptr) << m;
    }
    // The standardized loading of x1 is that of the model's correlation
    // form: 1 * sqrt(phi11 / var(x1)), var(x1) = phi11 + theta11.
    const nlohmann::json* std_lx = matrix_output(r, "LISMODLambdaXStd");
    ASSERT_NE(std_lx, nullptr);
    const double phi11 = 0.812014, theta11 = 0.550884;
    EXPECT_NEAR((*matrix_layer(*std_lx, ""))[0][0].get<double>(),
                std::sqrt(phi11 / (phi11 + theta11)), kPrintedVariancesTol);
    // R-square of each test: 1 - theta / total variance.
    const nlohmann::json* smc = table(r, "SqMultCorr");
    ASSERT_NE(smc, nullptr);
    ASSERT_EQ((*smc)["rows"].size(), 9u);
    const int rsq = column(*smc, "RSquare");
    EXPECT_NEAR((*smc)["rows"][0][rsq].get<double>(), phi11 / (phi11 + theta11),
                kPrintedVariancesTol);
}

// The same model written in other forms: y on independent etas with a
// free _PSI_ (no _BETA_), and a structural model (visual predicting
// textual and speed, their disturbances correlated, or textual predicting
// speed) that is a reparameterization of the factor covariances.  With a
// mean structure the intercepts are added and the means are fitted
// exactly: the x intercepts are the sample means.
TEST(LismodModel, OtherFormsOfTheSameModelFitAlike) {
    const std::string structural =
        std::string(kLismodHeader) +
        " lismod xvar = x1-x3, xivar = visual, yvar = x4-x9, etavar = textual speed;"
        " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;"
        " matrix _lambday_ [1,1] = 1.0, [2,1] = l5, [3,1] = l6, [4,2] = 1.0, [5,2] = l8,"
        " [6,2] = l9;"
        " matrix _gamma_ [1,1] = g1, [2,1] = g2;";
    const struct {
        const char* what;
        std::string program;
        int note;
    } cases[] = {
        {"y on independent etas",
         std::string(kLismodHeader) + " lismod yvar = x1-x9, etavar = visual textual speed;" +
             " matrix _lambday_ " + kLoadings +
             " matrix _psi_ [1,1] = p11, [2,1] = p21, [2,2] = p22, [3,1] = p31, [3,2] = p32,"
             " [3,3] = p33; run;",
         2315},
        {"correlated disturbances", structural + " matrix _psi_ [2,1] = psi21; run;", 0},
        {"a path among the etas", structural + " matrix _beta_ [2,1] = b21; run;", 0},
        {"with means",
         "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr;"
         " lismod xvar = x1-x9, xivar = visual textual speed; matrix _lambdax_ " +
             std::string(kLoadings) + " run;",
         2315},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r = run_program_lismod(c.program);
        expect_clean_lismod(r);
        EXPECT_NEAR(fit_value(r, 203), kThreeFactorChisq, kChisqRounding);
        EXPECT_EQ(fit_value(r, 204), 24.0);
        if (c.note != 0) {
            EXPECT_EQ(messages(r, c.note).size(), 1u);
        }
        EXPECT_EQ(messages(r, 2313).size(), 0u);
    }
    const PeloxRun means = run_program_lismod(cases[3].program);
    const nlohmann::json* nux = table(means, "LISMODNuX");
    ASSERT_NE(nux, nullptr) << means.log;
    const int e = column(*nux, "Estimate");
    const double sample_means[9] = {4.935770, 6.088040, 2.250415, 3.060908, 4.340532,
                                    2.185572, 4.185902, 5.527076, 5.374123};
    ASSERT_EQ((*nux)["rows"].size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR((*nux)["rows"][i][e].get<double>(), sample_means[i], kMeanInterceptTol) << i;
}

// x1 predicts x4 (_GAMMA_) and x4 predicts x2 (_BETA_): with YVAR= and XVAR=
// only, the xi are the x and the eta the y variables.  The estimates are
// those of ordinary regressions: b1 = cov(x1, x4) / var(x1), b2 =
// cov(x4, x2) / var(x4); the fit function is that of the chain.
TEST(LismodModel, RegressionChainOfObservedVariables) {
    const PeloxRun r =
        run_program_lismod(std::string(kLismodHeader) +
                           " lismod yvar = x4 x2, xvar = x1;"
                           " matrix _gamma_ [1,1] = b1; matrix _beta_ [2,1] = b2; run;");
    expect_clean_lismod(r);
    const auto notes = messages(r, 2313);
    ASSERT_EQ(notes.size(), 2u) << r.log;
    EXPECT_EQ(notes[0]["args"][1], "xi");
    EXPECT_EQ(notes[1]["args"][1], "eta");
    EXPECT_NEAR(fit_value(r, 201), 0.071166, kLismodRounding6);
    const auto est = lismod_parameters(r, "");
    EXPECT_NEAR(est.at("b1"), 0.371648, kLismodRounding6);
    EXPECT_NEAR(est.at("b2"), 0.154682, kLismodRounding6);
    // _PSI_ holds the disturbance variances of x4 and x2, _PHI_ var(x1).
    EXPECT_NEAR(est.at("_Add2"), 1.353965, kLismodRounding6);
    EXPECT_NEAR(est.at("_Add3"), 1.362898, kLismodRounding6);
    for (const char* m : {"LISMODBeta", "LISMODGamma", "LISMODPsi", "LISMODPhi"})
        EXPECT_NE(matrix_output(r, m), nullptr) << m;
    EXPECT_EQ(matrix_output(r, "LISMODLambdaX"), nullptr);
    EXPECT_EQ(matrix_output(r, "LISMODThetaY"), nullptr);

    // The Variables table says which lists stand for which.
    const nlohmann::json* vars = table(r, "LISMODVariables");
    ASSERT_NE(vars, nullptr);
    const int v = column(*vars, "Variables");
    auto cell = [&](int row) {
        std::string s = (*vars)["rows"][row][v].get<std::string>();
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    EXPECT_EQ(cell(0), "x4  x2");
    EXPECT_EQ(cell(1), "x1");
    EXPECT_EQ(cell(2), "(Identical to Y-variables)");
    EXPECT_EQ(cell(3), "(Identical to X-variables)");
    EXPECT_EQ((*vars)["variables"]["Ne"], 2);
    EXPECT_EQ((*vars)["variables"]["WidthMax"], 38);
    // Each y variable once among the squared multiple correlations.
    const nlohmann::json* smc = table(r, "SqMultCorr");
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ((*smc)["rows"].size(), 2u);
}

// A matrix or vector of the model without any entry, and in the
// standardized results every vector, is one centred line that names it.
// With latent etas and xi the intercepts of x and y are defaults and the
// latent means stay 0.
TEST(LismodModel, EmptyMatricesAndVectorsAreNamedInALine) {
    const PeloxRun r = run_program_lismod(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr;"
        " lismod xvar = x1-x3, xivar = visual, yvar = x4-x9, etavar = textual speed;"
        " matrix _lambdax_ [1,1] = 1.0, [2,1] = l2, [3,1] = l3;"
        " matrix _lambday_ [1,1] = 1.0, [2,1] = l5, [3,1] = l6, [4,2] = 1.0, [5,2] = l8,"
        " [6,2] = l9;"
        " matrix _gamma_ [1,1] = g1, [2,1] = g2; matrix _psi_ [2,1] = psi21; run;");
    expect_clean_lismod(r);
    std::map<std::string, std::vector<std::string>> lines;  // by output folder
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "text" && o["justify"] == "c")
            lines[o["path"][0].get<std::string>()].push_back(o["text"].get<std::string>());
    }
    const std::vector<std::string> empty = {
        "The vector _ALPHA_ has no entry: all its elements are 0.",
        "The matrix _BETA_ has no entry: all its elements are 0.",
        "The vector _KAPPA_ has no entry: all its elements are 0."};
    EXPECT_EQ(lines["ModelSpec"], empty);
    EXPECT_EQ(lines["ML"], empty);
    EXPECT_EQ(lines["StandardizedResults"],
              (std::vector<std::string>{"The vector _NUY_ is not standardized.",
                                        "The vector _NUX_ is not standardized.",
                                        "The vector _ALPHA_ is not standardized.",
                                        "The matrix _BETA_ has no entry to standardize.",
                                        "The vector _KAPPA_ is not standardized."}));
    EXPECT_EQ(messages(r, 2315).size(), 0u);
    EXPECT_NEAR(fit_value(r, 203), kThreeFactorChisq, kChisqRounding);
    const nlohmann::json* nuy = table(r, "LISMODNuY");
    ASSERT_NE(nuy, nullptr);
    EXPECT_EQ((*nuy)["rows"].size(), 6u);
    EXPECT_EQ(table(r, "LISMODAlpha"), nullptr);
}

// With y on etas and _BETA_ but no xi, an eta is among the squared
// multiple correlations only when a _BETA_ path leads into it.
TEST(LismodModel, SquaredMultipleCorrelationsOfEtasWithBeta) {
    const PeloxRun r = run_program_lismod(
        std::string(kLismodHeader) +
        " lismod yvar = x1-x6, etavar = visual textual;"
        " matrix _lambday_ [1,1] = 1., [2,1] = l2, [3,1] = l3, [4,2] = 1., [5,2] = l5,"
        " [6,2] = l6; matrix _beta_ [2,1] = b; run;");
    expect_clean_lismod(r);
    const nlohmann::json* smc = table(r, "SqMultCorr");
    ASSERT_NE(smc, nullptr);
    const int v = column(*smc, "Variable");
    std::vector<std::string> names;
    for (const auto& row : (*smc)["rows"]) {
        std::string s = row[v].get<std::string>();
        while (!s.empty() && s.back() == ' ') s.pop_back();
        names.push_back(s);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x1", "x2", "x3", "x4", "x5", "x6", "textual"}));
}

// The latent-variable moments and the determination coefficient of the
// manifest variables of the LISMOD form of the three-factor model are those
// of its PATH form, each latent covariance found by the names of its pair.
// Its largest LM
// statistic is the cross-loading x9 on visual, at the value that other
// software finds for this model (N = 300 under VARDEF=DF).
TEST(LismodModel, LatentMomentsAndDeterminationAgreeWithThePathForm) {
    const std::string options = "vardef=df platcov pdeterm modification;";
    const PeloxRun path =
        run_program_lismod("proc pelox data=holzinger_swineford_1939 method=ml " + options +
                           " path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,"
                           " speed ===> x7-x9 = 1.0 l8 l9; run;");
    const PeloxRun lismod =
        run_program_lismod("proc pelox data=holzinger_swineford_1939 method=ml " + options +
                           " lismod xvar = x1-x9, xivar = visual textual speed; matrix _lambdax_ " +
                           std::string(kLoadings) + " run;");
    expect_clean_lismod(path);
    expect_clean_lismod(lismod);
    auto covariances = [](const PeloxRun& r) {
        std::map<std::pair<std::string, std::string>, double> out;
        const nlohmann::json* m = matrix_output(r, "PredCovLatent");
        if (m == nullptr) return out;
        const nlohmann::json& v = *matrix_layer(*m, "");
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = 0; j < v[i].size(); ++j)
                out[{(*m)["row_labels"][i].get<std::string>(),
                     (*m)["col_labels"][j].get<std::string>()}] = v[i][j].get<double>();
        return out;
    };
    const auto want = covariances(path);
    const auto got = covariances(lismod);
    ASSERT_EQ(want.size(), 9u) << path.log;
    ASSERT_EQ(got.size(), 9u) << lismod.log;
    for (const auto& [pair, value] : want)
        EXPECT_NEAR(got.at(pair), value, kLismodSameModelTol) << pair.first << " " << pair.second;
    const nlohmann::json* dp = table(path, "Determination");
    const nlohmann::json* dl = table(lismod, "Determination");
    ASSERT_TRUE(dp != nullptr && dl != nullptr);
    // A LISMOD model of x and xi alone is a measurement model: like a
    // factor model its table has only the row of the manifest variables.
    ASSERT_EQ((*dl)["rows"].size(), 1u);
    EXPECT_EQ((*dl)["rows"][0][0], "Manifest Variables");
    for (const auto& row : (*dp)["rows"]) {
        if (row[0] == "Manifest Variables") {
            EXPECT_NEAR((*dl)["rows"][0][1].get<double>(), row[1].get<double>(),
                        kLismodSameModelTol);
        }
    }
    const nlohmann::json* lm = table(lismod, "LMRankLisLambdaX");
    ASSERT_NE(lm, nullptr) << lismod.log;
    const auto& first = (*lm)["rows"][0];
    EXPECT_EQ(first[column(*lm, "ParmType")], "_LAMBDAX_");
    EXPECT_EQ(first[column(*lm, "Var1")], "x9");
    EXPECT_EQ(first[column(*lm, "Var2")], "visual");
    EXPECT_NEAR(first[column(*lm, "LMStat")].get<double>(), 36.290068, kReferenceLm);
}

// A model defined by REFMODEL takes the referenced lists and matrices; on
// two copies of one data set it fits each group as the model itself does.
TEST(LismodModel, ReferenceModelFitsAsTheModelItself) {
    const PeloxRun r = run_program_lismod(
        std::string(kLismodHeader) +
        " group 1 / data=holzinger_swineford_1939; group 2 / data=holzinger_swineford_1939;"
        " model 1 / group=1; lismod xvar = x1-x9, xivar = visual textual speed;"
        " matrix _lambdax_ " +
        kLoadings + " model 2 / group=2; refmodel 1; run;");
    expect_clean_lismod(r);
    // Shared loadings, each model's own 15 default parameters.
    EXPECT_NEAR(fit_value(r, 203), 2 * kThreeFactorChisq, 2 * kChisqRounding);
    EXPECT_EQ(fit_value(r, 204), 90.0 - 36.0);
}

// Mean matrices in an analysis of correlations: the means are not
// analyzed, with a note, and the fit goes on without them.
TEST(LismodModel, MeanMatricesInACorrelationAnalysisAreNoted) {
    const PeloxRun r = run_program_lismod(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df corr;"
        " lismod xvar = x1-x3, xivar = f;"
        " matrix _lambdax_ [1,1] = l1, [2,1] = l2, [3,1] = l3; matrix _phi_ [1,1] = 1.;"
        " matrix _nux_ [1,1] = m1; run;");
    expect_clean_lismod(r);
    EXPECT_EQ(messages(r, 1600).size(), 1u) << r.log;
    EXPECT_EQ(table(r, "LISMODNuX"), nullptr);
    EXPECT_EQ(fit_value(r, 204), 0.0);
}

// Lists and matrices the language refuses: each stops the step before the
// fit with its message and a specification problem.
TEST(LismodModel, BadListsAndMatricesStopTheStep) {
    const struct {
        const char* what;
        const char* statements;
        int message;
    } cases[] = {
        {"eta without y", "lismod xvar = x1-x3, etavar = f;", 2314},
        {"_BETA_ with one eta", "lismod yvar = x1-x3, etavar = f; matrix _beta_ [1,1] = b;", 2326},
        {"a data variable as eta", "lismod yvar = x1-x3, etavar = x4;", 2308},
        {"a data variable as xi", "lismod xvar = x1-x3, xivar = x4;", 2308},
        {"_LAMBDAX_ when xi are x", "lismod yvar = x4 x2, xvar = x1; matrix _lambdax_ [1,1] = a;",
         2326},
        {"_THETAX_ when xi are x", "lismod yvar = x4 x2, xvar = x1; matrix _thetax_ [1,1] = a;",
         2326},
        {"one matrix in two statements",
         "lismod xvar = x1-x3, xivar = f; matrix _thetax_ [1,1] = a;"
         " matrix _thetadelta_ [2,2] = b;",
         2307},
        {"a name not in the data", "lismod xvar = x1-x3 zz, xivar = f;", 2310},
        {"a name in two lists", "lismod xvar = x1-x3, yvar = x3;", 2309},
        {"a name twice in one list", "lismod xvar = x1 x2 x1, xivar = f;", 2543},
        {"an analysis variable left out", "var x1-x4; lismod xvar = x1-x3, xivar = f;", 2311},
        {"no lists", "lismod;", 2299},
        {"lists in a REFMODEL model",
         "group 1; group 2; model 1 / group=1; lismod xvar = x1-x3, xivar = f;"
         " matrix _lambdax_ [1,1] = 1., [2,1], [3,1]; model 2 / group=2; refmodel 1;"
         " lismod yvar = x4;",
         2318},
        {"a PVAR statement in a REFMODEL model",
         "group 1; group 2; model 1 / group=1; lismod xvar = x1-x3, xivar = f;"
         " matrix _lambdax_ [1,1] = 1., [2,1], [3,1]; model 2 / group=2; refmodel 1;"
         " pvar x1 = 1.;",
         2590},
        {"an element set twice",
         "lismod xvar = x1-x3, xivar = f; matrix _lambdax_ [1,1] = 1.0, [1,1] = a;", 2241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun r =
            run_program_lismod(std::string(kLismodHeader) + " " + c.statements + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_GE(messages(r, c.message).size(), 1u) << r.log;
        EXPECT_EQ(table(r, "Fit"), nullptr);
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

}  // namespace
}  // namespace pelox::test
