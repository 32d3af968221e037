// LINEQS models end to end: the three-factor model of the Holzinger-Swineford
// tests written as nine equations fits with the published estimates; a
// regression chain with a coefficient written with a minus, one fixed at a
// negative value and one with intercepts agrees with closed-form regression
// results (the chain is saturated in x4 | x1 and x2 | x4) and shows each
// effect with the sign the model gives it; every check of the equations
// stops the step with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// One model written with minus signs and with plus signs, both at the default criteria: relative.
constexpr double kSameChiSquareRel = 1e-6;

constexpr double kLineqsEstimateRel = 1e-5;
constexpr double kLineqsStdErrRel = 1e-4;
constexpr double kLineqsRounding6 = 6e-7;

PeloxRun run_example_lineqs(const std::string& file) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     source_path("examples/" + file));
}

PeloxRun run_program_lineqs(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("lineqs.pelox", program));
}

// A table or data object of step k by name, or null.
const nlohmann::json* object_of(const PeloxRun& r, const std::string& name, size_t step = 0) {
    if (!r.json.is_object() || step >= r.json["steps"].size()) return nullptr;
    for (const auto& o : r.json["steps"][step]["output"]["objects"])
        if ((o["type"] == "table" || o["type"] == "data_object") && o.contains("name") &&
            o["name"] == name)
            return &o;
    return nullptr;
}

const nlohmann::json& cell(const nlohmann::json& t, size_t row, const std::string& name) {
    const int k = column(t, name);
    EXPECT_GE(k, 0) << name;
    return t["rows"][row][static_cast<size_t>(std::max(k, 0))];
}

