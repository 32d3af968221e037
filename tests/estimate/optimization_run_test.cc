// One optimization run in process: the chain x1 -> x4 -> x2 on the
// Holzinger-Swineford (1939) data reaches its published ML estimates and
// expected-information standard errors with every Hessian technique; a run
// without free parameters never optimizes; a stop inside a callback ends
// the step, and the next step loads the optimizer module again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "estimate/fit_indices.h"
#include "estimate/run_internal.h"
#include "evaluate/held_constraints.h"
#include "evaluate/objective_adapter.h"
#include "languages/parmtable/linear_constraint_rows.h"
#include "mixrec.h"
#include "modelrec.h"
#include "packed_index.h"
#include "tests/estimate/run_fixture.h"
#include "tests/tolerances.h"

using pelox::core::kPoolByGroupRun;
using pelox::core::pmemfre;
using pelox::core::pmemzer;
using pelox::core::TEMPMEM;
using pelox::evaluate::build_objective_context;
using pelox::evaluate::evaluate_objective;
using pelox::evaluate::OBJ_OK;
using pelox::evaluate::ObjectiveContext;
using namespace pelox::estimate;

namespace pelox::test {
namespace {

// The reference values are printed to 6 decimals.
constexpr double kPrinted = 5e-6;

std::string chain_program(const std::string& options) {
    return "proc pelox data=hs method=ml vardef=df " + options +
           ";\n path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24 (0.2);\n"
           " pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0);\nrun;\n";
}

TEST_F(RunTest, ChainModelReachesThePublishedEstimatesWithEveryHessianTechnique) {
    for (const char* technique : {"levmar", "nrridg", "newrap"}) {
        bool fitted = false;
        const host::StepResult r =
            fit(chain_program(std::string("technique=") + technique), [&](PROCSTATE* ps, int rc) {
                fitted = true;
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(
                    stmt_byte(ps->options, kOptByteStatus) & (kStatusOptFailed | kStatusSeFailed),
                    0)
                    << technique;
                EXPECT_NEAR(value_of(ps, "b41"), 0.371648, kPrinted) << technique;
                EXPECT_NEAR(value_of(ps, "b24"), 0.154682, kPrinted) << technique;
                EXPECT_NEAR(value_of(ps, "e4"), 1.166921, kPrinted) << technique;
                EXPECT_NEAR(value_of(ps, "e2"), 1.353965, kPrinted) << technique;
                EXPECT_NEAR(value_of(ps, "vx1"), 1.362898, kPrinted) << technique;
                ASSERT_NE(ps->parm_stderr, nullptr);
                EXPECT_NEAR(stderr_of(ps, "b41"), 0.053423, kPrinted) << technique;
                EXPECT_NEAR(stderr_of(ps, "b24"), 0.057709, kPrinted) << technique;
                EXPECT_NEAR(stderr_of(ps, "e4"), 0.095279, kPrinted) << technique;
                EXPECT_NEAR(stderr_of(ps, "e2"), 0.110551, kPrinted) << technique;
                EXPECT_NEAR(stderr_of(ps, "vx1"), 0.111280, kPrinted) << technique;
                EXPECT_EQ(ps->bridge_active, 0);
            });
        EXPECT_EQ(r.rc, 0) << technique << "\n" << log_text();
        EXPECT_TRUE(fitted) << log_text();
    }
}

// A mixture over the chain's parameters, as a mixture's set-up would leave
// one: its free weights are the parameters `free` names, beside fixed
// weights `fixed`.
struct ChainMixture {
    std::vector<std::string> free;
    std::vector<double> fixed;
    int32_t number = 0;
    std::vector<NAMEREF> weights;
    std::vector<double> values;
    MIXREC mix{};
};

class MixtureRunTest : public RunTest {
  protected:
    // Sets up `program`, attaches the mixture just before the run and
    // hands the state to `inspect` with the run's result; the mixture is
    // taken off after it.
    host::StepResult fit_with_mixture(const std::string& program, ChainMixture& m,
                                      const std::function<void(PROCSTATE*, int)>& inspect) {
        m.weights.assign(m.free.size(), NAMEREF{nullptr, 0, -1});
        m.values.assign(m.free.size(), 0.0);
        for (double v : m.fixed) {
            m.weights.push_back(NAMEREF{nullptr, 0, PARM_FIXED});
            m.values.push_back(v);
        }
        m.mix = MIXREC{};
        m.mix.number = m.number;
        m.mix.component_count = static_cast<int32_t>(m.weights.size());
        m.mix.proportions = m.weights.data();
        m.mix.start_values = m.values.data();
        return fit(
            program,
            [&](PROCSTATE* ps, int rc) {
                inspect(ps, rc);
                ps->mixtures = nullptr;
                ps->mixture_count = 0;
            },
            RUNKIND_SINGLE,
            [&](PROCSTATE* ps) {
                for (size_t k = 0; k < m.free.size(); ++k)
                    m.weights[k].index = index_of(ps, m.free[k]);
                ps->mixtures = &m.mix;
                ps->mixture_count = 1;
            });
    }

