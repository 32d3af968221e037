// The ADF weight matrix before inversion: the estimated asymptotic
// covariance matrix Γ of the sample moments, from the fourth-order moments
// of the data pass (Browne 1984), in full (WLS) or as its diagonal (DWLS).
#pragma once

#include <cstdint>

namespace pelox::data {

// Which estimate of Γ (the ASYCOV= option; 0 is the default).
enum AdfWeightKind : int32_t {
    ADF_WEIGHT_DEFAULT = 0,   // plain, or correlation metric for correlations
    ADF_WEIGHT_BIASED = 1,    // plain
    ADF_WEIGHT_UNBIASED = 2,  // Browne's unbiased small-sample estimate
    ADF_WEIGHT_CORR = 3,      // correlation metric (with the variance penalty)
};
const char* adf_weight_kind_name(int32_t kind);

// Which estimate a kind gives under covariance or correlation analysis.
enum AdfEstimate : int32_t {
    ADF_PLAIN = 0,
    ADF_UNBIASED = 1,
    ADF_CORRELATION = 2,
};
AdfEstimate adf_estimate_of(int32_t kind, bool covariance_analysis);

// The unbiased estimate needs d0 > 3 (beyond the rounding of a sum of
// weights): at 3 its factors divide by zero, below they change sign.
bool unbiased_estimate_defined(double d0);

// Inputs of every estimate: p variables; s the packed divisor-d1 covariances
// (correlations under correlation analysis), sd the standard deviations;
// d = (d1/d0)² turns products of divisor-d1 covariances into divisor-d0 ones.
struct AdfWeightInput {
    int32_t p = 0;
    double d0 = 0.0, d1 = 0.0;
    const double* s = nullptr;
    const double* sd = nullptr;
};

// Full form: `m` is the packed symmetric fourth-order moment matrix of
// order c ≥ n = p(p+1)/2 (the means, when c > n, come after the moments) (M(ij,kl) = Σ w x_i x_j
// x_k x_l / d0); its covariance block is replaced by Γ, the rest is left.
//   plain      Γ = M − d s_ij s_kl
//   unbiased   Γ = f M + d g s_ij s_kl − d e (s_ik s_jl + s_il s_jk),
//              e = d0/((d0−2)(d0−3)), f = (d0−1) e, g = 2e/(d0−1) − f
//   correlation (s the correlations): M standardized to ρ, then
//              Γ = ρ − ½ r_ij (ρ_ii,kl + ρ_jj,kl) − ½ r_kl (ρ_kk,ij + ρ_ll,ij)
//                  + ¼ r_ij r_kl (ρ_ii,kk + ρ_ii,ll + ρ_jj,kk + ρ_jj,ll)
void adf_weight_full(AdfEstimate est, const AdfWeightInput& in, double* m);

// Diagonal form: `m` holds the n diagonal moments M(ij,ij) first; `t` the
// DWLS third-order moments T_a(ik) = Σ w x_i³ x_k / d0 and T_b (n each),
// needed only by the correlation metric.
//   plain      Γ = M − d s_ij²
//   unbiased   Γ = f M − d e s_ii s_jj − d u s_ij², u = f + e (d0−3)/(d0−1)
//   correlation Γ = o − r (a + b) + r² (ρ_iiii + ρ_kkkk + 2 o)/4 from the
//              standardized o = M/(d s_i² s_k²), a, b.
void adf_weight_diagonal(AdfEstimate est, const AdfWeightInput& in, double* m, double* t);

}  // namespace pelox::data
