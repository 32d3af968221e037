// The modification-index phase run from a program: what it prints around
// the LM sets, and the methods for which it does not run.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/lmtest/lm_e2e_closed_forms.h"

namespace pelox::test {
namespace {

// A statistic or change of a saturated or linear case against its closed form from the sample
// moments, relative: the fit and its information are exact up to rounding.
constexpr double kClosedFormRel = 1e-9;
// The expected change of a zero path against s12 / s11.
constexpr double kChangeAbs = 1e-10;
// A bound held active against the value fixed there: two fits at GCONV=1e-14 whose stopping points
// differ.
constexpr double kBoundedLm = 1e-5;
// Their expected changes.
constexpr double kBoundedChange = 1e-6;
// The bounded model's statistics against independent software at its convergence (about 1e-4).
constexpr double kReferenceStat = 2e-4;
// Its expected changes.
constexpr double kReferenceChange = 1e-5;
// Statistics that the change leaves alone, from two fits at the default criteria.
constexpr double kSameStatistics = 1e-6;
// The LM matrix cell against the statistic written with four decimals.
constexpr double kPrintedLm = 1e-3;
// A small statistic keeps about 1e-6 of the two fits' residual gradients: an absolute floor.
constexpr double kGradientFloor = 2e-6;

const std::string kThreeFactor =
    "   var x1-x9;\n"
    "   path visual  ===> x1-x3 = 1.0 l2 l3,\n"
    "        textual ===> x4-x6 = 1.0 l5 l6,\n"
    "        speed   ===> x7-x9 = 1.0 l8 l9;\n";

PeloxRun run_three_factor(const std::string& options, const std::string& extra = "") {
    const std::string prog =
        write_program("lm_phase.pelox", "proc pelox data=holzinger_swineford_1939 " + options +
                                            ";\n" + kThreeFactor + extra + "run;\n");
    return run_pelox("--work " + source_path("examples/data") + " " + prog);
}

// The text lines written into the "ModificationIndex" folder.
std::vector<std::string> modification_texts(const PeloxRun& r) {
    std::vector<std::string> texts;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] != "text" || o["path"].empty() || o["path"][0] != "ModificationIndex")
            continue;
        texts.push_back(o["text"].get<std::string>());
    }
    return texts;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LmPhaseE2e, AllParametersSignificantNeedNoWaldTest) {
    const PeloxRun r = run_three_factor("method=ml modification");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto texts = modification_texts(r);
    ASSERT_FALSE(texts.empty()) << r.log;
    EXPECT_NE(texts[0].find("stepwise Wald test is not needed"), std::string::npos) << texts[0];
    EXPECT_NE(r.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << r.log;
}

// A ranked statistic's p-value below 0.0001 prints "<.0001", as in the
// estimate tables (1.7003E-09 was printed), and keeps its value in the
// JSON report.
TEST(LmPhaseE2e, SmallPValuesOfRankedStatisticsPrintAsInTheEstimateTables) {
    const PeloxRun r = run_three_factor("method=ml modification");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const nlohmann::json* t = table(r, "LMRankPaths");
    ASSERT_NE(t, nullptr) << r.log;
    const int p = column(*t, "PVal");
    ASSERT_GE(p, 0);
    int small = 0;
    for (const auto& row : (*t)["rows"]) small += row[p].get<double>() < 1e-4;
    ASSERT_GT(small, 0);
    const std::string listing = read_file(scratch_dir() / "listing.txt");
    const size_t at = listing.find("Rank Order of the LM Statistics for Paths");
    ASSERT_NE(at, std::string::npos);
    // The table's rows: from its rule of dashes to the blank line after them.
    const size_t rows = listing.find("\n--", at);
    ASSERT_NE(rows, std::string::npos);
    const std::string block = listing.substr(rows, listing.find("\n\n", rows) - rows);
    EXPECT_EQ(count_of(block, "<.0001"), static_cast<size_t>(small)) << block;
    EXPECT_EQ(block.find("E-"), std::string::npos) << block;
}

// One ranked row: the location and its statistic and change.
struct RankedRow {
    std::string type, var1, var2;
    double lm, change;
};

std::vector<RankedRow> ranked_rows(const PeloxRun& r, const std::string& name) {
    std::vector<RankedRow> rows;
    const nlohmann::json* t = table(r, name);
    if (t == nullptr) return rows;
    const int ty = column(*t, "ParmType"), v1 = column(*t, "Var1"), v2 = column(*t, "Var2"),
              lm = column(*t, "LMStat"), ch = column(*t, "Change");
    for (const auto& row : (*t)["rows"])
        rows.push_back({row[ty].get<std::string>(), row[v1].get<std::string>(),
                        row[v2].get<std::string>(), row[lm].get<double>(), row[ch].get<double>()});
    return rows;
}

// The three-factor model of Holzinger and Swineford (1939).  Reference
// values from independent software (a first-principles computation and a
// published SEM package, whose statistics are N = 300 times ours over 301
// under VARDEF=DF), at their convergence: they differ from ours, converged
// to GCONV=1e-14, by about 2e-5.
constexpr double kLmTol = 1e-4;
constexpr double kChangeTol = 2e-6;

TEST(LmPhaseE2e, HolzingerDefaultSetsMatchReferenceValues) {
    const PeloxRun r = run_three_factor("method=ml vardef=df modification gconv=1e-14",
                                        "   nloptions absgconv=0;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto paths = ranked_rows(r, "LMRankPaths");
    ASSERT_EQ(paths.size(), 10u) << r.log;
    EXPECT_EQ(paths[0].type + " " + paths[0].var1 + "/" + paths[0].var2, "DV_IV x9/visual");
    EXPECT_NEAR(paths[0].lm, 36.290068, kLmTol);
    EXPECT_NEAR(paths[0].change, 0.577021, kChangeTol);
    // Three equivalent respecifications tie up to the convergence.
    std::set<std::string> next;
    for (int k = 1; k <= 3; ++k) {
        next.insert(paths[k].type + " " + paths[k].var1 + "/" + paths[k].var2);
        EXPECT_NEAR(paths[k].lm, 34.0316, kLmTol * 2) << k;
    }
    EXPECT_EQ(next, (std::set<std::string>{"DV_DV x7/x8", "DV_DV x8/x7", "IV_DV speed/x9"}));
    for (size_t k = 1; k < paths.size(); ++k) EXPECT_LE(paths[k].lm, paths[k - 1].lm);

    const auto errors = ranked_rows(r, "LMRankCovErrOfVar");
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0].type + " " + errors[0].var1 + "/" + errors[0].var2, "COVERR x8/x7");
    EXPECT_NEAR(errors[0].lm, 34.031644, kLmTol);
    EXPECT_NEAR(errors[0].change, 0.538232, kChangeTol);
    EXPECT_EQ(errors[1].var1 + "/" + errors[1].var2, "x9/x8");
    EXPECT_NEAR(errors[1].lm, 14.896724, kLmTol);
    EXPECT_NEAR(errors[1].change, -0.424506, kChangeTol);

    // The factor covariances are all free: nothing to test, a note instead.
    EXPECT_EQ(table(r, "LMRankCovExog"), nullptr);
    bool noted = false;
    for (const std::string& t : modification_texts(r))
        noted = noted || t.find("nothing to test") != std::string::npos;
    EXPECT_TRUE(noted);
    EXPECT_EQ(table(r, "LMRankMeans"), nullptr);
}

