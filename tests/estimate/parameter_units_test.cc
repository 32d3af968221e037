// The exponents of the parameters' units against the closed form of the
// one-factor model Sigma = phi l l' + diag(theta), l_1 = 1 fixed: a unit
// change c of variable v multiplies theta_v by c^2, the free loading l_j by
// c for j = v and by 1/c for v = 1 (the factor takes the units of its
// reference x1), and phi by c^2 for v = 1.
#include "estimate/parameter_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "packed_index.h"

namespace pelox::estimate {
namespace {

// The exponents are exact for an exactly consistent system: rounding only.
constexpr double kExponentAbs = 1e-9;

constexpr int kP = 4;

// Parameters: l_2 .. l_p, phi, theta_1 .. theta_p.
struct OneFactor {
    std::vector<double> l = {1.0, 0.8, 1.3, 0.6};
    double phi = 2.5;
    std::vector<double> theta = {0.7, 1.1, 0.4, 0.9};

    int parameters() const { return (kP - 1) + 1 + kP; }
    int moments() const { return static_cast<int>(pelox::packed_size(kP)); }
    double sigma(int a, int b) const { return phi * l[a] * l[b] + (a == b ? theta[a] : 0.0); }

    // A: column i is theta_i d(Sigma)/d(theta_i), packed.
    std::vector<double> a() const {
        const int m = moments();
        std::vector<double> out(static_cast<size_t>(m) * parameters(), 0.0);
        for (int r = 0; r < kP; ++r) {
            for (int c = 0; c <= r; ++c) {
                const int64_t k = pelox::packed_index(r, c);
                for (int j = 1; j < kP; ++j)  // free loadings
                    out[(j - 1) * m + k] = phi * l[r] * l[c] * ((r == j) + (c == j));
                out[(kP - 1) * m + k] = phi * l[r] * l[c];
                if (r == c) out[(kP + r) * m + k] = theta[r];
            }
        }
        return out;
    }
    std::vector<double> sigmas() const {
        std::vector<double> out(moments());
        for (int a = 0; a < kP; ++a)
            for (int b = 0; b <= a; ++b) out[pelox::packed_index(a, b)] = sigma(a, b);
        return out;
    }
    // R: column v is (d_av + d_bv) sigma_ab.
    std::vector<double> r() const {
        const int m = moments();
        std::vector<double> out(static_cast<size_t>(m) * kP, 0.0);
        for (int v = 0; v < kP; ++v)
            for (int a = 0; a < kP; ++a)
                for (int b = 0; b <= a; ++b)
                    out[v * m + pelox::packed_index(a, b)] = ((a == v) + (b == v)) * sigma(a, b);
        return out;
    }
};

TEST(ParameterUnits, OneFactorExponentsMatchTheClosedForm) {
    const OneFactor model;
    const int n = model.parameters();
    std::vector<double> e;
    ASSERT_TRUE(unit_exponents(model.moments(), n, kP, model.sigmas(), model.a(), model.r(), &e));
    for (int v = 0; v < kP; ++v) {
        for (int j = 1; j < kP; ++j) {
            const double want = (j == v ? 1.0 : 0.0) - (v == 0 ? 1.0 : 0.0);
            EXPECT_NEAR(e[v * n + (j - 1)], want, kExponentAbs) << "l" << j + 1 << " v" << v;
        }
        EXPECT_NEAR(e[v * n + (kP - 1)], v == 0 ? 2.0 : 0.0, kExponentAbs) << "phi v" << v;
        for (int t = 0; t < kP; ++t)
            EXPECT_NEAR(e[v * n + kP + t], t == v ? 2.0 : 0.0, kExponentAbs) << "theta" << t;
    }
}

// The same model with theta_1 fixed: a change of the units of x1 cannot be
// carried by the parameters, so there are no sizes in the data's units.
TEST(ParameterUnits, AFixedErrorVarianceCarriesNoUnits) {
    const OneFactor model;
    const int m = model.moments(), n = model.parameters() - 1;
    std::vector<double> a = model.a();
    a.erase(a.begin() + static_cast<int64_t>(kP) * m, a.begin() + static_cast<int64_t>(kP + 1) * m);
    std::vector<double> e;
    EXPECT_FALSE(unit_exponents(m, n, kP, model.sigmas(), a, model.r(), &e));
}

// Start values far from the data's scale: a factor variance of 1 beside an
// error variance of x1 of 1.4e12, so that the covariances of x1 with the
// others are a millionth of what the variances allow.  Their equations
// alone tie phi and the loadings to the units of x1; each equation is taken
// relative to its moment, so they are not lost beside the variances.
TEST(ParameterUnits, ExponentsAtStartValuesFarFromTheDataScale) {
    OneFactor model;
    model.phi = 1.0;
    model.theta[0] = 1.4e12;
    const int n = model.parameters();
    std::vector<double> e;
    ASSERT_TRUE(unit_exponents(model.moments(), n, kP, model.sigmas(), model.a(), model.r(), &e));
    EXPECT_NEAR(e[kP - 1], 2.0, kExponentAbs);  // phi in the units of x1
    EXPECT_NEAR(e[0], -1.0, kExponentAbs);      // l_2 against x1
    EXPECT_NEAR(e[n + 0], 1.0, kExponentAbs);   // l_2 against x2
    EXPECT_NEAR(e[kP], 2.0, kExponentAbs);      // theta_1 against x1
}

// A parameter at 0 (an error covariance, a loading not yet moved) has the
// size that moves some moment by that moment's own size: sd_a sd_b over
// |dsigma_ab / dtheta|, the least over the moments it moves.  Closed forms
// for variables whose deviations are 1e-3, 2 and 5e4: a covariance of
// errors of the first two (derivative 1 on sigma_12) has the size 2e-3; a
// loading of the third whose derivatives are 0.5 on its covariance with the
// first and 4 on its own variance has min(1e-3 5e4 / 0.5, 5e4 5e4 / 4).  A
// parameter that moves no moment has none.
TEST(ParameterUnits, AParameterAtZeroTakesTheSizeThatMovesAMomentByItsOwn) {
    const double sd[3] = {1e-3, 2.0, 5e4};
    std::vector<double> log_sizes(6);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b <= a; ++b)
            log_sizes[pelox::packed_index(a, b)] = std::log(sd[a]) + std::log(sd[b]);
    evaluate::SparseColumns d;
    d.rows = 6;
    d.row = {pelox::packed_index(1, 0), pelox::packed_index(2, 0), pelox::packed_index(2, 2)};
    d.value = {1.0, 0.5, -4.0};
    d.start = {0, 1, 3, 3};
    constexpr double kSizeRel = 1e-12;
    EXPECT_NEAR(size_at_zero(log_sizes, d, 0) / (sd[0] * sd[1]), 1.0, kSizeRel);
    EXPECT_NEAR(size_at_zero(log_sizes, d, 1) / (sd[0] * sd[2] / 0.5), 1.0, kSizeRel);
    EXPECT_TRUE(std::isnan(size_at_zero(log_sizes, d, 2)));
}

// A factor measured by two indicators and correlated with nothing else:
// sigma_11 = phi + theta_1, sigma_12 = l phi, sigma_22 = l^2 phi + theta_2,
// three moments for four parameters, so that a change of phi is made up by
// the others (the block of a two-indicator factor whose covariance with
// the other factor starts at 0).  Every solution reproduces the moments in
// other units, but only one is a pure change of units: phi and theta_1 in
// x1's squared units, l in x2's over x1's, theta_2 in x2's squared.  The
// first column carrying the change gave phi no exponent, and theta_1 took
// 2 sigma_11 / theta_1 times x1's (an error variance of 1.7e-5 for a
// variable of variance 8.4e-5 got the size 6e-21).  With log sizes as a
// prior the exponents are the solution nearest it: the pure change where
// the prior is that change, and within the prior's own distance of it
// otherwise.
TEST(ParameterUnits, ParametersTheMomentsDoNotTellApartTakeTheChangeNearestThePrior) {
    const double l = 0.7, phi = 6.7e-5, theta1 = 1.7e-5, theta2 = 0.03;
    const double w1 = std::log(0.0092), w2 = std::log(0.24);  // log deviations
    const double s11 = phi + theta1, s12 = l * phi, s22 = l * l * phi + theta2;
    const std::vector<double> sigmas = {s11, s12, s22};
    // Parameters: phi, l, theta_1, theta_2 (columns theta_i d(Sigma)/d(theta_i)).
    const std::vector<double> a = {phi,    l * phi, l * l * phi, 0.0, l * phi, 2.0 * l * l * phi,
                                   theta1, 0.0,     0.0,         0.0, 0.0,     theta2};
    const std::vector<double> r = {2.0 * w1 * s11, (w1 + w2) * s12, 2.0 * w2 * s22};
    const std::vector<double> pure = {2.0 * w1, w2 - w1, 2.0 * w1, 2.0 * w2};
    std::vector<double> e;
    ASSERT_TRUE(unit_exponents(3, 4, 1, sigmas, a, r, &e, &pure));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(e[i], pure[i], kExponentAbs) << "parameter " << i;
    const std::vector<double> off = {0.3, -0.2, -0.25, 0.1};
    std::vector<double> prior(4);
    double distance = 0.0;
    for (int i = 0; i < 4; ++i) {
        prior[i] = pure[i] + off[i];
        distance += off[i] * off[i];
    }
    ASSERT_TRUE(unit_exponents(3, 4, 1, sigmas, a, r, &e, &prior));
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(std::fabs(e[i] - pure[i]), std::sqrt(distance)) << "parameter " << i;
    // Every solution reproduces the moments' change.
    for (int k = 0; k < 3; ++k) {
        double change = 0.0;
        for (int i = 0; i < 4; ++i) change += a[i * 3 + k] * e[i];
        EXPECT_NEAR(change / sigmas[k], r[k] / sigmas[k], kExponentAbs) << "moment " << k;
    }
}

}  // namespace
}  // namespace pelox::estimate
