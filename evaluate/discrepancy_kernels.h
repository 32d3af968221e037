// The normal-theory and least-squares discrepancy kernels of one group:
// pure functions of the sample moments S, m and the implied moments
// Sigma, mu (packed lower triangles of order p).
//   ULS  F = 0.5 <E, E> + e'e
//   GLS  F = 0.5 <W E W, E> + e'W e,   W = S^-1             (Browne 1974)
//   ML   F = ln|Sigma| + <S, Sigma^-1> + e'Sigma^-1 e       (Joreskog 1969)
// with E = S - Sigma, e = m - mu and <A, B> = tr(AB).  The ML value leaves
// out the constant -ln|S| - p, which the caller subtracts.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::evaluate {

enum DiscrepancyKind : int32_t {
    DISC_ULS = 0,
    DISC_GLS = 1,
    DISC_ML = 2,
    // The step of direct robust ML: ln|Sigma| + <S, Sigma^-1> over robust
    // moments centred at the implied means, without the mean term in the
    // value (the mean derivatives still enter the gradient).
    DISC_ROBUST_ML = 5,
};
const char* discrepancy_kind_name(int32_t kind);

// A pivot of Sigma in correlation form (squared, in its Cholesky factor) at
// or below this makes Sigma not positive definite: the test is relative to
// each variable's own implied variance, not to the largest one.
inline constexpr double kSigmaPivotRelTol = 1e-13;

// The kernel's state at one point: the weight W, A = W E W and J = W e, from
// which the value, the gradient and the expected Hessian follow.
struct DiscrepancyState {
    int32_t kind = DISC_ML;
    int32_t p = 0;
    bool means = false;
    // Input: the ML value's ln|Sigma| is taken less sum ln s_ii, as
    // ln|R_Sigma| + sum ln(sigma_ii / s_ii) (R the correlation form), so that
    // a change of units by powers of two leaves it unchanged bit for bit.
    bool relative_to_s = false;
    double value = 0.0;
    double log_det_sigma = 0.0;  // ML only
    double log_det_term = 0.0;   // ML: the value's log-determinant, as relative_to_s says
    std::vector<double> w;       // packed W
    std::vector<double> a;       // packed W E W
    std::vector<double> j;       // W e (with means)
};

// Forms the value and the state.  s_means and mu are read only with `means`;
// gls_weight (packed S^-1) only for GLS.  Returns EVAL_NOT_EVALUABLE when
// Sigma is not positive definite (ML), EVAL_OK otherwise.  Without
// `derivatives` an ML value leaves W E W (st.a) unformed: only the
// derivatives read it.
int32_t prepare_discrepancy(int32_t kind, int32_t p, const double* s, const double* s_means,
                            const double* sigma, const double* mu, bool means,
                            const double* gls_weight, DiscrepancyState& st,
                            bool derivatives = true);

// The residuals E = S - Sigma and e = m - mu as a symmetric matrix of order
// p + 1 (packed: E, then e and a corner), wherever they are kept.  When they
// are not in memory the kernel reads them a row at a time.
class ResidualRows {
  public:
    virtual ~ResidualRows() = default;
    // The packed storage (E, then e) when it is in memory, else null.
    virtual const double* packed() const = 0;
    // Row k of E in full (p values).
    virtual void full_row(int32_t k, double* out) const = 0;
    // Row i of E up to the diagonal (i + 1 values).
    virtual void lower_row(int32_t i, double* out) const = 0;
    // e (p values).
    virtual void mean_row(double* out) const = 0;
};

// prepare_discrepancy on residuals formed by the caller.  Read a row at a
// time, they give the same value and state, bit for bit, as in memory.
int32_t prepare_discrepancy_from(int32_t kind, int32_t p, const double* s, const double* sigma,
                                 const ResidualRows& residuals, bool means,
                                 const double* gls_weight, DiscrepancyState& st,
                                 bool derivatives = true);

// dF/dtheta_k from the derivatives of Sigma (packed, or null when theta_k
// does not enter the covariances) and of mu (or null):
//   ULS/GLS  -<A, Sigma_k> - 2 J'mu_k
//   ML       -<A, Sigma_k> - J'Sigma_k J - 2 J'mu_k
double discrepancy_gradient(const DiscrepancyState& st, const double* d_sigma, const double* d_mu);

