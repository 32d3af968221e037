// The rules of the run that need no optimizer: the technique choice, the
// standard error of a variance, negligible covariances, the generalized-
// inverse kind, delta-method variances and simultaneous Wald tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/run_internal.h"
#include "evaluate/parm_functions.h"
#include "model_forms.h"
#include "modelrec.h"
#include "proc_options.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/frame/frame_fixture.h"

using namespace pelox::evaluate;
using pelox::core::host_get_module_entry;
using pelox::core::host_load_module;
using pelox::core::host_unload_module;
using namespace pelox::estimate;

namespace pelox::test {
namespace {

// The simultaneous test solves with the covariance matrix of the test functions; relative to the
// statistic.
constexpr double kWaldRel = 1e-9;

// Pins the limits on the parameter count n for an automatic choice: 499 still gives LEVMAR, 700
// and 999 give QUANEW, 1000 gives CONGRA. FIML takes NRRIDG at the same n = 10 where ML takes
// LEVMAR. An explicit request is not always kept: NEWRAP stands with nl_rows 0 but becomes QUANEW
// with nl_rows 2, and n = 0 gives TECH_NONE whatever was asked.
TEST(RunRules, AutomaticTechnique) {
    struct Case {
        int32_t asked, n, nl_rows;
        int method;
        int32_t expect;
    } cases[] = {
        {TECH_AUTOMATIC, 10, 0, METHOD_ML, TECH_LEVMAR},
        {TECH_AUTOMATIC, 10, 0, METHOD_FIML, TECH_NRRIDG},
        {TECH_AUTOMATIC, 700, 0, METHOD_ML, TECH_QUANEW},
        {TECH_AUTOMATIC, 1000, 0, METHOD_GLS, TECH_CONGRA},
        {TECH_AUTOMATIC, 999, 0, METHOD_ML, TECH_QUANEW},
        {TECH_AUTOMATIC, 499, 0, METHOD_ML, TECH_LEVMAR},
        {TECH_NEWRAP, 10, 2, METHOD_ML, TECH_QUANEW},
        {TECH_NEWRAP, 10, 0, METHOD_ML, TECH_NEWRAP},
        {TECH_AUTOMATIC, 0, 0, METHOD_ML, TECH_NONE},
        {TECH_NRRIDG, 0, 0, METHOD_ML, TECH_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_technique(c.asked, c.n, c.nl_rows, c.method), c.expect)
            << c.asked << " " << c.n << " " << c.nl_rows << " " << c.method;
    }
}

// A variance is judged against its own scale: 1e-160 of a scale 1 is noise,
// the same variance of a parameter whose scale is 1e-150 (data in units
// 1e-75 times the usual) is not.
TEST(RunRules, StandardErrorOfAVariance) {
    // A negative variance has no root and a missing one stays missing; neither may turn into a
    // standard error of 0, which would read as an exactly known parameter.
    EXPECT_TRUE(is_missing(standard_error_from_variance(-1e-20, 1.0)));
    EXPECT_TRUE(is_missing(standard_error_from_variance(missing_value(), 1.0)));
    EXPECT_EQ(standard_error_from_variance(1e-160, 1.0), 0.0);
    // The root of 1e-160 is 1e-80, returned in full because the variance is only 1e-10 of its
    // scale.
    EXPECT_EQ(standard_error_from_variance(1e-160, 1e-150), 1e-80);
    EXPECT_EQ(standard_error_from_variance(0.0, 1.0), 0.0);
    // A scale of 0 must still give 0, not the missing value or a NaN from 0 / 0.
    EXPECT_EQ(standard_error_from_variance(0.0, 0.0), 0.0);
    EXPECT_EQ(standard_error_from_variance(0.25, 1.0), 0.5);
    // Powers of two scale without rounding, so the root of 0.25 x 2^-40 is exactly 0.5 x 2^-20 and
    // can be compared for equality.
    EXPECT_EQ(standard_error_from_variance(0.25 * 0x1p-40, 0x1p-40), 0.5 * 0x1p-20);
}

TEST(RunRules, NegligibleCovariancesBecomeZero) {
    evaltest::TrapsOn traps;
    // Packed order 3: diagonal 4, 9, 0; roots 2, 3, 0.
    std::vector<double> a = {4.0, 5.9e-8, 9.0, 1e-30, 1e-30, 0.0};
    ASSERT_EQ(zero_negligible_covariances(a.data(), 3), 0);
    EXPECT_EQ(a[1], 0.0);    // 1e-8 * 2 * 3 = 6e-8 > 5.9e-8
    EXPECT_EQ(a[3], 1e-30);  // a row whose diagonal is 0 keeps its elements
    EXPECT_EQ(a[4], 1e-30);
    EXPECT_EQ(a[0], 4.0);
    // The other side of the limit: 6.1e-8 exceeds 1e-8 * 2 * 3 = 6e-8, so the element must come
    // back unchanged.
    std::vector<double> b = {4.0, 6.1e-8, 9.0};
    zero_negligible_covariances(b.data(), 2);
    EXPECT_EQ(b[1], 6.1e-8);
}

// The kind is 4 below the threshold and 1 from the threshold on. With no G4 option given the
// threshold is 60, so 59 parameters give 4 and 60 give 1.
TEST(RunRules, GeneralizedInverseKindByParameterCount) {
    std::vector<OPTSLOT> slots(procopt::kProcSlotCount, OPTSLOT{});
    STMTNODE node{};
    // The node points into the vector, so the G4 slot edited below is seen by the later calls
    // without setting the node up again.
    node.values = slots.data();
    int32_t threshold = 0;
    EXPECT_EQ(generalized_inverse_kind(&node, 59, &threshold), 4);
    EXPECT_EQ(generalized_inverse_kind(&node, 60, &threshold), 1);
    EXPECT_EQ(threshold, 60);
    slots[procopt::kSlotG4].given = 1;
    // The option's fraction is dropped: 10.7 acts as 10, so 10 parameters already give kind 1.
    // Compared as 10.7, they would still give 4.
    slots[procopt::kSlotG4].value.number = 10.7;
    EXPECT_EQ(generalized_inverse_kind(&node, 10, &threshold), 1);
    EXPECT_EQ(generalized_inverse_kind(&node, 9, &threshold), 4);
}

// The host loads only the optimizer module, by its fixed name.
class ModuleService : public FrameTest {};

TEST_F(ModuleService, LoadsOnlyTheKnownModuleByName) {
    // Starts non-null so that the null check in the loop shows that a refused load clears the
    // handle.
    void* h = reinterpret_cast<void*>(1);
    for (const char* name : {"../qelnlobr", "/tmp/qelnlobr", "qelpelox", "libc.so.6", ""}) {
        EXPECT_NE(host_load_module(&h, name, 3, 1, 0, 1), 0) << name;
        EXPECT_EQ(h, nullptr) << name;
    }
    ASSERT_EQ(host_load_module(&h, "qelnlobr", 3, 1, 0, 1), 0);
    ASSERT_NE(h, nullptr);
    void* entry = nullptr;
    EXPECT_EQ(host_get_module_entry(h, &entry), 0);
    EXPECT_NE(entry, nullptr);
    // The address of a local variable is a handle the host never issued; both the entry lookup and
    // the unload must refuse it.
    int unused = 0;
    EXPECT_NE(host_get_module_entry(&unused, &entry), 0);
    EXPECT_NE(host_unload_module(&unused), 0);
    EXPECT_EQ(host_unload_module(h), 0);
    // The first unload ends the handle's life, so a second one on the same handle must fail.
    EXPECT_NE(host_unload_module(h), 0);
}

// d = 2a + b over independent a (row 0) and b (row 1), with the derivative
// tables as the programming-statement executor leaves them.
class ParmFunctions : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        ps = bare_procstate();
        // Ordered a, b, d, and consistent with the function: 2 * 1.5 - 0.5 = 2.5.
        values = {1.5, -0.5, 2.5};
        ps->parm_values = values.data();
        ps->parm_count = 3;
        ps->indep_parm_count = 2;
        d_a = 2.0;
        d_b = 1.0;
        derivs[0] = PGMSYMBOL{};
        derivs[0].value = &d_a;
        derivs[1] = PGMSYMBOL{};
        derivs[1].value = &d_b;
        deriv_ptrs[0] = &derivs[0];
        deriv_ptrs[1] = &derivs[1];
        dependent = PGMSYMBOL{};
        // The symbol shares storage with the parameter array, so a test that resized the vector
        // would leave this pointer and parm_values dangling.
        dependent.value = &values[2];
        dependent_ptr = &dependent;
        table = PGMSYMTABLE{};
        table.first.count = 1;
        table.first.symbols = &dependent_ptr;
        table.second.count = 2;
        table.nested.count = 2;
        table.nested.symbols = deriv_ptrs;
        table.entries = entries;
        table.counts = counts;
        ps->dependent_first_derivatives = &table;
        ps->derivative_input_map = input_map;
        ps->dependent_parameter_map = defines;
        // C(0,0) = 0.04, C(1,0) = 0.01, C(1,1) = 0.09.
        cov = {0.04, 0.01, 0.09};
    }
    PROCSTATE* ps = nullptr;
    // The tables built in SetUp hold addresses of these members; tests change the elements in
    // place.
    std::vector<double> values, cov;
    double d_a = 0, d_b = 0;
    PGMSYMBOL derivs[2];
    PGMSYMBOL* deriv_ptrs[2];
    PGMSYMBOL dependent;
    PGMSYMBOL* dependent_ptr;
    PGMSYMTABLE table;
    int32_t entries[2] = {0, 1};
    int32_t counts[1] = {2};
    // The input map leads from a derivative to the row of its independent parameter in the
    // covariance matrix; the map below it gives the dependent's index among all parameters, here
    // 2.
    int32_t input_map[2] = {0, 1};
    int32_t defines[1] = {2};
};

