// A feedback pair x4 <-> x5 on the Holzinger-Swineford data, each equation
// identified by one instrument (x3 for x4, x6 for x5): the default run is
// checked against solutions found without the optimizer's help, the
// instrumental-variable estimates in closed form and an independent
// evaluation of the ML discrepancy at the reported estimates.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/ml_discrepancy.h"

namespace pelox::test {
namespace {

// The estimates of the feedback model by parameter name.
std::map<std::string, double> feedback_estimates(const PeloxRun& r) {
    return by_parameter(r, {"PATHList", "PATHVarParms", "PATHCovVars", "PATHCovErrs"}, "Estimate");
}

// Estimates agree to this relative size once the fits are converged to
// GCONV=1e-12; the closed forms are exact.
constexpr double kEstimateRel = 1e-5;
// The discrepancy recomputed here from the printed (full-precision JSON)
// estimates agrees with the reported one to this absolute size.
constexpr double kDiscrepancyAbs = 1e-9;

// Variables x3, x4, x5, x6 in this order.
enum Var { X3 = 0, X4 = 1, X5 = 2, X6 = 3 };
using Cov = std::array<std::array<double, 4>, 4>;

// The data sets fitted: the full sample, where the two-stage least-squares
// starts lie on the near side of det(I - B) = 0, and its first half, where
// x3 is so weak an instrument for x4 that the start of b54 lies beyond it.
const char* const kDataSets[] = {"holzinger_swineford_1939", "holzinger_swineford_first_half"};

// The sample covariance matrix (divisor N - 1) of x3-x6 of a data set.
Cov sample_covariances(const std::string& data) {
    std::ifstream in(source_path("examples/data/" + data + ".csv"));
    std::string line;
    std::getline(in, line);
    std::vector<std::array<double, 4>> rows;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        std::array<double, 4> r{};
        for (int k = 0; std::getline(row, cell, ','); ++k)
            if (k >= 2 && k <= 5) r[k - 2] = std::stod(cell);
        rows.push_back(r);
    }
    std::array<double, 4> mean{};
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i) mean[i] += r[i] / rows.size();
    Cov s{};
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                s[i][j] += (r[i] - mean[i]) * (r[j] - mean[j]) / (rows.size() - 1.0);
    return s;
}

// Solves the 2 x 2 system a x = c.
std::array<double, 2> solve2(const std::array<std::array<double, 2>, 2>& a,
                             const std::array<double, 2>& c) {
    const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    return {(c[0] * a[1][1] - a[0][1] * c[1]) / det, (a[0][0] * c[1] - a[1][0] * c[0]) / det};
}

// Just-identified instrumental-variable estimate of y on predictors x with
// instruments z: (Z'X)^-1 Z'y, from the covariances `cov(i, j)`.
template <class C>
std::array<double, 2> iv(const C& cov, int y, std::array<int, 2> x, std::array<int, 2> z) {
    return solve2({{{cov(z[0], x[0]), cov(z[0], x[1])}, {cov(z[1], x[0]), cov(z[1], x[1])}}},
                  {cov(z[0], y), cov(z[1], y)});
}

// The feedback model with named parameters; `starts` gives start values of
// the four paths in the order b54, b45, g43, g56 (empty: default starts).
// Fits are converged tightly unless `default_criteria` leaves the
// optimizer's own criteria (ABSGTOL among them) in charge.
PeloxRun fit(const std::string& data, const std::string& starts_b54_b45_g43_g56,
             bool error_covariance, bool default_criteria = false) {
    auto named = [&](const char* name, int k) {
        if (starts_b54_b45_g43_g56.empty()) return std::string(name);
        std::stringstream ss(starts_b54_b45_g43_g56);
        std::string v;
        for (int i = 0; i <= k; ++i) ss >> v;
        return std::string(name) + " (" + v + ")";
    };
    return run_pelox(
        "--work " + source_path("examples/data") + " " +
        write_program(
            "feedback.pelox",
            "proc pelox data=" + data + " method=ml" + (default_criteria ? "" : " gconv=1e-12") +
                ";\n"
                "   var x3-x6;\n"
                "   path x4 ===> x5 = " +
                named("b54", 0) + ", x5 ===> x4 = " + named("b45", 1) + ",\n        x3 ===> x4 = " +
                named("g43", 2) + ", x6 ===> x5 = " + named("g56", 3) + ";\n" +
                "   pvar x4 = psi4, x5 = psi5, x3 = phi3, x6 = phi6;\n"
                "   pcov x3 x6 = phi36" +
                (error_covariance ? ", x4 x5 = psi45" : "") + ";\n" +
                // A saturated fit ends at F = 0, where only
                // the absolute gradient test can stop it.
                (error_covariance || default_criteria ? "" : "   nloptions absgconv=0;\n") +
                "run;\n"));
}

