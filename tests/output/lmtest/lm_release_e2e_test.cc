// The tests of the "ModificationIndex" phase that release constraints or
// drop parameters, run from a program: the stepwise Wald test, the LM tests
// of active bounds, of equality constraints and of dependent-parameter
// places.  Reference values: a first-principles computation at the optimum,
// cross-checked with independent software (see each test).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// An absolute floor for references near zero.
constexpr double kReferenceFloor = 1e-6;
// Expected changes and new values against the reference written with six decimals.
constexpr double kLmReleaseReferenceChange = 1e-6;
// Two places of one dependent parameter give one statistic.
constexpr double kSameStatistic = 1e-7;
// The statistic against the hand computation from central differences of the fit function:
// relative.
constexpr double kHandRel = 1e-6;
// The expected changes against the same hand computation.
constexpr double kHandChange = 1e-6;
// The same release asked for by two statements.
constexpr double kTwoRoutes = 1e-9;
// One model written with its constraints in different forms: the fits meet
// at one optimum (GCONV=1e-14) and their statistics agree to about 1e-13;
// relative, with room for another CPU's last bits.
constexpr double kSameModelWritings = 1e-8;
// The same under constraint rows: a run that holds LINCON or NLINCON rows
// may stop with its estimates about 2e-7 (relative) from the optimum that
// a shared name reaches, and an LM statistic moves with the estimates to
// first order (the chi-square, flat at the optimum, only to second).
constexpr double kConstrainedWritings = 2e-6;

const std::string kLmReleaseThreeFactor =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9";