TEST_F(ParmFunctions, DeltaMethodVarianceAndCovariance) {
    double value = 0;
    // The variance is g' C g with g = (2, 1): 0.16 + 2 * 2 * 1 * 0.01 + 0.09 = 0.29. The
    // covariance of a with d is the first row of C times g, 0.09.
    const double var =
        compute_parm_function_variance(ps, &value, cov.data(), PARMITEM_DEPENDENT, 2, 1);
    EXPECT_EQ(value, 2.5);
    EXPECT_DOUBLE_EQ(var, 4 * 0.04 + 4 * 0.01 + 0.09);
    EXPECT_DOUBLE_EQ(compute_parm_function_covariance(ps, cov.data(), PARMITEM_PARAMETER,
                                                      PARMITEM_DEPENDENT, 0, 2),
                     2 * 0.04 + 0.01);
    EXPECT_DOUBLE_EQ(
        compute_parm_function_variance(ps, &value, cov.data(), PARMITEM_PARAMETER, 1, 1), 0.09);
    EXPECT_EQ(value, -0.5);
    // The same item with a last argument of 0 instead of 1 yields 0 rather than 0.29.
    EXPECT_EQ(compute_parm_function_variance(ps, &value, cov.data(), PARMITEM_DEPENDENT, 2, 0),
              0.0);
}

