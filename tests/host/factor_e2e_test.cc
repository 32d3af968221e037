// FACTOR models end to end: the exploratory and confirmatory forms fitted
// to the Holzinger-Swineford tests, the generated exploratory pattern, and
// the checks of the FACTOR statement with their messages and return codes.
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

// An absolute floor under the relative fit tolerance.
constexpr double kFitFloor = 5e-8;
// The zeros of the echelon pattern: fixed in the model, but reached through the rotation back.
constexpr double kEchelonZero = 1e-10;
// Traces and determinants of two fits that agree within the default criteria.
constexpr double kSameFitStatistic = 1e-6;

// The fit function and chi-square are invariant to the rotation and the
// start values; at the default convergence criteria they agree with an
// independent maximum-likelihood factor analysis to about 1e-6 relative.
constexpr double kFitRel = 2e-6;

// Each call gives its program the same file name, factor.pelox, so tests that compare two fits
// keep both PeloxRun results and do not go back to the program file.
PeloxRun run_on_examples_factor(const std::string& program) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     write_program("factor.pelox", program));
}

// ASSERT_* needs a function returning void, and a failed one leaves just this helper: the calling
// test goes on, so callers still test the pointers they look up. The return code is read from step
// 0 alone; a program with a second step has to check that one itself.
void expect_clean(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
}

// Runs a program that ships in examples, where run_on_examples_factor takes the program as text.
// Both read the data sets from examples/data.
PeloxRun run_example_factor(const std::string& file) {
    return run_pelox("--work " + source_path("examples/data") + " " +
                     source_path("examples/" + file));
}

