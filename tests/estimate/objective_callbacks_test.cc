// The optimizer's objective callbacks: the problem record filled from an
// evaluation at the point passed, and the stop for a negative group value.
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

// Inside a step: a negative group value reaching the optimizer's callback
// stops the step with RC_INTERNAL; a value near zero does not.
class CallbackStops : public pelox::test::FrameTest {};

ObjectiveSetup* g_negative = nullptr;
bool g_went_on = false;  // the driver got past the call under test
void callback_with_negative_value(PROCSTATE*) {
    BRIDGEPROBLEM problem{};
    objective_callback(problem, g_negative->ctx, g_negative->pv.data());
    g_went_on = true;
}
void callback_with_value_near_zero(PROCSTATE*) {
    BRIDGEPROBLEM problem{};
    objective_callback(problem, g_negative->ctx, g_negative->pv.data());
    g_went_on = true;
}

struct StopCase {
    void (*driver)(PROCSTATE*);
    double shift;  // added to ln|S| of the group
    int want_rc;
    bool want_went_on;
};

TEST_F(CallbackStops, NegativeGroupValueStopsTheStepWithoutAMessage) {
    const StopCase cases[] = {
        {&callback_with_negative_value, 2e-8, RC_INTERNAL, false},
        {&callback_with_value_near_zero, 5e-9, 0, true},
    };
    for (const StopCase& c : cases) {
        ObjectiveSetup su(METHOD_ML, {latent_values()}, {100.0});
        su.ctx.groups[0].log_det_s += c.shift;
        g_negative = &su;
        g_went_on = false;
        const size_t logged = host_.log().messages().size();
        const pelox::host::StepResult r = run_step(c.driver);
        EXPECT_EQ(r.rc, c.want_rc) << c.shift;
        EXPECT_EQ(g_went_on, c.want_went_on) << c.shift;
        EXPECT_EQ(host_.log().messages().size(), logged) << c.shift;
        g_negative = nullptr;
    }
}

}  // namespace
