// Mixture kernels against closed forms, and the mixture gradient against
// central differences of the mixture value.
#include "evaluate/mixture_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "evaluate/saturated_cholesky.h"
#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "tests/derivative_check.h"
#include "tests/tolerances.h"

using namespace pelox::evaluate;

namespace tol = pelox::test::tol;

namespace {

// A mixture value near 1400 from logarithms of tiny densities: relative rounding of a few eps.
constexpr double kLargeValueAbs = 1e-9;

using pelox::packed_index;

constexpr double kExact = 1e-12;

// A saturated component of n variables whose Cholesky parameters start at
// c0 and mean parameters at m0.
struct Component {
    PARMENTRY cov{}, mean{};
    PATTERNFORM form{};
    MOMENTDERIV md{};
    std::vector<double> moments, derivs;
    Component(int n, int c0, int m0, double* pv) {
        cov.parm = c0;
        mean.parm = m0;
        form.variable_count = n;
        form.parm_cov_count = 1;
        form.parm_cov_entries = &cov;
        form.parm_mean_count = 1;
        form.parm_mean_entries = &mean;
        const int d = static_cast<int>(pelox::packed_size(n));
        moments.assign(static_cast<size_t>(pelox::packed_size(n + 1)), -1.0);
        derivs.assign(static_cast<size_t>(d) * d + static_cast<size_t>(n) * n, -1.0);
        md.has_means = 1;
        md.moments = moments.data();
        md.d_endo_cov = derivs.data();
        md.parameter_vector = pv;
        form.output = &md;
    }
};

TEST(SaturatedCholesky, MomentsAndDerivativesOfATwoByTwoFactor) {
    // L = [[2], [1, 3]] and means (5, 6).
    std::vector<double> pv = {2.0, 1.0, 3.0, 5.0, 6.0};
    Component c(2, 0, 3, pv.data());
    ASSERT_EQ(fill_saturated_cholesky_moments(&c.form, 1), 0);
    const std::vector<double> sigma = {4.0, 2.0, 10.0};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.md.moments[k], sigma[k]) << k;
    EXPECT_EQ(c.md.means[0], 5.0);
    EXPECT_EQ(c.md.means[1], 6.0);
    EXPECT_EQ(c.md.moments[5], 0.0);  // the corner stays zero
    // Row r of the covariance block is the parameter L[a][b] at r.
    auto d = [&](int row, int pos) { return c.md.d_exo_cov[row * 3 + pos]; };
    EXPECT_EQ(d(1, 2), 2.0);  // ∂Σ11/∂L10
    EXPECT_EQ(d(2, 2), 6.0);  // ∂Σ11/∂L11
    EXPECT_EQ(d(0, 1), 1.0);  // ∂Σ10/∂L00
    EXPECT_EQ(d(1, 1), 2.0);  // ∂Σ10/∂L10
    EXPECT_EQ(d(0, 0), 4.0);  // ∂Σ00/∂L00
    EXPECT_EQ(d(2, 1), 0.0);
    const std::vector<double> unit = {1, 0, 0, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.md.d_exo_mean[k], unit[k]);
    // Without means only Σ is written.
    Component plain(2, 0, 3, pv.data());
    plain.md.has_means = 0;
    fill_saturated_cholesky_moments(&plain.form, 0);
    EXPECT_EQ(plain.md.means, nullptr);
    EXPECT_EQ(plain.moments[2], 10.0);
}

TEST(MixtureKernels, DensityOfOneComponent) {
    const double cases[] = {0.0, 0.0, 1.0, 2.0, -3.0, 0.5};
    const double mu[] = {0.0, 0.0}, identity[] = {1.0, 0.0, 1.0};
    std::vector<double> density(3, 0.0);
    add_component_density(3, 2, cases, mu, identity, 0.0, 1.0, density.data());
    EXPECT_NEAR(density[0], 100.0, kExact);
    EXPECT_NEAR(density[1], 100.0 * std::exp(-2.5), kExact);
    EXPECT_NEAR(density[2], 100.0 * std::exp(-4.625), kExact);
    // A weight of 0.25 adds a quarter; no cases changes nothing.
    add_component_density(3, 2, cases, mu, identity, 0.0, 0.25, density.data());
    EXPECT_NEAR(density[0], 125.0, kExact);
    add_component_density(0, 2, cases, mu, identity, 0.0, 1.0, density.data());
    EXPECT_NEAR(density[0], 125.0, kExact);
    // The value removes the factor 100; a zero density counts its floor term.
    const double d[] = {100.0, 0.0};
    EXPECT_NEAR(mixture_group_value(2, d), 2.0 * 713.001588685988, kLargeValueAbs);
}

TEST(MixtureKernels, OneComponentAtTheSampleMomentsHasNoGradient) {
    // With π = 1, μ the mean and Σ = A/n, M = Σ⁻¹AΣ⁻¹ − nΣ⁻¹ = 0 and v = 0.
    const double cases[] = {1.0, 2.0, 3.0, 1.0, 2.0, 6.0, 2.0, 3.0};
    const int n = 4;
    double mu[2] = {0, 0};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j) mu[j] += cases[2 * i + j] / n;
    std::vector<double> sigma(3, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l <= j; ++l)
                sigma[packed_index(j, l)] +=
                    (cases[2 * i + j] - mu[j]) * (cases[2 * i + l] - mu[l]) / n;
    std::vector<double> inv = sigma;
    double det[2];
    ASSERT_EQ(pelox::numeric::invert_packed_spd(2, 0.0, det, inv.data()), 0);
    const double log_det = std::log(det[0]) + std::log(10.0) * det[1];
    std::vector<double> density(n, 0.0);
    add_component_density(n, 2, cases, mu, inv.data(), log_det, 1.0, density.data());
    MixtureComponentTerms t;
    mixture_component_terms(n, 2, cases, density.data(), mu, inv.data(), log_det, 1.0, &t);
    EXPECT_NEAR(t.b_sum, n, kExact);
    for (double m : t.m) EXPECT_NEAR(m, 0.0, tol::kIterative);
    for (double v : t.v) EXPECT_NEAR(v, 0.0, tol::kIterative);
}

