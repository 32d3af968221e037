// The tests of the "ModificationIndex" phase that release constraints or
// drop parameters, run from a program: the stepwise Wald test, the LM tests
// of active bounds, of equality constraints and of dependent-parameter
// places.  Reference values: a first-principles computation at the optimum,
// cross-checked with independent software (see each test).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

const std::string kThreeFactor =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9";

PeloxRun run_hs(const std::string& file, const std::string& statements,
                const std::string& options = "") {
    const std::string prog = write_program(
        file, "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14 " +
                  options + ";\n" + statements + "   nloptions absgconv=0;\nrun;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// A table's rows as maps from column name to cell.
std::vector<std::map<std::string, nlohmann::json>> rows_of(const PeloxRun& r,
                                                           const std::string& name) {
    std::vector<std::map<std::string, nlohmann::json>> out;
    const nlohmann::json* t = table(r, name);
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
constexpr double kRefRel = 2e-5;

void expect_ref(double actual, double reference, const std::string& what) {
    EXPECT_NEAR(actual, reference, kRefRel * std::fabs(reference) + 1e-6) << what;
}

std::string text(const std::map<std::string, nlohmann::json>& row, const std::string& column) {
    const auto it = row.find(column);
    return it != row.end() && it->second.is_string() ? it->second.get<std::string>() : "";
}

// Six paths and covariances added to the three-factor model: four of them
// are dropped one by one; the joint statistic of the four, 7.618217, is the
// Wald test of the four from independent software.
TEST(LmReleaseE2e, StepwiseWaldDropsTheWeakestParameters) {
    const PeloxRun r = run_hs("wald.pelox", kThreeFactor +
                                                ",\n        visual ===> x9 = v9, textual ===> "
                                                "x1 = t1, speed ===> x2 = s2,\n"
                                                "        x2 <==> x3 = c23, x1 <==> x5 = c15, "
                                                "x5 <==> x8 = c58;\n");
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
                1e-12);
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;

    // Every parameter of the plain model is significant: no table.
    const PeloxRun plain = run_hs("wald_plain.pelox", kThreeFactor + ";\n");
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    EXPECT_EQ(table(plain, "WaldTest"), nullptr);
}

// th9 at its bound 0.7: the score test of th9 = 0.7 from independent
// software is 1.562577 with the case count as multiplier, 1.562560 times
// 300/301 with pelox's.
TEST(LmReleaseE2e, ActiveBoundIsTestedForRelease) {
    const PeloxRun r =
        run_hs("bound.pelox", kThreeFactor + ";\n   pvar x9 = th9;\n   bounds th9 >= 0.7;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto rows = rows_of(r, "LagrangeBoundary");
    ASSERT_EQ(rows.size(), 1u) << r.log;
    EXPECT_EQ(text(rows[0], "Parameter"), "th9");
    EXPECT_NEAR(num(rows[0], "ParmVal"), 0.7, 1e-12);
    expect_ref(num(rows[0], "LMStat"), 1.562560, "LMStat");
    expect_ref(num(rows[0], "PVal"), 0.211291, "PVal");
    EXPECT_NEAR(num(rows[0], "ParmChange"), -0.093467, 1e-6);
    EXPECT_NEAR(num(rows[0], "NewParmVal"), 0.606533, 1e-6);
}

}  // namespace
}  // namespace pelox::test
