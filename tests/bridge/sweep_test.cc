// The sweep of one pivot: its blocks in closed form, a sweep undone by a
// second sweep on the same pivot, and the test that keeps a pivot unswept.
#include "bridge/sweep.h"

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace pelox::bridge::test {
namespace {

using Eigen::MatrixXd;
using pelox::test::kKernelTol;
using pelox::test::near_rel;

// Symmetric and diagonally dominant, so every pivot stays well away from
// zero whatever was swept before it.
MatrixXd well_conditioned() {
    MatrixXd a(4, 4);
    a << 4.0, 2.0, 0.6, 1.0,  //
        2.0, 5.0, 1.5, 0.3,   //
        0.6, 1.5, 3.0, 0.8,   //
        1.0, 0.3, 0.8, 3.0;
    return a;
}

void expect_restored(const MatrixXd& got, const MatrixXd& want, const char* what) {
    for (int i = 0; i < want.rows(); ++i) {
        for (int j = 0; j < want.cols(); ++j) {
            EXPECT_TRUE(near_rel(got(i, j), want(i, j), kKernelTol))
                << what << " at (" << i << ", " << j << ")";
        }
    }
}

// [[4, 2], [2, 3]] on pivot 0: 1/4, 2/4 in the pivot row, -2/4 in the
// pivot column and 3 - 2 * 2/4 left over; every value is exact in binary.
TEST(BridgeSweep, OnePivotGivesTheClosedFormBlocks) {
    MatrixXd w(2, 2);
    w << 4.0, 2.0, 2.0, 3.0;
    sweep_pivot(w, 0);
    EXPECT_EQ(w(0, 0), 0.25);
    EXPECT_EQ(w(0, 1), 0.5);
    EXPECT_EQ(w(1, 0), -0.5);
    EXPECT_EQ(w(1, 1), 2.0);
}

TEST(BridgeSweep, SweepingAPivotTwiceRestoresTheMatrix) {
    const MatrixXd a = well_conditioned();
    for (int k = 0; k < a.rows(); ++k) {
        MatrixXd w = a;
        sweep_pivot(w, k);
        sweep_pivot(w, k);
        expect_restored(w, a, ("pivot " + std::to_string(k)).c_str());
    }
}

// Sweeps on different pivots commute: undoing them in the order they were
// made restores the matrix as well.
TEST(BridgeSweep, SweepsOnSeveralPivotsAreUndoneOneByOne) {
    const MatrixXd a = well_conditioned();
    MatrixXd w = a;
    for (int k : {0, 2, 3}) sweep_pivot(w, k);
    for (int k : {0, 2, 3}) sweep_pivot(w, k);
    expect_restored(w, a, "pivots 0, 2, 3");
}

TEST(BridgeSweep, PivotTestKeepsCancelledAndNonPositivePivotsUnswept) {
    constexpr double kPivotTol = 1e-8;
    EXPECT_TRUE(sweepable_pivot(0.5, 2.0, kPivotTol));
    EXPECT_FALSE(sweepable_pivot(kPivotTol * 2.0, 2.0, kPivotTol));  // at the tolerance: dependent
    EXPECT_FALSE(sweepable_pivot(-0.5, 2.0, kPivotTol));
    EXPECT_FALSE(sweepable_pivot(0.5, 0.0, kPivotTol));
    EXPECT_FALSE(sweepable_pivot(0.5, -2.0, kPivotTol));
}

}  // namespace
}  // namespace pelox::bridge::test
