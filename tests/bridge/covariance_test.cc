// The compute requests: covariance of the estimates from the information
// matrix with both generalized-inverse kinds, the Hessian flag, projection on
// active constraints, the Hessian request and the linear dependences; and
// the generalized-inverse kernels themselves.
#include "bridge/covariance.h"

#include <cmath>
#include <vector>

#include "bridge/ginv.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

// Inverting 2 x 2 and 3 x 3 matrices with small integer entries: a few
// machine epsilons.
constexpr double kCovarianceTol = 1e-13;
// Hessians by central differences of gradients: step eps^(1/3), error of
// order eps^(2/3) relative.
constexpr double kDiffTol = 1e-7;

// f = 1/2 x'Ax, so that the Hessian and the information matrix are A.
Problem quadratic_form(std::vector<Vec> a) {
    Problem p;
    p.n = static_cast<int>(a.size());
    p.x.assign(p.n, 0.0);
    const int n = p.n;
    p.f = [=](const Vec& x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s += 0.5 * x[i] * a[i][j] * x[j];
        return s;
    };
    p.grad = [=](const Vec& x) {
        Vec g(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) g[i] += a[i][j] * x[j];
        return g;
    };
    p.hess = [=](const Vec&) {
        Vec h;
        for (const Vec& r : a) h.insert(h.end(), r.begin(), r.end());
        return h;
    };
    return p;
}

double packed(const BRIDGEPROBLEM& pr, int i, int j) {
    if (j > i) std::swap(i, j);
    return pr.result.matrix[i * (i + 1) / 2 + j];
}

// The procedure's covariance request after a run at the estimates.
int32_t request_covariance(Harness& h, double t, int g4_kind, Vec* se) {
    se->assign(h.p().n, -1.0);
    h.options().g4_kind = g4_kind;
    h.problem().cov.reserved = 0;
    h.problem().cov.singularity = 1e-15;
    h.problem().cov.stderr_out = se->data();
    h.problem().cov.scale = 2.0 / t;
    h.running = false;
    return h.compute(BRIDGE_REQ_EXPECTED_COV);
}

TEST(BridgeCovariance, DiagonalInformationGivesClosedFormStandardErrors) {
    for (int kind : {1, 4}) {
        Harness h(quadratic_form({{2, 0}, {0, 8}}));
        ASSERT_GE(h.solve(TECH_NRRIDG), 0);
        Vec se;
        ASSERT_EQ(request_covariance(h, 100.0, kind, &se), BRIDGE_OK) << h.results().error.text;
        EXPECT_NEAR(se[0], 0.1, kCovarianceTol) << "kind " << kind;
        EXPECT_NEAR(se[1], 0.05, kCovarianceTol) << "kind " << kind;
        EXPECT_NEAR(packed(h.problem(), 0, 0), 0.01, kCovarianceTol);
        EXPECT_NEAR(packed(h.problem(), 1, 0), 0.0, kCovarianceTol);
        EXPECT_EQ(h.problem().cov.hessian_flag, 0);
        ASSERT_NE(h.results().matrix, nullptr);
        EXPECT_EQ(h.results().matrix->cov_rank, 2);
    }
}

// H = [[2, 2], [2, 2]] has rank 1: the Moore-Penrose inverse is H / 16, the
// sweep inverse inverts the first pivot only.
TEST(BridgeCovariance, RankOneInformationSetsTheHessianFlag) {
    const struct {
        int kind;
        double c00, c01, c11;
    } cases[] = {{4, 0.125, 0.125, 0.125}, {1, 0.5, 0.0, 0.0}};
    for (const auto& c : cases) {
        Harness h(quadratic_form({{2, 2}, {2, 2}}));
        h.describe();
        h.options().technique = TECH_NONE;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        ASSERT_GE(h.run(), 0);
        Vec se;
        ASSERT_EQ(request_covariance(h, 2.0, c.kind, &se), BRIDGE_OK);
        EXPECT_EQ(h.problem().cov.hessian_flag, 1) << "kind " << c.kind;
        EXPECT_EQ(h.results().matrix->cov_rank, 1);
        EXPECT_NEAR(packed(h.problem(), 0, 0), c.c00, kCovarianceTol) << "kind " << c.kind;
        EXPECT_NEAR(packed(h.problem(), 1, 0), c.c01, kCovarianceTol) << "kind " << c.kind;
        EXPECT_NEAR(packed(h.problem(), 1, 1), c.c11, kCovarianceTol) << "kind " << c.kind;
    }
}

