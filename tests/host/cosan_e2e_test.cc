// COSAN models end to end: the Holzinger-Swineford three-factor model as
// F*P*F` + U from the default start values, a one-factor model whose
// estimates have a closed form, a recursive chain through IMI, the model's
// formula and matrix tables, and the checks that end a step with their
// messages.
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

// Published values are given to six significant digits (estimates) and
// agree with the unrounded minimum to 1e-5 relative (estimates) and 1e-4
// relative (standard errors).
constexpr double kCosanEstimateRel = 1e-5;
constexpr double kCosanStdErrRel = 1e-4;
constexpr double kCosanRounding6 = 6e-7;  // half a unit in the sixth decimal, and a little
constexpr double kCosanRounding4 = 6e-5;  // half a unit in the fourth decimal

const char* kHeader = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df";

PeloxRun run_program_cosan(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("cosan.pelox", program));
}

void expect_close_cosan(double got, double want, double rel, double rounding,
                        const std::string& what) {
    EXPECT_NEAR(got, want, std::max(rel * std::fabs(want), rounding)) << what;
}

// Estimate and standard error by parameter name over the COSANMatrix outputs.
std::map<std::string, std::pair<double, double>> cosan_estimates(const PeloxRun& r) {
    std::map<std::string, std::pair<double, double>> out;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "matrix" || o["name"] != "COSANMatrix") continue;
        const nlohmann::json* values = matrix_layer(o, "");
        const nlohmann::json* errors = matrix_layer(o, "S");
        const nlohmann::json* names = matrix_layer(o, "N");
        if (values == nullptr || names == nullptr) continue;
        for (size_t i = 0; i < values->size(); ++i)
            for (size_t j = 0; j < (*values)[i].size(); ++j) {
                std::string n = (*names)[i][j].get<std::string>();
                n.erase(std::remove_if(n.begin(), n.end(),
                                       [](char c) { return c == '[' || c == ']' || c == ' '; }),
                        n.end());
                if (n.empty()) continue;
                const double se = errors != nullptr ? (*errors)[i][j].get<double>() : NAN;
                out[n] = {(*values)[i][j].get<double>(), se};
            }
    }
    return out;
}

void expect_clean_fit(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_OK") << r.log;
    EXPECT_EQ(r.log.find("is not available in this build"), std::string::npos) << r.log;
}