std::string start_list(const std::array<double, 4>& b54_b45_g43_g56) {
    std::ostringstream out;
    out.precision(17);
    for (double v : b54_b45_g43_g56) out << v << " ";
    return out.str();
}

// Starts on the other side of det(I - B) = 0 from the ML solution, from
// which a run drifts off towards b54 -> infinity: on the full sample
// b54 = 1.63, b45 = 0.88; on the first half the two-stage least-squares
// estimates with x3 and x6, where the default run once started.
std::array<double, 4> far_starts(const std::string& data) {
    if (data == kDataSets[0]) return {1.63, 0.88, 0.1, 1.0};
    const Cov s = sample_covariances(data);
    auto cov = [&](int i, int j) { return s[i][j]; };
    const auto x4_eq = iv(cov, X4, {X5, X3}, {X6, X3});
    const auto x5_2sls = iv(cov, X5, {X4, X6}, {X3, X6});
    return {x5_2sls[0], x4_eq[0], x4_eq[1], x5_2sls[1]};
}

void expect_ok(const PeloxRun& r) {
    ASSERT_TRUE(r.json.is_object()) << r.log;
    const auto& status = r.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_RC"], "NO_PROBLEM") << r.log;
    EXPECT_EQ(status["PELOX_OPT"], "OPT_OK") << r.log;
}

// The implied covariance matrix of x3-x6 at estimates `e` (without the
// error covariance when it is absent): x_eta = (I - B)^-1 (Gamma xi + zeta).
Cov implied(std::map<std::string, double> e) {
    const double det = 1.0 - e["b45"] * e["b54"];
    const double a[2][2] = {{1.0 / det, e["b45"] / det}, {e["b54"] / det, 1.0 / det}};
    const double g[2][2] = {{e["g43"], 0.0}, {0.0, e["g56"]}};  // eta x4, x5 on xi x3, x6
    const double phi[2][2] = {{e["phi3"], e["phi36"]}, {e["phi36"], e["phi6"]}};
    const double psi[2][2] = {{e["psi4"], e["psi45"]}, {e["psi45"], e["psi5"]}};
    double gp[2][2] = {}, inner[2][2] = {}, see[2][2] = {}, sex[2][2] = {};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) gp[i][j] += g[i][k] * phi[k][j];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            inner[i][j] = psi[i][j];
            for (int k = 0; k < 2; ++k) inner[i][j] += gp[i][k] * g[j][k];
        }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                sex[i][j] += a[i][k] * gp[k][j];
                for (int l = 0; l < 2; ++l) see[i][j] += a[i][k] * inner[k][l] * a[j][l];
            }
    const int eta[2] = {X4, X5}, xi[2] = {X3, X6};
    Cov s{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            s[eta[i]][eta[j]] = see[i][j];
            s[xi[i]][xi[j]] = phi[i][j];
            s[eta[i]][xi[j]] = s[xi[j]][eta[i]] = sex[i][j];
        }
    return s;
}

class Feedback : public ::testing::TestWithParam<const char*> {};

// With the disturbances of x4 and x5 free to covary the model is saturated
// and each equation just identified: its ML estimates are the
// instrumental-variable estimates, in closed form, wherever they lie (on the
// first half beyond det(I - B) = 0, so that no start rule may refuse them).
TEST_P(Feedback, SaturatedPairReachesTheInstrumentalVariableSolution) {
    const Cov s = sample_covariances(GetParam());
    auto cov = [&](int i, int j) { return s[i][j]; };
    const auto x4_eq = iv(cov, X4, {X5, X3}, {X6, X3});
    const auto x5_eq = iv(cov, X5, {X4, X6}, {X3, X6});
    const PeloxRun r = fit(GetParam(), "", true);
    expect_ok(r);
    auto e = feedback_estimates(r);
    const std::map<std::string, double> want = {
        {"b45", x4_eq[0]}, {"g43", x4_eq[1]}, {"b54", x5_eq[0]}, {"g56", x5_eq[1]}};
    for (const auto& [name, value] : want) EXPECT_NEAR(e[name] / value, 1.0, kEstimateRel) << name;
    EXPECT_NEAR(fit_value(r, 201), 0.0, kDiscrepancyAbs);
}