PeloxRun run_hs(const std::string& file, const std::string& statements,
                const std::string& options = "", const std::string& gconv = "1e-14") {
    const std::string prog = write_program(
        file, "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=" + gconv +
                  " " + options + ";\n" + statements + "   nloptions absgconv=0;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// A table's rows as maps from column name to cell (the first table of that
// name in the step).
std::vector<std::map<std::string, nlohmann::json>> rows_of(const PeloxRun& r,
                                                           const std::string& name,
                                                           size_t step = 0) {
    std::vector<std::map<std::string, nlohmann::json>> out;
    const nlohmann::json* t = table(r, name, step);
    if (t == nullptr) return out;
    for (const auto& row : (*t)["rows"]) {
        std::map<std::string, nlohmann::json> m;
        for (size_t k = 0; k < (*t)["columns"].size(); ++k)
            m[(*t)["columns"][k]["name"].get<std::string>()] = row[k];
        out.push_back(m);
    }
    return out;
}

double num(const std::map<std::string, nlohmann::json>& row, const std::string& column) {
    const auto it = row.find(column);
    return it != row.end() && it->second.is_number() ? it->second.get<double>() : NAN;
}

// The reference values agree with pelox's at its optimum to about 1e-5
// relative, their own convergence: pelox's values stay put to 1e-9 when its
// convergence criteria are tightened further.
// A statistic N/2 g' S^-1 g of a place whose gradient g is small takes the
// reference's residual gradient with it: about 2e-5 in absolute terms.
constexpr double kRefRel = 2e-5;
constexpr double kRefStatAbs = 3e-5;

void expect_ref(double actual, double reference, const std::string& what) {
    EXPECT_NEAR(actual, reference, kRefRel * std::fabs(reference) + kReferenceFloor) << what;
}

void expect_ref_stat(double actual, double reference, const std::string& what) {
    EXPECT_NEAR(actual, reference, kRefRel * std::fabs(reference) + kRefStatAbs) << what;
}

std::string text(const std::map<std::string, nlohmann::json>& row, const std::string& column) {
    const auto it = row.find(column);
    return it != row.end() && it->second.is_string() ? it->second.get<std::string>() : "";
}

// Six paths and covariances added to the three-factor model: four of them
// are dropped one by one; the joint statistic of the four, 7.618217, is the
// Wald test of the four from independent software.
TEST(LmReleaseE2e, StepwiseWaldDropsTheWeakestParameters) {
    // GCONV=1e-12: with six added parameters the expected-information steps
    // converge linearly, and 1e-14 lies at the rounding limit of F.
    const PeloxRun r = run_hs("wald.pelox",
                              kLmReleaseThreeFactor +
                                  ",\n        visual ===> x9 = v9, textual ===> "
                                  "x1 = t1, speed ===> x2 = s2,\n"
                                  "        x2 <==> x3 = c23, x1 <==> x5 = c15, "
                                  "x5 <==> x8 = c58;\n",
                              "", "1e-12");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto rows = rows_of(r, "WaldTest");
    ASSERT_EQ(rows.size(), 4u) << r.log;
    struct Step {
        const char* name;
        double chisq, inc;
    };
    const Step expected[] = {{"c58", 0.326651, 0.326651},
                             {"s2", 1.851947, 1.525296},
                             {"c23", 4.322360, 2.470413},
                             {"c15", 7.618217, 3.295857}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(text(rows[k], "Parameter"), expected[k].name) << k;
        expect_ref(num(rows[k], "ChiSq"), expected[k].chisq, "ChiSq " + std::to_string(k));
        expect_ref(num(rows[k], "IncChiSq"), expected[k].inc, "IncChiSq " + std::to_string(k));
        EXPECT_EQ(num(rows[k], "DF"), static_cast<double>(k + 1)) << k;
    }
    expect_ref(num(rows[3], "ProbChiSq"), 0.106608, "ProbChiSq");
    EXPECT_NEAR(num(rows[3], "IncProbChiSq"), std::erfc(std::sqrt(num(rows[3], "IncChiSq") / 2.0)),
                tol::kMatrixChain);
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;

    // Every parameter of the plain model is significant: no table.
    const PeloxRun plain = run_hs("wald_plain.pelox", kLmReleaseThreeFactor + ";\n");
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    EXPECT_EQ(table(plain, "WaldTest"), nullptr);
}

// th9 at its bound 0.7: the score test of th9 = 0.7 from independent
// software is 1.562577 with the case count as multiplier, 1.562560 times
// 300/301 with pelox's.
TEST(LmReleaseE2e, ActiveBoundIsTestedForRelease) {
    const PeloxRun r = run_hs(
        "bound.pelox", kLmReleaseThreeFactor + ";\n   pvar x9 = th9;\n   bounds th9 >= 0.7;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto rows = rows_of(r, "LagrangeBoundary");
    ASSERT_EQ(rows.size(), 1u) << r.log;
    EXPECT_EQ(text(rows[0], "Parameter"), "th9");
    EXPECT_NEAR(num(rows[0], "ParmVal"), 0.7, tol::kMatrixChain);
    expect_ref(num(rows[0], "LMStat"), 1.562560, "LMStat");
    expect_ref(num(rows[0], "PVal"), 0.211291, "PVal");
    EXPECT_NEAR(num(rows[0], "ParmChange"), -0.093467, kLmReleaseReferenceChange);
    EXPECT_NEAR(num(rows[0], "NewParmVal"), 0.606533, kLmReleaseReferenceChange);
}

// The loadings of two halves of the data held equal (N = 299 under
// VARDEF=DF): each place of each loading released in turn.  With two places
// both rows carry one statistic, with the changes exchanged.
TEST(LmReleaseE2e, EqualityReleaseOnTwoGroups) {
    std::string program = read_source_file("examples/two_groups_equal_loadings.pelox");
    const size_t at = program.find("vardef=df");
    ASSERT_NE(at, std::string::npos);
    program.insert(at + 9, " modification gconv=1e-14");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("two_groups_lm.pelox", program));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto rows = rows_of(r, "LagrangeEquality");
    ASSERT_EQ(rows.size(), 12u) << r.log;
    const auto& m1 = rows[4];
    const auto& m2 = rows[5];
    EXPECT_EQ(text(m1, "Parameter"), "l5");
    EXPECT_EQ(num(m1, "ModelNum"), 1.0);
    EXPECT_EQ(num(m2, "ModelNum"), 2.0);
    EXPECT_EQ(text(m1, "RelParmType") + " " + text(m1, "Var1") + "/" + text(m1, "Var2"),
              "DV_IV x5/textual");
    expect_ref(num(m1, "LMStat"), 5.556435, "LMStat");
    expect_ref(num(m1, "PVal"), 0.018413, "PVal");
    expect_ref(num(m1, "ParmChange"), -0.126434, "ParmChange");
    expect_ref(num(m1, "RelParmChange"), 0.152522, "RelParmChange");
    expect_ref(num(m1, "NewParmVal"), 0.956319, "NewParmVal");
    expect_ref(num(m1, "RelParmVal"), 1.235274, "RelParmVal");
    EXPECT_EQ(num(m2, "LMStat"), num(m1, "LMStat"));
    EXPECT_EQ(num(m2, "ParmChange"), num(m1, "RelParmChange"));
    EXPECT_EQ(num(m2, "RelParmChange"), num(m1, "ParmChange"));
    EXPECT_EQ(num(m2, "NewParmVal"), num(m1, "RelParmVal"));
    EXPECT_EQ(num(m2, "RelParmVal"), num(m1, "NewParmVal"));
    EXPECT_EQ(text(rows[10], "Parameter"), "l9");
    expect_ref_stat(num(rows[10], "LMStat"), 0.090222, "l9");
    // PATH places are named by type: no Row and Col columns.
    const nlohmann::json* t = table(r, "LagrangeEquality");
    EXPECT_EQ(column(*t, "Row"), -1);
    EXPECT_EQ(column(*t, "Col"), -1);
}

// ev = 2 t - 0.1 at two places, linear in t: releasing one place frees it
// while the other keeps ev, the model in which the two variances are free,
// so its statistic and changes are those of releasing the equality of the
// two variances; the statements are run at the expected change of t.
TEST(LmReleaseE2e, DependentPlacesMatchTheEqualityRelease) {
    const std::string places = kLmReleaseThreeFactor + ";\n   pvar x8 x9 = ev ev;\n";
    const PeloxRun dep =
        run_hs("dep_places.pelox", places + "   parameters t = 0.3;\n   ev = 2*t - 0.1;\n");
    const PeloxRun eq =
        run_hs("eq_places.pelox", kLmReleaseThreeFactor + ";\n   pvar x8 x9 = th th;\n");
    ASSERT_EQ(dep.exit_code, 0) << dep.log;
    ASSERT_EQ(eq.exit_code, 0) << eq.log;
    const auto d = rows_of(dep, "LagrangeDepParmEquality");
    const auto e = rows_of(eq, "LagrangeEquality");
    ASSERT_EQ(d.size(), 4u) << dep.log;  // two places, each with its row of t
    ASSERT_EQ(e.size(), 2u) << eq.log;
    size_t x8 = 0;
    while (x8 < d.size() && text(d[x8], "Var1") != "x8") ++x8;
    ASSERT_LT(x8 + 1, d.size());
    const size_t e8 = text(e[0], "Var1") == "x8" ? 0 : 1;
    for (size_t k = 0; k < d.size(); k += 2) {
        EXPECT_EQ(text(d[k], "DepParm"), "ev");
        EXPECT_NEAR(num(d[k], "LMStat"), num(e[0], "LMStat"), kSameStatistic) << k;
        expect_ref_stat(num(d[k], "LMStat"), 0.097905, "LMStat");
    }
    const auto& loc = d[x8];
    expect_ref(num(loc, "RelParmChange"), -0.018819, "RelParmChange");
    expect_ref(num(loc, "ParmChange"), 0.018235, "ParmChange");
    expect_ref(num(loc, "RelParmVal"), 0.510010, "RelParmVal");
    EXPECT_NEAR(num(loc, "RelParmVal"), num(loc, "ParmVal") + num(loc, "RelParmChange"),
                tol::kRounding);
    // ev's new value is what the statements give at t's new value.
    const auto& ind = d[x8 + 1];
    EXPECT_EQ(text(ind, "IndParm"), "t");
    EXPECT_TRUE(ind.at("LMStat").is_null());
    EXPECT_NEAR(num(ind, "ParmVal"), (num(loc, "ParmVal") + 0.1) / 2, tol::kMatrixChain);
    EXPECT_NEAR(num(loc, "NewParmVal"), 2 * num(ind, "NewParmVal") - 0.1, tol::kMatrixChain);
    EXPECT_NEAR(num(ind, "ParmChange"), num(loc, "ParmChange") / 2, tol::kMatrixChain);
    EXPECT_NEAR(num(ind, "NewParmVal"), num(ind, "ParmVal") + num(ind, "ParmChange"),
                tol::kRounding);
    // One model without a MODEL statement: no ModelNum column.
    EXPECT_EQ(column(*table(eq, "LagrangeEquality"), "ModelNum"), -1);
    EXPECT_EQ(column(*table(dep, "LagrangeDepParmEquality"), "ModelNum"), -1);
    expect_ref(num(e[e8], "ParmChange"), 0.018235, "linear change");
    EXPECT_EQ(text(e[e8], "Parameter"), "th");
}

// The statistic of releasing a place of ev = k(t), computed by hand: the
// one-factor model of x1-x3 with the place free (l2, l3, the factor
// variance, x1's error variance, t, and the freed value c) at pelox's
// estimates; its ML gradient by central differences of F = ln|Σ| +
// tr(SΣ^-1) - ln|S| - 3, its expected information tr(Σ^-1 Σ_a Σ^-1 Σ_b)
// with Σ_a by central differences, plus g dk²/dt² for the place still tied
// to k (g its gradient, k'' by central differences too), as the information
// of a dependent parameter carries it.  LM = N/2 g'H^-1 g and the changes
// -H^-1 g.
struct HandRelease {
    double lm, dt, dc;
};

HandRelease hand_release(const Eigen::Matrix3d& s, double n, const std::vector<double>& est,
                         const std::function<double(double)>& k, int released) {
    const int tied = released == 1 ? 2 : 1;  // x2 and x3 are rows 1 and 2
    // theta: l2, l3, phi, e1, t, c; the tied place's value may be set apart.
    auto sigma = [&](const std::vector<double>& th, double tied_value) {
        const Eigen::Vector3d lambda(1.0, th[0], th[1]);
        Eigen::Matrix3d m = th[2] * lambda * lambda.transpose();
        m(0, 0) += th[3];
        m(released, released) += th[5];
        m(tied, tied) += tied_value;
        return m;
    };
    auto fit = [&](const Eigen::Matrix3d& m) {
        return std::log(m.determinant()) + (s * m.inverse()).trace() - std::log(s.determinant()) -
               3.0;
    };
    std::vector<double> theta = est;
    theta.push_back(k(est[4]));
    auto f = [&](const std::vector<double>& th) { return fit(sigma(th, k(th[4]))); };
    const std::vector<double> g = test::fd_gradient(f, theta);
    const Eigen::Matrix3d inv = sigma(theta, k(theta[4])).inverse();
    std::vector<Eigen::Matrix3d> d(6);
    const double h = 1e-6;
    for (int a = 0; a < 6; ++a) {
        std::vector<double> up = theta, down = theta;
        up[a] += h;
        down[a] -= h;
        d[a] = (sigma(up, k(up[4])) - sigma(down, k(down[4]))) / (2 * h);
    }
    Eigen::Matrix<double, 6, 6> info;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) info(a, b) = (inv * d[a] * inv * d[b]).trace();
    const double kt = k(theta[4]);
    const double g_tied = (fit(sigma(theta, kt + h)) - fit(sigma(theta, kt - h))) / (2 * h);
    const double hk = 1e-4;
    const double k2 = (k(theta[4] + hk) - 2 * kt + k(theta[4] - hk)) / (hk * hk);
    info(4, 4) += g_tied * k2;
    const Eigen::Matrix<double, 6, 1> gv = Eigen::Map<const Eigen::Matrix<double, 6, 1>>(g.data());
    const Eigen::Matrix<double, 6, 1> step = info.ldlt().solve(gv);
    return {0.5 * n * gv.dot(step), -step(4), -step(5)};
}

// x2 x3 = ev ev with ev written as t*t and as t: the same model, but the
// statistics of releasing a place differ, each that of its own writing.
TEST(LmReleaseE2e, DependentPlaceStatisticFollowsTheWritingOfItsParameter) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& v : rows) mean += Eigen::Vector3d(v[0], v[1], v[2]) / rows.size();
    Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
    for (const auto& v : rows) {
        const Eigen::Vector3d c = Eigen::Vector3d(v[0], v[1], v[2]) - mean;
        s += c * c.transpose() / (rows.size() - 1.0);
    }
    const double n = rows.size() - 1.0;  // VARDEF=DF
    struct Writing {
        const char* statement;
        std::function<double(double)> k;
    };
    const Writing writings[] = {{"ev = t*t;", [](double t) { return t * t; }},
                                {"ev = t;", [](double t) { return t; }}};
    std::map<std::string, double> x3_lm;
    for (const Writing& w : writings) {
        const PeloxRun r = run_hs("dep_writing.pelox",
                                  "   path visual ===> x1-x3 = 1.0 l2 l3;\n   pvar x2 x3 = ev ev;\n"
                                  "   parameters t = 0.7;\n   " +
                                      std::string(w.statement) + "\n");
        ASSERT_EQ(r.exit_code, 0) << r.log;
        const auto est = by_parameter(r, {"PATHList", "PATHVarParms"}, "Estimate");
        const auto d = rows_of(r, "LagrangeDepParmEquality");
        ASSERT_EQ(d.size(), 4u) << r.log;
        const double t = num(d[1], "ParmVal");
        const std::vector<double> at = {est.at("l2"), est.at("l3"), est.at("_Add1"),
                                        est.at("_Add2"), t};
        for (size_t row = 0; row < d.size(); row += 2) {
            const std::string place = text(d[row], "Var1");
            const HandRelease hand = hand_release(s, n, at, w.k, place == "x2" ? 1 : 2);
            const std::string what = std::string(w.statement) + " " + place;
            EXPECT_NEAR(num(d[row], "LMStat"), hand.lm, kHandRel * hand.lm) << what;
            EXPECT_NEAR(num(d[row], "RelParmChange"), hand.dc, kHandChange) << what;
            EXPECT_NEAR(num(d[row + 1], "ParmChange"), hand.dt, kHandChange) << what;
            if (place == "x3") x3_lm[w.statement] = num(d[row], "LMStat");
        }
    }
    // The curvature of t*t enters the information: 7.17 against 6.79.
    EXPECT_GT(x3_lm["ev = t*t;"] - x3_lm["ev = t;"], 0.3);
}