// The example program fits the three-factor model from COSAN's default
// start values to the same minimum as the PATH model of the same data.
TEST(CosanModel, HolzingerThreeFactorModelFromDefaultStarts) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/holzinger_three_factor_cosan.pelox"));
    expect_clean_fit(r);
    const auto est = cosan_estimates(r);
    const std::vector<std::pair<std::string, std::pair<double, double>>> want = {
        {"l2", {0.553501, 0.099831}},    {"l3", {0.729370, 0.109291}},
        {"l5", {1.113077, 0.065529}},    {"l6", {0.926146, 0.055541}},
        {"l8", {1.179951, 0.165261}},    {"l9", {1.081530, 0.151419}},
        {"phi11", {0.812014, 0.146190}}, {"phi22", {0.982756, 0.112667}},
        {"phi33", {0.385027, 0.086641}}, {"phi21", {0.409593, 0.073892}},
        {"phi31", {0.263099, 0.056558}}, {"phi32", {0.174073, 0.049561}},
        {"e1", {0.550884, 0.114169}},    {"e2", {1.137616, 0.102232}},
        {"e3", {0.847138, 0.091077}},    {"e4", {0.372410, 0.047957}},
        {"e5", {0.447743, 0.058685}},    {"e6", {0.357390, 0.043250}},
        {"e7", {0.802056, 0.081789}},    {"e8", {0.489323, 0.074565}},
        {"e9", {0.568018, 0.071091}}};
    ASSERT_EQ(est.size(), want.size()) << r.log;
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(est.count(name)) << name;
        expect_close_cosan(est.at(name).first, value.first, kCosanEstimateRel, kCosanRounding6,
                           name);
        expect_close_cosan(est.at(name).second, value.second, kCosanStdErrRel, kCosanRounding6,
                           name + " standard error");
    }
    const auto fit = fit_values(r);
    expect_close_cosan(fit.at(201), 0.283407, kCosanEstimateRel, kCosanRounding6, "F");
    expect_close_cosan(fit.at(203), 85.0221, kCosanEstimateRel, kCosanRounding4, "chi-square");
    EXPECT_EQ(fit.at(204), 24.0);
    // Default starts: 0.5 for every free element, then the variances of
    // the central matrices P and U |0.5| x 100 (a covariance analysis),
    // each in the units the data give it: a loading in sd(x2) / sd(x1) (x1
    // fixes the factor's units), a factor covariance in sd(x1) sd(x4), a
    // factor variance in var(x1), a unique variance in its variable's.  The
    // variances are then scaled together by 4^-k while the ML objective at
    // the start values falls: here it stops falling after k = 3.
    const auto start = by_parameter(r, {"ParameterEstimatesStart"}, "Estimate");
    std::map<std::string, double> sd;
    const nlohmann::json* stats = table(r, "SimpleStatistics");
    ASSERT_NE(stats, nullptr) << r.log;
    for (const auto& row : (*stats)["rows"])
        sd[row[column(*stats, "Variable")].get<std::string>()] =
            row[column(*stats, "StD")].get<double>();
    expect_close_cosan(start.at("l2"), 0.5 * sd.at("x2") / sd.at("x1"), kCosanEstimateRel, 0.0,
                       "l2");
    expect_close_cosan(start.at("phi21"), 0.5 * sd.at("x1") * sd.at("x4"), kCosanEstimateRel, 0.0,
                       "phi21");
    const double scaled = 50.0 / 64.0;
    expect_close_cosan(start.at("phi11"), scaled * sd.at("x1") * sd.at("x1"), kCosanEstimateRel,
                       0.0, "phi11");
    expect_close_cosan(start.at("e9"), scaled * sd.at("x9") * sd.at("x9"), kCosanEstimateRel, 0.0,
                       "e9");
    // The factors are named through VARNAMES, in P's rows as well.
    const nlohmann::json* p = nullptr;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o["name"] == "COSANMatrix" && o["label"] == "P") p = &o;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((*p)["row_labels"], (std::vector<std::string>{"visual", "textual", "speed"}));
}

// One factor behind three tests is just identified: with the first loading
// 1, P = s12 s13 / s23, l2 = s23 / s13, l3 = s23 / s12 and U_i = s_ii -
// the implied common variance.  The trust-region run reaches the exact
// minimum (F = 0).
TEST(CosanModel, OneFactorModelHasTheClosedFormEstimates) {
    const PeloxRun r = run_program_cosan(std::string(kHeader) +
                                         ";"
                                         " cosan var=x1-x3, F(1,GEN) * P(1,SYM) + U(3,DIA);"
                                         " matrix F [1,1] = 1, [2,1] = l2, [3,1] = l3;"
                                         " matrix P [1,1] = p; matrix U [1,1] = u1 u2 u3;"
                                         " varnames F g, U = [e1 e2 e3]; run;");
    expect_clean_fit(r);
    const auto est = cosan_estimates(r);
    const std::vector<std::pair<const char*, double>> want = {{"p", 0.525473},  {"l2", 0.777831},
                                                              {"l3", 1.107255}, {"u1", 0.837425},
                                                              {"u2", 1.068467}, {"u3", 0.634878}};
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(est.count(name)) << name << r.log;
        expect_close_cosan(est.at(name).first, value, kCosanEstimateRel, kCosanRounding6, name);
    }
    EXPECT_NEAR(fit_value(r, 201), 0.0, tol::kExactFit);
    // VARNAMES names F's column and U's rows and columns (a central matrix
    // with names of its own); P takes F's.
    int named = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "matrix" || o["name"] != "COSANMatrix") continue;
        if (o["label"] == "F") {
            EXPECT_EQ(o["col_labels"], std::vector<std::string>{"g"});
            ++named;
        }
        if (o["label"] == "P") {
            EXPECT_EQ(o["row_labels"], std::vector<std::string>{"g"});
            ++named;
        }
        if (o["label"] == "U") {
            EXPECT_EQ(o["row_labels"], (std::vector<std::string>{"e1", "e2", "e3"}));
            ++named;
        }
    }
    EXPECT_EQ(named, 3) << r.log;  // each of the three estimate matrices was checked
}

