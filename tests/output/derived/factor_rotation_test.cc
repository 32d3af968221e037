// The factor rotation against closed forms: a pattern with simple structure
// and correlated factors, written as orthogonal loadings L0 A (A A' = Phi),
// is recovered by the oblique criteria; an orthogonally turned simple
// structure is turned back by varimax; and the cubic-root solver.
#include "output/derived/factor_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/derived/cf_rotation.h"
#include "tests/tolerances.h"

using namespace pelox::output;

namespace tol = pelox::test::tol;

namespace {

// Loadings near 800, rotated on their own scale and restored: the rotation's convergence relative
// to that scale.
constexpr double kRestoredScale = 1e-5;
// A double root of a cubic is found only to about the square root of the rounding.
constexpr double kCubicRoot = 1e-7;

constexpr int kP = 6;
constexpr int kN = 2;
// The criteria have their minimum exactly at the simple structure; the
// sweeps converge to it far below this at RCONV 1e-14.
constexpr double kRecovered = 1e-8;

// L0: three variables on each factor, column-major.
std::vector<double> simple_structure() { return {0.8, 0.7, 0.6, 0, 0, 0, 0, 0, 0, 0.8, 0.7, 0.6}; }

// L0 times the 2 x 2 matrix m (row-major m00 m01 m10 m11).
std::vector<double> times(const std::vector<double>& l, double m00, double m01, double m10,
                          double m11) {
    std::vector<double> out(l.size());
    for (int i = 0; i < kP; ++i) {
        out[i] = l[i] * m00 + l[kP + i] * m10;
        out[kP + i] = l[i] * m01 + l[kP + i] * m11;
    }
    return out;
}

struct Rotated {
    int result;
    std::vector<double> L, Phi, T;
};

Rotated rotate(int32_t code, const std::vector<double>& L, bool normalize,
               const double* params = nullptr, int count = 0) {
    RotationRequest r;
    r.code = code;
    r.normalize = normalize;
    r.max_iterations = 1000;
    r.converge = 1e-14;
    r.params = params;
    r.param_count = count;
    Rotated out{0, L, std::vector<double>(3, 0.0), {1, 0, 0, 1}};
    out.result = rotate_factor_loadings(r, kP, kN, out.L.data(), out.Phi.data(), out.T.data(), 2);
    return out;
}

TEST(FactorRotation, ObliqueCriteriaRecoverTheCorrelatedSimpleStructure) {
    // A is the lower Cholesky factor of [[1, .5], [.5, 1]].
    const double a = std::sqrt(0.75);
    const std::vector<double> L = times(simple_structure(), 1, 0, 0.5, a);
    const double oblimin0[] = {0.0};
    const double oblicf[] = {1.0, 0.0};
    struct Case {
        const char* what;
        int32_t code;
        const double* params;
        int count;
    } cases[] = {{"QUARTIMIN", 20, nullptr, 0},
                 {"OBLIMIN(0)", 31, oblimin0, 1},
                 {"OBLICF(1, 0)", 33, oblicf, 2}};
    const std::vector<double> want = simple_structure();
    for (const Case& c : cases) {
        for (const bool normalize : {true, false}) {
            const Rotated r = rotate(c.code, L, normalize, c.params, c.count);
            ASSERT_EQ(r.result, ROTATION_OK) << c.what;
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(r.L[k], want[k], kRecovered) << c.what << " element " << k;
            EXPECT_NEAR(r.Phi[1], 0.5, kRecovered) << c.what;
            EXPECT_EQ(r.Phi[0], 1.0);
            EXPECT_EQ(r.Phi[2], 1.0);

            // Applying T to the original loadings (mode 3) gives the same
            // pattern and correlations.
            RotationRequest q;
            q.code = c.code;
            std::vector<double> L3 = L, Phi3(3, 0.0);
            std::vector<double> T = r.T;
            ASSERT_EQ(rotate_factor_loadings(q, kP, kN, L3.data(), Phi3.data(), T.data(), 3),
                      ROTATION_OK);
            for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(L3[k], want[k], kRecovered);
            EXPECT_NEAR(Phi3[1], 0.5, kRecovered) << c.what;
        }
    }
}

TEST(FactorRotation, VarimaxTurnsATurnedSimpleStructureBack) {
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const std::vector<double> L = times(simple_structure(), c, -s, s, c);
    for (const int32_t code : {2, 1}) {
        const Rotated r = rotate(code, L, true);
        ASSERT_EQ(r.result, ROTATION_OK) << code;
        const std::vector<double> want = simple_structure();
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(r.L[k], want[k], kRecovered) << code << " " << k;
        // Orthogonal: T'T = I and the correlations stay 0.
        EXPECT_NEAR(r.T[0] * r.T[2] + r.T[1] * r.T[3], 0.0, tol::kMatrixChain);
        EXPECT_EQ(r.Phi[1], 0.0);
    }
}

TEST(FactorRotation, PrincipalAxesMakeOrthogonalColumnsSortedBySize) {
    const std::vector<double> L = {0.8, 0.7, 0.6, 0.1, 0.2, 0.3, 0.3, 0.1, 0.4, 0.6, 0.5, 0.2};
    const Rotated r = rotate(40, L, true);
    ASSERT_EQ(r.result, ROTATION_OK);
    double ss0 = 0, ss1 = 0, cross = 0;
    for (int i = 0; i < kP; ++i) {
        ss0 += r.L[i] * r.L[i];
        ss1 += r.L[kP + i] * r.L[kP + i];
        cross += r.L[i] * r.L[kP + i];
    }
    EXPECT_NEAR(cross, 0.0, tol::kMatrixChain);
    EXPECT_GT(ss0, ss1);
    // The rotation is orthogonal, so the communalities are kept.
    for (int i = 0; i < kP; ++i)
        EXPECT_NEAR(r.L[i] * r.L[i] + r.L[kP + i] * r.L[kP + i],
                    L[i] * L[i] + L[kP + i] * L[kP + i], tol::kMatrixChain);
}

// T holds the unit eigenvectors of L'L, largest eigenvalue first; equal
// eigenvalues keep the factors in their order; loadings that are not finite
// have no axes.
TEST(FactorRotation, PrincipalAxesAreTheEigenvectorsOfTheCrossProducts) {
    const std::vector<double> L = {0.8, 0.7, 0.6, 0.1, 0.2, 0.3, 0.3, 0.1, 0.4, 0.6, 0.5, 0.2};
    const Rotated r = rotate(40, L, true);
    ASSERT_EQ(r.result, ROTATION_OK);
    double c[3] = {0, 0, 0};  // L'L, packed
    for (int i = 0; i < kP; ++i) {
        c[0] += L[i] * L[i];
        c[1] += L[kP + i] * L[i];
        c[2] += L[kP + i] * L[kP + i];
    }
    // The eigenvalues of the 2 x 2 matrix, larger first.
    const double mid = 0.5 * (c[0] + c[2]), half = std::hypot(0.5 * (c[0] - c[2]), c[1]);
    const double lambda[2] = {mid + half, mid - half};
    for (int k = 0; k < kN; ++k) {
        const double t0 = r.T[k * kN], t1 = r.T[k * kN + 1];
        EXPECT_NEAR(c[0] * t0 + c[1] * t1, lambda[k] * t0, tol::kSmallMatrix) << k;
        EXPECT_NEAR(c[1] * t0 + c[2] * t1, lambda[k] * t1, tol::kSmallMatrix) << k;
        EXPECT_NEAR(t0 * t0 + t1 * t1, 1.0, tol::kSummation) << k;
    }

    // Two factors with equal, orthogonal loadings: L'L = 1.49 I, nothing
    // to turn, and the tie keeps their order.
    const Rotated tie = rotate(40, simple_structure(), true);
    ASSERT_EQ(tie.result, ROTATION_OK);
    EXPECT_EQ(tie.T, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(tie.L, simple_structure());

    std::vector<double> bad = L;
    bad[3] = NAN;
    EXPECT_EQ(rotate(40, bad, true).result, ROTATION_NOT_CONVERGED);
    bad[3] = INFINITY;
    EXPECT_EQ(rotate(40, bad, true).result, ROTATION_NOT_CONVERGED);
}

// The stop test of the rotation reads loadings of unit size: loadings of
// data in units 2^10 times larger or smaller (every loading times 2^-10
// or 2^10) are rotated with the same steps, to the same bits, and in
// units 1000 or 1/0.0073 times larger to the same rotation.  Without the
// normalization the quartic criterion of loadings times 1e-3 was some
// 1e-12, so that its first change met the default RCONV (1e-9) as an
// absolute number and the oblique rotation stopped after one sweep.
TEST(FactorRotation, TheRotationIsTheSameInUnitsOfAnySize) {
    // Every element of a rotation converged to RCONV 1e-14 agrees to this
    // part of its size (the criteria's minima hold at the level of
    // sqrt(RCONV)).
    constexpr double kSameRotation = 1e-6;
    const std::vector<double> L = times(simple_structure(), 0.9, 0.3, 0.5, 0.7);
    for (const int32_t code : {20, 2}) {
        for (const bool normalize : {false, true}) {
            RotationRequest r;
            r.code = code;
            r.normalize = normalize;
            r.max_iterations = 1000;
            auto run = [&](double c, double converge) {
                r.converge = converge;
                Rotated out{0, L, std::vector<double>(3, 0.0), {1, 0, 0, 1}};
                for (double& x : out.L) x *= c;
                out.result = rotate_factor_loadings(r, kP, kN, out.L.data(), out.Phi.data(),
                                                    out.T.data(), 2);
                return out;
            };
            const Rotated unit = run(1.0, 1e-9);
            ASSERT_EQ(unit.result, ROTATION_OK);
            for (const double c : {std::ldexp(1.0, -10), std::ldexp(1.0, 10)}) {
                const Rotated other = run(c, 1e-9);
                ASSERT_EQ(other.result, ROTATION_OK) << code << " " << c;
                EXPECT_EQ(other.T, unit.T) << code << " " << normalize << " " << c;
                EXPECT_EQ(other.Phi, unit.Phi) << code << " " << normalize << " " << c;
            }
            const Rotated tight = run(1.0, 1e-14);
            for (const double c : {1e-3, 1e3, 1 / 0.0073}) {
                const Rotated other = run(c, 1e-14);
                ASSERT_EQ(other.result, ROTATION_OK) << code << " " << c;
                for (size_t k = 0; k < L.size(); ++k)
                    EXPECT_NEAR(other.L[k] / c, tight.L[k], kSameRotation)
                        << code << " " << normalize << " " << c << " element " << k;
                EXPECT_NEAR(other.Phi[1], tight.Phi[1], kSameRotation) << code << " " << c;
            }
        }
    }
}

// The order and the signs of the factors are judged on the standardized
// loadings (each row divided by its variable's standard deviation): with
// one variable in units 1024 times smaller (its row and its deviation
// times 1024), Kaiser-normalized varimax turns the loadings back to the
// same simple structure, factor 1 (the larger sum of squares) first and
// both with a positive sum of cubes.  Judged on the loadings as they are,
// that variable's -0.3 made factor 2 the larger one and its cube the sum
// of the cubes: the factors were swapped and factor 2 turned.
TEST(FactorRotation, OrderAndSignsFollowTheStandardizedLoadings) {
    const std::vector<double> want = {0.8, 0.7, 0.6, 0, 0, 0, 0, 0, 0, 0.5, 0.4, -0.3};
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const std::vector<double> turned = times(want, c, -s, s, c);
    for (const double unit : {1.0, 1024.0}) {
        std::vector<double> L = turned;
        std::vector<double> sd(kP, 1.0);
        L[5] *= unit;
        L[kP + 5] *= unit;
        sd[5] = unit;
        RotationRequest r;
        r.code = 2;
        r.max_iterations = 1000;
        r.converge = 1e-14;
        r.row_scale = sd.data();
        std::vector<double> phi(3, 0.0), t = {1, 0, 0, 1};
        ASSERT_EQ(rotate_factor_loadings(r, kP, kN, L.data(), phi.data(), t.data(), 2),
                  ROTATION_OK);
        for (int i = 0; i < kP; ++i)
            for (int j = 0; j < kN; ++j)
                EXPECT_NEAR(L[j * kP + i] / sd[i], want[j * kP + i], kRecovered)
                    << "units " << unit << " row " << i << " factor " << j;
    }
}

TEST(FactorRotation, CodesWithoutCriterionOnlyReflectAndSort) {
    // Factor 1 is small and negative, factor 2 large: the result swaps them
    // and makes the sums of cubes positive.
    const std::vector<double> L = {-0.1, -0.2, -0.1, 0.0, 0.1, 0.0, 0.9, 0.8, 0.0, 0.7, 0.0, 0.6};
    for (const int32_t code : {10, 99}) {
        const Rotated r = rotate(code, L, true);
        ASSERT_EQ(r.result, ROTATION_OK);
        for (int i = 0; i < kP; ++i) {
            EXPECT_DOUBLE_EQ(r.L[i], L[kP + i]);
            EXPECT_DOUBLE_EQ(r.L[kP + i], -L[i]);
        }
        EXPECT_EQ(r.T, (std::vector<double>{0, 1, -1, 0}));
    }
}

TEST(FactorRotation, IterationLimitsAndFailures) {
    const std::vector<double> L = times(simple_structure(), 1, 0, 0.5, std::sqrt(0.75));
    const CfWeights none{};
    const CfWeights quartimin{0, 1, 0, -1};
    struct Case {
        const char* what;
        CfWeights w;
        bool oblique;
        int max_iterations;
        int want;
    } cases[] = {
        {"orthogonal, all weights zero: one sweep, then converged", none, false, 100, 2},
        {"oblique, all weights zero: the cubic has no root", none, true, 100,
         CF_NO_MINIMIZING_STEP},
        {"a limit of one sweep", quartimin, true, 1, CF_NOT_CONVERGED},
        {"a limit of zero sweeps", quartimin, true, 0, CF_NOT_CONVERGED},
    };
    for (const Case& c : cases) {
        std::vector<double> l = L, phi = {1, 0, 1}, t = {1, 0, 0, 1};
        EXPECT_EQ(rotate_cf_family(c.w, c.oblique, true, kP, kN, l.data(), phi.data(), t.data(),
                                   c.max_iterations, 1e-9),
                  c.want)
            << c.what;
    }
    // Large loadings are rotated on their own scale and restored.
    std::vector<double> big = times(simple_structure(), 1, 0, 0.5, std::sqrt(0.75));
    for (double& x : big) x *= 1000;
    std::vector<double> phi = {1, 0, 1}, t = {1, 0, 0, 1};
    EXPECT_GT(rotate_cf_family(quartimin, true, false, kP, kN, big.data(), phi.data(), t.data(),
                               1000, 1e-14),
              0);
    EXPECT_NEAR(big[0], 800, kRestoredScale);
    EXPECT_NEAR(phi[1], 0.5, kRecovered);
}

TEST(FactorRotation, CubicRoots) {
    struct Case {
        double a, b, c, d;
        std::vector<double> roots;
    } cases[] = {
        {1, -6, 11, -6, {1, 2, 3}},  // three real roots
        {1, 0, 0, -8, {2}},          // one real root
        {1, 0, -3, 2, {1, -2}},      // a double root 1 and a simple root -2
        {0, 1, -3, 2, {1, 2}},       // quadratic
        {0, 1, 0, 1, {}},            // quadratic without real root
        {0, 0, 2, -1, {0.5}},        // linear
        {0, 0, 0, 1, {}},            // constant
    };
    for (const Case& c : cases) {
        double r[3] = {NAN, NAN, NAN};
        const int n = solve_cubic_real_roots(&r[0], &r[1], &r[2], c.a, c.b, c.c, c.d);
        ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.a << " " << c.b << " " << c.c;
        std::vector<double> got(r, r + n), want = c.roots;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], kCubicRoot);
    }
}

}  // namespace
