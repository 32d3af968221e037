// Intercepts held at their best values for the other parameters: where the
// data's origin lies far from its centre, the optimizer moves the other
// parameters and, in place of each intercept, its distance c from the
// value that fits the means best for them (Golub & Pereyra 1973, the
// variable projection of separable least squares).
//
// The centring of centring.h is linear, taken at one point: it uncouples
// the intercepts from the others there.  The mean of an indicator y_k of a
// factor predicted by covariates z is a_k + l_k g'mu_z: a loading times a
// path times the covariates' means.  Once l and g have moved from where
// the centring was taken, the product of their changes times mu_z couples
// them again, by mu_z / sd(z) (1e6 for a covariate a million deviations
// from 0): a Newton step longer than sd / sqrt(mu_z) left the valley of
// the minimum, and the runs crawled at a ridge for hundreds of iterations.
// The objective is quadratic in the intercepts (they move only the
// implied means, linearly, and every method's value is quadratic in the
// means): for any others, one Newton step on the intercepts alone reaches
// their best values a*, and the objective in (c, others), with
// u_a = a*(others) + c, is the profiled objective plus c'H_aa c / 2, free
// of the coupling at every point.  Its gradient is (g_a, g_o - K'g_a) and
// its Hessian the centred one (centring.h) with K = H_aa^-1 H_ao at the
// point: the others' block is the Schur complement H_oo - H_oa H_aa^-1
// H_ao, the curvature of the profiled objective.  A shift of the origin
// that the model carries moves a* and nothing else: the problem the
// optimizer sees is the same.
#pragma once

#include <cstdint>
#include <vector>

#include "bridge/bridge_state.h"
#include "bridge/centring.h"

namespace pelox::bridge {

class InterceptProfile {
  public:
    // `intercepts`: one flag per parameter (those profiled); `start`: the
    // intercepts' values (in u) the first profile starts from.
    InterceptProfile(std::vector<uint8_t> intercepts, const VectorXd& start);

    const std::vector<uint8_t>& intercepts() const { return flags_; }

    // Whether p (in the profile's terms: c at the intercepts, u elsewhere)
    // has the others of the point last profiled.
    bool holds(const VectorXd& p) const;
    // The point at which the next profile takes the curvature: p's others
    // with the intercepts last found.
    VectorXd reference(const VectorXd& p) const;
    // Takes the profile of p's others from the gradient g and the Hessian h
    // (in u) at reference(p): a* = a - H_aa^-1 g_a.  False where H_aa is
    // not positive definite.
    bool take(const VectorXd& p, const VectorXd& g, const MatrixXd& h);

    // The point in u of p, the profile held: u_a = a* + c.
    VectorXd units_point(const VectorXd& p) const;
    // The transforms of the profile held (gradients) or of the curvature
    // h at the point (Hessians), into the profile's terms and back.
    VectorXd profile_gradient(const VectorXd& gu) const { return local_.centred_gradient(gu); }
    VectorXd units_gradient(const VectorXd& gp) const { return local_.uncentred_gradient(gp); }
    MatrixXd profile_hessian(const MatrixXd& hu) const;

  private:
    std::vector<uint8_t> flags_;
    VectorXd best_;    // a* at the others last profiled (u; 0 elsewhere)
    VectorXd others_;  // those others (0 at the intercepts)
    bool held_ = false;
    Centring local_;  // K = H_aa^-1 H_ao there
};

}  // namespace pelox::bridge