// A recursive chain x1 -> x4 -> x2 written as (I - B)^-1 P (I - B)^-T
// fits as the same chain of regressions.
TEST(CosanModel, ChainThroughImiFitsTheRegressionChain) {
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 source_path("examples/recursive_chain_cosan.pelox"));
    expect_clean_fit(r);
    const auto est = cosan_estimates(r);
    expect_close_cosan(est.at("b1").first, 0.371648, kCosanEstimateRel, kCosanRounding6, "b1");
    expect_close_cosan(est.at("b2").first, 0.154682, kCosanEstimateRel, kCosanRounding6, "b2");
    expect_close_cosan(est.at("v_e2").first, 1.353965, kCosanEstimateRel, kCosanRounding6,
                       "var(e_x2)");
    expect_close_cosan(fit_value(r, 201), 0.071166, kCosanEstimateRel, kCosanRounding6, "F");
    const nlohmann::json* model = table(r, "COSANModel");
    ASSERT_NE(model, nullptr);
    const int f = column(*model, "MatrixFormula");
    EXPECT_EQ((*model)["rows"][0][f], "inv(_I_-B)*P*(inv(_I_-B))`");
}

// The formulas of COSANModel and the codes of COSANMatrixSummary.
TEST(CosanModel, ModelFormulasAndMatrixSummary) {
    struct Case {
        const char* statements;
        const char* sigma;
        const char* mu;  // "" when the model has no mean structure
    } cases[] = {
        {"cosan var=x1-x3, A(3) * B(3) * P(3,SYM); matrix A [1,1] = 1 1 1;"
         " matrix B [1,1] = 1 1 1; matrix P [1,1] = 1 1 1;",
         "A*B*P*B`*A`", ""},
        {"cosan var=x1-x3, F(2) + D(3,DIA); matrix D [1,1] = d1-d3;"
         " matrix F [1 to 3, 1] = f1 f2 f3, [1 to 3, 2] = f4 f5 f6;",
         "F*F` + D", ""},
        {"cosan var=x1-x3, A(3) * P(3,SYM) [v] + D(3,DIA);"
         " matrix A [1,1] = 1 1 1; matrix P [1,1] = p1-p3; matrix D [1,1] = d1-d3;"
         " matrix v [1,1] = m1, [2,1] = m2, [3,1] = m3;",
         "A*P*A` + D", "A*v + _0_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        const PeloxRun r = run_program_cosan(std::string(kHeader) + "; " + c.statements + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        const nlohmann::json* t = table(r, "COSANModel");
        ASSERT_NE(t, nullptr) << r.log;
        const int m = column(*t, "Matrix"), f = column(*t, "MatrixFormula");
        EXPECT_EQ((*t)["rows"][0][m], "Sigma =");
        EXPECT_EQ((*t)["rows"][0][f], c.sigma);
        if (std::string(c.mu).empty()) {
            EXPECT_EQ((*t)["rows"].size(), 1u);
        } else {
            ASSERT_EQ((*t)["rows"].size(), 2u);
            EXPECT_EQ((*t)["rows"][1][m], "Mu    =");
            EXPECT_EQ((*t)["rows"][1][f], c.mu);
        }
    }
    // Shapes recoded: a 3 x 5 diagonal 25, a mean column 9, a 1 x 1 general
    // matrix 35, a square general matrix 33; listed by name.  Columns 4 and
    // 5 of D reach the data through (I - B)^-1.
    const PeloxRun r = run_program_cosan(
        std::string(kHeader) +
        "; cosan var=x1-x3, D(5,DIA) * B(5,GEN,IMI) * P(5,SYM) + S(1) * T(1) * W(1,SYM)"
        " + Q(3) * R(3,SYM) [V]; matrix D [1,1] = 1 1 1; matrix B [1,4] = b1, [2,5] = b2;"
        " matrix S [1,1] = 1; matrix T [1,1] = 1; matrix Q [1,1] = 1 1 1; run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const nlohmann::json* t = table(r, "COSANMatrixSummary");
    ASSERT_NE(t, nullptr) << r.log;
    const int name = column(*t, "Matrix"), type = column(*t, "Type");
    std::map<std::string, int> types;
    std::vector<std::string> order;
    for (const auto& row : (*t)["rows"]) {
        order.push_back(row[name].get<std::string>());
        types[order.back()] = static_cast<int>(row[type].get<double>());
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(types.at("D"), 25);
    EXPECT_EQ(types.at("V"), 9);
    EXPECT_EQ(types.at("T"), 35);
    EXPECT_EQ(types.at("Q"), 33);
}

// A mean vector of its own in a term whose central matrix is U: the means
// are estimated at the sample means, Mu shows "mu", and the covariance
// part keeps the closed-form estimates of the model without means.
TEST(CosanModel, MeanVectorFitsTheSampleMeans) {
    const PeloxRun r = run_program_cosan(std::string(kHeader) +
                                         ";"
                                         " cosan var=x1-x3, F(1,GEN) * P(1,SYM) + U(3,DIA) [mu];"
                                         " matrix F [1,1] = 1, [2,1] = l2, [3,1] = l3;"
                                         " matrix P [1,1] = p; matrix U [1,1] = u1 u2 u3;"
                                         " matrix mu [1 to 3, 1] = m1 m2 m3; run;");
    expect_clean_fit(r);
    const auto est = cosan_estimates(r);
    const std::vector<std::pair<const char*, double>> want = {
        {"m1", 4.935770}, {"m2", 6.088040}, {"m3", 2.250415}, {"p", 0.525473}, {"l3", 1.107255}};
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(est.count(name)) << name << r.log;
        expect_close_cosan(est.at(name).first, value, kCosanEstimateRel, kCosanRounding6, name);
    }
    const nlohmann::json* model = table(r, "COSANModel");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ((*model)["rows"].size(), 2u);
    EXPECT_EQ((*model)["rows"][1][column(*model, "MatrixFormula")], "_0_ + mu");
}

// A model defined by REFMODEL shares the referenced model's terms and
// matrices; its own MATRIX statement replaces the referenced entries of
// U, here one variance for all three tests (7 parameters, 12 moments).
TEST(CosanModel, ReferenceModelTakesItsOwnMatrixStatements) {
    const PeloxRun r = run_program_cosan(
        "proc pelox method=ml;"
        " group 1 / data=holzinger_swineford_1939; group 2 / data=holzinger_swineford_1939;"
        " model 1 / group=1;"
        " cosan var=x1-x3, F(1) * P(1,SYM) + U(3,DIA);"
        " matrix F [1 to 3, 1] = 1 l2 l3; matrix P [1,1] = p; matrix U [1,1] = u1-u3;"
        " varnames F = [g];"
        " model 2 / group=2; refmodel 1; matrix U [1,1] = u u u; run;");
    expect_clean_fit(r);
    EXPECT_EQ(fit_value(r, 204), 5.0);
    int equal_variances = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "matrix" || o["name"] != "COSANMatrix" || o["label"] != "U") continue;
        const nlohmann::json* names = matrix_layer(o, "N");
        ASSERT_NE(names, nullptr);
        if ((*names)[2][2] == "[u]") ++equal_variances;
    }
    EXPECT_EQ(equal_variances, 1);
    // RENAMEPARM gives the copy unique variances of its own: 9 parameters.
    const PeloxRun renamed = run_program_cosan(
        "proc pelox method=ml;"
        " group 1 / data=holzinger_swineford_1939; group 2 / data=holzinger_swineford_1939;"
        " model 1 / group=1;"
        " cosan var=x1-x3, F(1) * P(1,SYM) + U(3,DIA);"
        " matrix F [1 to 3, 1] = 1 l2 l3; matrix P [1,1] = p; matrix U [1,1] = u1-u3;"
        " model 2 / group=2; refmodel 1; renameparm u1 = w1, u2 = w2, u3 = w3; run;");
    expect_clean_fit(renamed);
    EXPECT_EQ(fit_value(renamed, 204), 3.0);
    EXPECT_EQ(cosan_estimates(renamed).count("w3"), 1u);
}

