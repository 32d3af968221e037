// The fit indices of the Holzinger-Swineford (1939) three-factor model at
// its published ML estimates (N = 301, covariances with divisor N - 1).
#include <gtest/gtest.h>

#include <cmath>
#include <memory_resource>
#include <new>

#include "core/data/missing.h"
#include "estimate/estimate_phase.h"
#include "pelox_codes.h"
#include "tests/estimate/fit_indices_fixture.h"
#include "tests/tolerances.h"

using namespace pelox::estimate;

namespace tol = pelox::test::tol;

namespace {

// CAIC is SBC plus the number of parameters, both sums of terms near 300.
constexpr double kSumOfPenalties = 1e-9;

using pelox::test::FitIndicesTest;

// The estimates are printed to 6 digits: indices derived from them agree
// to about 1e-5 relative.
constexpr double kRel = 2e-5;

constexpr const char* kProgram =
    "proc pelox data=hs method=ml vardef=df;"
    " path visual ===> x1 = 1, visual ===> x2 = l2, visual ===> x3 = l3,"
    "      textual ===> x4 = 1, textual ===> x5 = l5, textual ===> x6 = l6,"
    "      speed ===> x7 = 1, speed ===> x8 = l8, speed ===> x9 = l9;"
    " pvar visual = fv, textual = ft, speed = fs,"
    "      x1 = e1, x2 = e2, x3 = e3, x4 = e4, x5 = e5, x6 = e6, x7 = e7, x8 = e8, x9 = e9;"
    " pcov visual textual = cvt, visual speed = cvs, textual speed = cts;"
    " run;";

void set_estimates(PROCSTATE* ps) {
    const std::pair<const char*, double> values[] = {
        {"l2", 0.553501},  {"l3", 0.729370},  {"l5", 1.113077}, {"l6", 0.926146}, {"l8", 1.179951},
        {"l9", 1.081530},  {"fv", 0.812014},  {"ft", 0.982756}, {"fs", 0.385027}, {"cvt", 0.409593},
        {"cvs", 0.263099}, {"cts", 0.174073}, {"e1", 0.550884}, {"e2", 1.137616}, {"e3", 0.847138},
        {"e4", 0.372410},  {"e5", 0.447743},  {"e6", 0.357390}, {"e7", 0.802056}, {"e8", 0.489323},
        {"e9", 0.568018}};
    for (const auto& [name, v] : values) FitIndicesTest::set_value(ps, name, v);
}

void expect_rel(double got, double want, double tol, const char* what) {
    EXPECT_NEAR(got, want, std::fabs(want) * tol) << what;
}

class HolzingerFit : public FitIndicesTest {};

TEST_F(HolzingerFit, IndicesAtThePublishedEstimates) {
    holzinger_data();
    run_with_data(kProgram, [&](PROCSTATE* ps) {
        ASSERT_EQ(ps->indep_parm_count, 21);
        set_estimates(ps);
        const std::vector<FITVECTOR> v = fit_vectors(ps);
        const double* s = v[0].slot;
        EXPECT_EQ(s[FIT_NOBS], 301);
        EXPECT_EQ(s[FIT_NVAR], 9);
        EXPECT_EQ(s[FIT_NMOMENTS], 45);
        EXPECT_EQ(s[FIT_NPARM], 21);
        EXPECT_EQ(s[FIT_NACTCON], 0);
        expect_rel(s[FIT_FUNCVAL], 0.283407, 2e-6, "F");
        expect_rel(s[FIT_CHISQ], 85.0221, kRel, "chi-square");
        EXPECT_EQ(s[FIT_DF], 24);
        expect_rel(s[FIT_BASECHISQ], 915.7989, 1e-6, "baseline chi-square");
        EXPECT_EQ(s[FIT_BASEDF], 36);
        expect_rel(s[FIT_RMSEA], 0.09206, kRel + 5e-5, "RMSEA");
        expect_rel(s[FIT_RMSEA_LL], 0.07132, 1e-4, "RMSEA lower limit");
        expect_rel(s[FIT_RMSEA_UL], 0.11366, 1e-4, "RMSEA upper limit");
        EXPECT_NEAR(s[FIT_PROBCLFIT], 0.00069, tol::kPrinted5);
        expect_rel(s[FIT_BENTLERCFI], 0.93064, 5e-5, "CFI");
        expect_rel(s[FIT_BENTLERNNFI], 0.89596, 5e-5, "NNFI");
        expect_rel(s[FIT_BENTLERNFI], 0.90716, 5e-5, "NFI");
        expect_rel(s[FIT_GFI], 0.94333, 5e-5, "GFI");
        expect_rel(s[FIT_AGFI], 0.89375, 5e-5, "AGFI");
        expect_rel(s[FIT_SRMR], 0.06521, 1e-4, "SRMR");
        expect_rel(s[FIT_RMSR], 0.08246, 1e-4, "RMR");
        expect_rel(s[FIT_AIC], 127.0221, kRel, "AIC");
        expect_rel(s[FIT_SBC], 204.8714, kRel, "SBC");
        EXPECT_EQ(s[FIT_CN], 129);
        // Reference relations that hold whatever the rounding.
        EXPECT_NEAR(s[FIT_PGFI], 24.0 / 36.0 * s[FIT_GFI], tol::kMatrixChain);
        EXPECT_NEAR(s[FIT_CAIC], s[FIT_SBC] + 21, kSumOfPenalties);
        EXPECT_TRUE(is_missing(s[FIT_RESERVED]));

        // The whole call, table and all, at the same values.
        compute_fit_indices(ps, FitContext{}, RUNKIND_SINGLE, METHOD_ML, FITMODE_OVERALL);
    });
    EXPECT_EQ(count(1988), 0);
    EXPECT_EQ(count(2523), 0);
}

// Under ULS at the same values: the residual-based indices do not depend on
// the method, the chi-square-based ones are not computed.
TEST_F(HolzingerFit, UlsKeepsTheResidualIndicesOnly) {
    holzinger_data();
    std::string program = kProgram;
    program.replace(program.find("method=ml"), 9, "method=uls");
    run_with_data(program, [&](PROCSTATE* ps) {
        set_estimates(ps);
        const std::vector<FITVECTOR> vectors = fit_vectors(ps);
        const double* s = vectors[0].slot;
        expect_rel(s[FIT_SRMR], 0.06521, 1e-4, "SRMR");
        expect_rel(s[FIT_RMSR], 0.08246, 1e-4, "RMR");
        for (int slot : {FIT_GFI, FIT_AGFI, FIT_PGFI, FIT_BENTLERNFI}) {
            EXPECT_FALSE(is_missing(s[slot])) << slot;
            EXPECT_GT(s[slot], 0.5) << slot;
            EXPECT_LT(s[slot], 1.0) << slot;
        }
        for (int slot : {FIT_RMSEA, FIT_ECVI, FIT_AIC, FIT_ZTEST, FIT_CN, FIT_PROBCHI}) {
            EXPECT_TRUE(is_missing(s[slot])) << slot;
        }
    });
}

// The same data twice, as two groups of one model: every group quantity
// doubles, the shares are equal, and the RMSEA carries the factor k = 2.
TEST_F(HolzingerFit, TwoEqualGroupsShareTheChiSquare) {
    holzinger_data();
    std::string program = kProgram;
    program.replace(program.find(" path"), 0, " group 1; group 2; model 1 / groups=1 2;");
    run_with_data(program, [&](PROCSTATE* ps) {
        ASSERT_EQ(ps->group_count, 2);
        set_estimates(ps);
        const std::vector<FITVECTOR> v = fit_vectors(ps, FITMODE_GROUPS);
        ASSERT_EQ(v.size(), 3u);
        const double* s = v[0].slot;
        const double chi2 = 2 * 300 * 0.283407;
        EXPECT_NEAR(s[FIT_CHISQ], chi2, chi2 * kRel);
        EXPECT_EQ(s[FIT_NOBS], 602);
        EXPECT_EQ(s[FIT_NVAR], 9);  // the same names in both groups
        EXPECT_EQ(s[FIT_DF], 90 - 21);
        EXPECT_EQ(s[FIT_CONTCHI], 100);
        for (int g = 1; g <= 2; ++g) {
            EXPECT_NEAR(v[g].slot[FIT_CONTCHI], 50, kSumOfPenalties);
            EXPECT_EQ(v[g].slot[FIT_NPARM], 21);
            expect_rel(v[g].slot[FIT_CHISQ], 85.0221, kRel, "group chi-square");
            expect_rel(v[g].slot[FIT_GFI], 0.94333, 5e-5, "group GFI");
        }
        expect_rel(s[FIT_GFI], 0.94333, 5e-5, "overall GFI");
        const std::vector<FITVECTOR> o = fit_vectors(ps, FITMODE_OVERALL);
        const double df = 69, T = 600;
        expect_rel(o[0].slot[FIT_RMSEA], std::sqrt(2 * (o[0].slot[FIT_CHISQ] - df) / (T * df)),
                   1e-12, "RMSEA");
        EXPECT_TRUE(is_missing(o[0].slot[FIT_ECVI]));  // several groups
    });
}

// A memory resource that refuses its nth request (1-based) and serves the
// others from the heap.
class RefusingMemory : public std::pmr::memory_resource {
  public:
    explicit RefusingMemory(int refused) : refused_(refused) {}