TEST(LmPhaseE2e, HolzingerVardefNMatchesTheCaseCountConvention) {
    const PeloxRun r = run_three_factor("method=ml vardef=n modification gconv=1e-14",
                                        "   nloptions absgconv=0;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto paths = ranked_rows(r, "LMRankPaths");
    const auto errors = ranked_rows(r, "LMRankCovErrOfVar");
    ASSERT_FALSE(paths.empty());
    ASSERT_FALSE(errors.empty());
    EXPECT_NEAR(paths[0].lm, 36.411035, kLmTol);
    EXPECT_NEAR(errors[0].lm, 34.145083, kLmTol);
}

// Closed form: two variables whose path is fixed at 0 and whose variances
// are free fit their sample variances, and the LM statistic of freeing the
// path (either way) is the score test of zero correlation, N r^2; the
// expected change of x2 <- x1 is the regression slope s12 / s11.
TEST(LmPhaseE2e, ZeroPathHasTheCorrelationScoreTest) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    double m1 = 0, m2 = 0;
    for (const auto& v : rows) {
        m1 += v[0] / 301.0;
        m2 += v[1] / 301.0;
    }
    double s11 = 0, s22 = 0, s12 = 0;
    for (const auto& v : rows) {
        s11 += (v[0] - m1) * (v[0] - m1) / 300.0;
        s22 += (v[1] - m2) * (v[1] - m2) / 300.0;
        s12 += (v[0] - m1) * (v[1] - m2) / 300.0;
    }
    const std::string prog =
        write_program("lm_zero_path.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                      "   var x1 x2;\n   path x1 ===> x2 = 0.0;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto paths = ranked_rows(r, "LMRankPaths");
    ASSERT_EQ(paths.size(), 2u) << r.log;
    const double n_r2 = 300.0 * s12 * s12 / (s11 * s22);
    std::set<std::string> places;
    for (const RankedRow& p : paths) {
        places.insert(p.type + " " + p.var1 + "/" + p.var2);
        EXPECT_NEAR(p.lm, n_r2, kClosedFormRel * n_r2);
        if (p.type == "DV_IV") {
            EXPECT_NEAR(p.change, s12 / s11, kChangeAbs);
        }
    }
    EXPECT_EQ(places, (std::set<std::string>{"DV_IV x2/x1", "IV_DV x1/x2"}));
}

// Closed form on a recursive model (the form reorders its dependent
// variables): in the chain x1 -> x4 -> x2 every one-parameter way to join
// x1 and x2 given x4 has the score statistic N r^2(x1, x2 | x4), whatever
// order the paths are written in, at the same places.
TEST(LmPhaseE2e, RecursiveChainHasThePartialCorrelationScoreTest) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    const double want = chain_partial_correlation_score(rows);
    for (const std::string paths : {"x1 ===> x4, x4 ===> x2", "x4 ===> x2, x1 ===> x4"}) {
        const std::string prog =
            write_program("lm_chain.pelox",
                          "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                          "   var x1 x2 x4;\n   path " +
                              paths + ";\nrun;\n");
        const PeloxRun run = run_pelox("--work " + source_path("examples/data") + " " + prog);
        ASSERT_EQ(run.exit_code, 0) << run.log;
        std::set<std::string> places;
        for (const RankedRow& row : ranked_rows(run, "LMRankPaths")) {
            places.insert(row.type + " " + row.var1 + "/" + row.var2);
            EXPECT_NEAR(row.lm, want, kClosedFormRel * want) << paths;
        }
        EXPECT_EQ(places, (std::set<std::string>{"IV_DV x1/x2", "DV_IV x2/x1", "DV_DV x4/x2"}))
            << paths;
        const auto errors = ranked_rows(run, "LMRankCovErrOfVar");
        ASSERT_EQ(errors.size(), 1u) << paths;
        EXPECT_NEAR(errors[0].lm, want, kClosedFormRel * want);
    }
}