std::string text(const nlohmann::json& c) {
    std::string s = c.is_string() ? c.get<std::string>() : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Fit function (201), chi-square (203) and its degrees of freedom (204) of step k.
double fit_of(const PeloxRun& r, int code, size_t step = 0) {
    const nlohmann::json* t = object_of(r, "Fit", step);
    if (t == nullptr) return NAN;
    for (const auto& row : (*t)["rows"])
        if (row[static_cast<size_t>(column(*t, "IndexCode"))].get<double>() == code)
            return row[static_cast<size_t>(column(*t, "FitValue"))].get<double>();
    return NAN;
}

// The row of a list table whose column holds the text.
int row_with(const nlohmann::json& t, const std::string& name, const std::string& value) {
    for (size_t i = 0; i < t["rows"].size(); ++i)
        if (text(cell(t, i, name)) == value) return static_cast<int>(i);
    return -1;
}

void expect_close_lineqs(double got, double want, double rel, const std::string& what) {
    EXPECT_NEAR(got, want, std::max(rel * std::fabs(want), kLineqsRounding6)) << what;
}

TEST(LineqsModel, ThreeFactorModelAsEquationsAgreesWithPublishedEstimates) {
    const PeloxRun r = run_example_lineqs("holzinger_three_factor_lineqs.pelox");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    expect_close_lineqs(fit_of(r, 201), 0.283407, kLineqsEstimateRel, "F");
    expect_close_lineqs(fit_of(r, 203), 85.0221, kLineqsEstimateRel, "chi-square");
    EXPECT_EQ(fit_of(r, 204), 24);
    EXPECT_EQ(fit_of(r, 105), 21);

    // Loadings from the equations table (slot 1 of each equation).
    const nlohmann::json* eq = object_of(r, "LINEQSEq");
    ASSERT_NE(eq, nullptr);
    const std::map<std::string, std::pair<double, double>> loadings = {
        {"l2", {0.553501, 0.099831}}, {"l3", {0.729370, 0.109291}}, {"l5", {1.113077, 0.065529}},
        {"l6", {0.926146, 0.055541}}, {"l8", {1.179951, 0.165261}}, {"l9", {1.081530, 0.151419}}};
    std::map<std::string, int> seen;
    for (size_t i = 0; i < (*eq)["rows"].size(); ++i) {
        const std::string p = text(cell(*eq, i, "Parameter1"));
        if (p.empty()) {
            EXPECT_EQ(cell(*eq, i, "Estimate1").get<double>(), 1.0);  // the fixed loadings
            continue;
        }
        ASSERT_TRUE(loadings.count(p)) << p;
        seen[p] += 1;
        expect_close_lineqs(cell(*eq, i, "Estimate1").get<double>(), loadings.at(p).first,
                            kLineqsEstimateRel, p);
        expect_close_lineqs(cell(*eq, i, "StdErr1").get<double>(), loadings.at(p).second,
                            kLineqsStdErrRel, p);
        EXPECT_EQ(text(cell(*eq, i, "Predictor2")).substr(0, 1), "e");
    }
    EXPECT_EQ(seen.size(), loadings.size());

    // The 15 defaults: variances of the three factors and nine errors,
    // then the factor covariances, named _Add01 to _Add15.
    const std::map<std::string, std::pair<double, double>> variances = {
        {"Fvisual", {0.812014, 0.146190}}, {"Ftextual", {0.982756, 0.112667}},
        {"Fspeed", {0.385027, 0.086641}},  {"e1", {0.550884, 0.114169}},
        {"e2", {1.137616, 0.102232}},      {"e3", {0.847138, 0.091077}},
        {"e4", {0.372410, 0.047957}},      {"e5", {0.447743, 0.058685}},
        {"e6", {0.357390, 0.043250}},      {"e7", {0.802056, 0.081789}},
        {"e8", {0.489323, 0.074565}},      {"e9", {0.568018, 0.071091}}};
    const nlohmann::json* var = object_of(r, "LINEQSVarExog");
    ASSERT_NE(var, nullptr);
    ASSERT_EQ((*var)["rows"].size(), variances.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < (*var)["rows"].size(); ++i) {
        const std::string v = text(cell(*var, i, "Variable"));
        ASSERT_TRUE(variances.count(v)) << v;
        names.push_back(text(cell(*var, i, "Parameter")));
        expect_close_lineqs(cell(*var, i, "Estimate").get<double>(), variances.at(v).first,
                            kLineqsEstimateRel, v);
        expect_close_lineqs(cell(*var, i, "StdErr").get<double>(), variances.at(v).second,
                            kLineqsStdErrRel, v);
        EXPECT_EQ(cell(*var, i, "SpecType").get<int>(), v[0] == 'F' ? -3 : -4) << v;
    }
    const nlohmann::json* cov = object_of(r, "LINEQSCovExog");
    ASSERT_NE(cov, nullptr);
    const std::map<std::string, std::pair<double, double>> covariances = {
        {"Ftextual Fvisual", {0.409593, 0.073892}},
        {"Fspeed Fvisual", {0.263099, 0.056558}},
        {"Fspeed Ftextual", {0.174073, 0.049561}}};
    ASSERT_EQ((*cov)["rows"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string pair = text(cell(*cov, i, "Var1")) + " " + text(cell(*cov, i, "Var2"));
        ASSERT_TRUE(covariances.count(pair)) << pair;
        names.push_back(text(cell(*cov, i, "Parameter")));
        expect_close_lineqs(cell(*cov, i, "Estimate").get<double>(), covariances.at(pair).first,
                            kLineqsEstimateRel, pair);
        expect_close_lineqs(cell(*cov, i, "StdErr").get<double>(), covariances.at(pair).second,
                            kLineqsStdErrRel, pair);
        EXPECT_EQ(cell(*cov, i, "SpecType").get<int>(), -11);
    }
    std::sort(names.begin(), names.end());
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string want = (k < 9 ? "_Add0" : "_Add") + std::to_string(k + 1);
        EXPECT_EQ(names[k], want);
    }
    // The Variables table lists the errors apart; the squared multiple
    // correlations list the nine dependents.
    EXPECT_NE(object_of(r, "LINEQSVariables"), nullptr);
    EXPECT_NE(object_of(r, "LINEQSEqInit"), nullptr);
    EXPECT_NE(object_of(r, "LINEQSEqStd"), nullptr);
    const nlohmann::json* smc = object_of(r, "SqMultCorr");
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ((*smc)["rows"].size(), 9u);
}

// x4 = - b1 x1 + e4, x2 = b2 x4 + e2: b1 is minus the regression slope of
// x4 on x1; the effects show the slope itself.
TEST(LineqsModel, MinusSignedCoefficientShowsTheModelsEffect) {
    const char* chain =
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12 %s;\n"
        "var x1 x2 x4; lineqs x4 = - b1 x1 + e4, x2 = b2 x4 + e2; run;\n";
    char program[512];
    std::snprintf(program, sizeof program, chain, "");
    const PeloxRun r = run_program_lineqs(program);
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    expect_close_lineqs(fit_of(r, 201), 0.071166, kLineqsEstimateRel, "F");

    // The equation's table keeps the sign as written and the parameter's
    // value (the listing shows the coefficient, minus b1).
    const nlohmann::json* eq = object_of(r, "LINEQSEq");
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(text(cell(*eq, 0, "Sign1")), "-");
    EXPECT_EQ(text(cell(*eq, 0, "Parameter1")), "b1");
    expect_close_lineqs(cell(*eq, 0, "Estimate1").get<double>(), -0.371648, kLineqsEstimateRel,
                        "b1");
    EXPECT_LT(cell(*eq, 0, "tValue1").get<double>(), 0.0);
    expect_close_lineqs(cell(*eq, 0, "StdErr1").get<double>(), 0.053423, kLineqsStdErrRel, "se b1");
    expect_close_lineqs(cell(*eq, 1, "Estimate1").get<double>(), 0.154682, kLineqsEstimateRel,
                        "b2");
    expect_close_lineqs(cell(*eq, 1, "StdErr1").get<double>(), 0.057709, kLineqsStdErrRel, "se b2");
    EXPECT_EQ(text(cell(*eq, 1, "Sign1")), "");

    const nlohmann::json* eff = object_of(r, "LINEQSEffects");
    ASSERT_NE(eff, nullptr);
    ASSERT_EQ((*eff)["rows"].size(), 2u);  // error terms get no row
    EXPECT_EQ(text(cell(*eff, 0, "Predictor")), "x1");
    expect_close_lineqs(cell(*eff, 0, "Estimate").get<double>(), 0.371648, kLineqsEstimateRel,
                        "effect");
    EXPECT_GT(cell(*eff, 0, "tValue").get<double>(), 0.0);
    const nlohmann::json* std_eff = object_of(r, "LINEQSEffectsStd");
    ASSERT_NE(std_eff, nullptr);
    expect_close_lineqs(cell(*std_eff, 0, "Estimate").get<double>(), 0.372706, kLineqsEstimateRel,
                        "std");
    // The standardized effect has the standard error of the standardized b1.
    const nlohmann::json* std_eq = object_of(r, "LINEQSEqStd");
    ASSERT_NE(std_eq, nullptr);
    EXPECT_NEAR(cell(*std_eff, 0, "StdErr").get<double>(),
                cell(*std_eq, 0, "StdErr1").get<double>(), tol::kMatrixChain);
    EXPECT_NEAR(cell(*std_eq, 0, "Estimate1").get<double>(),
                -cell(*std_eff, 0, "Estimate").get<double>(), tol::kMatrixChain);

    // In matrix form the Gamma element is the effect the model uses.
    std::snprintf(program, sizeof program, chain, "primat");
    const PeloxRun m = run_program_lineqs(program);
    const nlohmann::json* gamma = matrix_output(m, "LINEQSGamma");
    ASSERT_NE(gamma, nullptr) << m.log;
    const nlohmann::json* values = matrix_layer(*gamma, "");
    ASSERT_NE(values, nullptr);
    // Rows x2 x4 (sorted), columns x1 e2 e4.
    expect_close_lineqs((*values)[1][0].get<double>(), 0.371648, kLineqsEstimateRel, "gamma");
    EXPECT_EQ((*values)[1][2].get<double>(), 1.0);
    EXPECT_NE(matrix_output(m, "LINEQSBeta"), nullptr);
    EXPECT_NE(matrix_output(m, "LINEQSPhi"), nullptr);
    EXPECT_EQ(object_of(m, "LINEQSEq"), nullptr);
}

// x2 = -0.5 x4 + e2 with b1 free: in either writing the fit, and var(e2) the
// closed form var(x2 + 0.5 x4) = 1.934801, are the same.
// The estimated equations read as equations in the listing and the HTML
// report: a line per equation, the standard error with the parameter's
// name, t and p value under each free coefficient, the p value formatted as
// in every table.  The JSON report keeps the columns; the significance
// flags and the confidence limits are hidden unless CI asks for them.
TEST(LineqsModel, EstimatedEquationsReadAsEquations) {
    const std::string html = (scratch_dir() / "lineqs_equations.html").string();
    const std::string chain = "var x1 x2 x4; lineqs x4 = b1 x1 + e4, x2 = b2 x4 + e2; run;\n";
    const PeloxRun r = run_pelox(
        "--work " + source_path("examples/data") + " --html " + html + " " +
        write_program("lineqs_equations.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml;\n" + chain +
                          "proc pelox data=holzinger_swineford_1939 method=ml ci;\n" + chain));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    for (size_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        const nlohmann::json* eq = object_of(r, "LINEQSEq", step);
        ASSERT_NE(eq, nullptr);
        for (const char* name : {"SignFlag1", "LowerCL1", "UpperCL1"})
            EXPECT_EQ((*eq)["columns"][column(*eq, name)]["hidden"], step == 0) << name;
        for (const char* name : {"Estimate1", "StdErr1", "tValue1", "Probt1"})
            EXPECT_EQ((*eq)["columns"][column(*eq, name)]["hidden"], false) << name;
    }
    const std::string listing = read_file(scratch_dir() / "listing.txt");
    const size_t at =
        listing.find("Linear Equations", listing.find("=== Maximum Likelihood Estimates ==="));
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> lines;
    std::stringstream in(listing.substr(at));
    for (std::string line; std::getline(in, line) && lines.size() < 12;)
        if (!line.empty()) lines.push_back(line);
    // The title, then x4's equation and its three lines of statistics.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1].rfind("x4", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("= "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("*x1  + 1.0000*e4"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("Std Err", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" b1"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("t Value", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Pr > |t|", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("<.0001"), std::string::npos) << lines[4];
    EXPECT_NE(read_file(html).find("<pre class=\"equations\">x4"), std::string::npos);
}

TEST(LineqsModel, FixedNegativeCoefficientIsStoredWithItsSign) {
    struct Writing {
        const char* equation;
        const char* slot;  // where the x4 term stands
        const char* sign;
        double shown;
    } writings[] = {{"x2 = -0.5 x4 + e2", "1", "", -0.5}, {"x2 = e2 - 0.5 x4", "2", "-", 0.5}};
    for (const Writing& w : writings) {
        SCOPED_TRACE(w.equation);
        const PeloxRun r = run_program_lineqs(
            std::string("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
                        "var x1 x2 x4; lineqs x4 = b1 x1 + e4, ") +
            w.equation + "; run;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        expect_close_lineqs(fit_of(r, 201), 0.428133, kLineqsEstimateRel, "F");
        expect_close_lineqs(fit_of(r, 203), 128.4398, kLineqsEstimateRel, "chi-square");
        EXPECT_EQ(fit_of(r, 204), 2);
        const nlohmann::json* var = object_of(r, "LINEQSVarExog");
        ASSERT_NE(var, nullptr);
        const int e2 = row_with(*var, "Variable", "e2");
        ASSERT_GE(e2, 0);
        expect_close_lineqs(cell(*var, static_cast<size_t>(e2), "Estimate").get<double>(), 1.934801,
                            kLineqsEstimateRel, "var e2");
        expect_close_lineqs(cell(*var, static_cast<size_t>(e2), "StdErr").get<double>(), 0.157976,
                            kLineqsStdErrRel, "se e2");

        const nlohmann::json* eq = object_of(r, "LINEQSEq");
        ASSERT_NE(eq, nullptr);
        const std::string slot = w.slot;
        EXPECT_EQ(text(cell(*eq, 1, "Predictor" + slot)), "x4");
        EXPECT_EQ(text(cell(*eq, 1, "Sign" + slot)), w.sign);
        EXPECT_EQ(cell(*eq, 1, "Estimate" + slot).get<double>(), w.shown);
        EXPECT_EQ(text(cell(*eq, 1, "Parameter" + slot)), "");

        const nlohmann::json* eff = object_of(r, "LINEQSEffects");
        const nlohmann::json* std_eff = object_of(r, "LINEQSEffectsStd");
        ASSERT_NE(eff, nullptr);
        ASSERT_NE(std_eff, nullptr);
        EXPECT_EQ(cell(*eff, 1, "Estimate").get<double>(), -0.5);
        EXPECT_TRUE(cell(*eff, 1, "StdErr").is_null());
        expect_close_lineqs(cell(*std_eff, 1, "Estimate").get<double>(), -0.386020,
                            kLineqsEstimateRel, "std");
    }
}

// A term written "- x3" has the fixed coefficient -1: the fit is that of
// the same chain with both coefficients fixed at -1 in PATH, not at +1.
TEST(LineqsModel, UnitTermWithMinusEntersWithMinusOne) {
    const char* head = "proc pelox data=holzinger_swineford_1939; var x1 x2 x3;\n";
    const PeloxRun lineqs =
        run_program_lineqs(std::string(head) + "lineqs x1 = -1 x2 + e1, x2 = - x3 + e2; run;\n");
    const double chi_square = fit_of(lineqs, 203);
    const PeloxRun path =
        run_program_lineqs(std::string(head) + "path x2 ===> x1 = -1, x3 ===> x2 = -1; run;\n");
    EXPECT_NEAR(chi_square, fit_of(path, 203), kSameChiSquareRel * fit_of(path, 203));
    const PeloxRun plus =
        run_program_lineqs(std::string(head) + "lineqs x1 = x2 + e1, x2 = x3 + e2; run;\n");
    EXPECT_GT(std::fabs(chi_square - fit_of(plus, 203)), 1.0);
    const nlohmann::json* eff = object_of(lineqs, "LINEQSEffects");
    ASSERT_NE(eff, nullptr);
    EXPECT_EQ(cell(*eff, 1, "Estimate").get<double>(), -1.0);
}

// With MEANSTR the chain's intercepts are the regression intercepts and x1
// gets its sample mean; the covariance part of the fit is unchanged.
TEST(LineqsModel, MeanStructureAddsInterceptsAndMeans) {
    const PeloxRun r = run_example_lineqs("lineqs_chain.pelox");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    expect_close_lineqs(fit_of(r, 203), 0.071166 * 300, 1e-4, "chi-square");

    const nlohmann::json* eq = object_of(r, "LINEQSEq");
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(text(cell(*eq, 0, "Predictor1")), "Intercept");
    EXPECT_EQ(text(cell(*eq, 0, "Predictor2")), "x1");
    // "- b1 x1" after the intercept: the sign as written, b1's value.
    EXPECT_EQ(text(cell(*eq, 0, "Sign2")), "-");
    expect_close_lineqs(cell(*eq, 0, "Estimate2").get<double>(), -0.371648, kLineqsEstimateRel,
                        "b1");
    expect_close_lineqs(cell(*eq, 0, "Estimate1").get<double>(), 1.226541, kLineqsEstimateRel,
                        "x4 intercept");
    expect_close_lineqs(cell(*eq, 1, "Estimate1").get<double>(), 5.614573, kLineqsEstimateRel,
                        "x2 intercept");
    const nlohmann::json* eff = object_of(r, "LINEQSEffects");
    ASSERT_NE(eff, nullptr);
    ASSERT_EQ((*eff)["rows"].size(), 4u);
    EXPECT_EQ(text(cell(*eff, 0, "Predictor")), "Intercept");
    EXPECT_EQ(text(cell(*eff, 2, "Predictor")), "Intercept");
    EXPECT_EQ(text(cell(*eff, 2, "Variable")), "x2");
    const nlohmann::json* means = object_of(r, "LINEQSMeans");
    ASSERT_NE(means, nullptr);
    EXPECT_EQ(text(cell(*means, 0, "Variable")), "x1");
    expect_close_lineqs(cell(*means, 0, "Estimate").get<double>(), 4.935770, kLineqsEstimateRel,
                        "mean x1");
    // No intercept in the standardized tables.
    const nlohmann::json* std_eff = object_of(r, "LINEQSEffectsStd");
    ASSERT_NE(std_eff, nullptr);
    EXPECT_EQ((*std_eff)["rows"].size(), 2u);
    // In matrix form: the intercept vector shows the intercept the model
    // uses, also for an intercept term written with a minus.
    const PeloxRun m = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df meanstr primat;\n"
        "var x1 x2 x4; lineqs x4 = - a0 Intercept - b1 x1 + e4, x2 = b2 x4 + e2; run;\n");
    const nlohmann::json* alpha = object_of(m, "LINEQSAlpha");
    const nlohmann::json* nu = object_of(m, "LINEQSNu");
    ASSERT_NE(alpha, nullptr) << m.log;
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ((*alpha)["rows"].size(), 2u);
    EXPECT_EQ(text(cell(*alpha, 1, "Variable")), "x4");
    EXPECT_EQ(text(cell(*alpha, 1, "Parameter")), "a0");
    expect_close_lineqs(cell(*alpha, 1, "Estimate").get<double>(), 1.226541, kLineqsEstimateRel,
                        "alpha x4");
    expect_close_lineqs(cell(*alpha, 0, "Estimate").get<double>(), 5.614573, kLineqsEstimateRel,
                        "alpha x2");
    EXPECT_EQ(text(cell(*nu, 0, "Variable")), "x1");
    expect_close_lineqs(cell(*nu, 0, "Estimate").get<double>(), 4.935770, kLineqsEstimateRel,
                        "nu x1");
    // The second step of the example fixes the x4 -> x2 effect at -0.5.
    expect_close_lineqs(fit_of(r, 203, 1), 128.4398, kLineqsEstimateRel, "fixed chi-square");
}

TEST(LineqsModel, EquationsOfDifferentLengthsShareSlots) {
    // Without standard errors the effects are a data object.
    const PeloxRun uls = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=uls;\n"
        "var x1 x2 x3 x4; lineqs x3 = a x1 + b x2 + e1, x4 = c x1 + e2; run;\n");
    ASSERT_TRUE(uls.json.is_object()) << uls.log;
    EXPECT_EQ(uls.exit_code, 0) << uls.log;
    const nlohmann::json* eff = object_of(uls, "LINEQSEffects");
    ASSERT_NE(eff, nullptr);
    EXPECT_EQ((*eff)["type"], "data_object");
    std::vector<std::string> columns;
    for (const auto& c : (*eff)["columns"]) columns.push_back(c["name"]);
    EXPECT_EQ(columns,
              (std::vector<std::string>{"Variable", "Predictor", "Parameter", "Estimate"}));
    EXPECT_EQ((*eff)["variables"]["estspace"], 1);
    EXPECT_EQ((*eff)["rows"].size(), 3u);

    const PeloxRun ml = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "var x1 x2 x3 x4; lineqs x3 = a x1 + b x2 + e1, x4 = c x1 + e2; run;\n");
    const nlohmann::json* eq = object_of(ml, "LINEQSEq");
    ASSERT_NE(eq, nullptr) << ml.log;
    EXPECT_GE(column(*eq, "Estimate3"), 0);
    EXPECT_EQ(column(*eq, "Estimate4"), -1);
    EXPECT_TRUE(cell(*eq, 1, "Estimate3").is_null());
    EXPECT_TRUE(cell(*eq, 1, "StdErr3").is_null());
    EXPECT_EQ(cell(*eq, 1, "SignFlag3").get<int>(), -1);
    EXPECT_EQ(text(cell(*eq, 1, "Predictor3")), "");
    EXPECT_EQ(cell(*eq, 0, "SignFlag1").get<int>(), 1);
    EXPECT_EQ((*object_of(ml, "LINEQSEffects"))["type"], "table");
}

