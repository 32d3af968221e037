// The fit vector's masks, the FITINDEX statement, baselines, the chi-square
// and its correction, and the critical-N search, on small cases with
// closed-form answers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/data/missing.h"
#include "estimate/estimate_phase.h"
#include "grammar/grammar_types.h"
#include "numeric/fp_guard.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "tests/estimate/fit_indices_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::estimate;

namespace tol = pelox::test::tol;

namespace {

using pelox::test::FitIndicesTest;

// The procedure's trap mode (invalid, zero-divide, overflow) for kernels
// that meet missing values.
struct Traps {
    // The member initialiser runs before the constructor body, so this holds the control word in
    // force before the traps were set. The destructor puts it back, which keeps the trap mode from
    // leaking into tests that run later in the same process.
    uint32_t saved = pelox::numeric::get_fp_control_word();
    Traps() { pelox::numeric::set_fp_control_word(pelox::numeric::kTrapControlWord); }
    ~Traps() { pelox::numeric::set_fp_control_word(saved); }
};

// Both ends belong to the set: range(2, 5) is {2, 3, 4, 5}. If a exceeds b the set is empty.
std::set<int> range(int a, int b) {
    std::set<int> s;
    for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}
// Forms the union, so parts may overlap and come in any order.
std::set<int> join(std::initializer_list<std::set<int>> parts) {
    std::set<int> s;
    for (const auto& p : parts) s.insert(p.begin(), p.end());
    return s;
}
// Turns masks into the set of visible slot numbers. Zero means visible and nonzero means hidden.
// With a selection mask as well, a slot must be zero in both; a null selection filters nothing.
std::set<int> shown(const uint8_t* mask, const uint8_t* selection = nullptr) {
    std::set<int> s;
    for (int i = 0; i < kFitSlots; ++i) {
        if (mask[i] == 0 && (selection == nullptr || selection[i] == 0)) s.insert(i);
    }
    return s;
}

TEST(FitPrintMask, DefaultMaskOfTheCommonCases) {
    Traps traps;
    struct Case {
        const char* name;
        int k, means, overall, no_chisq, method, baseline_given;
        bool kurtosis, record;
        std::set<int> expected;
    };
    // Values follow the field order of Case. Neighbouring rows show one rule each: dropping
    // kurtosis takes away slots 22 and 23, several groups lose those and 36 to 38, and FIML gains
    // 1, 6 to 9, 11 and 16. In a group table under ML, a user baseline removes 10, 12, 13 and 44.
    const Case cases[] = {
        {"overall ML one group with kurtosis", 1, 0, 1, 0, METHOD_ML, 0, true, false,
         join({{0}, range(2, 5), {10}, range(12, 15), range(17, 19), {22, 23}, range(25, 48)})},
        {"overall ML without kurtosis", 1, 0, 1, 0, METHOD_ML, 0, false, false,
         join({{0}, range(2, 5), {10}, range(12, 15), range(17, 19), range(25, 48)})},
        {"overall WLS", 1, 0, 1, 0, METHOD_WLS, 0, true, false,
         join({{0}, range(2, 5), {10}, range(12, 15), range(17, 19), range(25, 48)})},
        {"overall ML several groups", 2, 0, 1, 0, METHOD_ML, 0, true, false,
         join(
             {{0}, range(2, 5), {10}, range(12, 15), range(17, 19), range(25, 35), range(39, 48)})},
        {"overall FIML", 1, 1, 1, 0, METHOD_FIML, 0, true, true,
         join({range(0, 19), range(25, 35), range(39, 48)})},
        {"overall ULS", 1, 0, 1, 1, METHOD_ULS, 0, true, false,
         join({{0}, range(2, 5), {10, 13, 15, 18}, range(27, 31), {44}})},
        {"group table ML", 2, 0, 0, 0, METHOD_ML, 0, true, false,
         join({{0}, range(2, 5), {10, 12, 13, 15, 20}, range(27, 29), {44}})},
        {"group table FIML", 2, 1, 0, 0, METHOD_FIML, 0, true, true,
         join({range(0, 13), {15, 20}, range(27, 29), {44}})},
        {"group table ULS", 2, 0, 0, 1, METHOD_ULS, 0, true, false,
         join({{0}, range(2, 5), {10, 13, 15, 20}, range(27, 29), {44}})},
        {"group table ML with user baseline", 2, 0, 0, 0, METHOD_ML, 1, true, false,
         join({{0}, range(2, 5), {15, 20}, range(27, 29)})},
    };
    for (const Case& c : cases) {
        // Left uninitialised on purpose of the check: the call has to write every slot, because
        // shown() reads all kFitSlots of them.
        uint8_t mask[kFitSlots];
        EXPECT_EQ(make_fit_print_mask_with(mask, c.k, c.means, c.overall, c.no_chisq, c.method,
                                           c.baseline_given, c.kurtosis, c.record),
                  0);
        // Comparing whole sets catches a slot shown by mistake as well as one that is lacking, and
        // a failure prints the slot numbers.
        EXPECT_EQ(shown(mask), c.expected) << c.name;
    }
}

// The expected codes carry the block in the hundreds and a place counted from 1 in the rest: 101
// is the first place of block 1, 406 the sixth of block 4.
TEST(FitSlots, IndexCodesByBlock) {
    EXPECT_EQ(fit_index_code(FIT_NOBS), 101);
    EXPECT_EQ(fit_index_code(FIT_BASEPROBCHI), 115);
    EXPECT_EQ(fit_index_code(FIT_FUNCVAL), 201);
    EXPECT_EQ(fit_index_code(FIT_AGFI), 301);
    EXPECT_EQ(fit_index_code(FIT_PNFI), 406);
}

// One group with closed-form inputs; the vector of one overall call.
FitInputs one_group(double T, double F) {
    // Matrices are packed lower triangles stored row by row, so {1, 0, 1} is the 2 x 2 identity
    // and its log determinant is 0. S and the implied matrix agree; the misfit F is set by hand
    // and not derived from them. Without a correction the chi-square is T x F.
    FitInputs in;
    in.method = METHOD_ML;
    FitGroup g;
    g.p = 2;
    g.s = {1, 0, 1};
    g.w = {1, 0, 1};
    g.implied = {1, 0, 1};
    g.implied_ok = true;
    g.log_det = 0.0;
    g.kurtosis = missing_value();
    g.weight_count = T;
    g.nobs = T + 1;
    g.fit_value = F;
    in.groups.push_back(g);
    // With a single group, the total and the overall fit value must repeat the group's own, or the
    // overall vector and the group would describe different fits.
    in.total = T;
    in.fit_value = F;
    in.q = 1;
    return in;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own, since TEST_F takes
// the suite name from the class.
class FitStatements : public FitIndicesTest {};

TEST_F(FitStatements, OnlyListSelectsItsRowsAndASecondStatementIsNoted) {
    raw_data_set("xy", {"x", "y"});
    // NOPRINT, no OUTFIT= and no path diagram: the call notes the second
    // statement and then computes nothing.
    run_table_ok(
        "proc pelox data=xy noprint; path x ===> y;"
        " fitindex off=all; fitindex on(only)=[rmsea srmr]; run;",
        [&](PROCSTATE* ps) {
            compute_fit_indices(ps, FitContext{}, RUNKIND_SINGLE, METHOD_ML, FITMODE_OVERALL);
            EXPECT_EQ(count(1998), 1);
            // The walk does not stop at the first match, so it ends with the last FITINDEX
            // statement, the one whose ON(ONLY) list is tested.
            STMTNODE* last = nullptr;
            for (STMTNODE* n = ps->options; n != nullptr; n = n->next) {
                if (stmt_keyword_is(n, "FITINDEX")) last = n;
            }
            ASSERT_NE(last, nullptr);
            uint8_t mask[kFitSlots], selection[kFitSlots];
            make_fit_print_mask_with(mask, 1, 0, 1, 0, METHOD_ML, 0, false, false);
            // The selection is built from the last statement alone. Joined with the default mask,
            // it leaves just the two listed slots; a listed slot that the default mask hides would
            // stay hidden.
            make_fit_selection_mask(selection, last);
            EXPECT_EQ(shown(mask, selection), (std::set<int>{FIT_SRMR, FIT_RMSEA}));
        });
    EXPECT_EQ(count(2523), 0);
}

TEST_F(FitStatements, NegativeChiSquareIsNotedAndMissing) {
    raw_data_set("xy", {"x", "y"});
    run_table_ok("proc pelox data=xy; path x ===> y; run;", [&](PROCSTATE*) {
        FitInputs in = one_group(100, 0.005);
        in.chi_c = 2.0;  // (1 - c) T F = -0.5
        in.chi_type = CHICORR_GIVEN;
        std::vector<FITVECTOR> v(1);
        // A negative chi-square is no error: the call still returns 0, and the chi-square, RMSEA
        // and AIC come back missing.
        ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
        EXPECT_TRUE(is_missing(v[0].slot[FIT_CHISQ]));
        EXPECT_TRUE(is_missing(v[0].slot[FIT_RMSEA]));
        EXPECT_TRUE(is_missing(v[0].slot[FIT_AIC]));
    });
    // One note is expected for the call, although several indices are missing because of it.
    EXPECT_EQ(count(1988), 1);
    EXPECT_EQ(args(1988).size(), 1u);
}

TEST_F(FitStatements, NotesOnTheFullInformationFits) {
    raw_data_set("xy", {"x", "y"});
    run_table_ok("proc pelox data=xy; path x ===> y; run;", [&](PROCSTATE* ps) {
        // The saturated fit carries the value 1.5 that the note must print, while the baseline's
        // last member is missing.
        FITRESULT saturated{0, METHOD_FIML, 0, 0, 1.5};
        FITRESULT baseline{1, METHOD_FIML, 1, 0, missing_value()};
        ps->saturated_fit = &saturated;
        ps->baseline_fit = &baseline;
        compute_fit_indices(ps, FitContext{}, RUNKIND_SINGLE, METHOD_FIML, FITMODE_FIML_NOTES);
        // After the second stage of the two-stage method: no saturated note.
        compute_fit_indices(ps, FitContext{}, RUNKIND_SECOND_STAGE, METHOD_FIML,
                            FITMODE_FIML_NOTES);
        // Both results are locals of this lambda, so the pointers are cleared before it returns
        // and the state is used further.
        ps->saturated_fit = nullptr;
        ps->baseline_fit = nullptr;
    });
    // One note over two calls, since the second-stage call must not add a saturated note. Messages
    // 1996 and 1997 below come to two each over the same two calls.
    EXPECT_EQ(count(1990), 1);
    ASSERT_EQ(args(1990).size(), 2u);
    // The host's rendering of 1.5 in 8 columns, without its blanks.
    const std::string value = args(1990)[0];
    EXPECT_NE(value.front(), ' ');
    EXPECT_DOUBLE_EQ(std::stod(value), 1.5);
    EXPECT_EQ(args(1990)[1], "0");
    EXPECT_EQ(count(1996), 2);
    EXPECT_EQ(count(1997), 2);
}

TEST(FitSelection, OffAllHidesEverySlotAndOnShowsBlocksAgain) {
    Traps traps;
    STMTNODE node{};
    uint8_t selection[kFitSlots];
    // Translates a flag number into the byte and bit mask in which the statement node keeps it.
    // Flags accumulate on the node between the steps of the test.
    auto set_flag = [&](int n) {
        const pelox::grammar::FlagBit f = pelox::grammar::flag_number(n);
        stmt_set_bit(&node, f.byte, f.mask, true);
    };
    // The OFF form of a word has its flag kFitOffOffset above the ON form, so this sets OFF=ALL.
    set_flag(procopt::kFitOffOffset + procopt::kFitWordAll);
    make_fit_selection_mask(selection, &node);
    EXPECT_TRUE(shown(selection).empty());
    // OFF=ALL is still set here, so the result shows that a block named under ON overrides it. The
    // expected range relies on the slots of the block being contiguous.
    set_flag(procopt::kFitWordModelInfo + FITBLOCK_INCREMENTAL);
    make_fit_selection_mask(selection, &node);
    EXPECT_EQ(shown(selection), range(FIT_BENTLERCFI, FIT_PNFI));
}

TEST(BaselineFit, ClosedFormValues) {
    Traps traps;
    // Off-diagonal elements 1, 2, 3 of a 3 x 3 covariance matrix.
    const double s[] = {4, 1, 5, 2, 3, 6};
    // ULS sums the squares of the off-diagonal elements, each pair once: 1 + 4 + 9 = 14. The
    // diagonal 4, 5, 6 plays no part.
    EXPECT_DOUBLE_EQ(
        compute_baseline_fit_value(METHOD_ULS, false, s, nullptr, 3, 0.0, false, nullptr), 14.0);
    // A diagonal S: sum of ln s_ii equals ln|S|.
    const double d[] = {2, 0, 3, 0, 0, 5};
    // ln 2 + ln 3 + ln 5 = ln 30, so the baseline fits perfectly. The comparison is exact, so even
    // a small rounding residue would fail it.
    EXPECT_EQ(
        compute_baseline_fit_value(METHOD_ML, false, d, nullptr, 3, std::log(30.0), false, nullptr),
        0.0);
    // A zero variance has no logarithm. The result must be missing, and with the traps on,
    // actually taking ln 0 would raise a fault instead.
    const double zero[] = {0, 0, 3, 0, 0, 5};
    EXPECT_TRUE(is_missing(
        compute_baseline_fit_value(METHOD_ML, false, zero, nullptr, 3, 0.0, false, nullptr)));
    // GLS with W the inverse of a diagonal S.
    const double w[] = {0.5, 0, 1.0 / 3, 0, 0, 0.2};
    // W times S is the identity, so the residual vanishes up to the rounding of the matrix
    // products, hence a tolerance here.
    EXPECT_NEAR(compute_baseline_fit_value(METHOD_GLS, false, d, w, 3, 0.0, false, nullptr), 0.0,
                tol::kMatrixChain);
    // A method code outside the known ones gives a missing value, not a number.
    EXPECT_TRUE(
        is_missing(compute_baseline_fit_value(99, false, s, nullptr, 3, 0.0, false, nullptr)));
}

TEST(ResidualForm, GlsQuadraticFormOfSIsP) {
    Traps traps;
    // S = [[2, 1], [1, 3]], W = S^-1.
    const double s[] = {2, 1, 3};
    // The determinant of S is 2 x 3 - 1 x 1 = 5, which gives the inverse [[0.6, -0.2], [-0.2,
    // 0.4]]. W S is then the identity, and the trace of its square is p = 2.
    const double w[] = {0.6, -0.2, 0.4};
    EXPECT_NEAR(compute_residual_quadratic_form(w, s, 2, false, METHOD_GLS), 2.0,
                tol::kMatrixChain);
    // Zero residuals must give exactly 0 whatever the weighting.
    const double zero[] = {0, 0, 0};
    for (int m : {METHOD_ULS, METHOD_GLS, METHOD_ML})
        EXPECT_EQ(compute_residual_quadratic_form(w, zero, 2, false, m), 0.0);
}

TEST(ChiSquare, GivenCorrectionScalesTheChiSquare) {
    Traps traps;
    FitInputs in = one_group(200, 0.25);
    in.chi_c = 0.1;
    in.chi_type = CHICORR_GIVEN;
    std::vector<FITVECTOR> v(1);
    ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
    // (1 - 0.1) x 200 x 0.25 = 45.
    EXPECT_DOUBLE_EQ(v[0].slot[FIT_CHISQ], 45.0);
    EXPECT_EQ(v[0].slot[FIT_DF], 2);  // 3 moments, 1 parameter
}

TEST(ChiSquare, HoelterWithoutCorrection) {
    Traps traps;
    // chi2 = 20 on 10 df, T = 199, N = 200: floor(18.307 x 199 / 20 + 1).
    FitInputs in = one_group(199, 20.0 / 199);
    // one_group() builds 2 x 2 matrices, so p and all three packed matrices have to change
    // together; 5 variables need 5 x 6 / 2 = 15 elements.
    in.groups[0].p = 5;  // 15 moments
    in.groups[0].s = std::vector<double>(15, 0.0);
    in.groups[0].implied = in.groups[0].s;
    // Diagonal element i of a packed lower triangle sits at i(i + 3)/2, which is 0, 2, 5, 9 and 14
    // here.
    for (int i = 0; i < 5; ++i)
        in.groups[0].s[i * (i + 3) / 2] = in.groups[0].implied[i * (i + 3) / 2] = 1.0;
    // Copied after the loop, so that W has the ones on its diagonal too.
    in.groups[0].w = in.groups[0].s;
    in.q = 5;
    std::vector<FITVECTOR> v(1);
    ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
    ASSERT_EQ(v[0].slot[FIT_DF], 10);
    // 18.307 x 199 / 20 is about 182.16; adding 1 and taking the floor gives 183. The 10 df come
    // from 15 moments less 5 parameters.
    EXPECT_EQ(v[0].slot[FIT_CN], 183);
}

// A group of p uncorrelated unit-variance variables fitted exactly apart from F.
FitInputs identity_group(int p, int q, double T, double F) {
    // Starts from one_group() and replaces what depends on p. The log determinant of 0 stays
    // right, because S is still an identity matrix.
    FitInputs in = one_group(T, F);
    FitGroup& g = in.groups[0];
    g.p = p;
    g.s.assign(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    for (int i = 0; i < p; ++i) g.s[i * (i + 3) / 2] = 1.0;
    g.implied = g.w = g.s;
    in.q = q;
    return in;
}

TEST(DegreesOfFreedom, ReductionsBoundsAndTheGivenBaseline) {
    Traps traps;
    struct Case {
        const char* name;
        double df_reduce;
        int active_bounds;
        bool no_adjust;
        double df, nactcon;
    };
    // Six variables give 21 moments, and 13 parameters leave 8 df. DFREDUCE is subtracted, while
    // an active bound gives a degree back. NOADJDF keeps the bound out of the df, yet the
    // constraint count still reports it.
    const Case cases[] = {
        {"plain", 0, 0, false, 8, 0},
        {"DFREDUCE=2", 2, 0, false, 6, 0},
        {"one parameter at its upper bound", 0, 1, false, 9, 1},
        {"the same under NOADJDF", 0, 1, true, 8, 1},
    };
    // Code -1 marks the last parameter as being at its upper bound. The cases with no active
    // bounds get the same codes and must still come out without the adjustment.
    const int32_t codes[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    for (const Case& c : cases) {
        FitInputs in = identity_group(6, 13, 100, 0.1);
        in.df_reduce = c.df_reduce;
        in.active_bounds = c.active_bounds;
        in.active = c.active_bounds;
        in.bound_codes = codes;
        in.no_adjust_df = c.no_adjust;
        std::vector<FITVECTOR> v(1);
        ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
        EXPECT_EQ(v[0].slot[FIT_NMOMENTS], 21) << c.name;
        EXPECT_EQ(v[0].slot[FIT_DF], c.df) << c.name;
        EXPECT_EQ(v[0].slot[FIT_NACTCON], c.nactcon) << c.name;
    }
    // A given baseline without df: moments - its parameters + its active constraints.
    FitInputs in = identity_group(6, 13, 100, 0.1);
    in.baseline_given = 1;
    // The missing first member makes the df be derived: 21 - 10 + 2 = 13. The chi-square is 100 x
    // 0.5 = 50.
    in.baseline = BASELINEFIT{missing_value(), 0.5, 10, 2};
    std::vector<FITVECTOR> v(1);
    ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
    EXPECT_EQ(v[0].slot[FIT_BASEDF], 13);
    EXPECT_DOUBLE_EQ(v[0].slot[FIT_BASECHISQ], 50);
}

// Which active bounds the equality rows (and the bounds before them)
// already hold: a free mixing weight alone in its mixture's row, the
// second of two weights at the two ends of their room, a parameter fixed
// by equal bounds that a row fixes too; not a bound whose parameter the
// rows leave free.
TEST(DegreesOfFreedom, BoundsTheEqualityRowsHold) {
    const struct {
        const char* name;
        // Row after row in one flat vector, three coefficients each; an empty vector means no
        // rows.
        std::vector<double> rows;  // over 3 parameters
        std::vector<int32_t> codes;
        std::vector<uint8_t> held;
    } cases[] = {
        {"one free weight", {0, 0, 1}, {0, 0, -1}, {0, 0, 1}},
        {"two weights at the ends of their room", {0, 1, 1}, {0, 1, -1}, {0, 0, 1}},
        {"equal bounds", {0, 0, 2}, {0, 0, 2}, {0, 0, 1}},
        {"a row that leaves the parameter free", {1, 1, 0}, {1, 0, 0}, {0, 0, 0}},
        {"two rows, one bound between them", {1, 1, 0, 1, -1, 0}, {0, 1, 0}, {0, 1, 0}},
        {"no rows", {}, {0, 0, -1}, {0, 0, 0}},
        // Parameters in units 1e12 apart (variances of variables measured
        // in units 1e6 apart): the row still leaves the bound's parameter
        // free with the other.
        {"a row over parameters of far apart sizes", {1, -1e12, 0}, {0, -1, 0}, {0, 0, 0}},
        {"the same row held with both bounds", {1, -1e12, 0}, {-1, -1, 0}, {0, 1, 0}},
    };
    // Bounds are taken in parameter order, so of two that share one row's freedom the later is
    // reported as held. In the second case the bound on parameter 2 and the row together fix
    // parameter 3, so its bound adds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(bounds_held_by_equalities(3, c.rows, c.codes.data()), c.held) << c.name;
}

// A bound the equality rows hold is counted once, with the rows: a free
// mixing weight (parameter 13 of 13) at the end of the room its mixture's
// row leaves it is one restriction, not two; under NOADJDF, which counts no
// bound, the same.
TEST(DegreesOfFreedom, ABoundTheEqualityRowsHoldIsNoSecondRestriction) {
    Traps traps;
    int32_t codes[13] = {};
    codes[12] = -1;
    for (const bool no_adjust : {false, true}) {
        FitInputs in = identity_group(6, 13, 100, 0.1);
        in.equality_mix = 1;
        // The row names parameters by index from 0, so 12 is parameter 13, the same one that
        // carries the bound code and the held mark.
        in.row_parms = {{12}};
        in.active_bounds = in.active = 1;
        in.bound_codes = codes;
        in.bounds_held.assign(13, 0);
        in.bounds_held[12] = 1;
        in.no_adjust_df = no_adjust;
        std::vector<FITVECTOR> v(1);
        ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
        // The row alone returns one degree of freedom, giving 9; counting the bound as well would
        // give 10. The constraint count stays 0 because the bound is held by the row.
        EXPECT_EQ(v[0].slot[FIT_DF], 21 - (13 - 1)) << no_adjust;
        EXPECT_EQ(v[0].slot[FIT_NACTCON], 0) << no_adjust;
    }
}

TEST(DegreesOfFreedom, ConstraintRowsCountForTheGroupsWhoseParametersTheyName) {
    Traps traps;
    FitInputs in = identity_group(2, 3, 100, 0.1);
    in.groups.push_back(in.groups[0]);
    // Set after the group was copied, so that the two differ: the first group uses parameters 0
    // and 1, the second parameter 2.
    in.groups[0].usage = {1, 1, 0};
    in.groups[1].usage = {0, 0, 1};
    in.total = 200;
    in.equality_lin = 1;
    in.row_parms = {{0, 1}};
    in.row_status = {2};
    // Two groups need three vectors: the overall one first, then one for each group.
    std::vector<FITVECTOR> v(3);
    ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
    // The row names parameters 0 and 1, so it counts overall and for the first group, but not for
    // the second, which uses neither.
    EXPECT_EQ(v[0].slot[FIT_NACTCON], 1);
    EXPECT_EQ(v[1].slot[FIT_NACTCON], 1);
    EXPECT_EQ(v[2].slot[FIT_NACTCON], 0);
    EXPECT_EQ(v[1].slot[FIT_NPARM], 2);
    EXPECT_EQ(v[2].slot[FIT_NPARM], 1);
    // Two groups of 3 moments give 6, and the row leaves 2 of the 3 parameters free, so the df are
    // 4.
    EXPECT_EQ(v[0].slot[FIT_DF], 6 - (3 - 1));
}

TEST(ChiSquareCorrection, ClosedForms) {
    Traps traps;
    std::vector<FitGroup> g(1);
    g[0].p = 4;
    // Agrees with (2p + 5) / (6n): 13 / (6 x 100).
    EXPECT_DOUBLE_EQ(compute_chisq_correction(CHICORR_UNCORR, 100, g, 1, 1.0), 13.0 / 600);
    g[0].p = 3;
    // Agrees with (2d^2 + d + 2) / (6dn) for d = p - 1 = 2 contrasts: 12 / (12 x 50).
    EXPECT_DOUBLE_EQ(compute_chisq_correction(CHICORR_TYPEH, 50, g, 1, 1.0), 1.0 / 50);
    std::vector<FitGroup> three(3);
    const double n[] = {30, 40, 50};
    for (int i = 0; i < 3; ++i) {
        three[i].p = 4;
        three[i].weight_count = n[i];
    }
    // The factor is (2p^2 + 3p - 1) / (6(p + 1)(k - 1)) for p = 4 and k = 3, that is 43 / 60.
    EXPECT_NEAR(compute_chisq_correction(CHICORR_EQCOVMAT, 120, three, 3, 1.0),
                43.0 / 60 * (1.0 / 30 + 1.0 / 40 + 1.0 / 50 - 1.0 / 120), tol::kRounding);
    // Equality of covariance matrices needs groups of one size; with p of 4, 4 and 5 the
    // correction falls back to 0.
    three[2].p = 5;
    EXPECT_EQ(compute_chisq_correction(CHICORR_EQCOVMAT, 120, three, 3, 1.0), 0.0);
    // Degenerate inputs give no correction instead of a division by zero.
    g[0].p = 1;
    EXPECT_EQ(compute_chisq_correction(CHICORR_COMPSYM, 100, g, 1, 1.0), 0.0);
    EXPECT_EQ(compute_chisq_correction(CHICORR_UNCORR, 0, g, 1, 1.0), 0.0);
}

// A statement node with option slots and flags.
struct Node {
    STMTNODE node{};
    // Owns the storage that node.values points into, so a Node is used where it was built; a
    // copied node would still refer to the slots of the first object.
    std::vector<OPTSLOT> slots = std::vector<OPTSLOT>(procopt::kProcSlotCount);
    Node() {
        node.values = slots.data();
        node.nvalues = static_cast<int32_t>(slots.size());
    }
    void number(int k, double v) {
        // The value counts as specified through this mark, which must go with the number.
        slots[k].given = 1;
        slots[k].value.number = v;
    }
    void flag(OptFlag f) { opt_set(&node, f, true); }
};

TEST(ChiSquareCorrection, TheFitindexStatementComesFirst) {
    Traps traps;
    FitInputs in = one_group(100, 0.1);
    in.groups[0].p = 4;
    const FitFlags flags = derive_fit_flags(in);
    uint8_t mask[kFitSlots];
    make_fit_print_mask_with(mask, 1, 0, 1, 0, METHOD_ML, 0, false, false);
    {
        // Both statements ask for a correction, and the computed one from FITINDEX must win over
        // the number on the PROC statement. With p = 4 and T = 100 it is 13/600.
        Node proc, fit;
        proc.number(procopt::kSlotChiCorrect, 0.05);
        fit.flag(procopt::kFitChiCorrUncorr);
        choose_chisq_correction(in, flags, mask, &proc.node, &fit.node, false);
        EXPECT_EQ(in.chi_type, CHICORR_UNCORR);
        EXPECT_DOUBLE_EQ(in.chi_c, 13.0 / 600);
    }
    {
        // The reverse pairing: a number on FITINDEX beats a test flag on PROC, so the order
        // depends on the statement and not on the kind of option.
        Node proc, fit;
        proc.flag(procopt::kChiCorrSphericity);
        fit.number(procopt::kFitindexSlotChiCorrect, 0.05);
        choose_chisq_correction(in, flags, mask, &proc.node, &fit.node, false);
        EXPECT_EQ(in.chi_type, CHICORR_GIVEN);
        EXPECT_DOUBLE_EQ(in.chi_c, 0.05);
    }
    {
        // No chi-square shown (ULS): no correction at all.
        Node proc;
        // The same inputs still hold 0.05 from the block before, so a result of 0 shows that the
        // call resets the value and does not merely leave it alone.
        proc.number(procopt::kSlotChiCorrect, 0.05);
        make_fit_print_mask_with(mask, 1, 0, 1, 1, METHOD_ULS, 0, false, false);
        choose_chisq_correction(in, flags, mask, &proc.node, nullptr, false);
        EXPECT_EQ(in.chi_c, 0.0);
    }
}

TEST(CriticalN, CorrectedSearchFindsTheLargestSizeBelowTheCriticalValue) {
    Traps traps;
    std::vector<FitGroup> g(1);
    g[0].p = 4;
    const double crit = 18.307038053275146, fc = 0.1, e0 = 1.0, T = 199;
    // The search starts at the uncorrected answer, floor(183.07 + 1) = 184. The correction lowers
    // the chi-square, so the answer lies higher: with 13/(6n) it is 186, where 18.5 - 0.217 =
    // 18.283 is still below 18.307.
    const double o =
        search_critical_n(std::floor(crit / fc + e0), crit, fc, e0, CHICORR_UNCORR, g, T);
    ASSERT_FALSE(is_missing(o));
    // Recomputes the corrected chi-square at a given size outside the search, so the two checks
    // below do not rest on the search's own arithmetic.
    auto x = [&](double oo) {
        return (oo - e0) * fc *
               (1.0 - compute_chisq_correction(CHICORR_UNCORR, oo - e0, g, 1, oo / (T + e0)));
    };
    EXPECT_LT(x(o), crit);
    // Together with the line above this pins the answer from both sides: one more observation
    // reaches the critical value.
    EXPECT_GE(x(o + 1), crit);
}

TEST(CriticalN, SearchFromBeyondTwoToThe53EndsMissing) {
    Traps traps;
    // There a step of one no longer changes a double; the search must end.
    std::vector<FitGroup> g(1);
    g[0].p = 4;
    // At 2^60 neighbouring doubles are 256 apart, so adding 1 gives the same number back, and the
    // tiny fit value keeps the chi-square far below the limit.
    const double start = std::ldexp(1.0, 60);
    const double o = search_critical_n(start, 1e300, 1e-300, 0.0, CHICORR_UNCORR, g, 100);
    EXPECT_TRUE(is_missing(o));
    // A search that would need more than the bound of steps ends as well.
    const double far = search_critical_n(1.0, 1e9, 1e-3, 0.0, CHICORR_UNCORR, g, 100);
    EXPECT_TRUE(is_missing(far));
}

}  // namespace
