// Sums over a group's centred observations that need the observations
// themselves rather than their cross-products: the fourth-order moments of
// the ADF (WLS) and DWLS weights, the third-order moments between means and
// covariances, the DWLS third-order cross moments, the univariate third and
// fourth powers and Mardia's sum with its largest contributions.
#pragma once

#include <cstdint>
#include <vector>

#include "grouprec.h"
#include "numeric/packed_gram_blocks.h"

namespace pelox::data {

// What one pass accumulates.  n = p(p+1)/2 covariance moments, c = n (+ p
// with the mean part).
struct AdfSumsRequest {
    int32_t p = 0;
    bool full = true;                          // every moment pair (else only the diagonal)
    bool mean_part = false;                    // the p means follow the n covariance moments
    bool third_order = false;                  // the DWLS work T (2n)
    bool univariate = false;                   // U3 and U4 (p each)
    const double* univariate_scale = nullptr;  // s_i of U3 and U4 (p; null: 1)
    const double* s_inverse = nullptr;  // packed S^-1 (order p): Mardia's sum; null when singular
    double divisor = 1.0;               // x = D(0) of the fourth- and third-order moments
};

inline constexpr int kTopKurtosis = 5;

struct AdfSums {
    AdfSumsRequest req;
    // full: packed symmetric of order c, M((ij),(kl)) = Σ w x_i x_j x_k x_l / x
    // with, under the mean part, M(n+k,(ij)) = Σ w x_i x_j x_k / x (the mean
    // block M(n+k,n+l) is left for the caller); diagonal: c values,
    // M((ij),(ij)) = Σ w (x_i x_j)² / x (the mean entries are left for the
    // caller).  Complete once finish() has run.
    std::vector<double> fourth;
    std::vector<double> third;  // T_a (n) then T_b (n): Σ w x_i³ x_k / x, Σ w x_i x_k³ / x
    // Σ w z_i³, Σ w z_i⁴ (no divisor) of z_i = x_i / s_i, s_i the request's
    // scale (1 where it is none or not positive): with s_i the standard
    // deviation, the fourth powers neither underflow nor overflow in any
    // units the data can have.
    std::vector<double> u3, u4;
    double mardia = 0.0;  // Σ w q², q = x'S^-1 x
    double top_contrib[kTopKurtosis] = {};
    int32_t top_obs[kTopKurtosis] = {};
    int32_t used = 0;
    double weight_sum = 0.0;
    double frequency_sum = 0.0;

    explicit AdfSums(const AdfSumsRequest& r);
    int64_t covariance_moments() const;  // n
    int64_t order() const;               // c
    // One used observation, its analysis values centred, with weight w
    // (frequency × weight) and frequency f.
    void add(const double* x, double w, double f);
    // Adds the observations that the full form still holds in its block.
    void finish();

  private:
    std::vector<double> univariate_scale_;  // s_i of U3 and U4
    // The full form's vectors (x_i x_j in moment order, then x_k under the
    // mean part), summed a block of observations at a time.
    pelox::numeric::PackedGramBlocks gram_;
};

// One pass over the group's DATA= data set (FREQ, WEIGHT and PARTIAL rows
// applied; `b` the q_kept × p regression rows, minus the coefficients, or
// null; `mu` the analysis means after PARTIAL) into `sums`.  0, or 108 when
// the data set could not be read to its end, no observation was read, the
// weight sum is not positive or the frequency sum is 0.
int compute_adf_moments(GROUPREC* group, const double* mu, const double* b, int32_t q_kept,
                        AdfSums& sums);

}  // namespace pelox::data
