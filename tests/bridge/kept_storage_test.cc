// The matrices of order n that the iteration forms at every pass keep their
// storage: the reduced Hessian written into a kept matrix equals the one
// formed afresh, and the secant update works in place and still meets the
// secant equation.
#include <cmath>
#include <limits>
#include <random>

#include "bridge/active_set.h"
#include "bridge/secant_update.h"
#include "tests/bridge/bridge_harness.h"

namespace pelox::bridge::test {
namespace {

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// A symmetric positive definite matrix of order n with entries of mixed size.
MatrixXd spd_matrix(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    MatrixXd a(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a(i, j) = normal(gen);
    return a * a.transpose() + MatrixXd::Identity(n, n) * n;
}

struct ReduceCase {
    const char* name;
    int fixed_at_lower;  // a variable held at its lower bound (-1: none)
    bool equality_row;   // x0 + x1 + x2 = 1 in the working set
};

TEST(BridgeKeptStorage, ReducedHessianIntoKeptMatrixEqualsTheFreshOne) {
    const int n = 6;
    const ReduceCase cases[] = {
        {"no constraint (identity null space)", -1, false},
        {"one variable at its bound", 2, false},
        {"an equality row", -1, true},
        {"a bound and an equality row", 4, true},
    };
    for (const ReduceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinearRows rows;
        if (c.equality_row) {
            rows.m = rows.meq = 1;
            rows.a = MatrixXd::Zero(1, n);
            rows.a.block(0, 0, 1, 3).setOnes();
            rows.b = VectorXd::Ones(1);
            rows.eq_status.assign(1, 0);
        } else {
            rows.a = MatrixXd::Zero(0, n);
            rows.b = VectorXd::Zero(0);
        }
        std::vector<double> lower(n, -kNoBound), upper(n, kNoBound);
        VectorXd x = VectorXd::Constant(n, 1.0 / 3.0);
        if (c.fixed_at_lower >= 0) {
            lower[c.fixed_at_lower] = 0.0;
            x[c.fixed_at_lower] = 0.0;
        }
        WorkingSet ws(rows, lower.data(), upper.data(), n, 1e-8, 1e-8);
        ws.start(&x);
        MatrixXd kept;
        for (unsigned pass = 0; pass < 3; ++pass) {
            const MatrixXd h = spd_matrix(n, 17 + pass);
            const MatrixXd fresh = ws.reduce(h);
            const double* storage = kept.data();
            ws.reduce(h, &kept);
            ASSERT_EQ(kept.rows(), fresh.rows());
            ASSERT_EQ(kept.cols(), fresh.cols());
            EXPECT_EQ(kept, fresh);
            if (pass > 0) {
                EXPECT_EQ(kept.data(), storage) << "pass " << pass;
            }
        }
    }
}

// The update may skip a step; the ones below have s'y > 0 and curvature well
// above the dual updates' floor, so each is taken.
TEST(BridgeKeptStorage, BfgsUpdateInPlaceMeetsTheSecantEquation) {
    const int n = 40;
    std::mt19937 gen(5);
    std::normal_distribution<double> normal;
    MatrixXd b = spd_matrix(n, 3);
    const MatrixXd target = spd_matrix(n, 4);
    bool scaled = true;
    for (int32_t update : {static_cast<int32_t>(UPD_DBFGS), static_cast<int32_t>(UPD_BFGS)}) {
        for (int step = 0; step < 4; ++step) {
            VectorXd s(n);
            for (int i = 0; i < n; ++i) s[i] = normal(gen);
            const VectorXd y = target * s;
            const double* storage = b.data();
            ASSERT_TRUE(secant_update(update, s, y, &b, &scaled));
            EXPECT_EQ(b.data(), storage);
            // B+ s = y, to the rounding of the products of order n.
            const double tol = 1e-12 * y.norm() * n;
            EXPECT_LE((b * s - y).norm(), tol) << "update " << update << ", step " << step;
            EXPECT_EQ(b, MatrixXd(b.transpose()));
            EXPECT_EQ(Eigen::LLT<MatrixXd>(b).info(), Eigen::Success);
        }
    }
}

}  // namespace
}  // namespace pelox::bridge::test