// With uncorrelated disturbances (one degree of freedom) the default run
// ends where a run from starts near the solution ends, at the lower of the
// two ends and at a proper point: I - B nonsingular, Sigma positive
// definite, the reported discrepancy equal to one recomputed here.  The
// starts near the solution are found without the optimizer: the x4 equation
// by its instrument x3 and x6, the x5 equation by x6 and the x4 equation's
// residual, which the model declares uncorrelated with x5's disturbance
// (x3 alone is a weak instrument for x4 there).  A run from the far starts
// drifts off towards b54 -> infinity and ends higher: given starts are kept
// as given.
TEST_P(Feedback, PairWithUncorrelatedDisturbancesReachesTheMlSolution) {
    const Cov s = sample_covariances(GetParam());
    auto cov = [&](int i, int j) { return s[i][j]; };
    const auto x4_eq = iv(cov, X4, {X5, X3}, {X6, X3});
    // Covariances extended by the x4 residual r = x4 - b45 x5 - g43 x3 as a
    // fifth variable.
    const std::array<double, 4> w = {-x4_eq[1], 1.0, -x4_eq[0], 0.0};
    auto ext = [&](int i, int j) {
        auto with_r = [&](int k) {
            double c = 0.0;
            for (int m = 0; m < 4; ++m) c += w[m] * s[m][k];
            return c;
        };
        if (i == 4 && j == 4) {
            double c = 0.0;
            for (int k = 0; k < 4; ++k) c += w[k] * with_r(k);
            return c;
        }
        if (i == 4) return with_r(j);
        if (j == 4) return with_r(i);
        return s[i][j];
    };
    const auto x5_eq = iv(ext, X5, {X4, X6}, {X6, 4});

    const PeloxRun def = fit(GetParam(), "", false);
    expect_ok(def);
    const PeloxRun from_near =
        fit(GetParam(), start_list({x5_eq[0], x4_eq[0], x4_eq[1], x5_eq[1]}), false);
    expect_ok(from_near);
    const std::array<double, 4> far = far_starts(GetParam());
    ASSERT_LT(1.0 - far[0] * far[1], 0.0);
    const PeloxRun from_far = fit(GetParam(), start_list(far), false);
    ASSERT_TRUE(from_far.json.is_object()) << from_far.log;

    auto e = feedback_estimates(def);
    const auto n = feedback_estimates(from_near);
    ASSERT_EQ(e.size(), 9u) << def.log;
    for (const auto& [name, value] : n) EXPECT_NEAR(e[name] / value, 1.0, kEstimateRel) << name;
    EXPECT_LT(std::fabs(e["b54"] - x5_eq[0]), 0.1);  // the start was near
    EXPECT_GT(std::fabs(1.0 - e["b45"] * e["b54"]), 0.5);
    DenseMatrix l;
    const Cov sigma = implied(e);
    EXPECT_TRUE(cholesky_factor(sigma, 4, l));
    EXPECT_NEAR(ml_discrepancy(s, sigma, 4), fit_value(def, 201), kDiscrepancyAbs);
    EXPECT_NEAR(fit_value(def, 201), fit_value(from_near, 201), kDiscrepancyAbs);
    EXPECT_GT(fit_value(from_far, 201), fit_value(def, 201) + 0.1) << from_far.log;
}

// With the optimizer's default criteria the drift from the far starts
// levels off so much that the absolute gradient test passes (F = 0.285
// against 0.012 at the minimum on the first half): the run must say that it
// stopped on a flat slope and end as failed, reporting the point reached.
// From the default starts the same model still converges cleanly, to the
// point the tightly converged fit reaches.
TEST_P(Feedback, DriftOnAFlatSlopeIsNotReportedAsConverged) {
    const PeloxRun drift = fit(GetParam(), start_list(far_starts(GetParam())), false, true);
    ASSERT_TRUE(drift.json.is_object()) << drift.log;
    const auto& status = drift.json["steps"][0]["status"];
    EXPECT_EQ(status["PELOX_OPT"], "OPT_FAIL") << drift.log;
    EXPECT_EQ(status["PELOX_SE"], "SE_FAIL") << drift.log;
    const auto why = catalogue_messages(drift, 352, 8280);
    ASSERT_EQ(why.size(), 1u) << drift.log;
    EXPECT_EQ(why[0]["severity"], "warning");
    EXPECT_NE(why[0]["args"][0].get<std::string>().find("ABSGTOL"), std::string::npos);
    const nlohmann::json* conv = table(drift, "ConvergenceStatus");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ((*conv)["rows"][0][0], 1);
    EXPECT_GT(std::fabs(feedback_estimates(drift)["b54"]), 100.0)
        << "the point reached is reported";

    const PeloxRun def = fit(GetParam(), "", false, true);
    expect_ok(def);
    EXPECT_TRUE(catalogue_messages(def, 352, 8280).empty()) << def.log;
    const PeloxRun tight = fit(GetParam(), "", false);
    EXPECT_NEAR(fit_value(def, 201), fit_value(tight, 201), kDiscrepancyAbs);
    EXPECT_GT(fit_value(drift, 201), fit_value(tight, 201) + 0.1);
}

INSTANTIATE_TEST_SUITE_P(HolzingerSwineford, Feedback, ::testing::ValuesIn(kDataSets));

}  // namespace
}  // namespace pelox::test
