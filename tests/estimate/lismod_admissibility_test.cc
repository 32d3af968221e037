// Admissibility of the estimates of LISMOD models: the y variances (Theta-y,
// or Psi when the etas are the y), the x variances (Theta-x) unless the xi
// are the x, and the eta variances (Psi) are examined, each under its own
// name; the variances of x variables that are the xi are not.
#include <map>
#include <string>

#include "estimate/estimate_phase.h"
#include "tests/estimate/admissibility_fixture.h"

using pelox::estimate::check_estimates_admissibility;

namespace pelox::test {
namespace {

class LismodAdmissibilityTest : public AdmissibilityFixture {};

// y1 and y2 regressed on x1 (the xi are the x, the etas the y): the
// disturbance variances in Psi are the y variances examined; the variance
// of x1 in Phi is not examined, negative as it is.
TEST_F(LismodAdmissibilityTest, WhenXiIsXOnlyTheYAreExamined) {
    run_table_ok(
        "proc pelox data=abc; lismod yvar = y1 y2, xvar = x1;"
        " matrix _gamma_ [1,1] = g1, [2,1] = g2; matrix _psi_ [1,1] = p1, [2,2] = p2;"
        " matrix _phi_ [1,1] = v; run;",
        [&](PROCSTATE* ps) {
            set(ps, {{"g1", 0.5}, {"g2", 0.5}, {"p1", -0.02}, {"p2", 5e-5}, {"v", -1.0}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            ASSERT_EQ(count(2616), 1) << log_text();
            EXPECT_EQ(args(2616)[1], "y1");
            ASSERT_EQ(count(2615), 1) << log_text();
            EXPECT_EQ(args(2615)[1], "y2");
        });
}

// x1-y2 on one factor with the Theta-x of y1 and y2 fixed at 0: the
// implied matrix has rank 1, the fixed variances explain it, and the note
// that says so names them as the x variables they belong to.
TEST_F(LismodAdmissibilityTest, FixedThetaXVariancesExplainASingularMatrix) {
    run_table_ok(
        "proc pelox data=abc; lismod xvar = x1 y1 y2, xivar = f;"
        " matrix _lambdax_ [1,1] = 1., [2,1] = l2, [3,1] = l3;"
        " matrix _thetax_ [1,1] = t1, [2,2] = 0., [3,3] = 0.; matrix _phi_ [1,1] = v; run;",
        [&](PROCSTATE* ps) {
            set(ps, {{"l2", 0.8}, {"l3", 0.6}, {"t1", 0.5}, {"v", 1.0}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            EXPECT_EQ(count(2614) + count(2625) + count(2627), 0) << log_text();
            ASSERT_EQ(count(9080), 1) << log_text();
            EXPECT_EQ(args(9080)[1], "y1, y2");
            EXPECT_EQ(args(9080)[2], "observed");
            EXPECT_EQ(count(2615) + count(2616), 0);
        });
}

// A latent eta whose disturbance variance (Psi) is negative is named.
TEST_F(LismodAdmissibilityTest, LatentEtaDisturbancesAreExamined) {
    run_table_ok(
        "proc pelox data=abc; lismod yvar = y1 y2, etavar = e, xvar = x1;"
        " matrix _lambday_ [1,1] = 1., [2,1] = l2; matrix _gamma_ [1,1] = g;"
        " matrix _psi_ [1,1] = d; run;",
        [&](PROCSTATE* ps) {
            set(ps, {{"l2", 0.8}, {"g", 0.5}, {"d", -0.3}});
            host_.log().clear();
            check_estimates_admissibility(ps);
            ASSERT_EQ(count(2616), 1) << log_text();
            EXPECT_EQ(args(2616)[1], "e");
        });
}

}  // namespace
}  // namespace pelox::test
