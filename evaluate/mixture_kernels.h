// Kernels of finite-mixture groups: each observation's mixture density
// (without (2π)^(-p/2), times 100), the group's value −2 Σ ln f(x_i), and
// one component's posterior-weighted terms from which its gradient follows.
#pragma once

#include <vector>

namespace pelox::evaluate {

// Density entries below this count as 0: their log term is a constant.
inline constexpr double kMixtureDensityFloor = 2.2250738585072014e-308;

// density[i] += 100·π·exp(−(ln|Σ| + q_i)/2), q_i = (x_i − μ)'Σ⁻¹(x_i − μ),
// over n_cases rows of p values; Σ⁻¹ packed.
void add_component_density(int n_cases, int p, const double* cases, const double* mu,
                           const double* sigma_inverse, double log_det, double pi, double* density);

// F = 2 Σ (ln 100 − ln d_i), a density under the floor counting
// 713.001588685988 (the term of the floor itself).
double mixture_group_value(int n_cases, const double* density);

// One component's terms over the cases whose density is above the floor
// (a clamped term is constant and has no derivative): T = Σ t_i with t_i =
// f_k(x_i)/f(x_i), B = Σ π t_i, M = Σ⁻¹AΣ⁻¹ − BΣ⁻¹ with A = Σ b_i x x'
// (packed), and v = Σ⁻¹ Σ b_i x (x centred at μ).  The derivatives of the
// group's value are −2T for π, −⟨dΣ, M⟩ for a covariance parameter and
// −2 dμ·v for a mean parameter.
struct MixtureComponentTerms {
    double t_sum = 0.0;
    double b_sum = 0.0;
    std::vector<double> m;  // packed p
    std::vector<double> v;  // p
};
void mixture_component_terms(int n_cases, int p, const double* cases, const double* density,
                             const double* mu, const double* sigma_inverse, double log_det,
                             double pi, MixtureComponentTerms* out);

// ⟨D, M⟩ = Σ D_jj M_jj + 2 Σ_{j>l} D_jl M_jl over packed matrices of order p.
double packed_trace_product(int p, const double* d, const double* m);

// A group whose observations all belong to one known component: its ML
// value f (minimum 0) carries the weight weight_count/total_count, and its
// nobs observations add −2·nobs·ln π for the component's mixing weight π,
// on the same scale 1/total_count as every other term of the objective,
// so that d_pi is the derivative of value.  A weight π not above 0 leaves
// the term not evaluable.
struct KnownMembershipTerm {
    bool evaluable = false;
    double value = 0.0;
    double d_pi = 0.0;
};
KnownMembershipTerm known_membership_term(double f, double weight_count, double nobs, double pi,
                                          double total_count);

}  // namespace pelox::evaluate