// A matrix output of step `step` by name, or null.
const nlohmann::json* step_matrix(const PeloxRun& r, int step, const std::string& name) {
    // The lookup of "name" is guarded by contains() because operator[] on a const JSON object is
    // undefined for a missing key. The first match wins, so a test with several models has to walk
    // the objects itself. The pointer refers into r.json and is valid only while r lives.
    for (const auto& o : r.json["steps"][step]["output"]["objects"])
        if (o["type"] == "matrix" && o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

// Row `label` of a matrix layer ("" the values, "S" standard errors, "N"
// parameter names).
nlohmann::json matrix_row(const nlohmann::json& m, const std::string& layer,
                          const std::string& label) {
    // A missing layer or label comes back as JSON null, not as a failure here. A caller that then
    // reads a number from it gets a type error exception, which gtest reports as a failed test.
    const nlohmann::json* values = matrix_layer(m, layer);
    if (values == nullptr) return nullptr;
    for (size_t i = 0; i < m["row_labels"].size(); ++i)
        if (m["row_labels"][i] == label) return (*values)[i];
    return nullptr;
}

// The values of a Variable/Estimate vector table by variable.
std::map<std::string, double> by_variable(const PeloxRun& r, const std::string& name,
                                          const std::string& value_column = "Estimate") {
    // A missing table gives an empty map, so a caller's at() throws and fails the test rather than
    // comparing with a default of 0.
    std::map<std::string, double> out;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return out;
    const int v = column(*t, "Variable"), e = column(*t, value_column);
    // Cells without a number are left out of the map. If a variable has several rows, the last
    // numeric one is kept.
    for (const auto& row : (*t)["rows"])
        if (row[e].is_number()) out[row[v].get<std::string>()] = row[e].get<double>();
    return out;
}

// Communalities l_i' Phi l_i of rotated loadings with their factor
// covariances: invariant under every rotation.
std::vector<double> communalities(const nlohmann::json& loadings, const nlohmann::json& cov) {
    // Both layers are dereferenced unchecked, so callers assert first that the matrices exist. A
    // rotation that changes the loadings changes Phi inversely, which is why the product stays the
    // same. With uncorrelated factors it is the plain sum of squares: for x1 under varimax
    // 0.323383^2 + 0.726989^2 + 0.176874^2 = 0.664374.
    const auto& l = *matrix_layer(loadings, "");
    const auto& phi = *matrix_layer(cov, "");
    std::vector<double> out;
    for (const auto& row : l) {
        double h = 0;
        for (size_t j = 0; j < row.size(); ++j)
            for (size_t k = 0; k < row.size(); ++k)
                h += row[j].get<double>() * phi[j][k].get<double>() * row[k].get<double>();
        out.push_back(h);
    }
    return out;
}

// Published to six decimals (and agreed by an independent ML factor
// analysis); the default convergence criterion reaches them.
constexpr double kPublished = 1e-5;

TEST(FactorModel, ExploratoryNineTestsWithVarimax) {
    // A tight convergence criterion makes the published digits meaningful.
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12;\n"
        "   var x1-x9;\n"
        "   factor n=3 rotate=varimax;\n"
        "run;\n");
    expect_clean(r);
    // The reference value has seven decimals, so it may itself be off by 5e-8, which the floor
    // allows for. The whole tolerance is 2e-6 * 0.0760689 + 5e-8, about 2e-7.
    EXPECT_NEAR(fit_value(r, 201), 0.0760689, kFitRel * 0.0760689 + kFitFloor);
    // With VARDEF=DF the chi-square is (N - 1) F, here 300 * 0.0760689 = 22.8207.
    EXPECT_NEAR(fit_value(r, 203), 22.8207, tol::kPrinted4);
    EXPECT_EQ(fit_value(r, 204), 12);
    const auto unique = by_variable(r, "FACTORErrVar");
    const std::map<std::string, double> want_unique = {
        {"x1", 0.698524}, {"x2", 1.038041}, {"x5", 0.404468}, {"x9", 0.553235}};
    // Unique variance and communality add up to the variable's variance. For x1 that is 0.698524 +
    // 0.664374 = 1.362898, the total that the confirmatory and the one-factor tests below also
    // arrive at.
    for (const auto& [v, x] : want_unique) EXPECT_NEAR(unique.at(v), x, kPublished) << v;

    const nlohmann::json* rot = step_matrix(r, 0, "FACTORRotLoadings");
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ((*rot)["variables"]["RotationType"], "Varimax");
    const std::map<std::string, std::vector<double>> want = {
        {"x5", {1.111065, 0.111717, 0.117915}},
        {"x1", {0.323383, 0.726989, 0.176874}},
        {"x7", {0.098540, -0.079215, 0.758245}}};
    // Loadings are compared with their signs and in column order. A rotation that returned the
    // same columns reflected or reordered would have the same fit and still fail here.
    for (const auto& [v, row] : want) {
        const nlohmann::json got = matrix_row(*rot, "", v);
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(got[j].get<double>(), row[j], kPublished) << v;
    }
    // Rotated matrices carry no statistics.
    EXPECT_EQ(matrix_layer(*rot, "S"), nullptr);
    // Standardizing divides a loading by the standard deviation of its variable. For x5 the
    // variance is 1.111065^2 + 0.111717^2 + 0.117915^2 + 0.404468 = 1.665318, so the first loading
    // becomes 1.111065 / 1.290472 = 0.860976.
    const nlohmann::json* std_rot = step_matrix(r, 0, "FACTORRotLoadingsStd");
    ASSERT_NE(std_rot, nullptr);
    const std::vector<double> x5_std = {0.860976, 0.086570, 0.091373};
    for (size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(matrix_row(*std_rot, "", "x5")[j].get<double>(), x5_std[j], kPublished);
    // Varimax is an orthogonal rotation, so factors that start uncorrelated with unit variances
    // must stay so: the rotated covariance matrix is the identity up to rounding.
    const nlohmann::json* cov = step_matrix(r, 0, "FACTORRotCov");
    ASSERT_NE(cov, nullptr);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((*matrix_layer(*cov, ""))[j][k].get<double>(), j == k ? 1.0 : 0.0,
                        tol::kMatrixChain);
    ASSERT_NE(step_matrix(r, 0, "FACTORRotMat"), nullptr);
    const nlohmann::json* errvar = table(r, "FACTORRotErrVar");
    ASSERT_NE(errvar, nullptr);
    EXPECT_EQ((*errvar)["variables"]["RotationType"], "Varimax");
}

// Principal axes of the same fit: the rotated loadings L have orthogonal
// columns whose sums of squares decrease, and L'L has the invariants (trace,
// determinant) of the varimax loadings' cross products.
TEST(FactorModel, PrincipalAxesOfTheNineTests) {
    // Sums L'L over the rows of the loading matrix. The result is a 3 x 3 matrix stored by rows,
    // entry (j, k) at j * 3 + k, so the diagonal sits at 0, 4 and 8.
    auto cross_products = [](const nlohmann::json& m) {
        std::vector<double> c(9, 0.0);
        for (const auto& row : *matrix_layer(m, ""))
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    c[j * 3 + k] += row[j].get<double>() * row[k].get<double>();
        return c;
    };
    // Expands the determinant along the first row, on the same storage by rows as cross_products
    // returns.
    auto det3 = [](const std::vector<double>& c) {
        return c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
               c[2] * (c[3] * c[7] - c[4] * c[6]);
    };
    // cp[0] belongs to the principal axes and cp[1] to varimax, in the order of the names in
    // rotations.
    std::vector<double> cp[2];
    const char* rotations[2] = {"principal", "varimax"};
    for (int k = 0; k < 2; ++k) {
        const PeloxRun r = run_on_examples_factor(
            std::string("proc pelox data=holzinger_swineford_1939 method=ml vardef=df "
                        "gconv=1e-12;\n   var x1-x9;\n   factor n=3 rotate=") +
            rotations[k] + ";\nrun;\n");
        expect_clean(r);
        const nlohmann::json* rot = step_matrix(r, 0, "FACTORRotLoadings");
        ASSERT_NE(rot, nullptr) << rotations[k];
        cp[k] = cross_products(*rot);
    }
    const std::vector<double>& pa = cp[0];
    // L'L is symmetric, so testing the entries below the diagonal covers those above it.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < j; ++k) EXPECT_NEAR(pa[j * 3 + k], 0.0, kEchelonZero) << j << "," << k;
    EXPECT_GT(pa[0], pa[4]);
    EXPECT_GT(pa[4], pa[8]);
    // The two loading matrices differ by an orthogonal T, which turns L'L into T'L'LT. That keeps
    // trace and determinant, but the two come from separate runs, hence a tolerance wider than
    // rounding. The determinant's tolerance is scaled by its own size.
    EXPECT_NEAR(pa[0] + pa[4] + pa[8], cp[1][0] + cp[1][4] + cp[1][8], kSameFitStatistic);
    EXPECT_NEAR(det3(pa), det3(cp[1]), kSameFitStatistic * std::fabs(det3(cp[1])));
}

TEST(FactorModel, ExampleRotatesObliquelyWithTheSameCommunalities) {
    const PeloxRun r = run_example_factor("exploratory_factor.pelox");
    expect_clean(r);
    ASSERT_EQ(r.json["steps"].size(), 2u);
    // expect_clean has looked at the first step's return code only, so the second step is checked
    // here.
    EXPECT_EQ(r.json["steps"][1]["status"]["PELOX_RC"], "NO_PROBLEM");
    const nlohmann::json* rot = step_matrix(r, 0, "FACTORRotLoadings");
    const nlohmann::json* cov = step_matrix(r, 0, "FACTORRotCov");
    ASSERT_NE(rot, nullptr);
    ASSERT_NE(cov, nullptr);
    // The oblique rotation of the second step: correlated factors, the same
    // fit and the same communalities.
    const nlohmann::json* rot2 = step_matrix(r, 1, "FACTORRotLoadings");
    const nlohmann::json* cov2 = step_matrix(r, 1, "FACTORRotCov");
    ASSERT_NE(rot2, nullptr);
    ASSERT_NE(cov2, nullptr);
    EXPECT_EQ((*rot2)["variables"]["RotationType"], "Quartimin");
    // The factors must really be correlated. An oblique request answered with an orthogonal
    // rotation would pass the comparison of communalities below, since those do not depend on the
    // rotation.
    EXPECT_GT((*matrix_layer(*cov2, ""))[1][0].get<double>(), 0.1);
    const std::vector<double> h1 = communalities(*rot, *cov), h2 = communalities(*rot2, *cov2);
    ASSERT_EQ(h1.size(), 9u);
    // Both steps converge to the same fit only within the criterion.
    for (size_t i = 0; i < h1.size(); ++i) EXPECT_NEAR(h1[i], h2[i], tol::kConvergedEstimates) << i;
}

TEST(FactorModel, ConfirmatoryThreeFactorsGiveThePublishedEstimates) {
    const PeloxRun r = run_example_factor("holzinger_three_factor_factor.pelox");
    expect_clean(r);
    // The published chi-square of the three-factor model (N - 1 divisor).
    EXPECT_NEAR(fit_value(r, 203), 85.0221, tol::kPrinted4);
    // Nine variables give 45 moments. The model spends 6 free loadings, 9 unique variances and 6
    // factor variances and covariances, which leaves 45 - 21 = 24.
    EXPECT_EQ(fit_value(r, 204), 24);
    const nlohmann::json* l = step_matrix(r, 0, "FACTORLoadings");
    ASSERT_NE(l, nullptr);
    struct Loading {
        const char* variable;
        int factor;
        const char* parameter;
        double estimate, stderr_;
    } loadings[] = {{"x2", 0, "[l2]", 0.553501, 0.099831}, {"x3", 0, "[l3]", 0.729370, 0.109291},
                    {"x5", 1, "[l5]", 1.113077, 0.065529}, {"x6", 1, "[l6]", 0.926146, 0.055541},
                    {"x8", 2, "[l8]", 1.179951, 0.165261}, {"x9", 2, "[l9]", 1.081530, 0.151419}};
    // The three layers of one matrix are read at the same cell: "N" gives the parameter's name in
    // brackets, "" its estimate and "S" its standard error. The standard errors are held to a
    // looser tolerance constant of their own.
    for (const Loading& x : loadings) {
        EXPECT_EQ(matrix_row(*l, "N", x.variable)[x.factor], x.parameter);
        EXPECT_NEAR(matrix_row(*l, "", x.variable)[x.factor].get<double>(), x.estimate, kPublished);
        EXPECT_NEAR(matrix_row(*l, "S", x.variable)[x.factor].get<double>(), x.stderr_,
                    tol::kPrintedUnit4);
    }
    // This loading is a fixed 1 that sets the factor's scale. No estimation touches it, so it is
    // compared exactly.
    EXPECT_EQ(matrix_row(*l, "", "x1")[0].get<double>(), 1.0);
    const auto unique = by_parameter(r, {"FACTORErrVar"}, "Estimate");
    // The generated names stand for the unique variances of x1 and x9. The factor variance of
    // 0.812014 below, times the fixed loading 1 squared, plus 0.550884 gives 1.362898, the
    // variance of x1.
    EXPECT_NEAR(unique.at("_Add01"), 0.550884, kPublished);
    EXPECT_NEAR(unique.at("_Add09"), 0.568018, kPublished);
    const nlohmann::json* phi = step_matrix(r, 0, "FACTORCov");
    ASSERT_NE(phi, nullptr);
    EXPECT_NEAR(matrix_row(*phi, "", "visual")[0].get<double>(), 0.812014, kPublished);
    // Column 1 is the factor on which x5 and x6 load, so this is its covariance with speed, while
    // the entry above is a variance from the diagonal.
    EXPECT_NEAR(matrix_row(*phi, "", "speed")[1].get<double>(), 0.174073, kPublished);
    // No rotation was applied to this confirmatory model, so the rotated table must be absent and
    // not merely equal to the unrotated one.
    EXPECT_EQ(step_matrix(r, 0, "FACTORRotLoadings"), nullptr);
}

TEST(FactorModel, ConfirmatoryEchelonPatternFitsAsTheExploratoryModel) {
    // The exploratory pattern written out: the same model, the same fit
    // (this one starts from the FACTOR sequence, as its loadings are mostly
    // free).
    const std::string head =
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12;\n"
        "   var x1-x6;\n";
    // Two factors can be turned against each other by one angle. The generated pattern removes
    // that freedom with a zero loading of x1 on the second factor, which the confirmatory program
    // reproduces by starting f2 at x2.
    const PeloxRun e = run_on_examples_factor(head + "   factor n=2;\nrun;\n");
    const PeloxRun c = run_on_examples_factor(head +
                                              "   factor f1 ===> x1-x6, f2 ===> x2-x6;\n"
                                              "   pvar f1 = 1., f2 = 1.;\n"
                                              "   cov f1 f2 = 0.;\n"
                                              "run;\n");
    expect_clean(e);
    expect_clean(c);
    // Fit and degrees of freedom are compared, not loadings: reversing the sign of a whole column
    // leaves the fit unchanged, so two correct runs may differ there.
    EXPECT_NEAR(fit_value(c, 201), fit_value(e, 201), tol::kSameFit);
    EXPECT_EQ(fit_value(c, 204), fit_value(e, 204));
}

TEST(FactorModel, OneFactorOnThreeTestsIsExactlyIdentified) {
    // With the factor variance 1 the loadings have the closed form
    // l1 = sqrt(s12 s13 / s23), and the model reproduces S: F = 0.
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12;\n"
        "   var x1-x3;\n"
        "   factor f ===> x1-x3 = a1 a2 a3;\n"
        "   pvar f = 1.;\n"
        "run;\n");
    expect_clean(r);
    EXPECT_NEAR(fit_value(r, 201), 0.0, tol::kExactFit);
    // Three variables give 6 moments, and 3 loadings with 3 unique variances use them all up.
    EXPECT_EQ(fit_value(r, 204), 0);
    const nlohmann::json* l = step_matrix(r, 0, "FACTORLoadings");
    ASSERT_NE(l, nullptr);
    const std::map<std::string, double> want = {
        {"x1", 0.724895}, {"x2", 0.563846}, {"x3", 0.802644}};
    for (const auto& [v, x] : want)
        EXPECT_NEAR(matrix_row(*l, "", v)[0].get<double>(), x, kPublished) << v;
    const auto unique = by_variable(r, "FACTORErrVar");
    // Because S is reproduced exactly, each unique variance is what the squared loading leaves of
    // the variance: for x1, 0.724895^2 + 0.837425 = 1.362898.
    EXPECT_NEAR(unique.at("x1"), 0.837425, kPublished);
    EXPECT_NEAR(unique.at("x2"), 1.068467, kPublished);
    EXPECT_NEAR(unique.at("x3"), 0.634878, kPublished);
}

// A model without factors still lists its "Factors" row, empty, as the
// variables tables of the other languages keep their empty rows.
TEST(FactorModel, VariablesTableKeepsAnEmptyFactorsRow) {
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 pinitial nomod;\n"
        "   var x1-x3;\n"
        "   factor n=0;\n"
        "run;\n");
    const nlohmann::json* vars = table(r, "FACTORVariables");
    ASSERT_NE(vars, nullptr) << r.log;
    // The size is asserted before the rows are indexed, as reading a const JSON array past its end
    // is undefined.
    ASSERT_EQ((*vars)["rows"].size(), 2u);
    const int type = column(*vars, "Type"), names = column(*vars, "Variables");
    EXPECT_EQ((*vars)["rows"][0][type], "Variables");
    EXPECT_EQ((*vars)["rows"][1][type], "Factors");
    EXPECT_EQ((*vars)["rows"][1][names], "");
}