// ORDERSPEC lists the variances by class (observed, latent exogenous,
// errors, disturbances) and the covariances exogenous, error, then mixed,
// the exogenous variable first in a mixed pair.
TEST(LineqsModel, ListTablesFollowTheVariableClasses) {
    const PeloxRun r = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml orderspec;\n"
        "var x1 x2 x4 x5;\n"
        "lineqs x4 = b1 x1 + e4, x2 = b2(0.5) x4 + b5 x5 + e2;\n"
        "variance e2 = v2; cov e4 x5 = c45, e2 e4 = c24; run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    auto column_of = [](const nlohmann::json& t, const std::string& name) {
        std::vector<std::string> out;
        for (size_t i = 0; i < t["rows"].size(); ++i) {
            const nlohmann::json& c = cell(t, i, name);
            out.push_back(c.is_string() ? text(c) : std::to_string(c.get<int>()));
        }
        return out;
    };
    const nlohmann::json* var = object_of(r, "LINEQSVarExog");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(column_of(*var, "SpecType"), (std::vector<std::string>{"-2", "-2", "-4", "-4"}));
    EXPECT_EQ(column_of(*var, "Variable"), (std::vector<std::string>{"x1", "x5", "e2", "e4"}));
    const nlohmann::json* cov = object_of(r, "LINEQSCovExog");
    ASSERT_NE(cov, nullptr);
    EXPECT_EQ(column_of(*cov, "SpecType"), (std::vector<std::string>{"-11", "-12", "-13"}));
    EXPECT_EQ(column_of(*cov, "Var1")[2], "x5");
    EXPECT_EQ(column_of(*cov, "Var2")[2], "e4");
    // Standardized, an exogenous variance is 1 by definition; an error
    // variance is divided by its dependent's variance.
    const nlohmann::json* std_var = object_of(r, "LINEQSVarExogStd");
    ASSERT_NE(std_var, nullptr);
    EXPECT_EQ(cell(*std_var, 0, "Estimate").get<double>(), 1.0);
    EXPECT_TRUE(cell(*std_var, 0, "StdErr").is_null());
    EXPECT_TRUE(cell(*std_var, 3, "StdErr").is_number());
    // The initial equations: free coefficients starred with their start
    // values in parentheses, the error term's fixed 1 without.
    const nlohmann::json* init = object_of(r, "LINEQSEqInit");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(text(cell(*init, 1, "InitEst1")), "(0.5)");
    EXPECT_EQ(text(cell(*init, 1, "Asterisk1")), "*");
    EXPECT_EQ(text(cell(*init, 0, "InitEst1")), "(.)");
    EXPECT_EQ(text(cell(*init, 0, "InitEst2")), "1");
    EXPECT_EQ(text(cell(*init, 0, "Asterisk2")), "");
    EXPECT_EQ(column(*init, "SignFlag1"), -1);

    // The equations of observed dependents come before those of factors.
    const PeloxRun f = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml orderspec; var x1 x2 x3;\n"
        "lineqs F1 = x1 + d1, x2 = F1 + e2, x3 = F1 + e3; run;\n");
    const nlohmann::json* eq = object_of(f, "LINEQSEq");
    ASSERT_NE(eq, nullptr) << f.log;
    EXPECT_EQ(column_of(*eq, "Variable"), (std::vector<std::string>{"x2", "x3", "F1"}));
    const nlohmann::json* fvar = object_of(f, "LINEQSVarExog");
    ASSERT_NE(fvar, nullptr);
    EXPECT_EQ(column_of(*fvar, "SpecType"), (std::vector<std::string>{"-2", "-4", "-4", "-5"}));
}

