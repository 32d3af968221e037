// PROC option checks and the BOUNDS, LINCON, PARAMETERS and SIMTESTS
// statements, from parsed submissions.
#include <cstring>
#include <string>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "frame/constraint_statements.h"
#include "frame/grammar/grammar_descriptor.h"
#include "frame/parameters_statement.h"
#include "frame/proc_option_checks.h"
#include "host/step/fp_traps.h"
#include "numeric/random_numbers.h"
#include "proc_options.h"
#include "tests/frame/frame_fixture.h"

using pelox::core::decode_missing_kind;
using pelox::core::host_parse_statements;
using pelox::core::release_all_pools;
using namespace pelox::frame;

namespace pelox::test {
namespace {

using namespace procopt;

// Each test parses a small PROC submission, runs one reader or the option steps on the resulting
// PROCSTATE, and checks the records, the flags and the log. The parse record is a member because a
// host slot keeps pointing to it after parse() returns.
class SideStatementsTest : public FrameTest {
  protected:
    // Parses a submission and publishes its PROC node as the options record.
    PROCSTATE* parse(const std::string& text) {
        PROCSTATE* ps = bare_procstate();
        host_.step().submission = text;
        // A test may parse several submissions, so the syntax error count and root of the previous
        // one must not carry over.
        std::memset(&pr_, 0, sizeof pr_);
        PARSEWORK work{};
        host_.instance()->slots[kSlotParseRec] = &pr_;
        host::TrapScope traps(true);
        host_parse_statements(make_grammar_descriptor(), &pr_, nullptr, nullptr, nullptr, nullptr,
                              &work, 1, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so a syntax error is
        // reported with its text and the test goes on.
        EXPECT_EQ(pr_.syntax_errors, 0) << text;
        ps->options = pr_.root;
        return ps;
    }
    // Runs the option steps of the statement processor.
    void settle_options(PROCSTATE* ps) {
        apply_pattern_and_fitindex_options(ps);
        apply_option_defaults(ps);
        settle_method_and_analysis(ps);
        settle_print_levels(ps);
        settle_plot_requests(ps);
    }
    // Searches the whole log and removes nothing. A match may therefore stem from an earlier
    // submission of the same test, unless the log was cleared in between. A message found without
    // its catalogue text also fails the test.
    bool logged(int catalogue, int number) {
        for (const auto& m : host_.log().messages()) {
            if (m.catalogue == catalogue && m.number == number) {
                EXPECT_FALSE(m.missing_text) << number;
                return true;
            }
        }
        return false;
    }
    static std::string name(const NAMEREF& n) {
        return std::string(n.name, static_cast<size_t>(n.length));
    }
    void TearDown() override {
        // A test such as SeedFromRandomOption never calls parse(), so the slot is checked before
        // the pools are released.
        if (host_.instance()->slots[kSlotProcState] != nullptr) release_all_pools();
    }
    PARSEREC pr_{};
};

TEST_F(SideStatementsTest, Bounds) {
    // The two relations on a are merged into one entry: the first gives 0 to 1, the second raises
    // the lower bound to 0.5 and leaves the upper one alone. b keeps 0 to 1.
    PROCSTATE* ps = parse("proc pelox; bounds 0 <= a b <= 1, a >= 0.5; run;");
    BOUNDSREC* b = read_bounds_statements(ps, "BOUNDS  ", "NEVERUSE");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->count, 2);
    EXPECT_EQ(name(b->names[0]), "a");
    EXPECT_EQ(b->lower[0], 0.5);
    EXPECT_EQ(b->upper[0], 1.0);
    EXPECT_EQ(name(b->names[1]), "b");
    EXPECT_EQ(b->lower[1], 0.0);
    EXPECT_EQ(b->upper[1], 1.0);
    // The same tree holds no statement of these two names, and the reader answers with null rather
    // than an empty record.
    EXPECT_EQ(read_bounds_statements(ps, "NLINCON ", "NLC     "), nullptr);