// The rank is judged no finer than n eps: among 60 parameters, two whose
// information correlates to 1 - d, d = 4e-15, count as one direction with
// both inverse kinds (60 eps = 1.3e-14 is above the Moore-Penrose inverse's
// eigenvalue ratio d / (2 - d) = 2e-15 and the sweep's pivot ratio
// 1 - (1 - d)^2 = 8e-15, both above the request's 1e-15); a given COVSING=
// is taken as it is.
TEST(BridgeCovariance, RankIsJudgedNoFinerThanTheRoundingOfItsOrder) {
    constexpr int kOrder = 60;
    constexpr double kNearOne = 1.0 - 4e-15;
    const struct {
        int kind;
        double covsing;  // 0: not given
        int rank;
    } cases[] = {{4, 0.0, kOrder - 1}, {1, 0.0, kOrder - 1}, {4, 1e-15, kOrder}};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", COVSING " + std::to_string(c.covsing));
        std::vector<Vec> a(kOrder, Vec(kOrder, 0.0));
        for (int i = 0; i < kOrder; ++i) a[i][i] = 1.0;
        a[0][1] = a[1][0] = kNearOne;
        Harness h(quadratic_form(a));
        h.describe();
        h.options().technique = TECH_NONE;
        if (c.covsing > 0.0) h.options().covsing = c.covsing;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        ASSERT_GE(h.run(), 0);
        Vec se;
        ASSERT_EQ(request_covariance(h, 2.0, c.kind, &se), BRIDGE_OK);
        EXPECT_EQ(h.results().matrix->cov_rank, c.rank);
        EXPECT_EQ(h.problem().cov.hessian_flag, c.rank < kOrder ? 1 : 0);
    }
}

// Active constraints are projected out: a parameter at its bound has
// variance 0; with x1 + x2 = c the covariance is Z (Z'HZ)^-1 Z'.
TEST(BridgeCovariance, ProjectedOnTheActiveConstraints) {
    {
        Problem p = quadratic_form({{2, 1}, {1, 8}});
        p.x = {1.0, 1.0};
        p.lower = {0.5, -kHuge};
        p.upper = {kHuge, kHuge};
        Harness h(std::move(p));
        ASSERT_GE(h.solve(TECH_LEVMAR), 0);
        ASSERT_EQ(h.problem().results.bound_codes[0], 1);
        Vec se;
        ASSERT_EQ(request_covariance(h, 2.0, 1, &se), BRIDGE_OK);
        EXPECT_EQ(se[0], 0.0);
        EXPECT_NEAR(se[1], std::sqrt(1.0 / 8.0), kCovarianceTol);
        EXPECT_EQ(h.problem().cov.hessian_flag, 0);
    }
    {
        Problem p = quadratic_form({{2, 0}, {0, 8}});
        p.rows = {{1, 1}};
        p.rhs = {0};
        p.meq = 1;
        Harness h(std::move(p));
        ASSERT_GE(h.solve(TECH_NRRIDG), 0);
        Vec se;
        ASSERT_EQ(request_covariance(h, 2.0, 4, &se), BRIDGE_OK);
        // Z = (1, -1)/sqrt 2, Z'HZ = 5: C = [[0.1, -0.1], [-0.1, 0.1]].
        EXPECT_NEAR(packed(h.problem(), 0, 0), 0.1, kCovarianceTol);
        EXPECT_NEAR(packed(h.problem(), 1, 0), -0.1, kCovarianceTol);
        EXPECT_NEAR(se[1], std::sqrt(0.1), kCovarianceTol);
    }
}

TEST(BridgeCovariance, HessianRequestThroughCallbackOrDifferences) {
    const std::vector<Vec> a = {{4, 1, 0}, {1, 3, -1}, {0, -1, 2}};
    for (bool callback : {true, false}) {
        Problem p = quadratic_form(a);
        p.x = {0.3, -0.7, 1.1};
        Harness h(std::move(p));
        h.use_hessian_callback = callback;
        h.describe();
        h.options().technique = TECH_NONE;
        ASSERT_EQ(h.prepare(), BRIDGE_OK);
        h.running = false;
        ASSERT_EQ(h.compute(BRIDGE_REQ_HESSIAN), BRIDGE_OK);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                EXPECT_NEAR(packed(h.problem(), i, j), a[i][j],
                            callback ? kCovarianceTol : kDiffTol)
                    << i << "," << j;
        EXPECT_EQ(h.hessian_calls, callback ? 1 : 0);
        // The parameters are back at the point of the request.
        EXPECT_EQ(h.p().x, (Vec{0.3, -0.7, 1.1}));
    }
}

TEST(BridgeCovariance, DifferencesStayInsideTheBounds) {
    // f = x^3 / 3 + y^2 is defined for x >= 0 only; at x = 0 only forward
    // differences can be taken.
    Problem p;
    p.n = 2;
    p.x = {0.0, 1.0};
    p.lower = {0.0, -kHuge};
    p.upper = {kHuge, kHuge};
    p.f = [](const Vec& x) {
        return x[0] < 0.0 ? missing_value() : x[0] * x[0] * x[0] / 3 + x[1] * x[1];
    };
    p.grad = [](const Vec& x) { return Vec{x[0] * x[0], 2 * x[1]}; };
    Harness h(std::move(p));
    h.describe();
    h.options().technique = TECH_NONE;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    h.running = false;
    ASSERT_EQ(h.compute(BRIDGE_REQ_HESSIAN), BRIDGE_OK);
    EXPECT_NEAR(packed(h.problem(), 0, 0), 0.0, kDiffTol);
    EXPECT_NEAR(packed(h.problem(), 1, 1), 2.0, kDiffTol);
}

