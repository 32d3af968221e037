// The weighted least-squares discrepancy of one group (Browne 1984):
//   F = r'W r,  r = s − σ
// over the moment vector (the packed covariances, then the means), with W
// the inverted ADF weight (WLS) or the inverted diagonal weights (DWLS).
//   dF/dθ_k = −2 (∂σ/∂θ_k)' W r
//   E[d²F/dθ_k dθ_l] = 2 (∂σ/∂θ_k)' W (∂σ/∂θ_l)   (Gauss-Newton)
#pragma once

#include <cstdint>

namespace pelox::evaluate {

// The weight of one group as the group data pass leaves it.  Full form,
// n = c + p·means, c = p(p+1)/2: W_cc packed (c(c+1)/2 doubles), then, with
// the means, W_mc (p×c row-major: row i couples mean i with the covariance
// moments) and W_mm packed (p(p+1)/2).  Diagonal form: the n weights.
struct WlsWeight {
    int32_t p = 0;
    bool means = false;
    bool diagonal = false;
    const double* w = nullptr;
    int64_t moments() const;      // n
    int64_t stored_size() const;  // doubles of w
};

// out = W v over the n moments.
void wls_apply(const WlsWeight& w, const double* v, double* out);

// The upper triangle of the full form's W in full column-stored storage
// (order n, leading dimension n; column j holds W(0..j, j), the strict
// lower triangle is left as it was): what products with many vectors at
// once read.
void wls_weight_upper(const WlsWeight& w, double* upper);

// out = W V for the k vectors of V (n values each, back to back; out the
// same), through `upper` from wls_weight_upper in one matrix product, or,
// when it is null, one vector at a time through wls_apply.
void wls_apply_columns(const WlsWeight& w, const double* upper, const double* v, int32_t k,
                       double* out);

// r'W r; `wr` (n doubles, or null) receives W r.
double wls_value(const WlsWeight& w, const double* r, double* wr);

// The size in the data's units of a value r'W r whose weight W may not
// follow the data's units (one read from a data set): its value per moment
// at residuals of the moments' own sizes, sqrt(s_ii s_jj) for a covariance
// and sqrt(s_ii) for a mean (S packed, order p).  A weight formed from the
// data (the inverted ADF or DWLS weight) is scale-free and gives the same
// number in any units; a weight given in other units than the data's gives
// c^4 that number (c the ratio of the units), so that the value divided by
// its size is the same in any units either way.  (A band around 1 taken as
// "scale-free" made that quotient change by up to the band's width with the
// units, and the fit stop elsewhere.)  1 where S has no positive variance.
double wls_value_size(const WlsWeight& w, const double* s);
// The size a value takes from its value per moment at the moments' own
// sizes: that number where it is a positive one, else 1.
double value_size_from(double per_moment);
// The same for a GLS value 0.5 tr(((S - Sigma) W)^2) whose weight W (packed,
// order p) was read from a data set (INWGT=): the per-variable value of
// tr((S W)^2) / p, exactly 1 for W = S^-1, is of the order of 1 for any
// weight formed from the data in their units and c^4 times that for one
// given in units c^-1 times the data's.  A weight the user gives is in
// units of the user's choosing, and the value is measured in them.
double gls_value_size(int32_t p, const double* s, const double* w);

// The residual vector r = s − σ in moment order from the packed sample and
// implied covariances and (with means) the mean vectors.
void wls_residuals(int32_t p, bool means, const double* s, const double* s_means,
                   const double* sigma, const double* mu, double* r);

}  // namespace pelox::evaluate