TEST(LineqsModel, ReferencedModelKeepsTheOrderOfItsEquations) {
    const PeloxRun r = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "var x1 x2 x4;\n"
        "model 1; lineqs x4 = b1 x1 + e4, x2 = b2 x4 + e2;\n"
        "model 2; refmodel 1; lineqs x4 = c1 x2 + e4, x9 = .;\n"
        "run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(messages(r, 2258).size(), 1u);
    // Model 2's equation of x4 replaced the referenced one in its place.
    std::vector<std::string> order;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "table" || o["name"] != "LINEQSEq") continue;
        const int model = column(o, "Model");
        if (model < 0 || o["rows"][0][static_cast<size_t>(model)] != 2) continue;
        for (size_t i = 0; i < o["rows"].size(); ++i)
            order.push_back(text(cell(o, i, "Variable")) + "<" + text(cell(o, i, "Predictor1")));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"x4<x2", "x2<x4"}));
}

// Equations that name no observed variable leave the data's variables in
// the model as exogenous variables, with a warning.
TEST(LineqsModel, EquationsWithoutObservedNamesWarn) {
    const PeloxRun r = run_program_lineqs(
        "proc pelox data=holzinger_swineford_1939 method=ml; var x1 x2;\n"
        "lineqs F1 = F2 + D1; variance F2 = 1, D1 = 1; run;\n");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(messages(r, 2284).size(), 1u);
    // The saturated model of x1 and x2: nothing left to fit.
    EXPECT_NEAR(fit_of(r, 203), 0.0, tol::kConverged);
}