TEST(BridgeCovariance, LinearDependencesOfTheInformation) {
    // Column 3 = column 1 + 2 column 2.
    Harness h(quadratic_form({{2, 1, 4}, {1, 3, 7}, {4, 7, 18}}));
    h.describe();
    h.options().technique = TECH_NONE;
    ASSERT_EQ(h.prepare(), BRIDGE_OK);
    ASSERT_GE(h.run(), 0);
    h.running = false;
    ASSERT_EQ(h.compute(BRIDGE_REQ_LINDEP), BRIDGE_OK);
    BridgeState* st = state_of(h.iface());
    ASSERT_EQ(st->lindep.size(), 1u);
    EXPECT_EQ(st->lindep[0].param, 2);
    // The terms the largest first: 2 x2, then x1.
    ASSERT_EQ(st->lindep[0].vars, (std::vector<int>{1, 0}));
    EXPECT_NEAR(st->lindep[0].coefs[0], 2.0, kCovarianceTol);
    EXPECT_NEAR(st->lindep[0].coefs[1], 1.0, kCovarianceTol);
}

TEST(BridgeCovariance, StandardErrorRule) {
    TrapScope traps;
    EXPECT_TRUE(is_special(standard_error(-1e-20)));
    EXPECT_TRUE(is_special(standard_error(missing_value())));
    EXPECT_EQ(standard_error(1e-160), 0.0);
    EXPECT_EQ(standard_error(0.0), 0.0);
    EXPECT_EQ(standard_error(4.0), 2.0);
}

// Defining identities of generalized inverses on a singular positive
// semidefinite matrix: A G A = A for both kinds, and G A G = G with G
// symmetric for the Moore-Penrose inverse.
TEST(BridgeCovariance, GeneralizedInverseIdentities) {
    Eigen::MatrixXd b(4, 2);
    b << 1, 2, -1, 0.5, 3, 1, 0, -2;
    const Eigen::MatrixXd a = b * b.transpose();  // rank 2
    for (int kind : {1, 4}) {
        const GeneralizedInverse gi =
            kind == 4 ? scaled_moore_penrose_inverse(a, 1e-12) : sweep_g2_inverse(a, 1e-12);
        EXPECT_EQ(gi.rank, 2) << "kind " << kind;
        EXPECT_FALSE(gi.indefinite);
        EXPECT_LT((a * gi.inverse * a - a).cwiseAbs().maxCoeff(), 1e-12) << "kind " << kind;
        EXPECT_LT((gi.inverse * a * gi.inverse - gi.inverse).cwiseAbs().maxCoeff(), 1e-12)
            << "kind " << kind;
    }
    Eigen::MatrixXd ind(2, 2);
    ind << 1, 0, 0, -1;
    EXPECT_TRUE(scaled_moore_penrose_inverse(ind, 1e-12).indefinite);
    EXPECT_TRUE(sweep_g2_inverse(ind, 1e-12).indefinite);
}

// A parameter's units are arbitrary: measuring parameter i in a unit d_i
// times as large turns the information B into D B D (D = diag(d)).  Both kinds must then
// find the rank they find for B, and give D^-1 G D^-1 for B's inverse G;
// judged against the largest eigenvalue, parameters in units 1e6 apart would
// make a nonsingular information look singular.
TEST(BridgeCovariance, GeneralizedInversesFollowTheParametersUnits) {
    // Round-off of the scaling and of the eigen or sweep steps, relative to
    // the largest element of G: well-conditioned 3 x 3 matrices.
    constexpr double kUnitsTol = 1e-10;
    Eigen::MatrixXd full(3, 3);
    full << 4, 2, 1, 2, 3, 1, 1, 1, 2;
    Eigen::MatrixXd b(3, 2);
    b << 1, 2, -1, 0.5, 3, 1;
    const Eigen::MatrixXd rank_two = b * b.transpose();
    const Eigen::Vector3d d(1e-6, 1.0, 1e6);
    const struct {
        const Eigen::MatrixXd& info;
        int rank;
    } cases[] = {{full, 3}, {rank_two, 2}};
    for (const auto& c : cases) {
        const Eigen::MatrixXd rescaled = d.asDiagonal() * c.info * d.asDiagonal();
        for (int kind : {1, 4}) {
            auto inverse = [&](const Eigen::MatrixXd& a) {
                return kind == 4 ? scaled_moore_penrose_inverse(a, 1e-12)
                                 : sweep_g2_inverse(a, 1e-12);
            };
            const GeneralizedInverse unit = inverse(c.info);
            const GeneralizedInverse got = inverse(rescaled);
            EXPECT_EQ(unit.rank, c.rank) << "kind " << kind;
            EXPECT_EQ(got.rank, c.rank) << "kind " << kind;
            EXPECT_FALSE(got.indefinite) << "kind " << kind;
            const Eigen::MatrixXd back = d.asDiagonal() * got.inverse * d.asDiagonal();
            EXPECT_LE((back - unit.inverse).cwiseAbs().maxCoeff(),
                      kUnitsTol * unit.inverse.cwiseAbs().maxCoeff())
                << "kind " << kind << " rank " << c.rank;
        }
    }
}

}  // namespace
}  // namespace pelox::bridge::test