// With three factors, variable i loads on the first min(i, 3) of them, so the matrix has 1 + 2 + 7
// * 3 = 24 free loadings and 3 fixed zeros in its upper corner. Those zeros take away the freedom
// of rotation. In the generated names the second number is the variable and the third the factor.
// The "Init" tables show the pattern before estimation.
TEST(FactorModel, ExploratoryPatternOfAModel) {
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml;\n"
        "   var x1-x9;\n"
        "   model 1;\n"
        "   factor n=3;\n"
        "run;\n");
    expect_clean(r);
    const nlohmann::json* l = step_matrix(r, 0, "FACTORLoadingsInit");
    ASSERT_NE(l, nullptr);
    // The extra parentheses are needed: the preprocessor does not see braces as grouping and would
    // split the macro's arguments at the commas inside them.
    EXPECT_EQ((*l)["col_labels"], (nlohmann::json{"Factor1", "Factor2", "Factor3"}));
    EXPECT_EQ(matrix_row(*l, "N", "x1"), (nlohmann::json{"[_F1_1_1_]", "", ""}));
    EXPECT_EQ(matrix_row(*l, "N", "x2"), (nlohmann::json{"[_F1_2_1_]", "[_F1_2_2_]", ""}));
    EXPECT_EQ(matrix_row(*l, "N", "x9"),
              (nlohmann::json{"[_F1_9_1_]", "[_F1_9_2_]", "[_F1_9_3_]"}));
    // A fixed zero has an empty parameter name and a value of exactly 0, so no tolerance is
    // needed.
    EXPECT_EQ(matrix_row(*l, "", "x1")[1], 0.0);
    const nlohmann::json* uv = table(r, "FACTORErrVarInit");
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ((*uv)["rows"].size(), 9u);
    const int parm = column(*uv, "Parameter");
    EXPECT_EQ((*uv)["rows"][0][parm], "_U1_1_1_");
    // A unique variance lies on the diagonal of its matrix, so the name carries the variable's
    // number twice.
    EXPECT_EQ((*uv)["rows"][8][parm], "_U1_9_9_");
    const nlohmann::json* phi = step_matrix(r, 0, "FACTORCovInit");
    // The factors start, and are held, uncorrelated with variance 1. That sets their scale, which
    // is why all loadings of a column can be free.
    ASSERT_NE(phi, nullptr);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ((*matrix_layer(*phi, ""))[j][k].get<double>(), j == k ? 1.0 : 0.0);
    // 24 loadings and 9 unique variances on 45 moments.
    EXPECT_EQ(fit_value(r, 204), 12);
    const nlohmann::json* vars = table(r, "FACTORVariables");
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ((*vars)["rows"].size(), 2u);
}