// Each bad specification stops the step before any fit, with its message.
TEST(LineqsModel, BadEquationsStopTheStepWithTheirMessage) {
    const struct {
        const char* statements;
        int message;
    } cases[] = {
        {"lineqs x1 = F1 + 2 E1;", 2268},
        {"lineqs x1 = F1 + e1 E1;", 2267},
        {"lineqs x1 = F1 - E1;", 2273},
        {"lineqs x1 = F1 + E1 + E2;", 2255},
        {"lineqs x1 = F1 + x2;", 2270},
        {"lineqs x1 = F1 + E1, x2 = F1 + E1;", 2269},
        {"lineqs y7 = F1 + E1;", 2253},
        {"lineqs x1 = x2 + E1; cov x1 x2;", 2260},
        {"lineqs x1 = .;", 2251},
        {"lineqs x1 = F1 + E1, x1 = F2 + E2;", 2252},
        {"lineqs x1 = x1 + E1;", 2254},
        {"lineqs x1 = x2 + x2 + E1;", 2256},
        {"lineqs x1 = Gamma + E1;", 2257},
        {"lineqs x1 = x2 + E1; mean x2, x2;", 2259},
        {"lineqs x1 = F1 + F2 + E1; cov F1 F2, F2 F1;", 2261},
        {"lineqs x1 = x2 + E1; cov x2 x2;", 2263},
        {"lineqs x1 = x2 + E1; mean E1;", 2280},
        {"lineqs x1 = x2 + E1; variance E1, E1;", 2285},
        {"lineqs x1 = x2 + E1; variance G7;", 2286},
        {"lineqs x1 = x2 + E1; variance x1;", 2287},
        {"lineqs x1 = x2 + E1; cov x2 G7;", 2592},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        const PeloxRun r = run_program_lineqs(
            std::string("proc pelox data=holzinger_swineford_1939; var x1 x2 x3;\n") +
            c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 1) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(messages(r, c.message).size(), 1u) << r.log;
        EXPECT_EQ(object_of(r, "Fit"), nullptr);
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    }
}

