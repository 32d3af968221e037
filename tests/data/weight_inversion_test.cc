// Inversion and block layout of the ADF and DWLS weight matrices.
#include "data/weight_inversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "packed_index.h"
#include "tests/tolerances.h"

using namespace pelox::data;

namespace tol = pelox::test::tol;

namespace {

using pelox::packed_index;
using pelox::packed_size;

TEST(WeightInversion, DiagonalWeightsAndTheirLogDeterminant) {
    std::vector<double> w = {2.0, 4.0, 0.5};
    double ld = 0.0;
    const std::vector<double> unit(3, 1.0);
    ASSERT_EQ(invert_diagonal_weight(w, unit, 1e-8, &ld), WINV_OK);
    EXPECT_DOUBLE_EQ(w[0], 0.5);
    EXPECT_DOUBLE_EQ(w[1], 0.25);
    EXPECT_DOUBLE_EQ(w[2], 2.0);
    EXPECT_NEAR(ld, std::log(4.0), tol::kRounding);
    std::vector<double> small = {1.0, 1e-12};
    EXPECT_EQ(invert_diagonal_weight(small, unit, 1e-8, &ld), WINV_SMALL_WEIGHT);
}

// Whether a DWLS weight is too small does not depend on the units: the
// weights of two variables (variances 2 and 3, covariance 1, with means)
// measured in units c times the usual scale as c^4 (covariance moments) and
// c^2 (means), and each case ends the same at every c, with ln|W| moved by
// the units alone.  A weight at or below zero never passes.
TEST(WeightInversion, DiagonalWeightVerdictIsFreeOfTheUnits) {
    struct Case {
        const char* name;
        std::vector<double> w;  // s11, s21, s22, m1, m2 at c = 1
        int32_t status;
    };
    const Case cases[] = {
        {"ordinary", {8.0, 7.0, 18.0, 2.0, 3.0}, WINV_OK},
        {"tiny covariance weight", {8.0, 6e-9, 18.0, 2.0, 3.0}, WINV_SMALL_WEIGHT},
        {"tiny mean weight", {8.0, 7.0, 18.0, 2.0, 2e-9}, WINV_SMALL_WEIGHT},
        {"zero weight", {8.0, 0.0, 18.0, 2.0, 3.0}, WINV_SMALL_WEIGHT},
        {"negative weight", {8.0, 7.0, -18.0, 2.0, 3.0}, WINV_SMALL_WEIGHT},
    };
    const double powers[] = {4.0, 4.0, 4.0, 2.0, 2.0};
    for (const Case& c : cases) {
        double unit_ld = 0.0;
        for (const double units : {1.0, 1e-3, 1e-6, 1e3, 1e6}) {
            SCOPED_TRACE(std::string(c.name) + " at units " + std::to_string(units));
            const double s[3] = {2.0 * units * units, 1.0 * units * units, 3.0 * units * units};
            std::vector<double> w = c.w;
            for (size_t k = 0; k < w.size(); ++k) w[k] *= std::pow(units, powers[k]);
            const std::vector<double> before = w;
            double ld = 0.0;
            ASSERT_EQ(invert_diagonal_weight(w, diagonal_weight_scales(2, s, true), 1e-8, &ld),
                      c.status);
            if (c.status != WINV_OK) continue;
            for (size_t k = 0; k < w.size(); ++k) EXPECT_DOUBLE_EQ(w[k] * before[k], 1.0);
            if (units == 1.0) unit_ld = ld;
            EXPECT_NEAR(ld, unit_ld + 16.0 * std::log(units), tol::kMatrixChain);
        }
    }
}

// Two variables (c = 3 moments, variance moments 0 and 2): with the
// variances set apart, only the covariance moment is inverted and the
// variance positions hold 1/a.
TEST(WeightInversion, VarianceMomentsSetApart) {
    const double a = 0.01;
    std::vector<double> w(packed_size(3), 0.0);
    w[packed_index(0, 0)] = a;
    w[packed_index(2, 2)] = a;
    w[packed_index(1, 1)] = 4.0;
    w[packed_index(1, 0)] = 0.7;  // mean-free rows keep no coupling once set apart
    double ld = 0.0;
    ASSERT_EQ(invert_full_weight(w, 3, 2, true, 1e-8, &ld), WINV_OK);
    EXPECT_DOUBLE_EQ(w[packed_index(1, 1)], 0.25);
    EXPECT_DOUBLE_EQ(w[packed_index(0, 0)], 1.0 / a);
    EXPECT_DOUBLE_EQ(w[packed_index(2, 2)], 1.0 / a);
    EXPECT_EQ(w[packed_index(1, 0)], 0.0);
    EXPECT_NEAR(ld, std::log(4.0) + 2.0 * std::log(a), tol::kMatrixChain);
}

TEST(WeightInversion, FullInverseTimesMatrixIsIdentity) {
    const int c = 4;
    std::vector<double> w(packed_size(c));
    for (int i = 0; i < c; ++i)
        for (int j = 0; j <= i; ++j) w[packed_index(i, j)] = i == j ? 3.0 + i : 0.4 / (1 + i + j);
    const std::vector<double> original = w;
    double ld = 0.0;
    ASSERT_EQ(invert_full_weight(w, c, 2, false, 1e-8, &ld), WINV_OK);
    for (int i = 0; i < c; ++i)
        for (int j = 0; j < c; ++j) {
            double s = 0.0;
            for (int k = 0; k < c; ++k) s += original[packed_index(i, k)] * w[packed_index(k, j)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tol::kSummation);
        }
    std::vector<double> singular(packed_size(2), 1.0);
    EXPECT_EQ(invert_full_weight(singular, 2, 1, false, 1e-8, &ld), WINV_SINGULAR);
}

// p = 2, n = 3 covariance moments and 2 means: W_cc packed, W_mc row-major
// (mean i against the covariance moments), W_mm packed.
TEST(WeightInversion, BlockLayout) {
    const int n = 3, p = 2, c = n + p;
    std::vector<double> w(packed_size(c));
    for (int i = 0; i < c; ++i)
        for (int j = 0; j <= i; ++j) w[packed_index(i, j)] = 10.0 * i + j;
    const std::vector<double> full = w;
    block_layout(w, n, p);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(w[packed_index(i, j)], full[packed_index(i, j)]);
    const double* mc = w.data() + packed_size(n);
    const double* mm = mc + p * n;
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < n; ++j) EXPECT_EQ(mc[i * n + j], full[packed_index(n + i, j)]);
        for (int j = 0; j <= i; ++j)
            EXPECT_EQ(mm[packed_index(i, j)], full[packed_index(n + i, n + j)]);
    }
}

}  // namespace