TEST(FactorModel, HeywoodBoundsTheUniqueVariancesAndMendsTheirStarts) {
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n"
        "   factor n=3 heywood;\n"
        "   pvar x1 = (-0.3);\n"
        "run;\n");
    expect_clean(r);
    const nlohmann::json* start = table(r, "ParameterEstimatesStart");
    ASSERT_NE(start, nullptr);
    const int name = column(*start, "Parameter"), value = column(*start, "Estimate"),
              lower = column(*start, "LowerBC");
    const nlohmann::json* stats = table(r, "SimpleStatistics");
    ASSERT_NE(stats, nullptr);
    // x1 is the first variable of the VAR statement, hence row 0. The expected start is built from
    // the printed standard deviation: a variance near 1.362898 gives 0.02 * 1.362898, about
    // 0.0273.
    const double sd1 = (*stats)["rows"][0][column(*stats, "StD")].get<double>();
    int bounded = 0;
    for (const auto& row : (*start)["rows"]) {
        const std::string n = row[name].get<std::string>();
        // A number in the lower bound column marks a bounded parameter. The count at the end must
        // equal the nine unique variances, which also shows that no loading has received a bound.
        if (row[lower].is_number()) {
            ++bounded;
            EXPECT_EQ(row[lower].get<double>(), 0.0) << n;
        }
        // The given start of x1's unique variance is below zero: it starts
        // at 0.02 of x1's variance, in the data's units.
        if (n == "_Parm1") {
            EXPECT_NEAR(row[value].get<double>(), 0.02 * sd1 * sd1, 1e-12 * sd1 * sd1);
        }
    }
    EXPECT_EQ(bounded, 9);
}

