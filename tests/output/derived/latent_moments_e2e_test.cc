// Latent-variable moments and regression score coefficients of the
// Holzinger and Swineford (1939) three-factor model, against the factor
// covariances and the regression-method score weights of independent SEM
// software (Wishart likelihood).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/host/pelox_run.h"
#include "tests/output/derived/statistics_rows.h"
#include "tests/tolerances.h"

namespace pelox::test {
namespace {

// Score weights times the implied covariances give Lambda Phi: sums over nine variables of products
// of rotated quantities.
constexpr double kScoreIdentity = 1e-8;

using nlohmann::json;

// The references have 6 decimals; the fit runs to a tight gradient
// criterion (ABSGCONV off) so that they are the limiting digits.
constexpr double kLatentMomentsReferenceTol = 1.5e-6;

const json* matrix_latent_moments(const PeloxRun& r, const std::string& name) {
    for (const auto& o : r.json["steps"][0]["output"]["objects"])
        if (o["type"] == "matrix" && o.contains("name") && o["name"] == name) return &o;
    return nullptr;
}

double cell_latent_moments(const json& m, const std::string& row, const std::string& col) {
    int r = -1, c = -1;
    for (size_t k = 0; k < m["row_labels"].size(); ++k)
        if (m["row_labels"][k] == row) r = static_cast<int>(k);
    for (size_t k = 0; k < m["col_labels"].size(); ++k)
        if (m["col_labels"][k] == col) c = static_cast<int>(k);
    if (r < 0 || c < 0) {
        ADD_FAILURE() << "no cell " << row << ", " << col;
        return 0.0;
    }
    return m["layers"][0]["values"][r][c].get<double>();
}

TEST(LatentMomentsE2E, ThreeFactorModel) {
    const std::string prog = write_program("latent_moments.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml vardef=df platcov gconv=1e-12;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9;
   nloptions absgconv=0;
run;
proc pelox data=holzinger_swineford_1939 method=ml platcov;
   path x1 ===> x4, x4 ===> x5;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const json* cov = matrix_latent_moments(r, "PredCovLatent");
    const json* cross = matrix_latent_moments(r, "PredCovLatMan");
    const json* scores = matrix_latent_moments(r, "LatentScoresRegCoef");
    ASSERT_TRUE(cov && cross && scores);
    EXPECT_NEAR(cell_latent_moments(*cov, "visual", "visual"), 0.812014,
                kLatentMomentsReferenceTol);
    EXPECT_NEAR(cell_latent_moments(*cov, "visual", "textual"), 0.409593,
                kLatentMomentsReferenceTol);
    // x1 loads 1 on visual: Cov(visual, x1) = Var(visual).
    EXPECT_NEAR(cell_latent_moments(*cross, "x1", "visual"),
                cell_latent_moments(*cov, "visual", "visual"), tol::kMatrixChain);
    EXPECT_NEAR(cell_latent_moments(*scores, "x1", "visual"), 0.410479, kLatentMomentsReferenceTol);
    EXPECT_NEAR(cell_latent_moments(*scores, "x5", "textual"), 0.274328,
                kLatentMomentsReferenceTol);
    EXPECT_NEAR(cell_latent_moments(*scores, "x8", "speed"), 0.259762, kLatentMomentsReferenceTol);
    // Without a mean structure there are no latent means.
    EXPECT_EQ(matrix_latent_moments(r, "PredMeanLatent"), nullptr);
    // A model without latent variables shows none of these.
    for (const auto& o : r.json["steps"][1]["output"]["objects"])
        EXPECT_NE(o.value("name", ""), "PredCovLatent");
}

// The written latent rows are the printed matrices of the same run.
TEST(LatentMomentsE2E, WrittenRowsAreThePrintedMatrices) {
    const std::string prog = write_program("latent_rows.pelox", R"(
proc pelox data=hs.holzinger_swineford_1939 method=ml platcov outstat=lat_rows;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        speed ===> x7-x9 = 1.0 l8 l9;
run;
proc pelox data=hs.holzinger_swineford_1939 method=ml outstat=chain_rows;
   path x1 ===> x4, x4 ===> x5;
run;
)");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const SetRows set = read_rows("lat_rows");
    const json* cov = matrix_latent_moments(r, "PredCovLatent");
    const json* cross = matrix_latent_moments(r, "PredCovLatMan");
    const json* scores = matrix_latent_moments(r, "LatentScoresRegCoef");
    ASSERT_TRUE(cov && cross && scores);
    const std::string latent[] = {"visual", "textual", "speed"};
    for (const std::string& l : latent) {
        const auto& pred = set.at("MAXPRED/" + l);
        const auto& score = set.at("SCORE/" + l);
        for (const std::string& k : latent)
            EXPECT_NEAR(pred.at(k), cell_latent_moments(*cov, l, k), tol::kMatrixChain)
                << l << "/" << k;
        for (int x = 1; x <= 9; ++x) {
            const std::string v = "x" + std::to_string(x);
            EXPECT_NEAR(pred.at(v), cell_latent_moments(*cross, v, l), tol::kMatrixChain)
                << l << "/" << v;
            EXPECT_NEAR(score.at(v), cell_latent_moments(*scores, v, l), tol::kMatrixChain)
                << l << "/" << v;
        }
    }
    // Without latent variables and without PLATCOV: the predicted moments
    // are still written, score coefficients are not, nothing is printed.
    const SetRows chain = read_rows("chain_rows");
    EXPECT_EQ(chain.count("MAXPRED/x5"), 1u);
    for (const auto& [key, row] : chain) EXPECT_NE(key.rfind("SCORE/", 0), 0u) << key;
    for (const auto& o : r.json["steps"][1]["output"]["objects"])
        EXPECT_NE(o.value("name", ""), "PredCovLatent");
}

// With a mean structure: x1 and x4 load 1 on their factors with zero
// intercepts and the mean structure is saturated, so the ML latent means
// are the sample means of x1 and x4 (Holzinger and Swineford 1939 data),
// and the endogenous factor's mean is its intercept plus b times the mean
// of its predictor.  The same means go to the _Mean_ row of OUTSTAT=.
TEST(LatentMomentsE2E, LatentMeansOfAModelWithAMeanStructure) {
    const std::string prog = write_program("latent_means.pelox", R"(
proc pelox data=hs.holzinger_swineford_1939 method=ml platcov gconv=1e-12 outstat=mean_rows;
   path visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
        visual ===> textual = b;
   mean visual = mv, textual = it, x1 = 0, x4 = 0;
   nloptions absgconv=0;
run;
)");
    const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                 " --lib hs=" + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const json* means = matrix_latent_moments(r, "PredMeanLatent");
    ASSERT_NE(means, nullptr);
    ASSERT_EQ((*means)["nrows"], 1);
    ASSERT_EQ((*means)["row_labels"].size(), 0u);
    const auto& labels = (*means)["col_labels"];
    const auto& values = (*means)["layers"][0]["values"][0];
    std::map<std::string, double> mean;
    for (size_t k = 0; k < labels.size(); ++k) mean[labels[k]] = values[k].get<double>();
    // Sample means of x1 and x4 over the 301 cases.
    constexpr double kMeanX1 = 4.9357696564, kMeanX4 = 3.0609080868;
    EXPECT_NEAR(mean.at("visual"), kMeanX1, tol::kConvergedEstimates);
    EXPECT_NEAR(mean.at("textual"), kMeanX4, tol::kConvergedEstimates);
    const auto est = by_parameter(r, {"PATHList", "PATHMeansIntercepts"}, "Estimate");
    ASSERT_TRUE(est.count("it") && est.count("b") && est.count("mv"));
    EXPECT_NEAR(mean.at("textual"), est.at("it") + est.at("b") * est.at("mv"),
                tol::kOutputRelation);
    EXPECT_NEAR(mean.at("visual"), est.at("mv"), tol::kMatrixChain);

    const SetRows set = read_rows("mean_rows");
    const auto& row = set.at("MAXPRED/_Mean_");
    EXPECT_NEAR(row.at("visual"), mean.at("visual"), tol::kMatrixChain);
    EXPECT_NEAR(row.at("textual"), mean.at("textual"), tol::kMatrixChain);
    EXPECT_NEAR(row.at("x1"), kMeanX1, tol::kConvergedEstimates);
    EXPECT_NEAR(row.at("x4"), kMeanX4, tol::kConvergedEstimates);
}

// Exploratory factor models rotated obliquely and orthogonally: the latent
// moments are those of the rotated factors, Cov(f) = Phi and Cov(x, f) =
// L Phi with the rotated loadings L and factor covariances Phi printed by
// the rotation, and the regression score coefficients W satisfy
// Sigma W = L Phi with Sigma = L Phi L' + Psi (Psi the error variances).
// The coefficients are shown with the estimates even without PLATCOV, and
// go to the SCORE rows of OUTSTAT=.
TEST(LatentMomentsE2E, RotatedExploratoryFactorModels) {
    for (const char* rotate : {"quartimin", "varimax"}) {
        const std::string prog = write_program("factor_latent.pelox", std::string(R"(
proc pelox data=hs.holzinger_swineford_1939 method=ml platcov outstat=factor_rows;
   factor n=3 rotate=)") + rotate + R"(;
run;
proc pelox data=hs.holzinger_swineford_1939 method=ml;
   factor n=3 rotate=)" + rotate + R"(;
run;
)");
        const PeloxRun r = run_pelox("--work " + scratch_dir().string() +
                                     " --lib hs=" + source_path("examples/data") + " " + prog);
        ASSERT_EQ(r.exit_code, 0) << r.log;
        const json* cov = matrix_latent_moments(r, "PredCovLatent");
        const json* cross = matrix_latent_moments(r, "PredCovLatMan");
        const json* scores = matrix_latent_moments(r, "FACTORScoresRegCoef");
        const json* loadings = matrix_latent_moments(r, "FACTORRotLoadings");
        const json* phi = matrix_latent_moments(r, "FACTORRotCov");
        const json* errvar = table(r, "FACTORRotErrVar");
        ASSERT_TRUE(cov && cross && scores && loadings && phi && errvar) << rotate;
        EXPECT_EQ(matrix_latent_moments(r, "LatentScoresRegCoef"), nullptr);
        const std::string f[] = {"Factor1", "Factor2", "Factor3"};
        std::vector<std::string> x;
        for (int i = 1; i <= 9; ++i) x.push_back("x" + std::to_string(i));
        std::map<std::string, double> psi;
        const int name = column(*errvar, "Variable"), est = column(*errvar, "Estimate");
        for (const auto& row : (*errvar)["rows"])
            psi[row[name].get<std::string>()] = row[est].get<double>();
        auto l_phi = [&](const std::string& v, const std::string& g) {
            double s = 0.0;
            for (const std::string& h : f)
                s += cell_latent_moments(*loadings, v, h) * cell_latent_moments(*phi, h, g);
            return s;
        };
        for (const std::string& g : f) {
            for (const std::string& h : f)
                EXPECT_NEAR(cell_latent_moments(*cov, g, h), cell_latent_moments(*phi, g, h),
                            tol::kIterative)
                    << rotate;
            for (const std::string& v : x) {
                EXPECT_NEAR(cell_latent_moments(*cross, v, g), l_phi(v, g), tol::kIterative)
                    << rotate << " " << v;
                double sw = 0.0;
                for (const std::string& u : x) {
                    double sigma = (u == v ? psi.at(v) : 0.0);
                    for (const std::string& h : f)
                        sigma += l_phi(v, h) * cell_latent_moments(*loadings, u, h);
                    sw += sigma * cell_latent_moments(*scores, u, g);
                }
                EXPECT_NEAR(sw, l_phi(v, g), kScoreIdentity) << rotate << " " << v << "/" << g;
            }
        }
        if (std::string(rotate) == "varimax") {
            EXPECT_EQ(cell_latent_moments(*cov, "Factor1", "Factor2"), 0.0);
        }
        const SetRows set = read_rows("factor_rows");
        for (const std::string& g : f)
            for (const std::string& v : x)
                EXPECT_NEAR(set.at("SCORE/" + g).at(v), cell_latent_moments(*scores, v, g),
                            tol::kMatrixChain)
                    << rotate;
        // Without PLATCOV only the score coefficients are shown.
        bool second_scores = false;
        for (const auto& o : r.json["steps"][1]["output"]["objects"]) {
            EXPECT_NE(o.value("name", ""), "PredCovLatent");
            second_scores = second_scores || o.value("name", "") == "FACTORScoresRegCoef";
        }
        EXPECT_TRUE(second_scores) << rotate;
    }
}

// The three-factor model in the FACTOR language shows, without PLATCOV,
// the regression score coefficients of the same references.
TEST(LatentMomentsE2E, ConfirmatoryFactorModelScores) {
    const std::string prog = write_program("factor_scores.pelox", R"(
proc pelox data=holzinger_swineford_1939 method=ml vardef=df gconv=1e-12;
   var x1-x9;
   factor visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,
          speed ===> x7-x9 = 1.0 l8 l9;
   nloptions absgconv=0;
run;
)");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_EQ(r.exit_code, 0) << r.log;
    const json* scores = matrix_latent_moments(r, "FACTORScoresRegCoef");
    ASSERT_NE(scores, nullptr);
    EXPECT_NEAR(cell_latent_moments(*scores, "x1", "visual"), 0.410479, kLatentMomentsReferenceTol);
    EXPECT_NEAR(cell_latent_moments(*scores, "x5", "textual"), 0.274328,
                kLatentMomentsReferenceTol);
    EXPECT_NEAR(cell_latent_moments(*scores, "x8", "speed"), 0.259762, kLatentMomentsReferenceTol);
    EXPECT_EQ(matrix_latent_moments(r, "PredCovLatent"), nullptr);
}

// Error variances fixed at zero make the implied manifest covariance matrix
// of a one-factor model singular: a warning (2073, for FACTOR 2094) with the
// model's name, no score coefficients, the moments still shown, and the step
// still ends normally.
TEST(LatentMomentsE2E, SingularManifestCovarianceLeavesOutTheScores) {
    struct Case {
        const char* model;
        int message;
        const char* scores;
    };
    const Case cases[] = {
        {"path f ===> x1-x3 = 1.0 a b;", 2073, "LatentScoresRegCoef"},
        {"var x1-x3; factor f ===> x1-x3 = 1.0 a b;", 2094, "FACTORScoresRegCoef"},
    };
    for (const Case& c : cases) {
        const std::string prog = write_program(
            "singular_scores.pelox",
            std::string("proc pelox data=holzinger_swineford_1939 method=uls platcov;\n") +
                c.model + "\npvar x1 = 0, x2 = 0, x3 = 0;\nrun;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        EXPECT_EQ(r.exit_code, 0) << r.log;
        EXPECT_EQ(messages(r, c.message).size(), 1u) << c.model;
        EXPECT_EQ(matrix_latent_moments(r, c.scores), nullptr) << c.model;
        EXPECT_NE(matrix_latent_moments(r, "PredCovLatent"), nullptr) << c.model;
    }
}

// The score coefficients invert the implied manifest covariance matrix by
// the step's SINGULAR= criterion: at 0.45 the three-factor model's implied
// correlations have pivots within it, and the coefficients are left out
// with warning 2073; by the default they are shown.
TEST(LatentMomentsE2E, ScoreCoefficientsJudgeSingularityBySingular) {
    for (const char* singular : {"", " singular=0.45"}) {
        const std::string prog = write_program(
            "singular_criterion_scores.pelox",
            std::string("proc pelox data=holzinger_swineford_1939 method=uls platcov") + singular +
                ";\npath visual ===> x1-x3 = 1.0 l2 l3, textual ===> x4-x6 = 1.0 l5 l6,\n"
                "     speed ===> x7-x9 = 1.0 l8 l9;\nrun;\n");
        const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
        EXPECT_EQ(r.exit_code, 0) << r.log;
        const bool raised = *singular != '\0';
        EXPECT_EQ(messages(r, 2073).size(), raised ? 1u : 0u) << singular;
        EXPECT_EQ(matrix_latent_moments(r, "LatentScoresRegCoef") != nullptr, !raised) << singular;
    }
}

}  // namespace
}  // namespace pelox::test