// A model defined by REFMODEL of a COSAN model takes its terms and
// variables from it: terms, a VAR= list or a statement of another
// language in its scope end the step.
TEST(CosanModel, ReferenceModelStatementsThatEndTheStep) {
    const std::string head =
        "proc pelox method=ml;"
        " group 1 / data=holzinger_swineford_1939; group 2 / data=holzinger_swineford_1939;"
        " model 1 / group=1; cosan var=x1-x3, F(1) * P(1,SYM) + U(3,DIA);"
        " matrix F [1 to 3, 1] = 1 l2 l3; matrix P [1,1] = p; matrix U [1,1] = u1-u3;"
        " model 2 / group=2; refmodel 1; ";
    const std::pair<const char*, int> cases[] = {
        {"pvar x1 = 3;", 2590}, {"cosan var=x1-x3;", 2318}, {"cosan F(1);", 2700}};
    for (const auto& [statement, message] : cases) {
        SCOPED_TRACE(statement);
        const PeloxRun r = run_program_cosan(head + statement + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(messages(r, message).size(), 1u) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << r.log;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(fit_values(r).size(), 0u);
    }
}

// An identity matrix is no matrix output but a three-line note, in the
// model set-up and the estimates; INV of it is dropped with a warning.
TEST(CosanModel, IdentityMatrixIsShownAsANote) {
    // The MATRIX statement may come before the COSAN statement.
    const PeloxRun r = run_program_cosan(std::string(kHeader) +
                                         "; matrix P [1,1] = p1-p3;"
                                         " cosan var=x1-x3, A(3,IDE,INV) * P(3,DIA); run;");
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(messages(r, 2724).size(), 1u);
    std::vector<std::string> notes;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "text") notes.push_back(o["text"].get<std::string>());
        if (o["type"] == "matrix") {
            EXPECT_NE(o["label"], "A");
        }
    }
    ASSERT_EQ(notes.size(), 2u);
    for (const std::string& n : notes) {
        EXPECT_NE(n.find(" A is fixed:\n"), std::string::npos) << n;
        EXPECT_NE(n.find("3 x 3"), std::string::npos) << n;
        EXPECT_EQ(std::count(n.begin(), n.end(), '\n'), 2) << n;
    }
    // The model fits the sample variances.
    const auto est = cosan_estimates(r);
    expect_close_cosan(est.at("p1").first, 1.362898, kCosanEstimateRel, kCosanRounding6, "p1");
}

