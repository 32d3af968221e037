// Parameters defined by programming statements in the objective: a PATH
// model on Holzinger-Swineford (1939) x1 -> x4 -> x2 whose second path is
// b2 = k * b1.  After the group data pass, each evaluation re-runs the
// statements; the gradient over the independent parameters is checked
// against central differences of F, each of which re-runs them too.
#include "evaluate/program_dependents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "data/data_phase.h"
#include "evaluate/objective_adapter.h"
#include "frame/group_data_run.h"
#include "grouprec.h"
#include "test_util.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/languages/parmtable/program_binding_fixture.h"
#include "tests/tolerances.h"
#include "zma/zma.h"

using pelox::zma::zmaend;
using pelox::zma::zmainit;
using namespace pelox::evaluate;
using pelox::data::GroupUse;
using pelox::data::read_group_pass;
using pelox::frame::describe_group_data;

namespace pelox::test {
namespace {

constexpr const char* kPaths =
    "proc pelox data=holzinger_swineford_1939; path x1 ===> x4 = b1, x4 ===> x2 = b2; parameters k "
    "= 0.5; ";

// Central differences: truncation O(h^2) and rounding O(eps F / h) both far
// below the tolerance at this step.
constexpr double kRelativeStep = 1e-5;
constexpr double kGradientTol = 1e-6;
// The dependent value is a single product of the bound cells.
constexpr double kProductTol = 1e-15;

class ProgramDependents : public ProgramBindingTest {
  protected:
    void SetUp() override {
        ProgramBindingTest::SetUp();
        data_set("holzinger_swineford_1939",
                 read_source_file("examples/data/holzinger_swineford_1939.csv"));
    }

    // The submission through the parameter table and the moment index
    // maps, then both group data passes; check sees the records.
    void run_through_data_pass(const std::string& statements,
                               std::function<void(PROCSTATE*)> check) {
        bool done = false;
        const host::StepResult r =
            run(std::string(kPaths) + statements + " run;", [&](PROCSTATE* ps) {
                opt_set(ps->options, procopt::kProgramStatements,
                        !host_.step().program_statements.empty());
                run_parameter_table_phase(ps);
                ASSERT_EQ(zmainit(20, 512, 4096, 2, 90), 0);
                ASSERT_EQ(ps->group_count, 1);
                GROUPREC& g = ps->groups[0];
                g.moment_matrix = 12;
                g.weight_matrix = 13;
                int rc = read_group_pass(current_procstate(), &g, {GroupUse::fitted, true});
                if (rc == 0)
                    rc = describe_group_data(current_procstate(), &g, {GroupUse::fitted, true});
                ASSERT_EQ(rc, 0) << log_text();
                check(ps);
                zmaend();
                done = true;
            });
        EXPECT_EQ(r.rc, 0) << log_text();
        EXPECT_TRUE(done) << log_text();
    }
};

TEST_F(ProgramDependents, GradientMatchesCentralDifferencesThroughTheStatements) {
    run_through_data_pass("b2 = k * b1;", [&](PROCSTATE* ps) {
        const int n = ps->parm_count, ni = ps->indep_parm_count;
        ASSERT_EQ(n - ni, 1);
        const int b1 = parm_index(ps, "b1"), b2 = parm_index(ps, "b2"), k = parm_index(ps, "k");
        ASSERT_GE(b1, 0);
        ASSERT_LT(b1, ni);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, ni);
        ASSERT_EQ(b2, ni);
        // A point away from the minimum: paths and k, then variances.
        for (int i = 0; i < ni; ++i) ps->parm_values[i] = 1.0 + 0.1 * i;
        ps->parm_values[b1] = 0.4;
        ps->parm_values[k] = 0.3;

        ObjectiveContext ctx;
        ASSERT_EQ(build_objective_context(ps, ctx), OBJ_OK);
        ASSERT_EQ(ctx.dependents.count, 1);
        ASSERT_NE(ctx.dependents.evaluate, nullptr);
        ctx.want_gradient = true;
        {
            evaltest::TrapsOn traps;
            ASSERT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK) << log_text();
        }
        EXPECT_NEAR(ps->parm_values[b2], 0.3 * 0.4, kProductTol);
        const std::vector<double> gradient = ctx.gradient;

        auto f_at = [&](const std::vector<double>& theta) {
            std::copy(theta.begin(), theta.end(), ps->parm_values);
            ctx.want_gradient = false;
            evaltest::TrapsOn traps;
            EXPECT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK);
            return ctx.objective_value;
        };
        const std::vector<double> theta(ps->parm_values, ps->parm_values + ni);
        pelox::test::expect_gradient("gradient with b2 = k b1", f_at, theta,
                                     std::vector<double>(gradient.begin(), gradient.begin() + ni),
                                     {kRelativeStep, pelox::test::StepScale::WithX, kGradientTol,
                                      pelox::test::Agreement::Relative});
        // The last run left the dependent value at its own point.
        EXPECT_NEAR(ps->parm_values[b2], ps->parm_values[k] * ps->parm_values[b1], kProductTol);
    });
}