// Closed form with a mean structure: two variables with means and their
// covariance fixed at 0 and free variances fit the raw second moments
// T = S + m m'.  The LM statistic of the covariance is N t12^2/(t11 t22)
// (it carries the ML mean term e' dSigma e), its change t12; that of the
// mean of x1 is N m1^2 / t11, its change m1.
TEST(LmPhaseE2e, FixedMeansHaveTheRawMomentScoreTests) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    double m1 = 0, m2 = 0;
    for (const auto& v : rows) {
        m1 += v[0] / 301.0;
        m2 += v[1] / 301.0;
    }
    double s11 = 0, s22 = 0, s12 = 0;
    for (const auto& v : rows) {
        s11 += (v[0] - m1) * (v[0] - m1) / 300.0;
        s22 += (v[1] - m2) * (v[1] - m2) / 300.0;
        s12 += (v[0] - m1) * (v[1] - m2) / 300.0;
    }
    const double t11 = s11 + m1 * m1, t22 = s22 + m2 * m2, t12 = s12 + m1 * m2;
    const std::string prog =
        write_program("lm_fixed_means.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                      "   var x1 x2;\n   path x1 <=> x2 = 0.0;\n   pvar x1 x2;\n"
                      "   mean x1 = 0.0, x2 = 0.0;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const auto cov = ranked_rows(r, "LMRankCovExog");
    ASSERT_EQ(cov.size(), 1u) << r.log;
    const double cov_lm = 300.0 * t12 * t12 / (t11 * t22);
    EXPECT_NEAR(cov[0].lm, cov_lm, kClosedFormRel * cov_lm);
    EXPECT_NEAR(cov[0].change, t12, kClosedFormRel * std::fabs(t12));
    const auto means = ranked_rows(r, "LMRankMeans");
    ASSERT_EQ(means.size(), 2u) << r.log;
    const RankedRow& x1 = means[0].var1 == "x1" ? means[0] : means[1];
    EXPECT_EQ(x1.var1, "x1");
    EXPECT_EQ(x1.type, "MEAN");
    const double mean_lm = 300.0 * m1 * m1 / t11;
    EXPECT_NEAR(x1.lm, mean_lm, kClosedFormRel * mean_lm);
    EXPECT_NEAR(x1.change, m1, kClosedFormRel * std::fabs(m1));
}