// pelox's only text of several lines, the identity note, is three lines in
// the listing and in the HTML report, in the model set-up and the
// estimates, for an identity matrix as a factor and as a term of its own;
// no line break of pelox's own is shown as a backslash and an n anywhere in
// either.
TEST(CosanModel, IdentityNotesAreLinesInTheListingAndTheReport) {
    const struct {
        const char* model;
        const char* shape;
    } cases[] = {
        {"cosan var=x1-x3, A(3,IDE,INV) * P(3,DIA); matrix P [1,1] = p1-p3;",
         "An identity matrix, 3 x 3."},
        {"cosan var=x1-x4, L(1,GEN) * P(1,SYM) + U(4,DIA) + I(4,IDE); matrix L [1 to 4, 1] = "
         "1.0 l2 l3 l4; matrix P [1,1] = phi; matrix U [1,1] = e1-e4;",
         "An identity matrix, 4 x 4."},
    };
    const std::string html = (scratch_dir() / "identity.html").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string name = std::string(c.model).find(" A(") != std::string::npos ? "A" : "I";
        const PeloxRun r = run_pelox(
            "--html " + html + " --work " + source_path("examples/data") + " " +
            write_program("identity.pelox", std::string(kHeader) + "; " + c.model + " run;"));
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const std::string listing = read_file(scratch_dir() / "listing.txt");
        const std::string report = read_file(html);
        for (const char* phase : {"initial", "estimated"}) {
            const std::string first =
                "The " + std::string(phase) + " matrix " + name + " is fixed:";
            EXPECT_NE(listing.find(first + "\n"), std::string::npos) << listing;
            EXPECT_NE(listing.find(std::string(c.shape) + "\n"), std::string::npos) << listing;
            EXPECT_NE(listing.find("It has no parameters and is not printed.\n"),
                      std::string::npos);
            EXPECT_NE(report.find(">" + first + "<br>\n" + c.shape +
                                  "<br>\nIt has no parameters and is not printed.</p>"),
                      std::string::npos)
                << report;
        }
        EXPECT_EQ(listing.find("\\n"), std::string::npos) << listing;
        EXPECT_EQ(report.find("\\n"), std::string::npos);
    }
}