  private:
    void* do_allocate(size_t bytes, size_t align) override {
        if (++requests_ == refused_) throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(bytes, align);
    }
    void do_deallocate(void* p, size_t bytes, size_t align) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
        return this == &o;
    }
    int refused_;
    int requests_ = 0;
};

// No memory for the residual matrix of the second group: that group is
// named, its own and the overall residual indices are missing, and the
// first group and the chi-square-based indices are untouched.
TEST_F(HolzingerFit, NoMemoryForAGroupsResidualsLeavesTheResidualIndicesMissing) {
    holzinger_data();
    std::string program = kProgram;
    program.replace(program.find(" path"), 0, " group 1; group 2; model 1 / groups=1 2;");
    run_with_data(program, [&](PROCSTATE* ps) {
        set_estimates(ps);
        FitInputs in;
        in.method = ps->method;
        in.mode = FITMODE_GROUPS;
        gather_fit_inputs(ps, in);
        RefusingMemory memory(3);  // the second group's first request
        in.work_memory = &memory;
        std::vector<FITVECTOR> v(3);
        host_.log().clear();
        ASSERT_EQ(fill_fit_vectors(in, derive_fit_flags(in), v, false), 0);
        ASSERT_EQ(count(2522), 1) << log_text();
        EXPECT_EQ(args(2522), (std::vector<std::string>{"2", "Group 2:"}));
        expect_rel(v[1].slot[FIT_GFI], 0.94333, 5e-5, "first group GFI");
        EXPECT_FALSE(is_missing(v[1].slot[FIT_SRMR]));
        for (int slot : {FIT_GFI, FIT_RMSR, FIT_SRMR}) {
            EXPECT_TRUE(is_missing(v[2].slot[slot])) << slot;
            EXPECT_TRUE(is_missing(v[0].slot[slot])) << slot;
        }
        expect_rel(v[0].slot[FIT_CHISQ], 2 * 300 * 0.283407, kRel, "chi-square");
    });
}

}  // namespace
