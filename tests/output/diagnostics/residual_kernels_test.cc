// The residual kernels against closed forms: the standardizations, the
// choice of the standardized kinds, the ranking, the bins of the
// distribution and the determinant cells.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/data/missing.h"
#include "output/diagnostics/residual_kinds.h"
#include "output/diagnostics/residual_ranking.h"
#include "output/diagnostics/residual_standardization.h"
#include "output/diagnostics/summary_printers.h"
#include "pelox_codes.h"
#include "tests/tolerances.h"

using pelox::core::make_missing_m;
using pelox::core::WorkVector;
using namespace pelox::output;

namespace tol = pelox::test::tol;

namespace {

TEST(ResidualStandardization, FinalStepCases) {
    struct Case {
        double v, s, r, expected;
    };
    // A usable variance divides; a residual negligible against its moment or
    // its variance is 0; a tiny variance gives a missing value, not a huge
    // ratio; a negative variance (terms that did not cancel to 0) cannot be
    // formed, whatever the residual's size, unless the residual itself is
    // negligible.
    const Case cases[] = {
        {4.0, 1.0, 0.5, 0.25},    {1e-13, 1.0, 1e-6, NAN}, {1e-13, 1.0, 1e-4, 0.0},
        {1.0, 1.0, 1e-9, 0.0},    {1.0, 200.0, 1e-6, 0.0}, {-1e-3, 1.0, 0.05, NAN},
        {-1e-13, 1.0, 1e-4, NAN}, {-1e-3, 1.0, 1e-9, 0.0}, {0.0, 1.0, 0.05, 0.0}};
    for (const Case& c : cases) {
        const double got = standardize_element(c.v, c.s, c.r);
        if (std::isnan(c.expected))
            EXPECT_TRUE(is_missing(got)) << c.v << " " << c.r;
        else
            EXPECT_EQ(got, c.expected) << c.v << " " << c.r;
    }
    EXPECT_TRUE(is_missing(standardize_element(missing_value(), 1.0, 0.5)));
}

// The bounds judge the element in the size of its variables: a covariance
// of variables measured in units c times the usual (its moment and residual
// times c^2, its variance times c^4, its size c^2) gives the verdict and
// the ratio it gives in unit-sized units, exactly where c is a power of two.
TEST(ResidualStandardization, VerdictsDoNotDependOnTheUnits) {
    struct Case {
        double v, s, r;
    };
    const Case cases[] = {{4.0, 1.0, 0.5},   {1e-13, 1.0, 1e-6}, {1e-13, 1.0, 1e-4},
                          {1.0, 1.0, 1e-9},  {1.0, 200.0, 1e-6}, {2e-3, 0.8, 0.05},
                          {3e-12, 0.4, 2e-3}};
    for (const double c : {std::ldexp(1.0, -20), std::ldexp(1.0, -9), std::ldexp(1.0, 14)}) {
        const double size = moment_size(c * c, c * c);
        EXPECT_EQ(size, c * c);
        for (const Case& k : cases) {
            const double own = standardize_element(k.v, k.s, k.r);
            const double got =
                standardize_element(k.v * c * c * c * c, k.s * c * c, k.r * c * c, size);
            if (is_missing(own)) {
                EXPECT_TRUE(is_missing(got)) << c << " " << k.v << " " << k.r;
            } else {
                EXPECT_EQ(got, own) << c << " " << k.v << " " << k.r;
            }
        }
    }
    // Sizes are powers of two within a factor sqrt(2) of the deviations'
    // product; a mean's is its variable's deviation; no size without a
    // positive variance.
    EXPECT_EQ(moment_size(3.0, 12.0), 8.0);
    EXPECT_EQ(moment_size(1e-6, 1.0), std::ldexp(1.0, -10));
    EXPECT_EQ(moment_size(0.0, 4.0), 1.0);
    EXPECT_EQ(moment_size(missing_value(), 4.0), 1.0);
}

TEST(ResidualStandardization, VarianceStandardizedDividesBySampleVariances) {
    // p = 2 with means: s11 = 4, s22 = 1; residual (2,1) 0.5 -> 0.25, the
    // mean residual 0.2 of variable 1 -> 0.1.
    const std::vector<double> s = {4.0, 0.3, 1.0, 10.0, 20.0};
    std::vector<double> r = {0.0, 0.5, 0.0, 0.2, 0.0};
    variance_standardize_residuals(s.data(), r.data(), 2, true);
    EXPECT_DOUBLE_EQ(r[1], 0.25);
    EXPECT_DOUBLE_EQ(r[3], 0.1);
    EXPECT_EQ(r[0], 0.0);
}

TEST(ResidualStandardization, NormalizedUnderGlsAndMl) {
    // GLS, p = 1, s = 2, D = 99: v = (2 x 2 + 4) / 99.
    const double s1[] = {2.0};
    double r1[] = {0.1};
    ASSERT_TRUE(standardize_residuals(METHOD_GLS, s1, r1, nullptr, 1, false, 99.0, {}));
    EXPECT_NEAR(r1[0], 0.1 / std::sqrt(8.0 / 99.0), tol::kRounding);
    // ML uses the implied moments s - r: sigma = 1.9, v = 2 x 1.9^2 / 99.
    double r2[] = {0.1};
    ASSERT_TRUE(standardize_residuals(METHOD_ML, s1, r2, nullptr, 1, false, 99.0, {}));
    EXPECT_NEAR(r2[0], 0.1 / std::sqrt(2.0 * 1.9 * 1.9 / 99.0), tol::kRounding);
    // ULS has no variance rule.
    double r3[] = {0.1};
    EXPECT_FALSE(standardize_residuals(METHOD_ULS, s1, r3, nullptr, 1, false, 99.0, {}));
    EXPECT_EQ(r3[0], 0.1);
}

TEST(ResidualStandardization, AsymptoticSubtractsTheImpliedVariance) {
    const double s[] = {2.0};
    // Half the variance is the implied moment's: the ratio grows by sqrt 2.
    double r[] = {0.1};
    const double v = 8.0 / 99.0;
    ASSERT_TRUE(standardize_residuals(METHOD_GLS, s, r, nullptr, 1, false, 99.0,
                                      [v](int, int) { return v / 2.0; }));
    EXPECT_NEAR(r[0], 0.1 / std::sqrt(v / 2.0), tol::kSummation);
    // Equal to 14 digits: the variance is 0 and so is the residual.
    double r0[] = {0.1};
    ASSERT_TRUE(standardize_residuals(METHOD_GLS, s, r0, nullptr, 1, false, 99.0,
                                      [v](int, int) { return v * (1.0 - 1e-15); }));
    EXPECT_EQ(r0[0], 0.0);
    // An implied variance that is not known leaves the element missing.
    double rm[] = {0.1};
    ASSERT_TRUE(standardize_residuals(METHOD_GLS, s, rm, nullptr, 1, false, 99.0,
                                      [](int, int) { return missing_value(); }));
    EXPECT_TRUE(is_missing(rm[0]));
}

TEST(ResidualStandardization, NegligibleResidualsBecomeZero) {
    const double s[] = {1.0, 5.0, -3.0};
    double r[] = {1e-9, 6.0e-8, 1e-9};
    clear_negligible_residuals(s, r, 2, false);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 6.0e-8);
    EXPECT_EQ(r[2], 0.0);
    // A mean is judged against its variable's deviation (2), not against
    // itself: a mean 1e5 from 0 keeps a residual of 1e-6, and a residual
    // that is rounding at the deviation's scale becomes 0 whatever the mean.
    for (const double mean : {0.3, 1e5}) {
        const double sm[] = {4.0, mean};
        double kept[] = {0.0, 1e-6}, noise[] = {0.0, 1e-9};
        clear_negligible_residuals(sm, kept, 1, true);
        clear_negligible_residuals(sm, noise, 1, true);
        EXPECT_EQ(kept[1], 1e-6) << mean;
        EXPECT_EQ(noise[1], 0.0) << mean;
    }
}