    // What the fit counts of the chain x1 -> x4 -> x2 (6 moments, 5
    // parameters) with free mixing weights among its paths.
    static double chain_df(PROCSTATE* ps) {
        FitInputs in;
        gather_fit_inputs(ps, in);
        std::vector<FITVECTOR> v(1);
        fill_fit_vectors(in, derive_fit_flags(in), v, false);
        return v[0].slot[FIT_DF];
    }
};

const char* const kChainWithStarts =
    "proc pelox data=hs method=ml vardef=df;\n path x1 ===> x4 = b41 (0.1),"
    " x4 ===> x2 = b24 (0.2);\n pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0);\nrun;\n";

// A free mixing weight is bounded to what the fixed weights of its mixture
// leave: with b41 taken for the free weight of a mixture whose other
// weight is fixed at 0.8, the run keeps it in [0, 0.2], and its estimate
// (0.371648 unbounded) ends on the bound.
TEST_F(MixtureRunTest, AFreeMixingWeightStaysWithinWhatTheFixedOnesLeave) {
    ChainMixture m{{"b41"}, {0.8}};
    bool fitted = false;
    const host::StepResult r = fit_with_mixture(kChainWithStarts, m, [&](PROCSTATE* ps, int rc) {
        fitted = true;
        EXPECT_EQ(rc, 0);
        EXPECT_NEAR(value_of(ps, "b41"), 0.2, kPrinted);
    });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(fitted) << log_text();
}

// The bounds of the free weights hold where the equality row alone would
// not: two free weights beside a fixed 0.8 share the room 0.2, and their
// unbounded optima (0.372, 0.155) overshoot it, so that the row alone
// would take b24 below 0.  Each is bounded to [0, 0.2]: b24 ends at 0 and
// b41 at 0.2.  The row and b24's bound are the two restrictions (b41's
// bound adds none the two do not make), so df = 6 - (5 - 2).
TEST_F(MixtureRunTest, TwoFreeMixingWeightsStayInsideTheirRoom) {
    ChainMixture m{{"b41", "b24"}, {0.8}};
    bool fitted = false;
    const host::StepResult r = fit_with_mixture(
        "proc pelox data=hs method=ml vardef=df gconv=1e-12;\n path x1 ===> x4 = b41 (0.1),"
        " x4 ===> x2 = b24 (0.05);\n pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0);\nrun;\n",
        m, [&](PROCSTATE* ps, int rc) {
            fitted = true;
            EXPECT_EQ(rc, 0);
            EXPECT_NEAR(value_of(ps, "b41") + value_of(ps, "b24"), 0.2, 1e-9);
            EXPECT_GE(value_of(ps, "b24"), -1e-9);
            EXPECT_LE(value_of(ps, "b41"), 0.2 + 1e-9);
            EXPECT_EQ(chain_df(ps), 6 - (5 - 2));
            // The step has no LINCON rows: what holds the parameters is the
            // mixture's row.
            pelox::evaluate::ConstraintRows held;
            ASSERT_TRUE(pelox::evaluate::held_constraint_rows(ps, &held));
            ASSERT_EQ(held.count, 1);
            const int b41 = index_of(ps, "b41"), b24 = index_of(ps, "b24");
            for (int32_t j = 0; j < ps->indep_parm_count; ++j)
                EXPECT_EQ(held.a[j], j == b41 || j == b24 ? 1.0 : 0.0) << j;
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(fitted) << log_text();
}

// Fixed weights that leave the free one room (0.8) let it be estimated,
// held to 0.2 by the equality row alone: one restriction, df 6 - (5 - 1),
// whatever its bound says.  Fixed weights that leave none (exactly 1) or
// less than none (1.2) are refused before the optimizer sees them: an
// error that names the mixture, the sum and the free weights, the
// specification's return code, and no optimization.
TEST_F(MixtureRunTest, FixedMixingWeightsMustLeaveTheFreeOnesRoom) {
    const struct {
        double fixed_sum;
        std::vector<std::string> free;
        const char* named;  // null: not refused
    } cases[] = {{0.8, {"b41"}, nullptr},
                 {0.3 + 0.7, {"b41"}, "the free weight b41"},
                 {1.2, {"b41"}, "the free weight b41"},
                 {1.0, {"b41", "b24"}, "the free weights b41 and b24"}};
    for (const auto& c : cases) {
        const bool refused = c.named != nullptr;
        ChainMixture m{c.free, {c.fixed_sum / 2, c.fixed_sum / 2}, 7};
        bool fitted = false;
        const host::StepResult r =
            fit_with_mixture(kChainWithStarts, m, [&](PROCSTATE* ps, int rc) {
                fitted = true;
                EXPECT_EQ(rc, refused ? RUNRESULT_FAILED : RUNRESULT_OK) << c.fixed_sum;
                EXPECT_EQ(opt_on(ps->options, procopt::kOptFailed), refused) << c.fixed_sum;
                if (!refused) {
                    EXPECT_NEAR(value_of(ps, "b41"), 0.2, 1e-9);
                    EXPECT_EQ(chain_df(ps), 6 - (5 - 1));
                }
            });
        EXPECT_TRUE(fitted) << log_text();
        EXPECT_EQ(r.rc, refused ? RC_SPECIFICATION : RC_NO_PROBLEM) << c.fixed_sum << log_text();
        EXPECT_EQ(count(2655), 0) << log_text();
        std::vector<std::string> args;
        for (const host::LoggedMessage& msg : host_.log().messages())
            if (msg.catalogue == 352 && msg.number == 9181) args = msg.args;
        EXPECT_EQ(!args.empty(), refused) << c.fixed_sum << log_text();
        if (!refused) continue;
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], "7");
        EXPECT_NEAR(std::stod(args[1]), c.fixed_sum, 1e-12);
        EXPECT_EQ(args[2], c.named);
    }
}

// A mixture's weights sum to 1: its free weights, b41 and b24 here beside
// a weight fixed at 0.5, are held to 0.5 together by an equality row that
// comes before the LINCON rows (e4 = e2 holds too, read from its own row),
// the fit's degrees of freedom count the row as an equality, and the free
// weights' unconstrained sum (0.526) is not where the run ends.
TEST_F(MixtureRunTest, TheMixingWeightsEqualityRowHoldsBeforeTheLinconRows) {
    ChainMixture m{{"b41", "b24"}, {0.5}};
    bool fitted = false;
    const host::StepResult r = fit_with_mixture(
        "proc pelox data=hs method=ml vardef=df gconv=1e-12;\n path x1 ===> x4 = b41 (0.2),"
        " x4 ===> x2 = b24 (0.2);\n pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.2);\n"
        " lincon e4 = e2;\nrun;\n",
        m, [&](PROCSTATE* ps, int rc) {
            fitted = true;
            EXPECT_EQ(rc, 0);
            const int b41 = index_of(ps, "b41"), b24 = index_of(ps, "b24");
            EXPECT_NEAR(value_of(ps, "b41") + value_of(ps, "b24"), 0.5, 1e-9);
            EXPECT_NEAR(value_of(ps, "e4"), value_of(ps, "e2"), 1e-9 * value_of(ps, "e2"));
            const pelox::languages::LinconCounts c = pelox::languages::lincon_counts(ps);
            EXPECT_EQ(c.mixing, 1);
            EXPECT_EQ(c.equal, 2);
            const int32_t n = ps->indep_parm_count;
            std::vector<double> a(static_cast<size_t>(n));
            double b = 0.0;
            pelox::languages::linear_constraint_row(ps, 0, a.data(), &b);
            for (int32_t j = 0; j < n; ++j) EXPECT_EQ(a[j], j == b41 || j == b24 ? 1.0 : 0.0) << j;
            EXPECT_EQ(b, 0.5);
            pelox::languages::linear_constraint_row(ps, 1, a.data(), &b);
            EXPECT_EQ(a[index_of(ps, "e4")], 1.0);
            EXPECT_EQ(a[index_of(ps, "e2")], -1.0);
            EXPECT_EQ(a[b41], 0.0);
            FitInputs in;
            gather_fit_inputs(ps, in);
            EXPECT_EQ(in.equality_mix, 1);
            EXPECT_EQ(in.equality_lin, 1);
            ASSERT_EQ(in.row_parms.size(), 2u);
            EXPECT_EQ(in.row_parms[0], (std::vector<int32_t>{b41, b24}));
        });
    EXPECT_EQ(r.rc, 0) << log_text();
    EXPECT_TRUE(fitted) << log_text();
}

// The run's memory estimate counts an unrestricted mixture component of l
// variables by its l + l(l+1)/2 moments and the square of that for their
// derivatives, where they exceed the groups': 8 bytes for each element the
// component adds beyond the chain model's own.
TEST_F(RunTest, MemoryEstimateCountsUnrestrictedComponents) {
    bool fitted = false;
    fit(chain_program("technique=levmar"), [&](PROCSTATE* ps, int) {
        fitted = true;
        const double plain = run_memory(ps, TECH_LEVMAR);
        const double w = 6.0, nall = ps->parm_count;
        EXPECT_EQ(plain, 34.0 * ps->indep_parm_count + 8.0 * (w * nall + w + nall) +
                             8.0 * nall * (nall + 1) / 2);
        MIXREC mix{};
        mix.flags = MIXFLAG_MIXING_VARIABLES;
        ps->mixtures = &mix;
        ps->mixture_count = 1;
        const struct {
            int32_t l;
            double added;  // bytes beyond the plain estimate
        } cases[] = {{1, 0.0}, {2, 0.0}, {20, 8.0 * (230.0 * 230.0 - w * nall + 230.0 - w)}};
        for (const auto& c : cases) {
            mix.variable_count = c.l;
            EXPECT_EQ(run_memory(ps, TECH_LEVMAR), plain + c.added) << c.l;
        }
        // A mixture of models adds nothing of its own.
        mix.flags = 0;
        EXPECT_EQ(run_memory(ps, TECH_LEVMAR), plain);
        ps->mixtures = nullptr;
        ps->mixture_count = 0;
    });
    EXPECT_TRUE(fitted) << log_text();
}

// The steps of one run in order: the information matrix that the outputs
// show is half the Hessian at the estimates (its diagonal agreed by
// independent software), and finishing the run leaves the LM tests the
// whole Hessian again.
TEST_F(RunTest, InformationOutputsHoldHalfTheHessianAndFinishingRestoresIt) {
    // Second derivatives at estimates converged to GCONV=1e-14.
    constexpr double kInformationTol = 1e-8;
    const struct {
        const char* name;
        double information;
    } diagonal[] = {{"b41", 1.1679438885},
                    {"b24", 1.0008872457},
                    {"vx1", 0.2691804150},
                    {"e2", 0.2727437812},
                    {"e4", 0.3671871002}};
    bool seen = false;
    const host::StepResult r = run_table(
        chain_program("technique=levmar gconv=1e-14 pcoves modification"), [&](PROCSTATE* ps) {
            prepare_groups(ps);
            int32_t pool = 0;
            EstimationRun run(ps, RunRequest{RUNKIND_SINGLE, false}, &pool);
            const StartValueOutputs start = run.start();
            EXPECT_FALSE(start.estimates_rows);
            const EstimateOutputs estimates = run.estimate();
            EXPECT_EQ(estimates.covariance_table, CovarianceOutput::matrix)
                << covariance_output_name(estimates.covariance_table);
            EXPECT_EQ(estimates.covariance_rows, CovarianceOutput::none);
            const InformationOutputs information = run.information();
            ASSERT_NE(information.matrix, nullptr);
            EXPECT_TRUE(information.table);
            EXPECT_FALSE(information.rows);
            const int32_t n = ps->indep_parm_count;
            ASSERT_EQ(n, 5);
            const std::vector<double> shown(information.matrix,
                                            information.matrix + pelox::packed_size(n));
            for (const auto& d : diagonal) {
                const int i = index_of(ps, d.name);
                ASSERT_GE(i, 0) << d.name;
                EXPECT_NEAR(shown[pelox::packed_index(i, i)], d.information, kInformationTol)
                    << d.name;
            }
            EXPECT_EQ(run.finish(), RUNRESULT_OK);
            ASSERT_TRUE(ps->lm_switch);
            for (int64_t k = 0; k < pelox::packed_size(n); ++k)
                EXPECT_EQ(ps->hessian_buffer[k], 2.0 * shown[k]) << k;
            if (pool != 0) pmemfre(TEMPMEM, &pool);
            seen = true;
        });
    EXPECT_EQ(r.rc, RC_NO_PROBLEM) << log_text();
    EXPECT_TRUE(seen) << log_text();
}

// A run that cannot evaluate its objective ends at its estimate step: that
// step and the later ones leave nothing to show, although an estimates data
// set was asked for.  The log says why: a method the evaluator has no
// criterion for (2657, which names the methods that have one), or, under
// a method it has one for, a set-up it cannot use (here a group without
// its moment matrix), an internal fault that names no method (7778).
TEST_F(RunTest, StepsAfterARunThatCannotEvaluateLeaveNoOutputs) {
    const struct {
        const char* what;
        int32_t method;
        bool break_setup;
        int message;
    } cases[] = {
        {"no criterion for the method", METHOD_NONE, false, 2657},
        {"ML on a broken set-up", METHOD_ML, true, 7778},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        run_table(chain_program("technique=levmar pcoves pall"), [&](PROCSTATE* ps) {
            prepare_groups(ps);
            ps->method = c.method;
            const int32_t moments = ps->groups[0].moment_matrix;
            if (c.break_setup) ps->groups[0].moment_matrix = -1;
            int32_t pool = 0;
            EstimationRun run(ps, RunRequest{RUNKIND_SINGLE, true}, &pool);
            const StartValueOutputs start = run.start();
            EXPECT_TRUE(start.estimates_rows);
            const EstimateOutputs estimates = run.estimate();
            ps->groups[0].moment_matrix = moments;
            EXPECT_FALSE(estimates.parameter_tables);
            EXPECT_EQ(estimates.covariance_table, CovarianceOutput::none);
            EXPECT_FALSE(estimates.estimates_rows);
            EXPECT_EQ(estimates.covariance_rows, CovarianceOutput::none);
            EXPECT_EQ(run.information().matrix, nullptr);
            EXPECT_EQ(run.finish(), RUNRESULT_FAILED);
            EXPECT_NE(stmt_byte(ps->options, kOptByteStatus) & kStatusOptFailed, 0);
            if (pool != 0) pmemfre(TEMPMEM, &pool);
            seen = true;
        });
        EXPECT_TRUE(seen) << log_text();
        EXPECT_EQ(count(c.message), 1) << log_text();
        EXPECT_EQ(count(c.message == 2657 ? 7778 : 2657), 0) << log_text();
    }
}

TEST_F(RunTest, ObjectiveValueAtTheSolution) {
    fit(chain_program("technique=levmar"), [](PROCSTATE* ps, int) {
        ObjectiveContext ctx;
        ASSERT_EQ(build_objective_context(ps, ctx), OBJ_OK);
        ASSERT_EQ(evaluate_objective(ctx, ps->parm_values), OBJ_OK);
        EXPECT_NEAR(ctx.objective_value, 0.071166, tol::kPrinted6);
    });
}

TEST_F(RunTest, NoFreeParameterNeverOptimizesAndMarksTheStandardErrorsFailed) {
    bool seen = false;
    fit("proc pelox data=hs method=ml vardef=df; path x1 ===> x4 = 0.37; pvar x1 = 1.36, x4 = "
        "1.17; run;",
        [&](PROCSTATE* ps, int rc) {
            seen = true;
            EXPECT_EQ(ps->indep_parm_count, 0);
            EXPECT_EQ(rc, 0);
            EXPECT_NE(stmt_byte(ps->options, kOptByteStatus) & kStatusSeFailed, 0);
            EXPECT_EQ(stmt_byte(ps->options, kOptByteStatus) & kStatusOptFailed, 0);
            EXPECT_EQ(ps->parm_stderr, nullptr);
        });
    EXPECT_TRUE(seen) << log_text();
}

TEST_F(RunTest, StopInsideACallbackEndsTheStepAndTheNextStepLoadsTheModuleAgain) {
    // No memory left once the module is loaded and the start values are
    // evaluated: the optimizer's first evaluation stops the step while the
    // module is active.
    const host::StepResult stopped =
        run_table(chain_program("technique=levmar"), [this](PROCSTATE* ps) {
            prepare_groups(ps);
            int32_t pool = 0;
            EstimationRun run(ps, RunRequest{RUNKIND_SINGLE, false}, &pool);
            run.start();
            host_.set_option("MEMSIZE", "0");
            run.estimate();
            ADD_FAILURE() << "the run came back";
        });
    host_.set_option("MEMSIZE", "64G");
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.rc, RC_MEMORY);
    EXPECT_EQ(count(2020), 1) << log_text();
    bool fitted = false;
    fit(chain_program("technique=levmar"), [&](PROCSTATE* ps, int rc) {
        fitted = true;
        EXPECT_EQ(rc, 0);
        EXPECT_NEAR(value_of(ps, "b41"), 0.371648, kPrinted);
    });
    EXPECT_TRUE(fitted) << log_text();
    EXPECT_EQ(count(2641), 0);
    for (const std::string& line : host_.log().lines())
        EXPECT_EQ(line.find("already loaded"), std::string::npos) << line;
}

TEST_F(RunTest, ANegativeGroupValueFailsTheRunWithItsReasonAndTheStepGoesOn) {
    // A wrong ln|S| takes the ML value below zero far beyond its rounding:
    // the run ends as failed and says why; the step is not stopped, and the
    // next run loads the module again.
    bool came_back = false;
    const host::StepResult r = run_table(chain_program("technique=levmar"), [&](PROCSTATE* ps) {
        prepare_groups(ps);
        ps->groups[0].log_det_s += 100.0;
        int32_t pool = 0;
        EXPECT_EQ(run_bridge_optimization(ps, RUNKIND_SINGLE, &pool), RUNRESULT_FAILED);
        came_back = true;
        EXPECT_EQ(ps->rc, 0);
        EXPECT_EQ(ps->bridge_active, 0);
        const uint8_t bits = kStatusOptFailed | kStatusSeFailed;
        EXPECT_EQ(stmt_byte(ps->options, kOptByteStatus) & bits, bits);
        if (pool != 0) pmemfre(TEMPMEM, &pool);
        ps->groups[0].log_det_s -= 100.0;
        EXPECT_EQ(run_bridge_optimization(ps, RUNKIND_SINGLE, &pool), RUNRESULT_OK);
        EXPECT_EQ(stmt_byte(ps->options, kOptByteStatus) & bits, 0);
        EXPECT_NEAR(value_of(ps, "b41"), 0.371648, kPrinted);
        if (pool != 0) pmemfre(TEMPMEM, &pool);
    });
    EXPECT_TRUE(came_back) << log_text();
    EXPECT_EQ(r.rc, 0) << log_text();
    ASSERT_EQ(count(8520), 1) << log_text();
    const std::vector<std::string> said = args(8520);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "");  // the default group has no title
    EXPECT_LT(std::stod(said[1]), -1.0);
    EXPECT_EQ(std::stod(said[2]), pelox::evaluate::kNegativeValueTol);
    EXPECT_EQ(count(2641), 0);
}

