// The optimizer's objective callbacks: the problem record filled from an
// evaluation at the point passed, and a negative group value kept for the run.
#include "estimate/objective_callbacks.h"

#include <gtest/gtest.h>

#include <vector>

#include "numeric/missing_value.h"
#include "tests/evaluate/objective_setup.h"
#include "tests/frame/frame_fixture.h"

using pelox::estimate::objective_callback;
using pelox::estimate::objective_gradient_callback;
using pelox::estimate::objective_hessian_callback;

using namespace evaltest;

namespace {

TEST(ObjectiveCallbacks, CallbacksFillTheBridgeProblem) {
    TrapsOn traps;
    ObjectiveSetup su(METHOD_ML, {scaled(latent_values(), 1.1)}, {100.0});
    const int n = su.rm.nparm;
    std::vector<double> gradient(n, 0.0), hessian(n * (n + 1) / 2, 0.0);
    BRIDGEPROBLEM problem{};
    problem.ctx.gradient = gradient.data();
    problem.result.matrix = hessian.data();
    ASSERT_EQ(objective_hessian_callback(problem, su.ctx, su.pv.data()), 0);
    EXPECT_EQ(problem.ctx.value, su.ctx.objective_value);
    EXPECT_EQ(problem.ctx.value2, su.ctx.objective_value);
    for (int k = 0; k < n; ++k) EXPECT_EQ(gradient[k], su.ctx.gradient[k]);
    for (size_t k = 0; k < hessian.size(); ++k) EXPECT_EQ(hessian[k], su.ctx.hessian[k]);
    EXPECT_EQ(problem.iter.function_calls, 1);
    EXPECT_EQ(problem.iter.hessian_calls, 1);
    // A point that cannot be evaluated: a missing value, missing gradient
    // entries and result 0, so that the optimizer shortens its step.
    su.pv[6] = -50.0;
    ASSERT_EQ(objective_gradient_callback(problem, su.ctx, su.pv.data()), 0);
    EXPECT_TRUE(pelox::numeric::is_ordinary_missing(problem.ctx.value));
    for (double g : gradient) EXPECT_TRUE(pelox::numeric::is_ordinary_missing(g));
    ASSERT_EQ(objective_callback(problem, su.ctx, su.pv.data()), 0);
    EXPECT_EQ(problem.iter.function_calls, 3);
}

// Inside a step: a group value below zero beyond its rounding gives the
// optimizer a point it cannot use (a nonzero result and a missing value)
// and is kept in the context for the run to say; the step goes on, and
// the callback itself says nothing.  A value near zero is rounding.
class CallbackValues : public pelox::test::FrameTest {};

ObjectiveSetup* g_setup = nullptr;
int32_t g_result = -1;
double g_value = 0.0;
void call_objective(PROCSTATE*) {
    BRIDGEPROBLEM problem{};
    g_result = objective_callback(problem, g_setup->ctx, g_setup->pv.data());
    g_value = problem.ctx.value;
}

struct ValueCase {
    double shift;  // added to ln|S| of the group
    bool fault;
};

TEST_F(CallbackValues, ANegativeGroupValueIsKeptForTheRunAndTheStepGoesOn) {
    for (const ValueCase& c : {ValueCase{2e-8, true}, ValueCase{5e-9, false}}) {
        ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
        su.ctx.groups[0].log_det_s += c.shift;
        g_setup = &su;
        g_result = -1;
        const size_t logged = host_.log().messages().size();
        const pelox::host::StepResult r = run_step(&call_objective);
        EXPECT_EQ(r.rc, 0) << c.shift;
        EXPECT_EQ(host_.log().messages().size(), logged) << c.shift;
        EXPECT_EQ(g_result != 0, c.fault) << c.shift;
        EXPECT_EQ(pelox::numeric::is_ordinary_missing(g_value), c.fault) << c.shift;
        ASSERT_EQ(su.ctx.negative_value.has_value(), c.fault) << c.shift;
        if (c.fault) {
            EXPECT_NEAR(su.ctx.negative_value->value, -c.shift, 1e-15);
        }
        g_setup = nullptr;
    }
}

}  // namespace