// discrepancy_gradient for a Sigma_k each of whose nonzeros has an index in
// `cover` (ascending): only the rows and columns of those variables are
// read.  With W = A (+ J J' for ML with means),
//   <W, Sigma_k> = 2 sum_{i in cover} (W Sigma_k)_ii - sum_{i, j in cover} W_ij Sigma_k,ij.
double discrepancy_gradient_covered(const DiscrepancyState& st, const double* d_sigma,
                                    const double* d_mu, const std::vector<int32_t>& cover);

// W Sigma_k W (packed) and W mu_k: the factors of the expected Hessian.
void weighted_cov_derivative(const DiscrepancyState& st, const double* d_sigma, double* out);
// ML: W Sigma_k W + K Sigma_k W + W Sigma_k K (packed), K = W E W + J J',
// whose inner product with Sigma_l is the covariance part of the exact
// Hessian's first-derivative terms.
void observed_cov_derivative(const DiscrepancyState& st, const double* d_sigma, double* out);
// Sigma_k J (p values; zeros without means).
void covariance_times_j(const DiscrepancyState& st, const double* d_sigma, double* out);
void weighted_mean_derivative(const DiscrepancyState& st, const double* d_mu, double* out);
// Expected (Gauss-Newton) second derivative <W Sigma_k W, Sigma_l> + 2 mu_k'W mu_l,
// given the weighted factors of k.
double discrepancy_information(const DiscrepancyState& st, const double* wsw_k, const double* wmu_k,
                               const double* d_sigma_l, const double* d_mu_l);

// tr(AB) of two packed symmetric matrices of order p.
double packed_inner(int32_t p, const double* a, const double* b);

// The rounding error an ML value F = ln|Sigma| + <S, Sigma^-1> - ln|S| - p
// can carry near a perfect fit, from Sigma and its computed inverse (packed,
// order p): p eps kappa(R), where R is Sigma in correlation form and
// kappa(R) = ||R||_F ||R^-1||_F.  A backward-stable inverse and
// log-determinant err by about eps kappa in each term (Higham 2002,
// sections 14.1 and 14.5); near F = 0 the terms cancel and the error stays,
// so a sample covariance matrix close to singular (as few observations as
// variables) can give a value below zero by far more than a fixed tolerance.
double ml_value_rounding(int32_t p, const double* sigma, const double* sigma_inverse);

// The size of an objective's value in the units of the data: that of the
// whole value, and that of its finest part.  The two are one but where
// parts of the value grow apart with the units.
struct ValueUnit {
    double whole = 0.0;
    double finest = 0.0;
    // A part of the objective whose parts grow alike, weighted as its value.
    void add(double weight, double size) { add(weight, ValueUnit{size, size}); }
    void add(double weight, const ValueUnit& u) {
        whole += weight * u.whole;
        finest += weight * u.finest;
    }
};

// The size of a group value in the units of the data (S packed, order p):
// the optimizer takes the objective in it.  GLS and ML are scale-free (1).
// Measuring every variable in units c times the usual multiplies the ULS
// terms 0.5 <E, E> by c^4 and e'e by c^2, so a ULS value is measured in
// v^2, v the geometric mean of the sample variances; 1 when S has no
// positive variance.  With means the two parts grow apart: the whole is
// v^2 + v, and the finer part v^2 v / (v^2 + v), the covariances' in
// small units and the means' in large ones.
ValueUnit discrepancy_value_unit(int32_t kind, int32_t p, const double* s, bool means);
// Whether that size can be held by double precision with room for the
// rounding of the residuals: v^2 between DBL_MIN / eps^2 and DBL_MAX eps^2,
// judged in logarithms (v^2 itself underflows to 0 for variances of
// 1e-200).  Always true but under ULS.
bool discrepancy_value_unit_representable(int32_t kind, int32_t p, const double* s);
// The rounding a ULS value 0.5 <E, E> + e'e carries at a perfect fit, from
// S (packed, order p) and, with a mean structure, the sample means (null
// without): the value its residuals take when each is no more than the
// rounding of its moment, kResidualRoundingUnits eps |s_ij| (|m_i| for a
// mean).  Below it a ULS value is 0; it grows with the moments as the value
// does, in any units and whatever each variable's unit.
double uls_value_rounding(int32_t p, const double* s, const double* means);
// A residual of a moment computed from the parameters carries about this
// many rounding units of the moment (sums and products of the model's
// matrices; Higham 2002, section 3.1).
inline constexpr double kResidualRoundingUnits = 64.0;
// v, the mean of the variances of S (packed, order p): the size of a
// covariance in the data's units; 0 when it is not a positive number.
double mean_variance(int32_t p, const double* s);

}  // namespace pelox::evaluate