// Statements that cannot be evaluated at the changed values: message 1805
// names the parameter, and only that row loses its changes.
TEST(LmReleaseE2e, DependentPlaceNotComputableAtTheChange) {
    const PeloxRun r =
        run_hs("dep_bad.pelox", kLmReleaseThreeFactor +
                                    ";\n   pvar x8 x9 = ev ev;\n   parameters t = 0.7;\n"
                                    "   if t > 0.735 then ev = log(-1); else ev = t*t;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto msgs = messages(r, 1805);
    ASSERT_EQ(msgs.size(), 1u) << r.log;
    EXPECT_EQ(msgs[0]["args"][0], "ev");
    const auto d = rows_of(r, "LagrangeDepParmEquality");
    ASSERT_EQ(d.size(), 4u);
    for (size_t k = 0; k < d.size(); k += 2) {
        const bool x8 = text(d[k], "Var1") == "x8";  // its change of t crosses 0.735
        for (const char* c : {"ParmChange", "RelParmChange", "NewParmVal", "RelParmVal"})
            EXPECT_EQ(std::isnan(num(d[k], c)), x8) << c << " " << k;
        EXPECT_FALSE(std::isnan(num(d[k], "LMStat")));
    }
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
}

// Compound symmetry in MSTRUCT (one variance v, one covariance c) and the
// same model in PATH: the places of v and c are released with the same
// statistics and changes; MSTRUCT names them COV.
TEST(LmReleaseE2e, MstructPlacesMatchThePathModel) {
    const PeloxRun ms =
        run_hs("eq_mstruct.pelox",
               "   mstruct var = x1-x3;\n   matrix _cov_ [1,1] = v v v, [2,1] = c, [3, ] = c c;\n");
    const PeloxRun path = run_hs("eq_path.pelox",
                                 "   var x1-x3;\n   path x1 <==> x2 = c, x1 <==> x3 = c, "
                                 "x2 <==> x3 = c;\n   pvar x1-x3 = v v v;\n");
    ASSERT_EQ(ms.exit_code, 0) << ms.log;
    ASSERT_EQ(path.exit_code, 0) << path.log;
    const auto m = rows_of(ms, "LagrangeEquality"), p = rows_of(path, "LagrangeEquality");
    ASSERT_EQ(m.size(), 6u) << ms.log;
    ASSERT_EQ(p.size(), 6u) << path.log;
    std::map<std::string, std::map<std::string, nlohmann::json>> by_place;
    for (const auto& row : p)
        by_place[text(row, "Parameter") + text(row, "Var1") + text(row, "Var2")] = row;
    for (const auto& row : m) {
        EXPECT_EQ(text(row, "RelParmType"), "COV");
        const std::string key = text(row, "Parameter") + text(row, "Var1") + text(row, "Var2");
        ASSERT_TRUE(by_place.count(key)) << key;
        for (const char* c : {"LMStat", "ParmChange", "RelParmChange"})
            EXPECT_NEAR(num(row, c), num(by_place[key], c), kTwoRoutes) << key << " " << c;
    }
}

// One loading name in a RAM model and a PATH model: the RAM places show
// their RAM numbers in Row and Col, the PATH places, named by type, show
// them missing; the statistics are those of the all-PATH fit.
TEST(LmReleaseE2e, RamAndPathPlacesInOneTable) {
    const std::string prog =
        "proc pelox method=ml vardef=df modification gconv=1e-14;\n"
        "   group 1 / data=holzinger_swineford_first_half;\n"
        "   group 2 / data=holzinger_swineford_second_half;\n"
        "   model 1 / group=1;\n"
        "      ram var = x1-x9 visual textual speed,\n"
        "         _A_ 1 10 1.0, _A_ 2 10 l2, _A_ 3 10 l3, _A_ 4 11 1.0, _A_ 5 11 l5,\n"
        "         _A_ 6 11 l6, _A_ 7 12 1.0, _A_ 8 12 l8, _A_ 9 12 l9;\n"
        "   model 2 / group=2;\n"
        "      path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "           speed ===> x7-x9 = 1.0 l8 l9;\n"
        "   nloptions absgconv=0;\nrun;\n";
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("mixed_places.pelox", prog));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto rows = rows_of(r, "LagrangeEquality");
    ASSERT_EQ(rows.size(), 12u) << r.log;
    const auto& ram = rows[4];
    const auto& path = rows[5];
    EXPECT_EQ(text(ram, "RelParmType") + " " + text(ram, "Var1") + "/" + text(ram, "Var2"),
              "_RAMA_ x5/textual");
    EXPECT_EQ(num(ram, "Row"), 5.0);
    EXPECT_EQ(num(ram, "Col"), 11.0);
    EXPECT_EQ(text(path, "RelParmType"), "DV_IV");
    EXPECT_TRUE(path.at("Row").is_null());
    EXPECT_TRUE(path.at("Col").is_null());
    expect_ref(num(ram, "LMStat"), 5.556435, "LMStat");
    EXPECT_EQ(num(path, "LMStat"), num(ram, "LMStat"));
}