TEST_F(ParmFunctions, FixedParameterEntryContributesNothing) {
    // A negative entry marks an input without a row in the covariance matrix. The term of b and
    // its cross term with a both drop out, leaving 0.16.
    input_map[1] = -10000;
    double value = 0;
    EXPECT_DOUBLE_EQ(
        compute_parm_function_variance(ps, &value, cov.data(), PARMITEM_DEPENDENT, 2, 1), 4 * 0.04);
}

TEST_F(ParmFunctions, ItemsWithoutVariance) {
    double value = 0;
    // An unknown item reports both its variance and its value as missing, whereas a program
    // constant below has a covariance of exactly 0.
    EXPECT_TRUE(
        is_missing(compute_parm_function_variance(ps, &value, cov.data(), PARMITEM_UNKNOWN, 0, 1)));
    EXPECT_TRUE(is_missing(value));
    EXPECT_EQ(compute_parm_function_covariance(ps, cov.data(), PARMITEM_PROGRAM_CONSTANT,
                                               PARMITEM_PARAMETER, 0, 0),
              0.0);
    // Rows 3 and 1 of a larger matrix: the element at 3*4/2 + 1 = 7.
    std::vector<double> big(10);
    // Each element holds its own packed index, so the returned number tells which element was
    // read.
    for (int k = 0; k < 10; ++k) big[k] = k;
    EXPECT_EQ(compute_parm_function_covariance(ps, big.data(), PARMITEM_PARAMETER,
                                               PARMITEM_PARAMETER, 3, 1),
              7.0);
    // Only the lower triangle is stored; rows given in the opposite order must reach the same
    // element.
    EXPECT_EQ(compute_parm_function_covariance(ps, big.data(), PARMITEM_PARAMETER,
                                               PARMITEM_PARAMETER, 1, 3),
              7.0);
}

class WaldTests : public ParmFunctions {
  protected:
    // Each pair is an item kind and its index. The ends are cumulative: {2, 4} gives the first
    // test functions 0 and 1 and the second 2 and 3. The procedure state receives pointers, not
    // copies, so the vectors must outlive the calls, and later changes to elements of cov are
    // seen.
    void tests(const std::vector<std::pair<int32_t, int32_t>>& funcs, std::vector<int32_t> ends) {
        names.clear();
        for (const auto& f : funcs) names.push_back(NAMEREF{"f", 1, f.first});
        map.clear();
        for (const auto& f : funcs) map.push_back(f.second);
        test_refs.clear();
        for (int32_t e : ends) test_refs.push_back(NAMEREF{"t", 1, e});
        ps->simtests_funcs = names.data();
        ps->simtests_map = map.data();
        ps->simtests_tests = test_refs.data();
        ps->simtests_count = static_cast<int32_t>(ends.size());
        ps->parm_covariance = cov.data();
    }
    std::vector<NAMEREF> names, test_refs;
    std::vector<int32_t> map;
};

