// Linear constraints as the optimizer receives them, and their status at
// the solution: counts that the degrees of freedom use, violations.
#include <gtest/gtest.h>

#include <vector>

#include "estimate/fit_indices.h"
#include "estimate/run_internal.h"
#include "mixrec.h"
#include "tests/estimate/run_fixture.h"

using pelox::estimate::check_constraint_status;
using pelox::estimate::get_linear_constraint_row;
using pelox::estimate::RUNKIND_SINGLE;
using pelox::estimate::RunSwitches;

namespace pelox::test {
namespace {

class ConstraintStatus : public RunTest {
  protected:
    // A stand-in for the module's records after a run.
    struct FakeBridge {
        BRIDGEOPTIONS options{};
        BRIDGEPROBLEM problem{};
        std::vector<int32_t> bound_codes;
        std::vector<int32_t> eq_status;
    };
    static void attach(PROCSTATE* ps, FakeBridge& b) {
        b.options.procstate = ps;
        ps->bridge.options = &b.options;
        ps->bridge.problem = &b.problem;
        b.problem.results.constraint_tol = 1e-8;
        b.problem.results.bound_codes = b.bound_codes.empty() ? nullptr : b.bound_codes.data();
        b.problem.results.eq_status = b.eq_status.empty() ? nullptr : b.eq_status.data();
    }
    static void detach(PROCSTATE* ps) { ps->bridge = BRIDGEIFACE{}; }
};

TEST_F(ConstraintStatus, FirstKindRowReachesTheOptimizerNegated) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b;"
        " lincon 2 a - b <= 3, 2 a - b >= 3, 2 a - b = 3; run;",
        [](PROCSTATE* ps) {
            FakeBridge b;
            attach(ps, b);
            const int a = index_of(ps, "a"), bb = index_of(ps, "b");
            std::vector<double> coef(ps->indep_parm_count, 7.0);
            double rhs = 0.0;
            // Rows: the equality, then "<=", then ">=".
            const double expect[3][3] = {{2, -1, 3}, {-2, 1, -3}, {2, -1, 3}};
            for (int r = 0; r < 3; ++r) {
                get_linear_constraint_row(&ps->bridge, r, coef.data(), &rhs);
                EXPECT_EQ(coef[a], expect[r][0]) << "row " << r;
                EXPECT_EQ(coef[bb], expect[r][1]) << "row " << r;
                EXPECT_EQ(rhs, expect[r][2]) << "row " << r;
                for (int k = 0; k < ps->indep_parm_count; ++k) {
                    if (k != a && k != bb) {
                        EXPECT_EQ(coef[k], 0.0);
                    }
                }
            }
            detach(ps);
        });
}

TEST_F(ConstraintStatus, ActiveBoundEqualityAndActiveInequalityGiveTheCounts) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b; pvar x1 = c;"
        " lincon a - b = 0, 2 a - b <= 3; bounds c <= 1; run;",
        [this](PROCSTATE* ps) {
            FakeBridge b;
            b.bound_codes.assign(ps->indep_parm_count, 0);
            b.bound_codes[index_of(ps, "c")] = -1;
            b.eq_status.assign(1, 0);
            attach(ps, b);
            b.problem.results.active_count = 3;
            ps->parm_values[index_of(ps, "a")] = 3.0;
            ps->parm_values[index_of(ps, "b")] = 3.0;
            ps->parm_values[index_of(ps, "c")] = 1.0;
            RunSwitches run;
            run.kind = RUNKIND_SINGLE;
            EXPECT_TRUE(check_constraint_status(ps, run));
            EXPECT_EQ(ps->active_bound_count, 1);
            EXPECT_EQ(ps->active_inequality_count, 1);
            EXPECT_EQ(ps->dropped_equality_count, 0);
            EXPECT_EQ(ps->active_constraint_count, 3);
            ASSERT_NE(ps->lincon_status, nullptr);
            EXPECT_EQ(ps->lincon_status[0], 2);
            EXPECT_EQ(ps->lincon_status[1], 1);
            EXPECT_EQ(count(2642), 1);
            EXPECT_EQ(args(2642), std::vector<std::string>{"2"});
            detach(ps);
        });
}

TEST_F(ConstraintStatus, ViolatedEqualityFailsTheOptimization) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b; lincon a - b = 0, 2 a - b <= 3; "
        "run;",
        [this](PROCSTATE* ps) {
            FakeBridge b;
            attach(ps, b);
            ps->parm_values[index_of(ps, "a")] = 1.0;
            ps->parm_values[index_of(ps, "b")] = 0.9;
            RunSwitches run;
            run.kind = RUNKIND_SINGLE;
            EXPECT_FALSE(check_constraint_status(ps, run));
            EXPECT_EQ(count(2647), 1);
            const uint8_t bits = kStatusOptFailed | kStatusSeFailed;
            EXPECT_EQ(stmt_byte(ps->options, kOptByteStatus) & bits, bits);
            EXPECT_EQ(ps->lincon_status[0], -2);
            EXPECT_EQ(ps->lincon_status[1], 0);
            detach(ps);
        });
}

