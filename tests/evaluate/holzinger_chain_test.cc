// The chain x1 -> x4 -> x2 on the Holzinger-Swineford (1939) data: the ML
// criterion at its known minimum (covariances with divisor N - 1).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "evaluate/objective.h"
#include "numeric/cholesky_packed.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"

using pelox::evaluate::evaluate_objective;
using pelox::evaluate::OBJ_OK;
using pelox::evaluate::ObjectiveContext;
using pelox::evaluate::ObjectiveGroup;

using namespace evaltest;

namespace {

// The reference minimum is given to 6 decimals: F to 5e-7, and a gradient
// that the rounding of the estimates leaves below 1e-4.
constexpr double kPrintedFTol = 5e-7;
constexpr double kRoundedGradientTol = 1e-4;

// Columns x4, x2, x1 of the example data.
std::vector<std::array<double, 3>> read_columns() {
    std::vector<std::array<double, 3>> rows;
    for (const auto& v :
         pelox::test::read_source_csv_rows("examples/data/holzinger_swineford_1939.csv"))
        rows.push_back({v[3], v[1], v[0]});
    return rows;
}

TEST(HolzingerChain, MlValueAndGradientAtTheKnownMinimum) {
    TrapsOn traps;
    const auto rows = read_columns();
    ASSERT_EQ(rows.size(), 301u);
    const double n = static_cast<double>(rows.size());
    double mean[3] = {0, 0, 0};
    for (const auto& r : rows)
        for (int i = 0; i < 3; ++i) mean[i] += r[i] / n;
    std::vector<double> s(6, 0.0);
    for (const auto& r : rows)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                s[i * (i + 1) / 2 + j] += (r[i] - mean[i]) * (r[j] - mean[j]) / (n - 1);
    std::vector<double> inv = s;
    double det[2];
    ASSERT_EQ(pelox::numeric::invert_packed_spd(3, 0.0, det, inv.data()), 0);

    // Endogenous x4, x2; exogenous x1.
    RamModel rm;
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
    std::vector<double> pv = {0.371648, 0.154682, 1.166921, 1.353965, 1.362898};
    const auto map = identity_map(rm.sizes(), false);

    ObjectiveContext ctx;
    ctx.method = METHOD_ML;
    ctx.parameter_count = ctx.free_parameter_count = 5;
    ctx.models.push_back(&rm.model);
    ObjectiveGroup g;
    g.p = 3;
    g.s = s.data();
    g.log_det_s = std::log(det[0]) + pelox::numeric::kLn10 * det[1];
    g.weight_count = n - 1;
    g.index_map = map.data();
    ctx.groups.push_back(g);
    ctx.total_count = n - 1;
    ctx.want_gradient = true;
    ASSERT_EQ(evaluate_objective(ctx, pv.data()), OBJ_OK);
    EXPECT_NEAR(ctx.objective_value, 0.071166, kPrintedFTol);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(ctx.gradient[k], 0.0, kRoundedGradientTol) << "parameter " << k;
}

}  // namespace