TEST(FactorModel, StatisticsDataSetHoldsTheFactorRows) {
    const std::string out = (scratch_dir() / "fstat.csv").string();
    // A file left by an earlier run would make the check for its existence pass, so it is deleted
    // first.
    std::filesystem::remove(out);
    // The option --lib out= points the library name "out" at the scratch directory, so that
    // OUTSTAT=out.fstat lands there as fstat.csv and not among the example data.
    const PeloxRun r = run_pelox(
        "--work " + source_path("examples/data") + " --lib out=" + scratch_dir().string() + " " +
        write_program("factor_stat.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml vardef=df "
                      "gconv=1e-12 outstat=out.fstat;\n"
                      "   var x1-x9;\n"
                      "   factor n=3 rotate=varimax;\n"
                      "run;\n"));
    expect_clean(r);
    std::ifstream in(out);
    ASSERT_TRUE(in.good());
    std::string line;
    std::getline(in, line);
    // The factors follow the observed variables.
    EXPECT_NE(line.find("x9,Factor1,Factor2,Factor3"), std::string::npos) << line;
    std::map<std::string, int> types;
    bool rotated_x5 = false;
    while (std::getline(in, line)) {
        const std::string type = line.substr(0, line.find(','));
        // Rows are counted by the text before the first comma. The kinds with one row per factor
        // must reach 3, while the unique variances of all variables share a single row.
        types[type] += 1;
        // x5 is the sixth value after _TYPE_ and _NAME_.
        if (type == "RLOADING") {
            std::stringstream cells(line);
            std::string cell;
            // Seven reads leave the line's seventh cell in `cell`, the two leading columns and
            // then x1 to x5. Three RLOADING rows pass through here, one per factor, and one match
            // is enough, because 1.111065 is x5's loading on a single factor.
            for (int k = 0; k < 7; ++k) std::getline(cells, cell, ',');
            if (std::fabs(std::stod(cell) - 1.111065) < kPublished) rotated_x5 = true;
        }
    }
    for (const char* t :
         {"LOADINGS", "FCOV", "RLOADING", "ROTMAT", "RFCOV", "STDRLOAD", "STDRFCOV"})
        EXPECT_EQ(types[t], 3) << t;
    EXPECT_EQ(types["ERRVAR"], 1);
    EXPECT_TRUE(rotated_x5);
}