// With a single function the statistic is value squared over variance: 2 * 2 / 0.25 = 16.
TEST_F(WaldTests, OneParameter) {
    values[0] = 2.0;
    cov = {0.25, 0.0, 1.0};
    tests({{PARMITEM_PARAMETER, 0}}, {1});
    int32_t df = -1;
    double chisq = 0;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, 0), 0);
    EXPECT_EQ(df, 1);
    EXPECT_DOUBLE_EQ(chisq, 16.0);
}

TEST_F(WaldTests, FunctionsWithoutVarianceDoNotEnter) {
    values[0] = 2.0;
    cov = {0.25, 0.0, 1.0};
    tests({{PARMITEM_PROGRAM_CONSTANT, 0},
           {PARMITEM_PARAMETER, 0},
           {PARMITEM_UNKNOWN, 0},
           {PARMITEM_PARAMETERS_NAME, 0}},
          {2, 4});
    int32_t df = -1;
    double chisq = 0;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, 0), 0);
    EXPECT_EQ(df, 1);
    EXPECT_DOUBLE_EQ(chisq, 16.0);
    // Neither function of the second test has a variance, which is not an error: the call returns
    // 0, with no degrees of freedom and a missing statistic.
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, 1), 0);
    EXPECT_EQ(df, 0);
    EXPECT_TRUE(is_missing(chisq));
    // An arbitrary mark: a test index of -1 must return 0 without writing the degrees of freedom.
    df = 7;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, -1), 0);
    EXPECT_EQ(df, 7);
}

TEST_F(WaldTests, TwoParametersAgainstTheClosedForm) {
    evaltest::TrapsOn traps;
    tests({{PARMITEM_PARAMETER, 0}, {PARMITEM_PARAMETER, 1}}, {2});
    int32_t df = 0;
    double chisq = 0;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, 0), 0);
    EXPECT_EQ(df, 2);
    // f' V^-1 f with V = [[.04 .01] [.01 .09]], f = (1.5, -0.5).
    const double det = 0.04 * 0.09 - 0.01 * 0.01;
    // The inverse of a 2 by 2 matrix written out: (0.2025 + 0.015 + 0.01) / 0.0035 = 65.
    const double expect = (0.09 * 1.5 * 1.5 - 2 * 0.01 * 1.5 * -0.5 + 0.04 * 0.25) / det;
    EXPECT_NEAR(chisq, expect, kWaldRel * expect);
}

// The functions' units are their own: the first parameter in units 2^-30
// times the usual (its value and its covariances with it scaled alike) is
// the same test, not a singular one.
TEST_F(WaldTests, ChiSquareDoesNotDependOnTheFunctionsUnits) {
    evaltest::TrapsOn traps;
    tests({{PARMITEM_PARAMETER, 0}, {PARMITEM_PARAMETER, 1}}, {2});
    int32_t df = 0;
    double own = 0.0, small = 0.0;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &own, 0), 0);
    const double c = std::ldexp(1.0, -30);
    values[0] *= c;
    // The variance takes the factor twice and the covariance once, so the units cancel in f' V^-1
    // f. The variance falls to about 3.5e-20, which a singularity check against an absolute limit
    // would take for 0.
    cov[0] *= c * c;
    cov[1] *= c;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &small, 0), 0);
    EXPECT_EQ(df, 2);
    EXPECT_NEAR(small, own, kWaldRel * own);
}

// Using d twice makes every element of the 2 by 2 matrix 0.29, so its determinant is 0. The call
// returns 1 and a missing statistic, but the degrees of freedom still count both functions.
TEST_F(WaldTests, IdenticalFunctionsAreSingular) {
    tests({{PARMITEM_DEPENDENT, 2}, {PARMITEM_DEPENDENT, 2}}, {2});
    int32_t df = 0;
    double chisq = 0;
    EXPECT_EQ(compute_simultaneous_test(ps, &df, &chisq, 0), 1);
    EXPECT_EQ(df, 2);
    EXPECT_TRUE(is_missing(chisq));
}

}  // namespace
}  // namespace pelox::test