// The start values are made admissible before the run (the variances
// raised where the implied covariance matrix is not positive definite);
// start values handed to the run as they are, at which the objective cannot
// be evaluated, fail it with both status bits and error 2641, and nothing
// is raised here.
TEST_F(RunTest, UnusableStartValuesFailTheRunWithBothStatusBits) {
    bool seen = false;
    fit("proc pelox data=hs method=ml vardef=df; path x1 ===> x4 = b41 (0.3);"
        " pvar x1 = vx1 (-1.0), x4 = e4 (-1.0); run;",
        [&](PROCSTATE* ps, int rc) {
            seen = true;
            EXPECT_EQ(rc, RUNRESULT_FAILED);
            const uint8_t bits = kStatusOptFailed | kStatusSeFailed;
            EXPECT_EQ(stmt_byte(ps->options, kOptByteStatus) & bits, bits);
            EXPECT_EQ(value_of(ps, "vx1"), -1.0);
        });
    EXPECT_TRUE(seen) << log_text();
    EXPECT_EQ(count(2641), 1) << log_text();
    EXPECT_EQ(count(2654), 0) << log_text();
}

// A parameter defined by a programming statement gets its standard error by
// the delta method: b24 = b41 / 2 has half the standard error of b41 and
// the covariance with it of half the variance of b41.
TEST_F(RunTest, DependentParameterStandardErrorByTheDeltaMethod) {
    bool seen = false;
    fit("proc pelox data=hs method=ml vardef=df; path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24;"
        " pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0); b24 = 0.5 * b41; run;",
        [&](PROCSTATE* ps, int rc) {
            seen = true;
            EXPECT_EQ(rc, 0);
            const int a = index_of(ps, "b41"), d = index_of(ps, "b24");
            ASSERT_GE(d, ps->indep_parm_count);
            ASSERT_NE(ps->parm_stderr, nullptr);
            EXPECT_NEAR(ps->parm_values[d], 0.5 * ps->parm_values[a], tol::kMatrixChain);
            EXPECT_NEAR(ps->parm_stderr[d], 0.5 * ps->parm_stderr[a], tol::kMatrixChain);
            const double* c = ps->parm_covariance;
            EXPECT_NEAR(c[d * (d + 1) / 2 + a], 0.5 * c[a * (a + 1) / 2 + a], tol::kMatrixChain);
        });
    EXPECT_TRUE(seen) << log_text();
}