struct KindCase {
    const char* name;
    ResidualKindRequest in;
    bool var_std, asym, norm;
    std::vector<int> messages;
};

TEST(ResidualKinds, DecisionTable) {
    auto req = [](int method, int requested, bool corr, bool cov_missing, bool quiet = false) {
        ResidualKindRequest r;
        r.method = method;
        r.requested = requested;
        r.correlation_metric = corr;
        r.corr_rescale = corr ? 3 : 1;
        r.cov_missing = cov_missing;
        r.quiet = quiet;
        return r;
    };
    const KindCase cases[] = {
        {"ML default", req(METHOD_ML, 0, false, false), false, true, false, {}},
        {"ML failed SE", req(METHOD_ML, 0, false, true), true, false, false, {}},
        {"ULS default", req(METHOD_ULS, 0, false, false), true, false, false, {}},
        {"ULS asystand", req(METHOD_ULS, 2, false, false), true, false, false, {2198}},
        {"ULS first stage", req(METHOD_ULS, 2, false, false, true), true, false, false, {}},
        {"ML asystand no cov", req(METHOD_ML, 2, false, true), true, false, false, {2196}},
        {"ML norm no cov", req(METHOD_ML, 3, false, true), false, false, true, {}},
        {"CORR varstand", req(METHOD_ML, 1, true, false), false, false, false, {2201}},
        {"CORR ML norm", req(METHOD_ML, 3, true, false), false, false, false, {2203}},
        {"CORR WLS varstand", req(METHOD_WLS, 1, true, false), false, true, false, {2201, 2202}},
        {"CORR WLS varstand no cov",
         req(METHOD_WLS, 1, true, true),
         false,
         false,
         true,
         {2201, 2197}},
        {"CORR WLS asystand no cov", req(METHOD_WLS, 2, true, true), false, false, true, {2197}},
    };
    for (const KindCase& c : cases) {
        const ResidualKindDecision d = decide_residual_kinds(c.in);
        EXPECT_EQ(d.variance_standardized, c.var_std) << c.name;
        EXPECT_EQ(d.asymptotic, c.asym) << c.name;
        EXPECT_EQ(d.normalized, c.norm) << c.name;
        EXPECT_EQ(d.messages, c.messages) << c.name;
    }
    ResidualKindRequest wls_rescale = req(METHOD_WLS, 2, true, false);
    wls_rescale.corr_rescale = 1;
    EXPECT_EQ(decide_residual_kinds(wls_rescale).messages, std::vector<int>{2204});
    EXPECT_TRUE(decide_residual_kinds(req(METHOD_WLS, 2, true, true)).correlation_note);
}