// A parameter at an active bound counts as fixed for every candidate: the
// statistics are those of the model with the parameter fixed at its bound.
// Reference values of that model from independent software agree with
// ours to its convergence (about 1e-4).
TEST(LmPhaseE2e, ActiveBoundActsAsFixed) {
    const std::string common = "method=ml vardef=df modification gconv=1e-14";
    const PeloxRun bounded = run_three_factor(
        common, "   pvar x9 = th9;\n   bounds th9 >= 0.7;\n   nloptions absgconv=0;\n");
    const PeloxRun fixed =
        run_three_factor(common, "   pvar x9 = 0.7;\n   nloptions absgconv=0;\n");
    ASSERT_EQ(bounded.exit_code, 0) << bounded.log;
    ASSERT_EQ(fixed.exit_code, 0) << fixed.log;
    for (const std::string name : {"LMRankPaths", "LMRankCovErrOfVar"}) {
        const auto b = ranked_rows(bounded, name), f = ranked_rows(fixed, name);
        ASSERT_EQ(b.size(), f.size()) << name;
        for (size_t k = 0; k < b.size(); ++k) {
            EXPECT_EQ(b[k].var1 + "/" + b[k].var2, f[k].var1 + "/" + f[k].var2) << name << k;
            EXPECT_NEAR(b[k].lm, f[k].lm, kBoundedLm) << name << k;
            EXPECT_NEAR(b[k].change, f[k].change, kBoundedChange) << name << k;
        }
    }
    const auto paths = ranked_rows(bounded, "LMRankPaths");
    const auto errors = ranked_rows(bounded, "LMRankCovErrOfVar");
    ASSERT_FALSE(paths.empty());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(paths[0].var1 + "/" + paths[0].var2, "x9/visual");
    EXPECT_NEAR(paths[0].lm, 33.426952, kReferenceStat);
    EXPECT_NEAR(paths[0].change, 0.498960, kReferenceChange);
    EXPECT_EQ(errors[0].var1 + "/" + errors[0].var2, "x8/x7");
    EXPECT_NEAR(errors[0].lm, 9.859369, kReferenceStat);
    EXPECT_NEAR(errors[0].change, 0.277359, kReferenceChange);
}

