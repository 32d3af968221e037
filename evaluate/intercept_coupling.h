// The coupling of the intercepts (the parameters that move only the
// implied means) with the other parameters in the information, for the
// procedure's own Newton iteration of direct robust estimation (the
// optimizer's is bridge/centring.h).  An intercept is coupled with each
// path whose mean term it can take over, through the mean of that path's
// variable: a covariate far from 0 beside its deviation makes the
// information as ill conditioned as the square of that ratio.
#pragma once

#include <cstdint>
#include <vector>

namespace pelox::evaluate {

// The coupling of the intercepts in the packed information h (order n):
// where some other parameter keeps less than 1 / (1 +
// kInterceptProfileCoupling^2) of its curvature once the intercepts are
// eliminated (H_jj - H_ja H_aa^-1 H_aj over H_jj, a ratio no unit or
// origin of the parameters changes), the intercepts' own Newton step.
class InterceptCoupling {
  public:
    // None where nothing is coupled that far, or where H_aa cannot be
    // inverted at `tol` (on its correlation form).
    InterceptCoupling(const double* h, int32_t n, const std::vector<uint8_t>& intercepts,
                      double tol);

    bool none() const { return a_.empty(); }
    // -H_aa^-1 g_a at the intercepts, 0 elsewhere.
    std::vector<double> intercept_step(const double* g) const;
    // The gradient g with the intercepts at the data's centre, (I - K)' g
    // for K = H_aa^-1 H_ao: g_o - H_oa H_aa^-1 g_a for the others (h the
    // information this was formed from), g_a for the intercepts.  The mean
    // terms that an intercept takes over cancel there: with a covariate
    // far from 0 they carry the rounding of the implied means times the
    // covariate's mean into each path's raw gradient.
    std::vector<double> centred_gradient(const double* h, const double* g) const;

  private:
    int32_t n_;
    std::vector<int32_t> a_;
    std::vector<double> inverse_;  // H_aa^-1, packed
};

}  // namespace pelox::evaluate