// Every LM statistic of the step's ranking tables (LMRank...), by table,
// parameter type and variables.
std::map<std::string, double> ranked_statistics(const PeloxRun& r, size_t step) {
    std::map<std::string, double> out;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        if (o.is_array()) {
            for (const auto& e : o) walk(e);
            return;
        }
        if (!o.is_object()) return;
        const std::string name = o.value("name", "");
        if (o.value("type", "") == "table" && name.rfind("LMRank", 0) == 0) {
            for (const auto& row : o["rows"])
                out[name + " " + row[0].get<std::string>() + " " + row[1].get<std::string>() + " " +
                    row[2].get<std::string>()] = row[3].get<double>();
        }
        for (const auto& [key, value] : o.items())
            if (value.is_structured()) walk(value);
    };
    walk(r.json["steps"][step]["output"]);
    return out;
}

// Loadings of x2 and x5 held equal by one name a, and the error variances
// of x1 and x4 held equal in six writings: a LINCON equality, a LINCON
// inequality the solution meets, NLINCON rows on a difference, on a ratio
// and on a difference the solution meets as an inequality, and one name e.
// The six are one model (one chi-square on one df), so every LM test is the
// same in all: the constraints the fit held are held when the tests partial
// the other parameters out, however they were written (a nonlinear row
// through its gradient at the solution, whatever its length).  Releasing a:
// lavaan's lavTestScore (likelihood "wishart") gives 29.5964291238, with
// N = 301 as its multiplier where pelox's is N - 1; releasing e (the shared
// name alone): 20.5367980909.
TEST(LmReleaseE2e, LinconConstraintsAreHeldAsASharedNameIs) {
    const std::vector<std::string> writings = {
        "pvar x1 = e1, x4 = e4;\n   lincon e1 = e4;\n",
        "pvar x1 = e1, x4 = e4;\n   lincon e1 <= e4;\n",
        "pvar x1 = e1, x4 = e4;\n   d = e1 - e4;\n   nlincon d = 0;\n",
        "pvar x1 = e1, x4 = e4;\n   d = e1 / e4;\n   nlincon d = 1;\n",
        "pvar x1 = e1, x4 = e4;\n   d = e4 - e1;\n   nlincon d >= 0;\n",
        "pvar x1 = e, x4 = e;\n"};
    const size_t shared_step = writings.size() - 1;
    std::string program;
    for (const std::string& w : writings)
        program +=
            "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
            "   var x1-x9;\n"
            "   path visual  ===> x1-x3 = 1.0 a l3,\n"
            "        textual ===> x4-x6 = 1.0 a l6,\n"
            "        speed   ===> x7-x9 = 1.0 l8 l9;\n   " +
            w + "   nloptions absgconv=0;\nrun;\n";
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("lincon_release.pelox", program));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), writings.size()) << r.log;
    const double n_ratio = 300.0 / 301.0;
    const std::map<std::string, double> shared = ranked_statistics(r, shared_step);
    ASSERT_FALSE(shared.empty()) << r.log;
    for (size_t step = 0; step < writings.size(); ++step) {
        SCOPED_TRACE(writings[step]);
        EXPECT_NEAR(fit_value(r, 203, step), fit_value(r, 203, shared_step),
                    kSameModelWritings * fit_value(r, 203, shared_step));
        EXPECT_EQ(fit_value(r, 204, step), 26.0);
        const auto rows = rows_of(r, "LagrangeEquality", step);
        ASSERT_EQ(rows.size(), step == shared_step ? 4u : 2u) << r.log;
        EXPECT_EQ(text(rows[0], "Parameter"), "a");
        expect_ref(num(rows[0], "LMStat"), 29.5964291238 * n_ratio, "releasing a");
        if (step == shared_step) {
            EXPECT_EQ(text(rows[2], "Parameter"), "e");
            expect_ref(num(rows[2], "LMStat"), 20.5367980909 * n_ratio, "releasing e");
        }
        const double tol = writings[step].find("nlincon") != std::string::npos
                               ? kConstrainedWritings
                               : kSameModelWritings;
        const std::map<std::string, double> ranked = ranked_statistics(r, step);
        ASSERT_EQ(ranked.size(), shared.size());
        for (const auto& [key, statistic] : shared) {
            ASSERT_EQ(ranked.count(key), 1u) << key;
            EXPECT_NEAR(ranked.at(key), statistic, tol * statistic) << key;
        }
    }
}