// A saturated mean structure (free intercepts, factor means fixed at 0)
// changes no covariance-structure statistic; the factor means duplicate the
// intercepts (every candidate singular) and the intercepts are all free.
TEST(LmPhaseE2e, SaturatedMeansLeaveTheStatisticsAndAddTheirSets) {
    const PeloxRun plain = run_three_factor("method=ml modification");
    const PeloxRun means = run_three_factor("method=ml meanstr modification");
    ASSERT_EQ(means.exit_code, 0) << means.log;
    EXPECT_EQ(means.json["missing_catalogue_texts"], 0);
    for (const std::string name : {"LMRankPaths", "LMRankCovErrOfVar"}) {
        const auto a = ranked_rows(plain, name), b = ranked_rows(means, name);
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k].lm, b[k].lm, kSameStatistics) << name << k;
    }
    EXPECT_EQ(table(means, "LMRankMeans"), nullptr);
    EXPECT_EQ(table(means, "LMRankIntercepts"), nullptr);
    int singular_note = 0, nothing_note = 0;
    for (const std::string& t : modification_texts(means)) {
        singular_note +=
            t.find("Means of Exogenous Variables\": no LM statistic") != std::string::npos;
        nothing_note += t.find("Intercepts\": every element") != std::string::npos;
    }
    EXPECT_EQ(singular_note, 1);
    EXPECT_EQ(nothing_note, 1);
}

// The same data as two groups of one model: each group weighs N_g / N, so
// the derivatives are those of one group while N doubles: every statistic
// doubles and every expected change stays.
TEST(LmPhaseE2e, TwoEqualGroupsDoubleTheStatistics) {
    const PeloxRun one = run_three_factor("method=ml modification");
    const std::string prog =
        write_program("lm_two_groups.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                      "   group 1; group 2;\n   model 1 / groups=1 2;\n" +
                          kThreeFactor + "run;\n");
    const PeloxRun two = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(two.exit_code, 0) << two.log;
    for (const std::string name : {"LMRankPaths", "LMRankCovErrOfVar"}) {
        const auto a = ranked_rows(one, name), b = ranked_rows(two, name);
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(b[k].lm, 2.0 * a[k].lm, kSameStatistics * a[k].lm) << name << k;
            EXPECT_NEAR(b[k].change, a[k].change, kSameStatistics) << name << k;
        }
    }
}

// With a MODEL statement the sets go into the model's folder.
TEST(LmPhaseE2e, ModelStatementGivesAModelFolder) {
    const PeloxRun r = run_three_factor("method=ml modification", "");
    const std::string prog =
        write_program("lm_model.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml modification;\n"
                      "   model 1;\n" +
                          kThreeFactor + "run;\n");
    const PeloxRun m = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(m.exit_code, 0) << m.log;
    const nlohmann::json* t = table(m, "LMRankPaths");
    ASSERT_NE(t, nullptr) << m.log;
    ASSERT_GE((*t)["path"].size(), 2u);
    EXPECT_EQ((*t)["path"][0], "ModificationIndex");
    const int model = column(*t, "Model");
    ASSERT_GE(model, 0);
    EXPECT_EQ((*t)["rows"][0][model], 1);
    const auto plain = ranked_rows(r, "LMRankPaths"), in_model = ranked_rows(m, "LMRankPaths");
    ASSERT_EQ(plain.size(), in_model.size());
    EXPECT_DOUBLE_EQ(plain[0].lm, in_model[0].lm);
}

// A statement set of the loadings from latent to observed variables only:
// the other path blocks are hidden while it is ranked, and restored after.
TEST(LmPhaseE2e, StatementSetOfCrossLoadings) {
    const PeloxRun r = run_three_factor(
        "method=ml vardef=df modification gconv=1e-14",
        "   lmtests maxrank=3 nodefault cross = [LV > MV];\n   nloptions absgconv=0;\n");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto rows = ranked_rows(r, "LMRankCustomSet");
    ASSERT_EQ(rows.size(), 3u) << r.log;
    const std::string want[3] = {"x9/visual", "x7/visual", "x3/textual"};
    const double lm[3] = {36.290068, 18.568752, 9.120482};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rows[k].type, "DV_IV");
        EXPECT_EQ(rows[k].var1 + "/" + rows[k].var2, want[k]);
        EXPECT_NEAR(rows[k].lm, lm[k], kLmTol) << k;
    }
    // NODEFAULT: no default set.
    EXPECT_EQ(table(r, "LMRankPaths"), nullptr);
}