// The equations' tables hold each term's sign as written and its
// parameter's value with the parameter's statistics (what JSON readers
// read); the listing reads each term as the coefficient the model uses,
// with one sign: the first term with its own sign, the others with the
// sign in front and the size after it, whether the equation writes a plus
// or a minus before the parameter and whichever sign the estimate takes
// (x1 negated turns every effect of x1).  The listing never shows "- -"
// or "+ -", its coefficient equals the effect of the effects table, and
// its t value is the coefficient's.
TEST(LineqsModel, EstimatedEquationsKeepTheParameterAndReadWithOneSign) {
    write_rescaled_holzinger("hs_negated", [](int k) { return k == 0 ? -1.0 : 1.0; });
    const struct {
        const char* what;
        const char* data;
        const char* equation;
        const char* slot;  // of the x1 term
        bool minus;        // written before b3
        bool negative;     // the effect of x1 on x2
    } cases[] = {
        {"plus, positive", "holzinger_swineford_1939", "x2 = b2 x4 + b3 x1 + e2", "2", false,
         false},
        {"minus, positive", "holzinger_swineford_1939", "x2 = b2 x4 - b3 x1 + e2", "2", true,
         false},
        {"plus, negative", "hs_negated", "x2 = b2 x4 + b3 x1 + e2", "2", false, true},
        {"minus, negative", "hs_negated", "x2 = b2 x4 - b3 x1 + e2", "2", true, true},
        {"first, minus, positive", "holzinger_swineford_1939", "x2 = - b3 x1 + b2 x4 + e2", "1",
         true, false},
        {"first, minus, negative", "hs_negated", "x2 = - b3 x1 + b2 x4 + e2", "1", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string work = std::string(c.data) == "hs_negated" ? scratch_dir().string()
                                                                     : source_path("examples/data");
        const PeloxRun r =
            run_pelox("--work " + work + " " +
                      write_program("signs.pelox",
                                    std::string("proc pelox data=") + c.data +
                                        " method=ml;\nvar x1 x2 x4;\nlineqs x4 = b1 x1 + e4, " +
                                        c.equation + ";\nrun;\n"));
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const std::string listing = read_file(scratch_dir() / "listing.txt");
        const std::string slot = c.slot;
        size_t section = 0;
        for (const char* table : {"LINEQSEq", "LINEQSEqStd"}) {
            SCOPED_TRACE(table);
            const nlohmann::json* eq = object_of(r, table);
            ASSERT_NE(eq, nullptr) << r.log;
            EXPECT_EQ(text(cell(*eq, 1, "Sign" + slot)), c.minus ? "-" : slot == "1" ? "" : "+");
            EXPECT_EQ(text(cell(*eq, 1, "Parameter" + slot)), "b3");
            const double b3 = cell(*eq, 1, "Estimate" + slot).get<double>();
            const double t = cell(*eq, 1, "tValue" + slot).get<double>();
            EXPECT_EQ(b3 < 0.0, c.negative != c.minus) << "the parameter's own value";
            EXPECT_EQ(t < 0.0, b3 < 0.0);
            const nlohmann::json* eff = object_of(
                r, std::string(table) == "LINEQSEq" ? "LINEQSEffects" : "LINEQSEffectsStd");
            ASSERT_NE(eff, nullptr);
            double effect = 0.0;
            for (size_t row = 0; row < (*eff)["rows"].size(); ++row)
                if (text(cell(*eff, row, "Parameter")) == "b3")
                    effect = cell(*eff, row, "Estimate").get<double>();
            EXPECT_NEAR(effect, (c.minus ? -1.0 : 1.0) * b3, 1e-12 * std::fabs(effect));
            EXPECT_EQ(effect < 0.0, c.negative);

            // The listing: x2's equation in the estimates, then in the
            // standardized results.
            section = listing.find(std::string(table) == "LINEQSEq"
                                       ? "=== Maximum Likelihood Estimates ==="
                                       : "=== Standardized Results ===",
                                   section);
            ASSERT_NE(section, std::string::npos);
            const size_t line_at = listing.find("\nx2 ", listing.find("Linear Equations", section));
            ASSERT_NE(line_at, std::string::npos);
            const std::string line =
                listing.substr(line_at + 1, listing.find('\n', line_at + 1) - line_at - 1);
            const std::string statistics = listing.substr(listing.find("t Value", line_at), 80);
            char size[32];
            std::snprintf(size, sizeof size, "%.4f*x1", std::fabs(effect));
            const std::string term = slot == "1" ? (c.negative ? "= -" : "= ") + std::string(size)
                                                 : (c.negative ? "- " : "+ ") + std::string(size);
            EXPECT_NE(line.find(term), std::string::npos) << line;
            EXPECT_EQ(line.find("- -"), std::string::npos) << line;
            EXPECT_EQ(line.find("+ -"), std::string::npos) << line;
            // The coefficient's t value, with the coefficient's sign.
            std::snprintf(size, sizeof size, "%.4f", (c.minus ? -1.0 : 1.0) * t);
            EXPECT_NE(statistics.find(size), std::string::npos) << statistics;
        }
    }
}

}  // namespace
}  // namespace pelox::test
