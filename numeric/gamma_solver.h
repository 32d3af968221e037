// Questions about the gamma distribution with unit scale on the log scale:
// ln P and ln Q at x, the log density, and quantiles from either tail.
#pragma once

#include "numeric/distribution_inverter.h"
#include "numeric/quadrature.h"

namespace pelox::numeric {

// Request flags of GammaProb (combinable, 1..15).
enum GammaProbFlags : int {
    kGammaWantLogCdf = 1,
    kGammaWantLogDensity = 2,
    kGammaWantQuantileP = 4,
    kGammaWantQuantileQ = 8,
};

// Method last used by the log CDF.
enum GammaMethod : int {
    kGammaMethodSeries = 0,
    kGammaMethodNormal = 2,
    kGammaMethodUpperFraction = 3,
    kGammaMethodLowerFraction = 4,
};
const char* gamma_method_name(int code);

// One question.  Inputs: flags, shape, tolerance, and x (flags 1, 2), p
// (flag 4) or q (flag 8); floor optionally.  Outputs: log_p, log_q,
// log_density, x (quantiles), method.
struct GammaProb {
    int flags = 0;
    double p = 0;
    double x = 0;
    double shape = 0;
    double log_p = 0;
    double log_q = 0;  // also the inverter's value slot under flag 8
    double log_density = 0;
    double tolerance = 0;
    double q = 0;
    double shape_minus_one = 0;
    double fraction_value = 0;
    int method = 0;
    double widen_factor = 0;
    double narrow_factor = 0;
    QuadRec* quadrature = nullptr;  // the running quadrature, for the integrand
    double floor = 0;               // lower limit for |x| in the quantile test
};

// Answers the flags: 4 (quantile from p) takes precedence over 8 (from q)
// and each ends the call; otherwise 1 then 2.  Returns 0, or 1 for flags 0
// or ≥ 16 (record untouched), arguments out of range, failed series,
// fractions or quadrature, positive log probabilities and failed searches
// (flag 8 then sets x to the ordinary missing value).
int solve_gamma_problem(GammaProb* g);

// ln P, ln Q and the log density at x from the series, the continued
// fractions or (shapes ≥ 1e9 near the mean) the Wilson–Hilferty normal
// approximation, all on the log scale; sets method.  0 ok, else failure.
int compute_gamma_log_cdf(GammaProb* g);

// The same outputs from the upper tail ∫ₓ^∞ t^(g−1)e^(−t) dt by quadrature
// (integrate_transformed on a half-line with log scaling).  0 ok.
int integrate_gamma_tail(GammaProb* g);

// Callbacks: the quadrature integrand e^((g−1)·ln t − t − offset), and the
// start and evaluator of the quantile-from-q search.
int gamma_tail_integrand(double t, void* user, double* value);
int gamma_quantile_start(InvertRec* r);
int gamma_quantile_evaluator(InvertRec* r);

}  // namespace pelox::numeric