TEST(FactorModel, ReferenceModelTakesOverAndDeletesLoadings) {
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n"
        "   group 1;\n"
        "   group 2;\n"
        "   model 1 / group=1;\n"
        "   factor visual ===> x1-x3 = 1.0 l2 l3,\n"
        "          textual ===> x4-x6 = 1.0 l5 l6,\n"
        "          speed ===> x7-x9 = 1.0 l8 l9;\n"
        "   model 2 / group=2;\n"
        "   refmodel 1;\n"
        "   factor visual ===> x3 = .;\n"
        "run;\n");
    expect_clean(r);
    // step_matrix would return the first model's loadings only, so both matrices are collected
    // here, with model 1 expected before model 2.
    std::vector<const nlohmann::json*> loadings;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o["name"] == "FACTORLoadings") loadings.push_back(&o);
    ASSERT_EQ(loadings.size(), 2u);
    // Parameters with the same name are one parameter across models. That model 2 shows [l2] again
    // means the loading is shared and not estimated a second time.
    EXPECT_EQ(matrix_row(*loadings[0], "N", "x3")[0], "[l3]");
    // Model 2 keeps the referenced loadings but x3's, which is deleted.
    EXPECT_EQ(matrix_row(*loadings[1], "N", "x3"), (nlohmann::json{"", "", ""}));
    // Deleting with "= ." removes the parameter and leaves a fixed zero, so both the name and the
    // value are checked.
    EXPECT_EQ(matrix_row(*loadings[1], "", "x3")[0].get<double>(), 0.0);
    EXPECT_EQ(matrix_row(*loadings[1], "N", "x2")[0], "[l2]");
    // 45 moments per group; the six named loadings are shared, and each
    // model adds its own 9 unique variances, 3 factor variances and 3
    // factor covariances.
    EXPECT_EQ(fit_value(r, 204), 90 - (6 + 15 + 15));
}

