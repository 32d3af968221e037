// The objective adapter end to end: the group data pass forms the moments
// of Holzinger-Swineford (1939) x4, x2, x1; the chain x1 -> x4 -> x2 then
// has the known ML minimum.
#include "evaluate/objective_adapter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "grouprec.h"
#include "test_util.h"
#include "tests/data/moments_fixture.h"
#include "tests/evaluate/eval_fixture.h"

using namespace pelox::evaluate;

namespace {

// The reference minimum is printed to 6 decimals.
constexpr double kPrintedFTol = 5e-7;
constexpr double kRoundedGradientTol = 1e-4;

class ObjectiveAdapter : public pelox::test::MomentsTest {};

TEST_F(ObjectiveAdapter, ChainModelOnGroupMomentsHasTheKnownMinimum) {
    write_file("hs.csv",
               pelox::test::read_source_file("examples/data/holzinger_swineford_1939.csv"));
    GROUPREC& g = group("hs", {{"x4", 4}, {"x2", 2}, {"x1", 1}});
    ASSERT_EQ(run_passes(1), 0);

    evaltest::RamModel rm;
    rm.u = 2;
    rm.m = 1;
    rm.endo_obs = 2;
    rm.exo_obs = 1;
    rm.parm(RAM_GAMMA, 0, 0, 0);
    rm.parm(RAM_B, 1, 1, 0);
    rm.parm(RAM_PDD, 2, 0, 0);
    rm.parm(RAM_PDD, 3, 1, 1);
    rm.parm(RAM_PII, 4, 0, 0);
    rm.build();
    std::vector<int32_t> map = evaltest::identity_map(rm.sizes(), false);
    int32_t* maps[1] = {map.data()};
    g.data_blocks[1] = maps;
    g.model = &rm.model;
    g.has_model = 1;
    std::vector<double> pv = {0.371648, 0.154682, 1.166921, 1.353965, 1.362898};
    ps_ptr->models = &rm.model;
    ps_ptr->model_count = 1;
    ps_ptr->groups = &g;
    ps_ptr->group_count = 1;
    ps_ptr->parm_count = ps_ptr->indep_parm_count = 5;
    ps_ptr->parm_values = pv.data();

    ObjectiveContext ctx;
    ASSERT_EQ(build_objective_context(ps_ptr, ctx), OBJ_OK);
    ctx.want_gradient = true;
    {
        evaltest::TrapsOn traps;
        ASSERT_EQ(evaluate_objective(ctx, pv.data()), OBJ_OK);
    }
    EXPECT_NEAR(ctx.objective_value, 0.071166, kPrintedFTol);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(ctx.gradient[k], 0.0, kRoundedGradientTol) << "parameter " << k;

    // The group record keeps the status of the last evaluation, which a
    // failed optimization reports: a negative variance of x1 makes Sigma
    // indefinite, and a good point clears the flag again.
    EXPECT_EQ(g.sigma_inverse_status, 0);
    {
        evaltest::TrapsOn traps;
        pv[4] = -1.0;
        EXPECT_EQ(evaluate_objective(ctx, pv.data()), OBJ_NOT_EVALUABLE);
        EXPECT_NE(g.sigma_inverse_status, 0);
        pv[4] = 1.362898;
        EXPECT_EQ(evaluate_objective(ctx, pv.data()), OBJ_OK);
        EXPECT_EQ(g.sigma_inverse_status, 0);
    }
    ps_ptr->models = nullptr;
    ps_ptr->groups = nullptr;
    ps_ptr->model_count = ps_ptr->group_count = 0;
}

}  // namespace