// A nonlinear constraint on a dependent parameter: an upper and a lower row,
// each with the gradient of its value.
TEST_F(RunTest, NonlinearRowsOfADependentParameter) {
    bool seen = false;
    fit("proc pelox data=hs method=ml vardef=df; path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24;"
        " pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0); b24 = 0.5 * b41; nlincon 0 <= b24 <= "
        "10; run;",
        [&](PROCSTATE* ps, int) {
            seen = true;
            ASSERT_EQ(ps->nlincon_row_count, 2);
            const int n = ps->indep_parm_count, a = index_of(ps, "b41"), d = index_of(ps, "b24");
            BRIDGEOPTIONS o{};
            BRIDGEPROBLEM prob{};
            BRIDGEIFACE iface{};
            o.procstate = ps;
            iface.options = &o;
            iface.problem = &prob;
            std::vector<double> values(2, -1.0), jac(2 * n, -1.0);
            prob.results.nlc_values = values.data();
            prob.results.nlc_jacobian = jac.data();
            evaluate_constraint_values(&iface);
            evaluate_constraint_jacobian(&iface);
            const double p = ps->parm_values[d];
            EXPECT_DOUBLE_EQ(values[0], 10.0 - p);
            EXPECT_DOUBLE_EQ(values[1], p);
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(jac[j], j == a ? -0.5 : 0.0) << j;
                EXPECT_EQ(jac[n + j], j == a ? 0.5 : 0.0) << j;
            }
        });
    EXPECT_TRUE(seen) << log_text();
}

