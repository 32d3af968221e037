// The expected information of the normal-theory discrepancies from low-rank
// factors of the covariance derivatives.  A parameter of the RAM and
// pattern forms enters Sigma through one element of a factor of it, so
// Sigma_k = a b' + b a' has rank at most 2 (a few more when one parameter
// sits in several places); with Sigma_k = sum_t u_t v_t',
//   <W Sigma_k W, Sigma_l> = tr(W Sigma_k W Sigma_l)
//                          = sum_{t in k, s in l} (v_t' W u_s)(v_s' W u_t),
// so that one parameter costs O(p^2) (W u_t) and one pair O(p) instead of
// O(p^3) and O(p^2) on the dense matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "evaluate/discrepancy_kernels.h"

namespace pelox::evaluate {

// A covariance derivative of more than this rank is not factored: the
// caller takes the dense products for its group instead.
inline constexpr int kMaxDerivativeRank = 8;
// The factoring stops when the largest element left is at most this
// fraction of the largest element of the derivative, both measured in the
// metric of the weight (element (i, j) times sqrt(W_ii W_jj)), so that the
// test does not depend on the units of the variables: the rest is rounding.
inline constexpr double kDerivativeRankTol = 1e-12;

// One group's covariance and mean derivatives of the parameters that have
// them, the former as factors.  The buffers keep their capacity from one
// evaluation to the next.
class InformationFactors {
  public:
    // Empties the store for the group whose kernel state is `st` (its order
    // and weight).
    void reset(const DiscrepancyState& st);
    // Room for `rows` covariance rows of rank 2 (the rule), so that the
    // terms of a large model are not gathered by repeated doublings of
    // their store at the first evaluation; the room stays for the next.
    void reserve_rows(int32_t rows);
    // Factors packed Sigma_k of parameter `parm`: exactly when its nonzeros lie
    // in one variable's row and column, else by elimination with complete
    // pivoting (every step takes the largest element left) over the
    // variables it touches; false, with nothing kept, when the rank is above
    // kMaxDerivativeRank.
    // With `cover` (the variables that cover its nonzeros, when known), a
    // Sigma_k covered by one variable or none is factored without a scan.
    bool add_cov(int32_t parm, const double* d_sigma, const std::vector<int32_t>* cover = nullptr);
    // Keeps mu_k of parameter `parm` (p values).
    void add_mean(int32_t parm, const double* d_mu);

    // hessian (packed over all parameters) += weight times
    // <W Sigma_k W, Sigma_l> + 2 mu_k'W mu_l for every pair of kept rows.
    // With `observed` (ML only) also the terms of the exact second
    // derivatives that the first derivatives give, with K = W E W + J J':
    //   2 tr(K Sigma_k W Sigma_l) + 2 mu_k'W Sigma_l J + 2 mu_l'W Sigma_k J;
    // the terms of the second derivatives of the moments are the model's
    // (add_moment_curvature).
    void add_information(const DiscrepancyState& st, double weight, bool observed, double* hessian);

    // Covariance rows factored for the last group (0 after a dense one).
    int32_t covariance_rows() const { return static_cast<int32_t>(cov_parm_.size()); }

  private:
    // Sigma_k = e_i r' + r e_i' for the nonzeros in variable i's row and
    // column (r that row, r_i half its diagonal): two exact terms.
    void add_single_variable(int32_t parm, const double* d_sigma, size_t i);
    void add_covariance_pairs(double weight, bool observed, double* hessian);
    void add_mean_pairs(const DiscrepancyState& st, double weight, bool observed, double* hessian);
    // The products of the terms are formed for blocks of rows of at least
    // kMinBlockTerms terms and about kBlockElements elements.
    static constexpr int32_t kMinBlockTerms = 64;
    static constexpr int32_t kBlockElements = 1 << 21;

    int32_t p_ = 0;
    std::vector<double> u_, v_;         // term t at [t p, (t + 1) p)
    std::vector<int32_t> term_of_row_;  // first term of each covariance row, then the end
    std::vector<int32_t> cov_parm_;     // parameter of each covariance row
    std::vector<double> means_;         // mean row r at [r p, (r + 1) p)
    std::vector<int32_t> mean_parm_;
    std::vector<double> scale_;          // sqrt(W_ii)
    std::vector<size_t> used_;           // per variable: the nonzeros in its row and column
    std::vector<int32_t> active_;        // the variables whose rows do
    std::vector<double> ucomp_, vcomp_;  // one step's factors over them
    std::vector<double> residual_;       // p x p, the elimination's work
    std::vector<double> w_full_, wu_;    // W in full; W u_t for every term
    std::vector<double> k_full_, ku_;    // K in full; K u_t for every term (observed)
    std::vector<double> g1_, g2_, g3_;   // a block's m(t, s), m(s, t) and v_s' K u_t
    std::vector<double> wmu_, x_;        // W mu_b; Sigma_k J
};

}  // namespace pelox::evaluate