TEST(ResidualRanking, TwelveEqualLargestKeepTheFirstTen) {
    std::vector<double> r(45, 0.01);
    for (int k = 0; k < 12; ++k) r[3 * k + 1] = (k % 2 == 0) ? 0.5 : -0.5;
    const WorkVector<RankedResidual> list = rank_residuals(r);
    ASSERT_EQ(list.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(list[k].element, 3 * k + 1);
        EXPECT_EQ(list[k].value, (k % 2 == 0) ? 0.5 : -0.5);
    }
}

TEST(ResidualRanking, OrderNegligiblesAndShortLists) {
    // By decreasing magnitude; 5e-9 is never listed; missing skipped.
    const std::vector<double> r = {0.1, -0.3, 5e-9, missing_value(), 0.2, 0.0};
    const WorkVector<RankedResidual> list = rank_residuals(r);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].value, -0.3);
    EXPECT_EQ(list[1].value, 0.2);
    EXPECT_EQ(list[2].value, 0.1);
    // One element: a list of size 0.
    EXPECT_TRUE(rank_residuals(std::vector<double>{0.7}).empty());
}

// Raw residuals carry the data's units: in small units they are ranked and
// binned as in their own (a residual is negligible beside the largest, not
// beside an absolute size), where standardized ones keep the absolute floor.
TEST(ResidualRanking, RawResidualsInSmallUnitsAreRankedAsInTheirOwn) {
    const double c = std::ldexp(1.0, -40);
    const std::vector<double> own = {0.1, -0.3, 0.2, 0.0, 0.05, 1e-10};
    std::vector<double> small;
    for (double x : own) small.push_back(x * c);
    const WorkVector<RankedResidual> a = rank_residuals(own, false);
    const WorkVector<RankedResidual> b = rank_residuals(small, false);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(b[k].element, a[k].element);
        EXPECT_EQ(b[k].value, a[k].value * c);
    }
    EXPECT_TRUE(rank_residuals(small).empty());
    const ResidualBins ba = bin_residuals(own, false);
    const ResidualBins bb = bin_residuals(small, false);
    EXPECT_EQ(std::vector<int>(bb.counts.begin(), bb.counts.end()),
              std::vector<int>(ba.counts.begin(), ba.counts.end()));
    EXPECT_EQ(bb.width, ba.width * c);
    EXPECT_EQ(clean_bin_edge(1e-15 * c, bb.magnitude), 0.0);
    EXPECT_EQ(clean_bin_edge(1e-3 * c, bb.magnitude), 1e-3 * c);
}

TEST(ResidualBins, SmallRangeAcrossZeroUsesSixthsOfTheRange) {
    const ResidualBins b = bin_residuals(std::vector<double>{-0.3, 0.1, 0.2});
    const double w = 0.5 / 6.0;
    ASSERT_EQ(b.counts.size(), 7u);
    EXPECT_DOUBLE_EQ(b.width, w);
    EXPECT_DOUBLE_EQ(b.origin, -4.0 * w);
    // -0.3 in [-4w, -3w), 0.1 in [w, 2w), 0.2 in [2w, 3w).
    EXPECT_EQ(std::vector<int>(b.counts.begin(), b.counts.end()),
              (std::vector<int>{1, 0, 0, 0, 0, 1, 1}));
}