// Two saturated components of two variables; parameters π1, π2, then per
// component three Cholesky and two mean parameters.  The group's value over
// the total count, and its analytic gradient with one scale for every term.
struct TwoComponents {
    static constexpr int kCases = 7;
    std::vector<double> cases = {0.1, 0.3, 1.2, -0.4, 2.5, 1.9,  -0.7,
                                 0.2, 3.1, 2.2, 1.0,  1.1, 90.0, -80.0};  // the last is far out
    double total = kCases;

    struct Prepared {
        std::vector<double> sigma_inv, derivs;
        double log_det = 0.0;
        std::vector<double> mu;
    };

    Prepared prepare(std::vector<double>& pv, int c0) const {
        Component c(2, c0, c0 + 3, pv.data());
        fill_saturated_cholesky_moments(&c.form, 1);
        Prepared p;
        p.sigma_inv.assign(c.moments.begin(), c.moments.begin() + 3);
        double det[2];
        pelox::numeric::invert_packed_spd(2, 0.0, det, p.sigma_inv.data());
        p.log_det = std::log(det[0]) + std::log(10.0) * det[1];
        p.mu = {c.md.means[0], c.md.means[1]};
        p.derivs = c.derivs;
        return p;
    }

    double value(std::vector<double> pv) const {
        std::vector<double> density(kCases, 0.0);
        for (int k = 0; k < 2; ++k) {
            const Prepared p = prepare(pv, 2 + 5 * k);
            add_component_density(kCases, 2, cases.data(), p.mu.data(), p.sigma_inv.data(),
                                  p.log_det, pv[k], density.data());
        }
        return mixture_group_value(kCases, density.data()) / total;
    }

    std::vector<double> gradient(std::vector<double> pv) const {
        std::vector<double> density(kCases, 0.0), g(pv.size(), 0.0);
        Prepared p[2] = {prepare(pv, 2), prepare(pv, 7)};
        for (int k = 0; k < 2; ++k)
            add_component_density(kCases, 2, cases.data(), p[k].mu.data(), p[k].sigma_inv.data(),
                                  p[k].log_det, pv[k], density.data());
        for (int k = 0; k < 2; ++k) {
            MixtureComponentTerms t;
            mixture_component_terms(kCases, 2, cases.data(), density.data(), p[k].mu.data(),
                                    p[k].sigma_inv.data(), p[k].log_det, pv[k], &t);
            const int c0 = 2 + 5 * k;
            g[k] = -2.0 * t.t_sum / total;
            for (int r = 0; r < 3; ++r)
                g[c0 + r] = -packed_trace_product(2, &p[k].derivs[r * 3], t.m.data()) / total;
            for (int r = 0; r < 2; ++r) g[c0 + 3 + r] = -2.0 * t.v[r] / total;
        }
        return g;
    }
};

TEST(MixtureKernels, GradientIsTheDerivativeOfTheValue) {
    const TwoComponents mix;
    const std::vector<double> pv = {0.6, 0.4, 1.1, 0.2, 0.9, 0.5, 0.1, 0.8, -0.3, 1.3, 2.0, 1.5};
    pelox::test::expect_gradient("mixture gradient",
                                 [&](const std::vector<double>& x) { return mix.value(x); }, pv,
                                 mix.gradient(pv),
                                 {1e-6, pelox::test::StepScale::Plain, tol::kFiniteDifference,
                                  pelox::test::Agreement::Relative});
}

// A known-membership group: its ML value on the scale weight_count/total,
// its mixing weight's log term on 1/total, and the derivative of that value
// in π (central differences); π = 1 adds nothing, π ≤ 0 is not evaluable.
TEST(MixtureKernels, KnownMembershipTermIsConsistentWithItsDerivative) {
    const double f = 0.37, weight_count = 49.0, nobs = 50.0, total = 149.0;
    const KnownMembershipTerm one = known_membership_term(f, weight_count, nobs, 1.0, total);
    ASSERT_TRUE(one.evaluable);
    EXPECT_NEAR(one.value, f * weight_count / total, tol::kRounding);
    for (double pi : {0.05, 0.3, 0.75}) {
        const KnownMembershipTerm t = known_membership_term(f, weight_count, nobs, pi, total);
        ASSERT_TRUE(t.evaluable);
        EXPECT_NEAR(t.value, (f * weight_count - 2.0 * nobs * std::log(pi)) / total,
                    tol::kSmallMatrix);
        pelox::test::expect_gradient(
            "d/d pi at " + std::to_string(pi),
            [&](const std::vector<double>& x) {
                return known_membership_term(f, weight_count, nobs, x[0], total).value;
            },
            {pi}, {t.d_pi},
            {1e-7, pelox::test::StepScale::Plain, tol::kFiniteDifference,
             pelox::test::Agreement::Proportional});
    }
    for (double pi : {0.0, -0.2, std::nan("")})
        EXPECT_FALSE(known_membership_term(f, weight_count, nobs, pi, total).evaluable) << pi;
}

}  // namespace