// A first-order technique forms no Hessian, but the Hessian callbacks and
// the standard errors still need the buffer.
TEST_F(RunTest, FirstOrderTechniqueStillHasAHessianBufferForTheStandardErrors) {
    bool seen = false;
    fit(chain_program("technique=congra"), [&](PROCSTATE* ps, int) {
        seen = true;
        EXPECT_NE(ps->hessian_buffer, nullptr);
        EXPECT_NE(ps->gradient_buffer, nullptr);
    });
    EXPECT_TRUE(seen) << log_text();
}

// The nonlinear-constraint rows of a two-stage method are built by its first
// stage and must outlive the pools the driver frees between the stages.
TEST_F(RunTest, NonlinearRowsOfTheFirstStageServeTheSecond) {
    const host::StepResult r = run_table(
        "proc pelox data=hs method=lsml vardef=df; path x1 ===> x4 = b41 (0.3), x4 ===> x2 = b24 "
        "(0.2);"
        " pvar x1 = vx1 (1.0), x4 = e4 (1.0), x2 = e2 (1.0); nlincon b41 >= 0.1, b24 <= 1, 0 <= e2 "
        "<= 5; run;",
        [](PROCSTATE* ps) {
            prepare_groups(ps);
            ps->method = METHOD_ULS;
            int32_t pool = 0;
            run_bridge_optimization(ps, RUNKIND_FIRST_STAGE, &pool);
            const std::vector<int32_t> expect = {-1, 2, 3, -3};
            ASSERT_EQ(ps->nlincon_row_count, 4);
            ASSERT_NE(ps->nlincon_rows, nullptr);
            const int32_t* list = ps->nlincon_rows;
            // What the driver frees between the stages.
            if (pool != 0) pmemfre(TEMPMEM, &pool);
            int32_t h = 0;
            pmemfre(kPoolByGroupRun, &h);
            pmemzer(0, TEMPMEM, 4096, &pool, 1);  // the pool's memory is reused
            EXPECT_EQ(std::vector<int32_t>(list, list + 4), expect);
            ps->method = METHOD_ML;
            run_bridge_optimization(ps, RUNKIND_SECOND_STAGE, &pool);
            EXPECT_EQ(ps->nlincon_rows, list);
            EXPECT_EQ(std::vector<int32_t>(ps->nlincon_rows, ps->nlincon_rows + 4), expect);
            if (pool != 0) pmemfre(TEMPMEM, &pool);
        });
    // Both stages solve with the nonlinear rows: no refusal.
    EXPECT_EQ(r.rc, RC_NO_PROBLEM) << log_text();
    EXPECT_EQ(count(2655), 0) << log_text();
}

}  // namespace
}  // namespace pelox::test