TEST(ResidualBins, QuarterWidthsEqualValuesAndBarScale) {
    // -1 .. 1 across zero: h = -5, n = 10 bins of 0.25 from -1.25.
    const ResidualBins q = bin_residuals(std::vector<double>{-1.0, 1.0, 0.0});
    EXPECT_EQ(q.counts.size(), 10u);
    EXPECT_DOUBLE_EQ(q.origin, -1.25);
    EXPECT_EQ(q.width, 0.25);
    // All equal: no distribution.
    EXPECT_TRUE(bin_residuals(std::vector<double>{0.3, 0.3, 0.3}).counts.empty());
    EXPECT_TRUE(bin_residuals(std::vector<double>{missing_value()}).counts.empty());
    // F = 500: 25 columns, one asterisk per 20 residuals.
    std::vector<double> many(500, 0.0);
    many.push_back(1.0);
    many.push_back(2.0);
    const ResidualBins big = bin_residuals(many);
    EXPECT_EQ(big.bar_width, 25);
    EXPECT_EQ(big.scale, 20);
}

TEST(DeterminantCells, OverflowAndSingular) {
    const DeterminantCells big = determinant_cells(800.0);
    EXPECT_TRUE(is_missing(big.determinant));
    EXPECT_EQ(missing_code_letter(missing_code_byte(big.determinant)), 'I');
    EXPECT_EQ(big.text, "1.0E347");
    EXPECT_EQ(big.log_det, 800.0);
    const DeterminantCells singular = determinant_cells(make_missing_m());
    EXPECT_EQ(singular.determinant, 0.0);
    EXPECT_EQ(singular.text, "0");
}

}  // namespace

#include "output/diagnostics/kurtosis_summary.h"

namespace {

TEST(KurtosisSummary, ClosedForms) {
    // p = 2, N = 100, b = 1000: b/N = 10 against p(p+2) = 8.
    const double u[] = {-5.0, 1.0};
    const KurtosisSummary k = summarize_kurtosis(1000.0, 100.0, 2, u);
    EXPECT_DOUBLE_EQ(k.excess, 2.0);
    EXPECT_DOUBLE_EQ(k.relative, 1.25);
    EXPECT_DOUBLE_EQ(k.normalized, 2.5);
    EXPECT_DOUBLE_EQ(k.kappa, 0.25);
    // -5 enters the adjusted mean as -6/(p+2) = -1.5.
    EXPECT_DOUBLE_EQ(k.mean_scaled, -4.0 / 6.0);
    EXPECT_DOUBLE_EQ(k.adjusted_scaled, -0.5 / 6.0);
    EXPECT_DOUBLE_EQ(summarize_kurtosis(1.0, 10.0, 4, nullptr).warning_bound, -1.0 / 3.0);
    // Without Mardia's sum or a univariate kurtosis the values are missing.
    const double with_missing[] = {1.0, missing_value()};
    const KurtosisSummary none = summarize_kurtosis(missing_value(), 100.0, 2, with_missing);
    EXPECT_TRUE(is_missing(none.excess));
    EXPECT_TRUE(is_missing(none.mean_scaled));
}

}  // namespace

#include <string>

#include "grouprec.h"

namespace {

std::vector<std::string> label_list(const std::vector<char>& buffer, int width, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string s(&buffer[static_cast<size_t>(i) * width], static_cast<size_t>(width));
        s.erase(s.find_last_not_of(' ') + 1);
        out.push_back(s);
    }
    return out;
}

TEST(WeightLabels, ByMethod) {
    NAMEREF names[3] = {{"x1", 2, 0}, {"x2", 2, 1}, {"x3", 2, 2}};
    GROUPREC g{};
    g.nvar = 3;
    g.var_list = names;
    const WeightLabels w = weight_matrix_labels(METHOD_WLS, g, false);
    EXPECT_EQ(w.width, 7);
    EXPECT_EQ(label_list(w.names, w.width, w.count),
              (std::vector<std::string>{"C_x1_x1", "C_x2_x1", "C_x2_x2", "C_x3_x1", "C_x3_x2",
                                        "C_x3_x3"}));
    const WeightLabels wm = weight_matrix_labels(METHOD_WLS, g, true);
    EXPECT_EQ(label_list(wm.names, wm.width, wm.count).back(), "M_x3");
    const WeightLabels d = weight_matrix_labels(METHOD_DWLS, g, true);
    EXPECT_EQ(label_list(d.names, d.width, d.count),
              (std::vector<std::string>{"x1", "x2", "x3", "_Mean_"}));
    EXPECT_EQ(d.width, 6);
    EXPECT_EQ(weight_matrix_order(METHOD_GLS, 3, true), 3);
}

}  // namespace