// Each row pairs the options with the label expected on the rotated loadings. GAMMA= or TAU= alone
// is enough to ask for a rotation, ORTHOMAX without a value means gamma = 1, and the numbers given
// in parentheses come back in the label. The last row shows that the options for normalizing,
// iterating and confidence limits leave the label alone.
TEST(FactorModel, EveryRotationWordRotatesAndNamesItsRotation) {
    struct Case {
        const char* options;
        const char* rotation_type;
    } cases[] = {
        {"rotate=varimax", "Varimax"},
        {"rotate=equamax", "Equamax"},
        {"rotate=parsimax", "Parsimax"},
        {"rotate=factorparsimax", "Factor parsimony"},
        {"rotate=biquartimax", "Biquartimax"},
        {"rotate=quartimin", "Quartimin"},
        {"rotate=biquartimin", "Biquartimin"},
        {"rotate=obquartimax", "Oblique quartimax"},
        {"rotate=obvarimax", "Oblique varimax"},
        {"rotate=obbiquartimax", "Oblique biquartimax"},
        {"rotate=obequamax", "Oblique equamax"},
        {"rotate=obparsimax", "Oblique parsimax"},
        {"rotate=obfactorparsimax", "Oblique factor parsimony"},
        {"rotate=orthomax(0.5)", "Orthomax with gamma = 0.5"},
        {"rotate=orthomax", "Orthomax with gamma = 1"},
        {"gamma=0.5", "Orthomax with gamma = 0.5"},
        {"rotate=oblimin(0.5)", "Oblimin with tau = 0.5"},
        {"tau=0.2", "Oblimin with tau = 0.2"},
        {"rotate=orthcf(1,2)", "Orthogonal Crawford-Ferguson with weights 1 and 2"},
        {"rotate=oblicf(1,0)", "Oblique Crawford-Ferguson with weights 1 and 0"},
        {"rotate=orthgencf(0,0,-1,9)",
         "Orthogonal generalized Crawford-Ferguson with weights 0, 0, -1 and 9"},
        {"rotate=obligencf(0,1,0,-1)",
         "Oblique generalized Crawford-Ferguson with weights 0, 1, 0 and -1"},
        {"rotate=principal", "Principal axes"},
        {"rotate=varimax norm=none riter=500 rconv=1e-8 alpha=5 cover=2", "Varimax"},
    };
    // The label and the exit code are what is checked here; rotated values are compared in the
    // varimax and principal axes tests.
    for (const Case& c : cases) {
        const PeloxRun r = run_on_examples_factor(
            std::string("proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
                        "   var x1-x9;\n   factor n=3 ") +
            c.options + ";\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << c.options << "\n" << r.log;
        EXPECT_EQ(r.exit_code, 0) << c.options << "\n" << r.log;
        const nlohmann::json* rot = step_matrix(r, 0, "FACTORRotLoadings");
        ASSERT_NE(rot, nullptr) << c.options << "\n" << r.log;
        EXPECT_EQ((*rot)["variables"]["RotationType"], c.rotation_type) << c.options;
    }
    // Too few iterations: message 2088 and no rotated tables.
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x9;\n   factor n=3 rotate=quartimin riter=3;\nrun;\n");
    EXPECT_EQ(messages(r, 2088).size(), 1u) << r.log;
    EXPECT_EQ(step_matrix(r, 0, "FACTORRotLoadings"), nullptr);
    // A rotation that fails to converge does not discard the fit: the unrotated standardized
    // loadings are still printed.
    EXPECT_NE(step_matrix(r, 0, "FACTORLoadingsStd"), nullptr);
}

TEST(FactorModel, PhasesFollowTheOptions) {
    // Collects the names that begin with FACTOR, in output order; rfind with position 0 can match
    // at the start only. The names are copied out, so a temporary run may be passed in.
    auto names = [](const PeloxRun& r) {
        std::vector<std::string> out;
        for (const auto& o : r.json["steps"][0]["output"]["objects"])
            if (o.contains("name") && o["name"].is_string() &&
                o["name"].get<std::string>().rfind("FACTOR", 0) == 0)
                out.push_back(o["name"].get<std::string>());
        return out;
    };
    auto has = [](const std::vector<std::string>& v, const char* n) {
        return std::find(v.begin(), v.end(), n) != v.end();
    };
    const std::string head = "proc pelox data=holzinger_swineford_1939 method=ml vardef=df ";
    const std::string body = ";\n   var x1-x6;\n   factor n=2 rotate=varimax;\nrun;\n";
    // Correlations: an exploratory model has no standardized phase.
    const auto corr = names(run_on_examples_factor(head + "corr" + body));
    // The rotated loadings must be there while both standardized tables are absent. Checking the
    // two together tells a skipped phase from a run that printed nothing.
    EXPECT_TRUE(has(corr, "FACTORRotLoadings"));
    EXPECT_FALSE(has(corr, "FACTORRotLoadingsStd"));
    EXPECT_FALSE(has(corr, "FACTORLoadingsStd"));
    // Without printing, nothing is shown.
    EXPECT_TRUE(names(run_on_examples_factor(head + "noprint" + body)).empty());
    // A MEAN statement gives free intercepts, estimated as the sample means.
    const PeloxRun m =
        run_on_examples_factor(head + ";\n   var x1-x6;\n   factor n=2;\n   mean;\nrun;\n");
    expect_clean(m);
    const auto intercepts = by_variable(m, "FACTORIntercepts");
    // Six free intercepts meet six sample means, so the mean part of the model fits exactly and
    // each intercept equals its variable's mean. The optimizer reaches it only to convergence,
    // hence the tolerance.
    ASSERT_EQ(intercepts.size(), 6u);
    EXPECT_NEAR(intercepts.at("x1"), 4.935769656378737, tol::kConvergedEstimates);
}

TEST(FactorModel, ReferenceToAnExploratoryModelStaysExploratory) {
    // FACTOR alone asks to take the reference over; an exploratory
    // reference gives note 1585 and its settings: two factors, varimax.
    const PeloxRun r = run_on_examples_factor(
        "proc pelox data=holzinger_swineford_1939 method=ml vardef=df;\n"
        "   var x1-x6;\n   group 1;\n   group 2;\n"
        "   model 1 / group=1;\n   factor n=2 rotate=varimax;\n"
        "   model 2 / group=2;\n   refmodel 1;\n   factor;\n"
        "run;\n");
    expect_clean(r);
    EXPECT_EQ(messages(r, 1585).size(), 1u) << r.log;
    // Counts one rotated matrix per model. Were the settings not taken over, the second model
    // would lack its matrix or show another number of columns.
    int rotated = 0;
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o["name"] == "FACTORRotLoadings") {
            ++rotated;
            EXPECT_EQ(o["col_labels"], (nlohmann::json{"Factor1", "Factor2"}));
            EXPECT_EQ(o["variables"]["RotationType"], "Varimax");
        }
    EXPECT_EQ(rotated, 2);
}