// The second derivatives of b2 = k * k * b1 from the statements' table:
// d2b2/dk2 = 2 b1 and d2b2/dk db1 = 2 k; and the Hessian takes g_b2 times
// them on top of the first-derivative terms, unless the link's curvature is
// off (the expected information), which leaves the Hessian without them.
TEST_F(ProgramDependents, SecondDerivativesEnterTheHessian) {
    run_through_data_pass("b2 = k * k * b1;", [&](PROCSTATE* ps) {
        const int ni = ps->indep_parm_count;
        const int b1 = parm_index(ps, "b1"), k = parm_index(ps, "k");
        ASSERT_GE(b1, 0);
        ASSERT_GE(k, 0);
        for (int i = 0; i < ni; ++i) ps->parm_values[i] = 1.0 + 0.1 * i;
        ps->parm_values[b1] = 0.4;
        ps->parm_values[k] = 0.3;
        ObjectiveContext ctx;
        ASSERT_EQ(build_objective_context(ps, ctx), OBJ_OK);
        ASSERT_NE(ctx.dependents.second, nullptr);
        ctx.want_hessian = true;
        {
            evaltest::TrapsOn traps;
            ASSERT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK) << log_text();
        }
        std::vector<double> second(static_cast<size_t>(ni) * ni);
        ASSERT_EQ(ctx.dependents.second(ctx.dependents.user, second.data()), 0);
        const int hi = std::max(b1, k), lo = std::min(b1, k);
        EXPECT_NEAR(second[static_cast<size_t>(k) * ni + k], 2 * 0.4, tol::kMatrixChain);
        EXPECT_NEAR(second[static_cast<size_t>(hi) * ni + lo], 2 * 0.3, tol::kMatrixChain);
        const std::vector<double> with_second = ctx.hessian;
        const double g_u = ctx.gradient[ni];
        ctx.dependents.second = nullptr;
        {
            evaltest::TrapsOn traps;
            ASSERT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK) << log_text();
        }
        auto packed = [](int i, int j) { return static_cast<size_t>(i) * (i + 1) / 2 + j; };
        EXPECT_NEAR(with_second[packed(k, k)] - ctx.hessian[packed(k, k)], g_u * 0.8,
                    tol::kIterative);
        EXPECT_NEAR(with_second[packed(hi, lo)] - ctx.hessian[packed(hi, lo)], g_u * 0.6,
                    tol::kIterative);
        ObjectiveContext flat;
        ASSERT_EQ(build_objective_context(ps, flat), OBJ_OK);
        ASSERT_NE(flat.dependents.second, nullptr);
        flat.dependents.curvature = false;
        flat.want_hessian = true;
        {
            evaltest::TrapsOn traps;
            ASSERT_EQ(evaluate_objective(flat, ps->parm_values), OBJ_OK) << log_text();
        }
        EXPECT_EQ(flat.hessian, ctx.hessian);
    });
}

// Statements that fault at a point (the square root of a negative k) make
// it a point that cannot be evaluated: F and the gradient are missing.
TEST_F(ProgramDependents, FaultingStatementsMakeThePointNotEvaluable) {
    run_through_data_pass("b2 = sqrt(k) * b1;", [&](PROCSTATE* ps) {
        const int k = parm_index(ps, "k");
        ASSERT_GE(k, 0);
        ASSERT_LT(k, ps->indep_parm_count);
        for (int i = 0; i < ps->indep_parm_count; ++i) ps->parm_values[i] = 1.0 + 0.1 * i;
        ObjectiveContext ctx;
        ASSERT_EQ(build_objective_context(ps, ctx), OBJ_OK);
        ctx.want_gradient = true;
        evaltest::TrapsOn traps;
        ASSERT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK) << log_text();
        ps->parm_values[k] = -1.0;
        opt_set(ps->options, procopt::kPerror, true);  // show the run's problems
        EXPECT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_NOT_EVALUABLE);
        EXPECT_TRUE(is_missing(ctx.objective_value));
        for (double g : ctx.gradient) EXPECT_TRUE(is_missing(g));
        bool reported = false;
        bool listed = false;
        for (const auto& m : host_.log().messages()) {
            reported |= m.number == 1804 && !m.missing_text;
            listed |= m.number == 1801 && !m.missing_text;
        }
        EXPECT_TRUE(reported) << log_text();
        EXPECT_TRUE(listed) << log_text();
    });
}

// While the optimizer runs, its print level decides whether the statements'
// problems are listed (PERROR off): at level 2 and below they are.
TEST_F(ProgramDependents, OptimizerPrintLevelShowsRunProblems) {
    run_through_data_pass("b2 = sqrt(k) * b1;", [&](PROCSTATE* ps) {
        const int k = parm_index(ps, "k");
        ASSERT_GE(k, 0);
        for (int i = 0; i < ps->indep_parm_count; ++i) ps->parm_values[i] = 1.0 + 0.1 * i;
        ObjectiveContext ctx;
        ASSERT_EQ(build_objective_context(ps, ctx), OBJ_OK);
        ps->parm_values[k] = -1.0;
        ps->optimization_running = 1;
        auto listed_after = [&](double level) {
            ps->optimizer_print_level = level;
            const size_t before = host_.log().messages().size();
            evaltest::TrapsOn traps;
            EXPECT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_NOT_EVALUABLE);
            const auto& all = host_.log().messages();
            return std::any_of(all.begin() + before, all.end(),
                               [](const auto& m) { return m.number == 1801; });
        };
        EXPECT_TRUE(listed_after(2.0)) << log_text();
        EXPECT_FALSE(listed_after(4.0)) << log_text();
        ps->optimization_running = 0;
    });
}

}  // namespace
}  // namespace pelox::test