// The loadings of x5 and x6 held equal, written as one name, a LINCON row
// and NLINCON rows on their difference and on their ratio: one minimum and
// the same modification indices of the error covariances among x4-x6 in
// every writing.  lavaan 0.6-14 (likelihood "wishart", labels l5*x5 +
// l5*x6), modindices: x4 ~~ x5 11.4785186728 (epc 0.1867871128), x4 ~~ x6
// 14.6922831560 (epc -0.2139646849), with N = 301 as its multiplier where
// pelox's is N - 1.  An NLINCON equality left out of the tests gave about
// four times these.
TEST(LmReleaseE2e, NlinconEqualitiesGiveTheModificationIndicesOfASharedName) {
    const char* writings[] = {"l5 l5;\n", "l5 l6;\n   lincon l5 - l6 = 0;\n",
                              "l5 l6;\n   dd = l5 - l6;\n   nlincon dd = 0;\n",
                              "l5 l6;\n   dd = l5 / l6;\n   nlincon dd = 1;\n"};
    std::string program;
    for (const char* w : writings)
        program +=
            "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n"
            "   path visual ===> x1-x3 = 1.0 l2 l3, speed ===> x7-x9 = 1.0 l8 l9,\n"
            "        textual ===> x4-x6 = 1.0 " +
            std::string(w) + "   nloptions absgconv=0;\nrun;\n";
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " +
                                 write_program("nlincon_modification.pelox", program));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 4u) << r.log;
    const double n_ratio = 300.0 / 301.0;
    const struct {
        const char* other;
        double lm, change;
    } references[] = {{"x5", 11.4785186728, 0.1867871128}, {"x6", 14.6922831560, -0.2139646849}};
    for (size_t step = 0; step < 4; ++step) {
        SCOPED_TRACE(writings[step]);
        EXPECT_EQ(r.json["steps"][step]["status"]["PELOX_OPT"], "OPT_OK");
        EXPECT_NEAR(fit_value(r, 203, step), fit_value(r, 203, 0),
                    kSameModelWritings * fit_value(r, 203, 0));
        EXPECT_EQ(fit_value(r, 204, step), 25.0);
        const auto rows = rows_of(r, "LMRankCovErrOfVar", step);
        for (const auto& ref : references) {
            bool found = false;
            for (const auto& row : rows) {
                const std::string v1 = text(row, "Var1"), v2 = text(row, "Var2");
                if (!((v1 == "x4" && v2 == ref.other) || (v2 == "x4" && v1 == ref.other))) continue;
                found = true;
                expect_ref(num(row, "LMStat"), ref.lm * n_ratio, std::string("LM x4 ") + ref.other);
                expect_ref(num(row, "Change"), ref.change, std::string("change x4 ") + ref.other);
            }
            EXPECT_TRUE(found) << "x4 " << ref.other << "\n" << r.log;
        }
    }
    const std::map<std::string, double> shared = ranked_statistics(r, 0);
    for (size_t step = 1; step < 4; ++step) {
        const std::map<std::string, double> ranked = ranked_statistics(r, step);
        ASSERT_EQ(ranked.size(), shared.size()) << writings[step];
        const double tol = kConstrainedWritings;
        for (const auto& [key, statistic] : shared) {
            ASSERT_EQ(ranked.count(key), 1u) << key;
            EXPECT_NEAR(ranked.at(key), statistic, tol * statistic) << key;
        }
    }
}