TEST(FactorModel, BadSpecificationsStopWithTheirMessage) {
    struct Case {
        const char* what;
        const char* statements;
        int message;
    };
    // Each row breaks one rule of the FACTOR, PVAR or COV statement. In the first, three variables
    // cannot carry four factors; in the fifth, y is missing from the VAR list; in the last, the
    // referenced model has two factors where the new statement asks for three.
    const Case cases[] = {
        {"more factors than variables", "var x1-x3; factor n=4;", 1597},
        {"a variable loading twice on one factor", "var x1-x3; factor f ===> x1 x2 x1;", 2294},
        {"a covariance of a factor with a variable",
         "var x1-x3; factor f ===> x1-x3, g ===> x1-x3; cov f x1;", 2298},
        {"a factor named like a variable", "var x1-x3; factor x1 ===> x2 x3;", 2295},
        {"a loading variable that is not observed", "var x1-x3; factor f ===> x1 x2 y;", 2296},
        {"a PVAR name that is neither", "var x1-x3; factor f ===> x1-x3; pvar zz;", 2297},
        {"another number of factors than the referenced exploratory model",
         "var x1-x6; group 1; group 2; model 1 / group=1; factor n=2; "
         "model 2 / group=2; refmodel 1; factor n=3;",
         1596},
    };
    for (const Case& c : cases) {
        const PeloxRun r = run_on_examples_factor(
            std::string("proc pelox data=holzinger_swineford_1939;\n") + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << c.what << "\n" << r.log;
        // The message has to appear exactly once, so neither a missing report nor a repeated one
        // passes.
        EXPECT_EQ(messages(r, c.message).size(), 1u) << c.what << "\n" << r.log;
        EXPECT_EQ(r.json["steps"][0]["status"]["PELOX_RC"], "SPEC_PROBLEM") << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        // The absent fit table shows that the step ended before estimation, beyond merely
        // returning a bad code.
        EXPECT_EQ(table(r, "Fit"), nullptr) << c.what;
    }
}

TEST(FactorModel, ExploratoryWarningsKeepTheStepGoing) {
    struct Case {
        const char* statements;
        int message;
        const char* method;
    };
    // A component analysis is fitted by least squares: ML cannot invert its
    // singular implied covariance matrix.
    const Case cases[] = {
        {"var x1-x3; factor;", 2293, "ml"},
        {"var x1-x3; factor n=1 rotate=varimax;", 2291, "ml"},
        {"var x1-x4; factor n=1 component; pvar x1;", 2300, "uls"},
    };
    // In contrast to the errors above, each of these cases must report its message once and still
    // produce a fit table.
    for (const Case& c : cases) {
        const PeloxRun r =
            run_on_examples_factor(std::string("proc pelox data=holzinger_swineford_1939 method=") +
                                   c.method + ";\n" + c.statements + "\nrun;\n");
        ASSERT_TRUE(r.json.is_object()) << c.statements << "\n" << r.log;
        EXPECT_EQ(messages(r, c.message).size(), 1u) << c.statements << "\n" << r.log;
        EXPECT_NE(table(r, "Fit"), nullptr) << c.statements << "\n" << r.log;
        // One factor, not rotated.
        const nlohmann::json* l = step_matrix(r, 0, "FACTORLoadings");
        ASSERT_NE(l, nullptr) << c.statements;
        // The braces build an array with one element, so this also checks that there is a single
        // column. Even ROTATE=VARIMAX leaves it unrotated, as one factor has nothing to be turned
        // against.
        EXPECT_EQ((*l)["col_labels"], (nlohmann::json{"Factor1"})) << c.statements;
        EXPECT_EQ(step_matrix(r, 0, "FACTORRotLoadings"), nullptr) << c.statements;
    }
}

TEST(FactorModel, GeneratedNamesArePaddedToTheWidestNumber) {
    // Eleven variables: numbers take two digits.
    std::string csv = "y1,y2,y3,y4,y5,y6,y7,y8,y9,y10,y11\n";
    // A linear congruential generator with a fixed seed, so the data are the same on each run and
    // platform. The unsigned 32-bit state wraps by definition. The shift drops the low bits, which
    // repeat quickly with such a modulus, and the values run from 0.00 to 9.99.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 1000) / 100.0;
    };
    for (int row = 0; row < 60; ++row) {
        const double f1 = next(), f2 = next(), f3 = next();
        for (int v = 0; v < 11; ++v) {
            // The variables take the three factors in turn: y1, y4, y7 and y10 follow f1, y2, y5,
            // y8 and y11 follow f2, and the others f3. Without the added noise, variables of one
            // factor would be identical columns and the covariance matrix singular, which ML
            // cannot invert.
            const double x = (v % 3 == 0 ? f1 : v % 3 == 1 ? f2 : f3) + 0.5 * next();
            csv += std::to_string(x) + (v < 10 ? "," : "\n");
        }
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the run below reads the file.
    std::ofstream(scratch_dir() / "eleven.csv") << csv;
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("eleven.pelox",
                                               "proc pelox data=eleven method=ml;\n"
                                               "   var y1-y11;\n"
                                               "   model 1;\n"
                                               "   factor n=3;\n"
                                               "run;\n"));
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const nlohmann::json* l = step_matrix(r, 0, "FACTORLoadingsInit");
    ASSERT_NE(l, nullptr) << r.log;
    // Variable and factor numbers share one width, set by the largest of them: 11 needs two
    // digits, so even factor 1 of 3 is written 01. The number after F is not padded.
    EXPECT_EQ(matrix_row(*l, "N", "y1"), (nlohmann::json{"[_F1_01_01_]", "", ""}));
    EXPECT_EQ(matrix_row(*l, "N", "y2"), (nlohmann::json{"[_F1_02_01_]", "[_F1_02_02_]", ""}));
    EXPECT_EQ(matrix_row(*l, "N", "y11"),
              (nlohmann::json{"[_F1_11_01_]", "[_F1_11_02_]", "[_F1_11_03_]"}));
    const nlohmann::json* uv = table(r, "FACTORErrVarInit");
    ASSERT_NE(uv, nullptr);
    const int parm = column(*uv, "Parameter");
    EXPECT_EQ((*uv)["rows"][0][parm], "_U1_01_01_");
    EXPECT_EQ((*uv)["rows"][10][parm], "_U1_11_11_");
    // 30 loadings and 11 unique variances on 66 moments.
    EXPECT_EQ(fit_value(r, 204), 66 - 41);
}

}  // namespace
}  // namespace pelox::test
