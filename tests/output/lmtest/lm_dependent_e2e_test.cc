// LM tests of models whose parameters are partly computed by programming
// statements: the candidates' cross terms reach the independent parameters
// through the dependent parameters' Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The chi-square of the reparameterized model against the plain one, both at GCONV=1e-14, relative.
constexpr double kChiSquareRel = 1e-7;
// The largest statistic against the plain model's reference written with six decimals, across two
// fits' stopping points.
constexpr double kLmDependentReferenceLm = 1e-4;

const std::string kPaths =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9;\n";

PeloxRun run_model(const std::string& file, const std::string& statements) {
    const std::string prog = write_program(
        file, "proc pelox data=holzinger_swineford_1939 method=ml modification gconv=1e-14;\n" +
                  kPaths + "   nloptions absgconv=0;\n" + statements + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

struct Stat {
    double lm, change;
};

std::map<std::string, Stat> ranked(const PeloxRun& r, const std::string& name) {
    std::map<std::string, Stat> out;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return out;
    const int ty = column(*t, "ParmType"), v1 = column(*t, "Var1"), v2 = column(*t, "Var2"),
              lm = column(*t, "LMStat"), ch = column(*t, "Change");
    for (const auto& row : (*t)["rows"])
        out[row[ty].get<std::string>() + " " + row[v1].get<std::string>() + "/" +
            row[v2].get<std::string>()] = {row[lm].get<double>(), row[ch].get<double>()};
    return out;
}

double chi_square(const PeloxRun& r) {
    const nlohmann::json* t = table(r, "Fit");
    if (t == nullptr) return NAN;
    const int code = column(*t, "IndexCode"), value = column(*t, "FitValue");
    for (const auto& row : (*t)["rows"])
        if (row[code].get<double>() == 203.0) return row[value].get<double>();
    return NAN;
}

// The score test does not depend on how the free parameters are written:
// e7 = exp(t7) and l3 = l2 r3 describe the same model as free e7 and l3,
// so every statistic and expected change is that of the plain model.  Both
// fits converge to GCONV=1e-14; the tolerance allows for their two paths.
TEST(LmDependentE2e, ReparameterizedModelHasThePlainModelsStatistics) {
    constexpr double kTol = 1e-6;
    const PeloxRun plain = run_model("lm_dep_plain.pelox", "   pvar x7 = e7;\n");
    const PeloxRun computed = run_model("lm_dep_computed.pelox",
                                        "   pvar x7 = e7;\n   parameters t7 = 0 r3 = 1;\n"
                                        "   e7 = exp(t7);\n   l3 = l2 * r3;\n");
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    ASSERT_EQ(computed.exit_code, 0) << computed.log;
    EXPECT_EQ(computed.json["missing_catalogue_texts"], 0);
    EXPECT_EQ(computed.log.find("Lagrange-multiplier test phase"), std::string::npos)
        << computed.log;
    EXPECT_NEAR(chi_square(computed), chi_square(plain), kChiSquareRel * chi_square(plain));
    for (const char* set : {"LMRankPaths", "LMRankCovErrOfVar"}) {
        const auto want = ranked(plain, set);
        const auto got = ranked(computed, set);
        ASSERT_EQ(got.size(), 10u) << set << computed.log;
        double smallest = 1e300;
        for (const auto& [k, s] : got) smallest = std::min(smallest, s.lm);
        for (const auto& [k, s] : got) {
            if (s.lm <= smallest + 1e-6) continue;  // a tie at the list's end may fall either way
            const auto it = want.find(k);
            ASSERT_NE(it, want.end()) << k;
            EXPECT_NEAR(s.lm, it->second.lm, kTol * it->second.lm) << k;
            EXPECT_NEAR(s.change, it->second.change, kTol * (1.0 + std::fabs(s.change))) << k;
        }
    }
    EXPECT_NEAR(ranked(computed, "LMRankPaths").at("DV_IV x9/visual").lm, 36.290068,
                kLmDependentReferenceLm);
}

// A nonlinear restriction (equally reliable speed tests): the statistic of
// freeing the error covariance of x9 and x3 against the chi-square drop of
// refitting with it free.  The score and likelihood-ratio statistics agree
// only to first order; for this small effect they differ by about 9%.
TEST(LmDependentE2e, NonlinearRestrictionAgainstRefitting) {
    constexpr double kScoreVersusRatio = 0.15;
    const std::string restriction =
        "   e8 = e7 * l8**2;\n"
        "   e9 = e7 * l9**2;\n";
    const PeloxRun fitted =
        run_model("lm_dep_reliable.pelox", "   pvar x7-x9 = e7 e8 e9;\n" + restriction);
    const PeloxRun freed =
        run_model("lm_dep_reliable_freed.pelox",
                  "   pvar x7-x9 = e7 e8 e9;\n   pcov x9 x3 = c93;\n" + restriction);
    ASSERT_EQ(fitted.exit_code, 0) << fitted.log;
    ASSERT_EQ(freed.exit_code, 0) << freed.log;
    const auto errors = ranked(fitted, "LMRankCovErrOfVar");
    ASSERT_EQ(errors.count("COVERR x9/x3"), 1u) << fitted.log;
    const double lm = errors.at("COVERR x9/x3").lm;
    const double drop = chi_square(fitted) - chi_square(freed);
    ASSERT_GT(drop, 0.0);
    EXPECT_NEAR(lm, drop, kScoreVersusRatio * drop);
    // The restriction changes the statistics: the plain model ranks x8/x7
    // first at 34.03.
    EXPECT_LT(errors.at("COVERR x8/x7").lm, 10.0);
}

}  // namespace
}  // namespace pelox::test