// Equalities between error variances in units far apart: x1 and x4 in
// units 3000 times larger, x7 and x8 3000 times smaller, so e1 = e4 and
// e7 = e8 join parameters whose sizes differ by about 1e14.  The data in
// other units are the same model: one fit, and every ranked statistic as in
// the data's own units, both constraints held when the tests partial the
// other parameters out.
TEST(LmReleaseE2e, LinconEqualitiesInUnitsFarApartAreAllHeld) {
    write_rescaled_holzinger("lm_lincon_own_units", [](int) { return 1.0; });
    write_rescaled_holzinger("lm_lincon_mixed_units", [](int k) {
        return k == 0 || k == 3 ? 3000.0 : k == 6 || k == 7 ? 1.0 / 3000.0 : 1.0;
    });
    std::string program;
    for (const char* member : {"lm_lincon_own_units", "lm_lincon_mixed_units"})
        program += "proc pelox data=" + std::string(member) +
                   " method=ml modification gconv=1e-14;\n" + kLmReleaseThreeFactor +
                   ";\n   pvar x1-x9 = e1-e9;\n   lincon e1 = e4, e7 = e8;\n"
                   "   nloptions absgconv=0;\nrun;\n";
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() + " " +
                                 write_program("lincon_units.pelox", program));
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    EXPECT_NEAR(fit_value(r, 203, 1), fit_value(r, 203, 0),
                kSameModelWritings * fit_value(r, 203, 0));
    EXPECT_EQ(fit_value(r, 204, 1), 26.0);
    const std::map<std::string, double> own = ranked_statistics(r, 0);
    const std::map<std::string, double> mixed = ranked_statistics(r, 1);
    ASSERT_FALSE(own.empty()) << r.log;
    ASSERT_EQ(mixed.size(), own.size());
    for (const auto& [key, statistic] : own) {
        ASSERT_EQ(mixed.count(key), 1u) << key;
        EXPECT_NEAR(mixed.at(key), statistic, kSameModelWritings * statistic) << key;
    }
}