// Start values at which Sigma is not positive definite: the variances of
// the central matrices (here U's diagonal) are raised until the objective
// can be evaluated, and the run reaches the closed-form minimum.
TEST(CosanModel, CentralVariancesAreRaisedWhenTheStartFails) {
    const PeloxRun r =
        run_program_cosan(std::string(kHeader) +
                          ";"
                          " cosan var=x1-x3, F(1,GEN) * P(1,SYM) + U(3,DIA);"
                          " matrix F [1,1] = 1, [2,1] = l2, [3,1] = l3;"
                          " matrix P [1,1] = p; matrix U [1,1] = u1 u2 u3 (-5 -5 -5);"
                          " run;");
    expect_clean_fit(r);
    EXPECT_EQ(messages(r, 2654).size(), 1u) << r.log;
    const auto est = cosan_estimates(r);
    expect_close_cosan(est.at("p").first, 0.525473, kCosanEstimateRel, kCosanRounding6, "p");
    expect_close_cosan(est.at("u3").first, 0.634878, kCosanEstimateRel, kCosanRounding6, "u3");
}

// An analysis of correlations has no mean structure: the mean matrices are
// detached with note 1600 and the model fits the correlations.
TEST(CosanModel, CorrelationAnalysisDetachesTheMeans) {
    const PeloxRun r = run_program_cosan(
        "proc pelox data=holzinger_swineford_1939 method=ml corr;"
        " cosan var=x1-x3, P(3,SYM) [m]; matrix P [1,1] = 1 1 1, [2,1] = r21, [3,] = r31 r32;"
        " matrix m [1 to 3, 1] = m1-m3; run;");
    // (A correlation analysis prints its raw residuals; the fit is clean.)
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_OPT"], "OPT_OK") << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_HESS"], "HESS_OK") << r.log;
    EXPECT_EQ(messages(r, 1600).size(), 1u) << r.log;
    const nlohmann::json* model = table(r, "COSANModel");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ((*model)["rows"].size(), 1u);
    EXPECT_NEAR(fit_value(r, 201), 0.0, tol::kExactFit);
}