// A row holds within the constraint tolerance of its size in the data's
// units, as the optimizer gave it (2^40 for a difference of two variances
// of variables in units 1e6 times the usual, 2^-40 for one in units 1e-6
// times), not of 1: a difference of 1e-2 between variances of 1e12 is the
// rounding of the estimates, one of 1e-10 between variances of 1e-12 is
// not.  Without sizes a row is measured as in unit-sized units.
TEST_F(ConstraintStatus, RowHoldsWithinItsSizeInTheDataUnits) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1, y1 ===> y2; pvar y1 = a, y2 = b; lincon a - b = 0; "
        "run;",
        [](PROCSTATE* ps) {
            const struct {
                double size;  // 0: no sizes
                double a, b;
                int32_t code;
            } cases[] = {{std::ldexp(1.0, 40), 1e12, 1e12 + 1e-2, 2},
                         {0.0, 1e12, 1e12 + 1e-2, -2},
                         {std::ldexp(1.0, -40), 1e-12, 1e-12 + 1e-10, -2},
                         {0.0, 1e-12, 1e-12 + 1e-10, 2},
                         {1.0, 1.0, 1.0 + 5e-9, 2}};
            for (const auto& c : cases) {
                FakeBridge b;
                attach(ps, b);
                const double sizes[1] = {c.size};
                b.problem.results.row_sizes = c.size > 0.0 ? sizes : nullptr;
                ps->parm_values[index_of(ps, "a")] = c.a;
                ps->parm_values[index_of(ps, "b")] = c.b;
                RunSwitches run;
                run.kind = RUNKIND_SINGLE;
                run.quiet = true;
                EXPECT_EQ(check_constraint_status(ps, run), c.code == 2) << c.size << " " << c.a;
                ASSERT_NE(ps->lincon_status, nullptr);
                EXPECT_EQ(ps->lincon_status[0], c.code) << c.size << " " << c.a;
                detach(ps);
            }
        });
}

TEST_F(ConstraintStatus, DroppedEqualityIsFlagged) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b; pvar x1 = c;"
        " lincon a - b = 0, a + b >= 0, 2 a - 2 b = 0, a + c = 2; run;",
        [](PROCSTATE* ps) {
            FakeBridge b;
            b.eq_status = {0, -1, 0};
            attach(ps, b);
            b.problem.results.dropped_eq = 1;
            ps->parm_values[index_of(ps, "a")] = 1.0;
            ps->parm_values[index_of(ps, "b")] = 1.0;
            ps->parm_values[index_of(ps, "c")] = 1.0;
            RunSwitches run;
            run.kind = RUNKIND_SINGLE;
            EXPECT_TRUE(check_constraint_status(ps, run));
            EXPECT_EQ(ps->dropped_equality_count, 1);
            ASSERT_NE(ps->dropped_equality_flags, nullptr);
            // The second equality row is the third constraint written.
            EXPECT_EQ(ps->dropped_equality_flags[0], 0);
            EXPECT_EQ(ps->dropped_equality_flags[1], 0);
            EXPECT_EQ(ps->dropped_equality_flags[2], -10000);
            EXPECT_EQ(ps->dropped_equality_flags[3], 0);
            detach(ps);
        });
}

// The row a mixture's free weight generates (here c, beside a fixed weight
// 0) is the optimizer's first equality row and has no constraint entry: a
// dropped LINCON row behind it is flagged by its own entry (the second
// LINCON equality, entry 2), and the fit reads each row's flag by its
// entry.
TEST_F(ConstraintStatus, DroppedEqualityBehindAMixingRowIsFlaggedByItsEntry) {
    raw_data_set("abc", {"x1", "y1", "y2"});
    NAMEREF proportions[2] = {{nullptr, 0, -1}, {nullptr, 0, PARM_FIXED}};
    double fixed[2] = {0.0, 0.0};
    MIXREC mix{};
    mix.component_count = 2;
    mix.proportions = proportions;
    mix.start_values = fixed;
    run_table_ok(
        "proc pelox data=abc; path x1 ===> y1 = a, y1 ===> y2 = b; pvar x1 = c;"
        " lincon a - b = 0, a + b >= 0, 2 a - 2 b = 0, a + c = 2; run;",
        [&](PROCSTATE* ps) {
            prepare_groups(ps);
            proportions[0].index = index_of(ps, "c");
            ps->mixtures = &mix;
            ps->mixture_count = 1;
            FakeBridge b;
            b.eq_status = {0, 0, -1, 0};
            attach(ps, b);
            b.problem.results.dropped_eq = 1;
            for (const char* name : {"a", "b", "c"}) ps->parm_values[index_of(ps, name)] = 1.0;
            RunSwitches run;
            run.kind = RUNKIND_SINGLE;
            run.quiet = true;
            EXPECT_TRUE(check_constraint_status(ps, run));
            ASSERT_NE(ps->dropped_equality_flags, nullptr);
            EXPECT_EQ(
                std::vector<int32_t>(ps->dropped_equality_flags, ps->dropped_equality_flags + 4),
                (std::vector<int32_t>{0, 0, -10000, 0}));
            pelox::estimate::FitInputs in;
            pelox::estimate::gather_fit_inputs(ps, in);
            EXPECT_EQ(in.equality_mix, 1);
            EXPECT_EQ(in.equality_lin, 3);
            EXPECT_EQ(in.row_dropped, (std::vector<int32_t>{0, 0, -10000, 0}));
            detach(ps);
            ps->mixtures = nullptr;
            ps->mixture_count = 0;
        });
}

}  // namespace
}  // namespace pelox::test