// One step for each (c, statements): the three-factor model and the
// statements after it, by `method` with the modification indices, on the
// data in units c times their own (members `name`_0, `name`_1, ...).
PeloxRun run_in_units(const std::string& name, const std::string& method,
                      const std::vector<std::pair<double, std::string>>& steps) {
    std::string program;
    for (size_t k = 0; k < steps.size(); ++k) {
        const std::string member = name + "_" + std::to_string(k);
        const double c = steps[k].first;
        write_rescaled_holzinger(member, [c](int) { return c; });
        program += "proc pelox data=" + member + " method=" + method +
                   " modification gconv=1e-14;\n" + kLmReleaseThreeFactor + steps[k].second +
                   ";\n   nloptions absgconv=0;\nrun;\n";
    }
    return run_pelox("--work " + scratch_dir().string() + " " +
                     write_program(name + ".pelox", program));
}

// The stepwise Wald test and the LM tests of a shared name sweep the
// covariance of the estimates, whose elements carry the units: in units
// 1e-5 of the data's the variance of an error covariance is about 1e-22.
// SINGULAR= judges each pivot against its own variance, and every step and
// statistic is that of the data in their own units (an absolute pivot test
// left those sweeps undone: a joint chi-square 0.544 in place of 0.870).
TEST(LmReleaseE2e, WaldAndSharedNameStatisticsDoNotDependOnTheUnits) {
    const std::string model =
        ",\n        textual ===> x8 = c2;\n"
        "   pcov x2 x4 = e1, x3 x6 = e2, x6 x8 = e3, x2 x6 = e4;\n   pvar x7 = th, x9 = th";
    const PeloxRun r =
        run_in_units("wald_units", "ml", {{1.0, model}, {1e-5, model}, {1e5, model}});
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 3u) << r.log;
    const auto own_wald = rows_of(r, "WaldTest", 0);
    const auto own_equality = rows_of(r, "LagrangeEquality", 0);
    ASSERT_EQ(own_wald.size(), 5u) << r.log;
    ASSERT_EQ(own_equality.size(), 2u) << r.log;
    for (size_t step = 1; step < 3; ++step) {
        SCOPED_TRACE(step);
        const auto wald = rows_of(r, "WaldTest", step);
        ASSERT_EQ(wald.size(), own_wald.size());
        for (size_t i = 0; i < wald.size(); ++i) {
            EXPECT_EQ(wald[i].at("Parameter"), own_wald[i].at("Parameter"));
            const double chisq = num(own_wald[i], "ChiSq");
            EXPECT_NEAR(num(wald[i], "ChiSq"), chisq, kSameModelWritings * chisq) << i;
        }
        const auto equality = rows_of(r, "LagrangeEquality", step);
        ASSERT_EQ(equality.size(), own_equality.size());
        for (size_t i = 0; i < equality.size(); ++i) {
            const double lm = num(own_equality[i], "LMStat");
            EXPECT_NEAR(num(equality[i], "LMStat"), lm, kSameModelWritings * lm) << i;
        }
    }
}