// A COSAN model fitted with a mean structure whose terms have no mean
// matrix gets saturated means (note 8410), as the other languages do; with
// its means fixed at zero it would fit another model.  It fits as the same
// model written with PATH, its means are the sample means, and a model
// defined by REFMODEL gets means of its own.
TEST(CosanModel, MeanStructureWithoutMeanMatrixGetsSaturatedMeans) {
    const std::string chain =
        " cosan var=x1 x4 x2, B(3,GEN,IMI) * P(3,DIA);"
        " matrix B [2,1] = b1, [3,2] = b2; matrix P [1,1] = v1 v2 v3;";
    const std::string three_factor =
        " cosan var=x1-x9, F(3,GEN) * P(3,SYM) + U(9,DIA);"
        " matrix F [1 to 3, 1] = 1 l2 l3, [4 to 6, 2] = 1 l5 l6, [7 to 9, 3] = 1 l8 l9;"
        " matrix P [1,1] = p1-p3, [2,1] = p21, [3,] = p31 p32; matrix U [1,1] = e1-e9;";
    const std::string two_groups =
        "proc pelox method=fiml gconv=1e-12;"
        " group 1 / data=holzinger_swineford_first_half; var x1 x4 x2;"
        " group 2 / data=holzinger_swineford_second_half; var x1 x4 x2; model 1 / groups=1;";
    const std::string one_group = "proc pelox data=holzinger_swineford_1939 gconv=1e-12 ";
    const struct {
        const char* what;
        std::string cosan;
        std::string path;
        size_t notes;
    } cases[] = {
        {"FIML", one_group + "method=fiml;" + chain,
         one_group + "method=fiml; path x1 ===> x4 = b1, x4 ===> x2 = b2;", 1},
        {"MEANSTR", one_group + "method=ml meanstr;" + chain,
         one_group + "method=ml meanstr; path x1 ===> x4 = b1, x4 ===> x2 = b2;", 1},
        {"three factors by FIML", one_group + "method=fiml;" + three_factor,
         one_group + "method=fiml; path f1 ===> x1-x3 = 1 l2 l3, f2 ===> x4-x6 = 1 l5 l6,"
                     " f3 ===> x7-x9 = 1 l8 l9;",
         1},
        {"REFMODEL", two_groups + chain + " model 2 / groups=2; refmodel 1;",
         two_groups + " path x1 ===> x4 = b1, x4 ===> x2 = b2; pvar x1 = v1, x4 = v2, x2 = v3;"
                      " model 2 / groups=2; refmodel 1;",
         2},
    };
    // Both fits reach the same minimum to the convergence tolerance.
    constexpr double kSameMinimumRel = 1e-7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeloxRun cosan = run_program_cosan(c.cosan + " run;");
        expect_clean_fit(cosan);
        EXPECT_EQ(messages(cosan, 8410).size(), c.notes) << cosan.log;
        const PeloxRun path = run_program_cosan(c.path + " run;");
        expect_clean_fit(path);
        const double chi_square = fit_value(path, 203);
        EXPECT_NEAR(fit_value(cosan, 203), chi_square, kSameMinimumRel * chi_square);
        EXPECT_EQ(fit_value(cosan, 204), fit_value(path, 204));
    }
    // The added means are the sample means of x1, x4 and x2.
    const auto est = cosan_estimates(run_program_cosan(cases[0].cosan + " run;"));
    const std::vector<std::pair<const char*, double>> means = {
        {"_Add1", 4.935770}, {"_Add2", 3.060908}, {"_Add3", 6.088040}};
    for (const auto& [name, value] : means) {
        ASSERT_TRUE(est.count(name)) << name;
        expect_close_cosan(est.at(name).first, value, kCosanEstimateRel, kCosanRounding6, name);
    }
}

// A loading computed by programming statements from another fits as the
// same loading named twice in the MATRIX statement.
TEST(CosanModel, ProgrammingStatementsSetCosanParameters) {
    const std::string model =
        " cosan var=x1-x3, F(1) * P(1,SYM) + U(3,DIA); matrix P [1,1] = p;"
        " matrix U [1,1] = u1-u3;";
    const PeloxRun computed =
        run_program_cosan(std::string(kHeader) + ";" + model +
                          " matrix F [1 to 3, 1] = 1 l2 l3; parameters l3; l3 = l2; run;");
    const PeloxRun named = run_program_cosan(std::string(kHeader) + ";" + model +
                                             " matrix F [1 to 3, 1] = 1 l2 l2; run;");
    expect_clean_fit(computed);
    expect_clean_fit(named);
    expect_close_cosan(fit_value(computed, 201), fit_value(named, 201), kCosanEstimateRel,
                       kCosanRounding6, "F");
    EXPECT_EQ(fit_value(computed, 204), 1.0);
    expect_close_cosan(cosan_estimates(computed).at("l2").first,
                       cosan_estimates(named).at("l2").first, kCosanEstimateRel, kCosanRounding6,
                       "l2");
}