    // Every relation form and a missing constant, which bounds nothing.
    struct Case {
        // The code selects how v and w become an interval. Codes 1 and 4 take one constant for
        // each side, 2 and 3 use v alone, and 8 sets both sides to v. Codes 5 and 6 have two
        // constants on the same side and keep the tighter: 1 and 4 give a lower bound of 4, or an
        // upper bound of 1.
        int rel;
        double v, w, lo, hi;
    } cases[] = {{1, 1, 2, 1, 2},           {2, 3, 0, 3, kUnbounded},
                 {3, 3, 0, -kUnbounded, 3}, {4, 5, 1, 1, 5},
                 {5, 1, 4, 4, kUnbounded},  {6, 1, 4, -kUnbounded, 1},
                 {8, 7, 0, 7, 7},           {1, missing_value(), 2, -kUnbounded, 2}};
    host::TrapScope traps(true);
    for (const Case& c : cases) {
        double lo, hi;
        bound_interval(c.rel, c.v, c.w, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.rel;
        EXPECT_EQ(hi, c.hi) << c.rel;
    }
}

TEST_F(SideStatementsTest, LinearConstraints) {
    // Variable terms are collected on the left and constants on the right: the first constraint
    // becomes a + 2 b + c = 3, so c has coefficient +1, and the second becomes a - b >= 0.
    PROCSTATE* ps = parse("proc pelox; lincon a + 2 b = 3 - c, a >= b, x + x <= 1; run;");
    LINCONREC* l = read_lincon_statements(ps);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 3);
    EXPECT_EQ(l->n_equal, 1);
    EXPECT_EQ(l->n_less, 1);
    EXPECT_EQ(l->n_greater, 1);
    // Order: the equality, then <=, then >=.
    EXPECT_EQ(l->order[0], 0);
    EXPECT_EQ(l->order[1], 2);
    EXPECT_EQ(l->order[2], 1);
    // Terms of all constraints lie in one array, and term_ends holds the running end of each: 3,
    // 5, 6. The second constraint thus owns terms 3 and 4.
    ASSERT_EQ(l->term_ends[0], 3);
    EXPECT_EQ(name(l->terms[0]), "a");
    EXPECT_EQ(l->coefficients[0], 1);
    EXPECT_EQ(name(l->terms[1]), "b");
    EXPECT_EQ(l->coefficients[1], 2);
    EXPECT_EQ(name(l->terms[2]), "c");
    EXPECT_EQ(l->coefficients[2], 1);
    EXPECT_EQ(l->rhs[0], 3);
    // Relations are indexed as written, not through order: index 1 is a >= b.
    EXPECT_EQ(l->relation[1], 2);
    ASSERT_EQ(l->term_ends[1], 5);
    EXPECT_EQ(l->coefficients[3], 1);
    EXPECT_EQ(l->coefficients[4], -1);
    // x + x keeps one term with coefficient 2.
    ASSERT_EQ(l->term_ends[2], 6);
    EXPECT_EQ(name(l->terms[5]), "x");
    EXPECT_EQ(l->coefficients[5], 2);
    EXPECT_EQ(l->rhs[2], 1);
}

TEST_F(SideStatementsTest, ParametersValuesAndDefaults) {
    // After an equals sign, values go to the names from the left, so c is left with the default.
    // Without it they go to the last names, so a is. A surplus value is dropped with a note and
    // does not spill into the next list, and a repeated name is kept once.
    struct Case {
        const char* stmt;
        std::vector<std::string> names;
        std::vector<double> values;  // NaN: the START= default
        bool surplus;
    } cases[] = {
        {"parameters a b c = 1 2;", {"a", "b", "c"}, {1, 2, 0.5}, false},
        {"parameters a b c 1 2;", {"a", "b", "c"}, {0.5, 1, 2}, false},
        {"parameters a b 1 2 3, c 4;", {"a", "b", "c"}, {1, 2, 4}, true},
        {"parameters a b, a;", {"a", "b"}, {0.5, 0.5}, false},
    };
    for (const Case& c : cases) {
        PROCSTATE* ps = parse(std::string("proc pelox; ") + c.stmt + " run;");
        // Cleared for each case, so that the check for the surplus note sees only this case's
        // messages.
        host_.log().clear();
        // Supplies the START= default of 0.5, which the reader gives to names without a value.
        apply_option_defaults(ps);
        read_parameters_statements(ps);
        ASSERT_EQ(ps->parameters_count, static_cast<int>(c.names.size())) << c.stmt;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(name(ps->parameters_names[i]), c.names[i]) << c.stmt;
            EXPECT_EQ(ps->parameters_values[i], c.values[i]) << c.stmt << " name " << i;
        }
        EXPECT_EQ(logged(352, 2126), c.surplus) << c.stmt;
        release_all_pools();
    }
    EXPECT_TRUE(logged(352, 2150));  // "a" repeated in the last case
}

TEST_F(SideStatementsTest, RandomDefaultsFollowTheirPosition) {
    PROCSTATE* ps = parse("proc pelox random=7; parameters a b c = 1 2; run;");
    apply_option_defaults(ps);
    // Only the defaults step is run here, so the test sets the seed itself.
    ps->seed = seed_from_random_option(7);
    read_parameters_statements(ps);
    int seed = 7;
    // Two draws are passed over for a and b, although their values are given: c, the third name,
    // must get the third number of the stream.
    pelox::numeric::draw_random_uniform(&seed);
    pelox::numeric::draw_random_uniform(&seed);
    EXPECT_EQ(ps->parameters_values[2], pelox::numeric::draw_random_uniform(&seed));
    EXPECT_EQ(ps->parameters_default[2], 1);
    EXPECT_EQ(ps->parameters_default[0], 0);
}

TEST_F(SideStatementsTest, SeedFromRandomOption) {
    EXPECT_EQ(seed_from_random_option(0.5), 0);
    EXPECT_EQ(seed_from_random_option(12345.7), 12345);
    // The modulus itself would make the generator return 0 for ever.
    EXPECT_EQ(seed_from_random_option(2147483647.0), 1);
    // 1e12 does not fit in 32 bits, so it has to be reduced to a usable positive seed.
    const int32_t big = seed_from_random_option(1e12);
    EXPECT_GT(big, 0);
    int s = big;
    EXPECT_GT(pelox::numeric::draw_random_uniform(&s), 0.0);
    EXPECT_EQ(seed_from_random_option(missing_value()), 0);
}

TEST_F(SideStatementsTest, SimultaneousTests) {
    // A test's index is the running end of its functions: 2, 3, then 5. A function's index is the
    // number of its test, from 0.
    PROCSTATE* ps = parse("proc pelox; simtests t1 = [f1 f2] t2 = (f3); simtests t = [f f]; run;");
    read_simtests_statements(ps);
    ASSERT_EQ(ps->simtests_count, 3);
    EXPECT_EQ(name(ps->simtests_tests[0]), "t1");
    EXPECT_EQ(ps->simtests_tests[0].index, 2);
    EXPECT_EQ(ps->simtests_tests[1].index, 3);
    EXPECT_EQ(ps->simtests_funcs[0].index, 0);
    EXPECT_EQ(ps->simtests_funcs[2].index, 1);
    // The repeated function keeps its place in the array, which is why the last test still ends at
    // 5. It is marked and noted, but rc stays 0.
    EXPECT_EQ(ps->simtests_funcs[4].index, -10000);  // the second f
    EXPECT_EQ(ps->simtests_tests[2].index, 5);
    EXPECT_TRUE(logged(352, 2152));
    EXPECT_EQ(ps->rc, 0);

    PROCSTATE* ps2 = parse("proc pelox; simtests t = [a]; simtests t = [b]; run;");
    read_simtests_statements(ps2);
    EXPECT_TRUE(logged(352, 2151));
    // A repeated test name, unlike a repeated function, is an error of specification.
    EXPECT_EQ(ps2->rc, RC_SPECIFICATION);
}

TEST_F(SideStatementsTest, OptionDefaultsAndConflicts) {
    PROCSTATE* ps = parse("proc pelox alpha=0.1 method=fiml correlation nomeanstr start=0; run;");
    settle_options(ps);
    STMTNODE* p = ps->options;
    EXPECT_EQ(p->values[kSlotAlpha].value.number, 0.05);
    EXPECT_EQ(p->values[kSlotAlphaRms].value.number, 0.05);
    // The written start=0 is not kept; the default takes its place.
    EXPECT_EQ(p->values[kSlotStart].value.number, 0.5);
    // Compared exactly, so a change in even the last digit of this default fails here.
    EXPECT_EQ(p->values[kSlotSingular].value.number, 1.053671212772351e-08);
    EXPECT_EQ(decode_missing_kind(p->values[kSlotNobs].value.number), 2);
    EXPECT_EQ(ps->method, METHOD_FIML);
    // With METHOD=FIML the requests for correlations and for no mean structures are both
    // overruled.
    EXPECT_FALSE(opt_on(p, kCorrelation));
    EXPECT_TRUE(opt_on(p, kCovariance));
    EXPECT_TRUE(opt_on(p, kMeanStr));
    EXPECT_FALSE(opt_on(p, kNoMeanStr));
    EXPECT_TRUE(logged(352, 2046));
    EXPECT_TRUE(logged(352, 2158));
    EXPECT_TRUE(logged(352, 2044));
}

TEST_F(SideStatementsTest, RobustEstimation) {
    PROCSTATE* ps = parse("proc pelox robust method=gls; run;");
    settle_options(ps);
    EXPECT_EQ(ps->method, METHOD_GLS);
    // ROBUST gives way to an explicit METHOD=GLS: the method stays and the robust flags are
    // cleared. Without METHOD=, ROBUST settles on ML and turns on mean structures.
    EXPECT_EQ(robust_bits(ps->options), 0);
    EXPECT_TRUE(logged(352, 2153));

    ps = parse("proc pelox robust; run;");
    settle_options(ps);
    EXPECT_EQ(ps->method, METHOD_ML);
    EXPECT_TRUE(opt_on(ps->options, kRobustMl));
    EXPECT_TRUE(opt_on(ps->options, kMeanStr));

    ps = parse("proc pelox method=lsml; run;");
    settle_options(ps);
    EXPECT_EQ(ps->method, METHOD_LSML);
    EXPECT_TRUE(opt_on(ps->options, kTwoStageMethod));
}

TEST_F(SideStatementsTest, PrintLevelsAndPlots) {
    PROCSTATE* ps = parse("proc pelox pshort nomod modification; run;");
    settle_options(ps);
    // NOMOD wins over MODIFICATION, although both are written.
    EXPECT_FALSE(opt_on(ps->options, kModification));
    EXPECT_TRUE(opt_on(ps->options, kPestim));
    EXPECT_FALSE(opt_on(ps->options, kSimple));

    ps = parse("proc pelox plots=all; run;");
    // Must be set before settle_options(), which drops all plot requests when graphics are off and
    // otherwise spreads PLOTS=ALL over the single plot flags.
    ps->graphics_enabled = 0;
    settle_options(ps);
    EXPECT_TRUE(logged(210, 1104));
    for (OptFlag f : {kPlotsAll, kPlotResidual, kPlotQq, kPlotPathDiagram})
        EXPECT_FALSE(opt_on(ps->options, f));

    ps = parse("proc pelox plots=all; run;");
    ps->graphics_enabled = 1;
    settle_options(ps);
    for (OptFlag f : {kPlotResidual, kPlotCaseResidual, kPlotResByLev, kPlotQq, kPlotPp,
                      kPlotResByPred, kPlotCresHist, kPlotPathDiagram}) {
        EXPECT_TRUE(opt_on(ps->options, f));
    }

    // Neither flag is asked for by name: KURTOSIS brings in the simple statistics, and the LMTESTS
    // statement brings in the modification indices.
    ps = parse("proc pelox kurtosis; lmtests; run;");
    settle_options(ps);
    EXPECT_TRUE(opt_on(ps->options, kSimple));
    EXPECT_TRUE(opt_on(ps->options, kModification));

    // PALL turns on what its row in options.md lists, and not the outputs
    // that row leaves to their own options.
    ps = parse("proc pelox pall; run;");
    settle_options(ps);
    for (OptFlag f : {kPestim, kPinitial, kSimple, kResidual, kKurtosis, kPlatCov, kEffPart, kPcorr,
                      kPweight, kModification})
        EXPECT_TRUE(opt_on(ps->options, f));
    for (OptFlag f : {kPcoves, kPdeterm, kPrimat}) EXPECT_FALSE(opt_on(ps->options, f));
    ps = parse("proc pelox pall nomod; run;");
    settle_options(ps);
    // NOMOD also holds against PALL, which alone would turn this flag on.
    EXPECT_FALSE(opt_on(ps->options, kModification));
}

}  // namespace
}  // namespace pelox::test