// Whether the LM test of an active bound is shown weighs the statistic
// against N F, the chi-square; under FIML, whose F is -2 ln L / N and moves
// with the logarithm of the units, against the chi-square N (F - F_sat).
// Weighed against N F itself, the statistic of a bound that binds hard
// (118) was hidden in units 1e-5 of the data's, where F is below 0.
TEST(LmReleaseE2e, FimlBoundaryStatisticIsShownInAnyUnits) {
    const PeloxRun r = run_in_units("bound_units", "fiml",
                                    {{1.0, ";\n   pvar x4 = e4;\n   bounds e4 >= 5"},
                                     {1e-5, ";\n   pvar x4 = e4;\n   bounds e4 >= 5e-10"}});
    ASSERT_EQ(r.exit_code, 0) << r.log;
    ASSERT_EQ(r.json["steps"].size(), 2u) << r.log;
    const auto own = rows_of(r, "LagrangeBoundary", 0);
    const auto small = rows_of(r, "LagrangeBoundary", 1);
    ASSERT_EQ(own.size(), 1u) << r.log;
    ASSERT_EQ(small.size(), 1u) << r.log;
    const double lm = num(own[0], "LMStat");
    EXPECT_GT(lm, 100.0);
    EXPECT_NEAR(num(small[0], "LMStat"), lm, kConstrainedWritings * lm);
}

}  // namespace
}  // namespace pelox::test