// Every check of the COSAN statement a user can reach ends the step with its
// message and return code, or, for the notes and warnings, lets the fit go on.
TEST(CosanModel, ChecksEndTheStepWithTheirMessages) {
    struct Case {
        const char* statements;
        int message;
        const char* status;  // PELOX_RC
        int exit_code;
    } cases[] = {
        // A fixed singular INV factor: no estimates.
        {"cosan var=x1-x3, A(3,GEN,INV) * P(3,DIA);"
         " matrix A [1 to 3, 1] = 1 1 1, [1 to 3, 2] = 1 1 1, [1 to 3, 3] = 1 1 1;"
         " matrix P [1,1] = p1-p3;",
         2800, "OTHER_PROBLEM", 1},
        {"cosan var=x1-x3, A(3,IDE,IMI) * P(3,DIA); matrix P [1,1] = p1-p3;", 2725, "SPEC_PROBLEM",
         1},
        {"cosan var=x1 x2 zz, P(3,DIA); matrix P [1,1] = p1-p3;", 2330, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A * P(3,SYM);", 2709, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, P(3,SYM) + P(3,DIA);", 2702, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A(3) * P(3,SYM) + B * P + B(2) * Q(2,SYM);", 2708, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A(2,GEN,INV) * P(2,SYM);", 2718, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, S(2,SYM);", 2719, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A(3) * P(3,SYM) [v] + B(2) * Q(2,SYM) [v];", 2707, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, F(3) * G(2) [v];", 2726, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, P(3,DIA); matrix P [1,1] = p1-p3; matrix P [1,1] = q1-q3;", 2307,
         "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, P(3,DIA); matrix P [1,1] = p1 p2 p3, [2,2] = q;", 2241, "SPEC_PROBLEM",
         1},
        {"cosan var=x1-x3, F(2) * P(2,SYM) + U(3,DIA); varnames F = P, P = F;", 2716,
         "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, F(2) * P(2,SYM) + U(3,DIA); varnames F = P;", 2715, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, F(2) * P(2,SYM); varnames F = F;", 2714, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, F(2) * P(2,SYM); varnames F = [a b], F = [c d];", 2712, "SPEC_PROBLEM",
         1},
        {"cosan var=x1-x3, F(2) * P(2,SYM); varnames G = [a b];", 2711, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, F(2) * P(2,SYM); varnames F = [a b]; varnames P = [a b];", 2717,
         "SPEC_PROBLEM", 1},
        {"cosan;", 2701, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A(2) * B(2) * P(2,SYM) + B * Q(2,SYM);", 2704, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, P(3,SYM) [P];", 2705, "SPEC_PROBLEM", 1},
        {"cosan var=x1-x3, A(2) * P(2,SYM) [A];", 2706, "SPEC_PROBLEM", 1},
        {"cosan var=x1 x1 x2, P(3,DIA);", 2543, "SPEC_PROBLEM", 1},
        {"var x1-x4; cosan var=x1-x3, P(3,DIA); matrix P [1,1] = p1-p3;", 2311, "SPEC_PROBLEM", 1},
        // Notes and warnings: the fit goes on.
        {"cosan var=x1-x3, A(3,IDE,INV) * P(3,DIA); matrix P [1,1] = p1-p3;", 2724, "NO_PROBLEM",
         0},
        {"cosan var=x1-x3, Z(3,ZID) * P(3,DIA); matrix Z [1,1] = 2; matrix P [1,1] = p1-p3;", 2722,
         "NO_PROBLEM", 0},
        {"cosan var=x1-x3, Z(3,ZID) * P(3,DIA); matrix P [1,1] = p1-p3;", 2723, "NO_PROBLEM", 0},
        {"cosan var=x1-x3, P(3) + U(3,DIA); matrix P [1,1] = p1-p3; matrix U [1,1] = u1-u3;", 2720,
         "NO_PROBLEM", 0},
        {"cosan var=x1-x3, A(3) * B(5) + U(3,DIA); matrix A [1,1] = .5 .5 .5;"
         " matrix B [1,1] = 1 1 1, [1,4] = 1, [2,5] = 1; matrix U [1,1] = u1-u3;",
         2721, "NO_PROBLEM", 0},
        {"cosan var=x1-x3, P(3,DIA); matrix Q [1,1] = q; matrix P [1,1] = p1-p3;", 2710,
         "NO_PROBLEM", 0},
        {"cosan var=x1-x3, P(3,DIA); matrix P [1,1] = p1-p3; varnames P = [a b];", 2713,
         "NO_PROBLEM", 0},
        {"cosan P(9,DIA); matrix P [1,1] = p1-p9;", 2284, "NO_PROBLEM", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        const PeloxRun r = run_program_cosan(std::string(kHeader) + "; " + c.statements + " run;");
        ASSERT_TRUE(r.json.is_object()) << r.log;
        EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
        EXPECT_EQ(messages(r, c.message).size(), 1u) << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], c.status) << r.log;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.log;
        if (c.exit_code != 0) {
            EXPECT_EQ(fit_values(r).size(), 0u) << r.log;
        }
    }
}

}  // namespace
}  // namespace pelox::test