// LMMAT: the set's paths as one matrix of all twelve variables, with the
// LM, p-value, change and text layers; then a second set of all paths ranks
// exactly as the default set does, so the first set's masking was undone.
TEST(LmPhaseE2e, StatementSetMatricesAndRestore) {
    const PeloxRun r = run_three_factor(
        "method=ml modification",
        "   lmtests maxrank=3 lmmat nodefault cross = [LV > MV] all = [ARROWS];\n");
    const PeloxRun plain = run_three_factor("method=ml modification");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    std::vector<const nlohmann::json*> mats, custom;
    for (const auto& o : r.json["steps"][0]["output"]["objects"]) {
        if (o["type"] == "matrix") mats.push_back(&o);
        if (o["type"] == "table" && o["name"] == "LMRankCustomSet") custom.push_back(&o);
    }
    ASSERT_EQ(mats.size(), 2u) << r.log;
    const nlohmann::json& m = *mats[0];
    EXPECT_EQ(m["name"], "_RAMA_");
    ASSERT_EQ(m["layers"].size(), 4u);
    std::vector<std::string> ids;
    for (const auto& l : m["layers"]) ids.push_back(l["id"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string>{"LM", "P", "C", "N"}));
    const auto& labels = m["row_labels"];
    ASSERT_EQ(labels.size(), 12u);
    auto index = [&](const std::string& name) {
        for (size_t k = 0; k < labels.size(); ++k)
            if (labels[k] == name) return static_cast<int>(k);
        return -1;
    };
    const int x1 = index("x1"), x2 = index("x2"), x9 = index("x9"), visual = index("visual"),
              speed = index("speed");
    ASSERT_TRUE(x1 >= 0 && x2 >= 0 && x9 >= 0 && visual >= 0 && speed >= 0);
    const auto& text = m["layers"][3]["values"];
    const auto& lm = m["layers"][0]["values"];
    EXPECT_EQ(text[x2][visual], "[l2]");
    EXPECT_TRUE(lm[x2][visual].is_null());
    EXPECT_EQ(text[x1][visual], "Singular");
    EXPECT_EQ(text[x1][x1], "Struct. 0");
    EXPECT_EQ(text[visual][visual], "Struct. 0");
    EXPECT_EQ(text[x1][x2], "Excluded");
    EXPECT_EQ(text[speed][x9], "Excluded");
    EXPECT_EQ(text[x9][visual], "");
    EXPECT_NEAR(lm[x9][visual].get<double>(), 36.2900, kPrintedLm);

    ASSERT_EQ(custom.size(), 2u);
    const auto want = ranked_rows(plain, "LMRankPaths");
    const nlohmann::json& second = *custom[1];
    const int c_lm = column(second, "LMStat");
    ASSERT_EQ(second["rows"].size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(second["rows"][k][c_lm].get<double>(), want[k].lm) << k;
}

// Bad requests as a new user writes them: a set of means in a model
// without a mean structure, and one set name at both scopes.
TEST(LmPhaseE2e, EmptyAndReplacedSets) {
    const PeloxRun empty = run_three_factor("method=ml", "   lmtests m = [MEANS];\n");
    EXPECT_EQ(empty.exit_code, 0) << empty.log;
    EXPECT_NE(empty.log.find("PELOX_RC=NO_PROBLEM"), std::string::npos) << empty.log;
    const auto e = messages(empty, 2206);
    ASSERT_EQ(e.size(), 1u) << empty.log;
    EXPECT_NE(e[0].dump().find("\"m\""), std::string::npos) << e[0].dump();
    EXPECT_EQ(empty.json["missing_catalogue_texts"], 0);
    // Without NODEFAULT the default sets are still printed.
    EXPECT_NE(table(empty, "LMRankPaths"), nullptr);
    EXPECT_EQ(table(empty, "LMRankCustomSet"), nullptr);

    const std::string prog =
        write_program("lm_replaced.pelox",
                      "proc pelox data=holzinger_swineford_1939 method=ml;\n"
                      "   lmtests nodefault loads = [LOADINGS];\n"
                      "   model 1;\n" +
                          kThreeFactor + "   lmtests nodefault loads = [COVERR];\nrun;\n");
    const PeloxRun replaced = run_pelox("--work " + source_path("examples/data") + " " + prog);
    EXPECT_EQ(replaced.exit_code, 0) << replaced.log;
    const auto d = messages(replaced, 2215);
    ASSERT_EQ(d.size(), 1u) << replaced.log;
    EXPECT_NE(d[0].dump().find("loads"), std::string::npos) << d[0].dump();
    // Only the MODEL-scope set is printed: the error covariances.
    const auto rows = ranked_rows(replaced, "LMRankCustomSet");
    ASSERT_FALSE(rows.empty()) << replaced.log;
    for (const RankedRow& row : rows) EXPECT_EQ(row.type, "COVERR");
}

// NORANK (or MAXRANK=0): no ranked table and no note for the set.
TEST(LmPhaseE2e, NoRankPrintsNoTable) {
    const PeloxRun r =
        run_three_factor("method=ml", "   lmtests norank nodefault all = [COVERR];\n");
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(table(r, "LMRankCustomSet"), nullptr);
    for (const std::string& t : modification_texts(r))
        EXPECT_EQ(t.find("Set all"), std::string::npos) << t;
}

// A model that is not identified (the scale of visual is free twice): the
// information matrix is flagged singular, so the phase notes it, runs the
// Wald pre-check and leaves out the LM statistics with message 2216
// instead of inverting a singular matrix.
TEST(LmPhaseE2e, SingularInformationNotesAndSkipsTheStatistics) {
    const std::string prog = write_program(
        "lm_singular.pelox",
        "proc pelox data=holzinger_swineford_1939 method=ml modification;\n   var x1-x9;\n"
        "   path visual ===> x1-x3 = l1 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
        "        speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    EXPECT_EQ(messages(r, 2665).size(), 1u) << r.log;
    EXPECT_EQ(messages(r, 2216).size(), 1u) << r.log;
    EXPECT_EQ(r.json["missing_catalogue_texts"], 0);
    const auto texts = modification_texts(r);
    ASSERT_EQ(texts.size(), 2u) << r.log;
    EXPECT_NE(texts[0].find("flagged as singular"), std::string::npos) << texts[0];
    EXPECT_EQ(table(r, "LMRankPaths"), nullptr);
}

// Every score times 100: the information matrix of the variances shrinks
// by 1e-8 and the LM statistics do not change, so whether the information
// counts as singular must not depend on the units of the variables.
TEST(LmPhaseE2e, LargeUnitsKeepTheStatistics) {
    const auto rows = read_source_csv_rows("examples/data/holzinger_swineford_1939.csv");
    ASSERT_EQ(rows.size(), 301u);
    {
        std::ofstream out(scratch_dir() / "hs_times_100.csv");
        out << "\"x1\",\"x2\",\"x3\",\"x4\",\"x5\",\"x6\",\"x7\",\"x8\",\"x9\"\n"
            << std::setprecision(17);
        for (const auto& v : rows)
            for (size_t k = 0; k < v.size(); ++k)
                out << v[k] * 100.0 << (k + 1 < v.size() ? "," : "\n");
    }
    auto run = [](const std::string& data, const std::string& work) {
        const std::string prog = write_program(
            "lm_units_" + data + ".pelox",
            "proc pelox data=" + data + " method=ml modification gconv=1e-14;\n" + kThreeFactor +
                "   nloptions absgconv=0;\n   lmtests maxrank=1000 default;\nrun;\n");
        return run_pelox("--work " + work + " " + prog);
    };
    const PeloxRun plain = run("holzinger_swineford_1939", source_path("examples/data"));
    const PeloxRun large = run("hs_times_100", scratch_dir().string());
    ASSERT_EQ(plain.exit_code, 0) << plain.log;
    ASSERT_EQ(large.exit_code, 0) << large.log;
    EXPECT_TRUE(messages(large, 2216).empty()) << large.log;
    // Every candidate path, by its variables (equal statistics may rank in
    // either order).  The two fits stop at GCONV=1e-14 apart from each
    // other: a small statistic keeps about 1e-6 of their residual gradients.
    std::map<std::string, double> a, b;
    for (const RankedRow& row : ranked_rows(plain, "LMRankPaths"))
        a[row.type + " " + row.var1 + "/" + row.var2] = row.lm;
    for (const RankedRow& row : ranked_rows(large, "LMRankPaths"))
        b[row.type + " " + row.var1 + "/" + row.var2] = row.lm;
    ASSERT_FALSE(a.empty()) << plain.log;
    ASSERT_EQ(b.size(), a.size()) << large.log;
    for (const auto& [where, lm] : a) {
        ASSERT_TRUE(b.count(where)) << where;
        EXPECT_NEAR(b[where], lm, kSameStatistics * lm + kGradientFloor) << where;
    }
}

// The two-stage methods are tested as their second stage: LSML as ML and
// LSGLS as GLS (with the groups' GLS weights).
TEST(LmPhaseE2e, TwoStageMethodsAsTheirSecondStage) {
    for (const auto& [two_stage, plain] :
         std::vector<std::pair<std::string, std::string>>{{"lsml", "ml"}, {"lsgls", "gls"}}) {
        const PeloxRun a = run_three_factor("method=" + two_stage + " modification");
        const PeloxRun b = run_three_factor("method=" + plain + " modification");
        ASSERT_EQ(a.exit_code, 0) << a.log;
        const auto ra = ranked_rows(a, "LMRankPaths"), rb = ranked_rows(b, "LMRankPaths");
        ASSERT_EQ(ra.size(), 10u) << two_stage << "\n" << a.log;
        ASSERT_EQ(rb.size(), 10u) << plain;
        // Statistics that are equal at the minimum (equivalent
        // modifications) rank in the order their rounding gives them: such
        // a run of ties is compared as a set of places.
        for (size_t k = 0; k < ra.size();) {
            size_t end = k + 1;
            while (end < rb.size() &&
                   std::fabs(rb[end].lm - rb[k].lm) <= kSameStatistics * rb[k].lm)
                ++end;
            std::multiset<std::string> pa, pb;
            for (size_t t = k; t < end; ++t) {
                pa.insert(ra[t].var1 + "/" + ra[t].var2);
                pb.insert(rb[t].var1 + "/" + rb[t].var2);
                EXPECT_NEAR(ra[t].lm, rb[t].lm, kSameStatistics * rb[t].lm)
                    << two_stage << " " << t;
            }
            EXPECT_EQ(pa, pb) << two_stage << " " << k;
            k = end;
        }
    }
}

TEST(LmPhaseE2e, NoRequestNoFolder) {
    const PeloxRun r = run_three_factor("method=ml");
    ASSERT_EQ(r.exit_code, 0) << r.log;
    EXPECT_TRUE(modification_texts(r).empty());
}

// Methods without the LM tests: the log says so once per step, whatever the
// number of BY groups, and nothing else is printed for the request.
TEST(LmPhaseE2e, MethodsWithoutLmTestsSayItOnce) {
    for (const std::string method : {"uls", "none", "dwls", "lsdwls"}) {
        const PeloxRun r = run_three_factor("method=" + method + " modification");
        EXPECT_EQ(r.exit_code, 0) << method << "\n" << r.log;
        EXPECT_TRUE(modification_texts(r).empty()) << method;
        std::string upper = method;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(count_of(r.log, "not computed for METHOD=" + upper + "."), 1u) << method << "\n"
                                                                                 << r.log;
    }
}

}  // namespace
}  // namespace pelox::test
