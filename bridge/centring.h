// Intercepts at the data's centre: a linear change of the parameters in the
// data's units (problem_units.h) that takes each intercept (a parameter
// that moves only the implied means) together with the mean terms of the
// other parameters it can take over.
//
// The mean of y under y = a + b x is a + b mu_x: with x's origin far from
// its deviation, a and b are coupled through mu_x, and the curvature of
// the objective in (a, b) has the condition (mu_x / sd_x)^2, 1e12 for a
// covariate such as a year or an income a million deviations from 0.  The
// optimizer then crawls, stops far from the minimum, or reports dependent
// parameters that are not.  Seen at the centre, c = a + b mu_x, the mean
// at the covariate's mean, c and b are uncoupled: the intercepts are the
// new parameters c_a = u_a + sum_j K_aj u_j, the others stay, with K the
// block of the curvature that eliminates the intercepts,
// K = H_aa^-1 H_ao (the regression of the others' mean terms on the
// intercepts', weighted by the information): the nonessential ill
// conditioning that centring the predictors of a regression removes
// (Marquardt 1980).  K has no intercept column, so K^2 = 0 and
// the inverse is I - K: every transform below is exact in its algebra.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bridge/bridge_state.h"

namespace pelox::bridge {

class Centring {
  public:
    // None: c = u.
    Centring() = default;
    // From the curvature h (n x n, in the terms to be centred) and the
    // intercepts (one flag per parameter; null for none): K = H_aa^-1 H_ao
    // over the intercepts with a positive curvature, none where H_aa is
    // not positive definite.  Entries of K that move no parameter by more
    // than kNegligibleCoupling of its own size are left out.
    static Centring from_curvature(const MatrixXd& h, const uint8_t* intercepts);

    bool none() const { return terms_.empty(); }
    // This change followed by `more`, taken in its terms: K + K_more (the
    // product of two such changes has no intercept column to meet).
    Centring followed_by(const Centring& more) const;
    // The largest |K_aj|: how far the data's origin lies from the centre
    // in the intercepts' terms.
    double largest_coupling() const;
    // The largest |K_aj| w_a / w_j and its intercept (-1 for none): the
    // coupling in terms whose parameters are those of u times w.
    std::pair<double, int> largest_coupling(const VectorXd& w) const;

    // Points: c = (I + K) u and back, u = (I - K) c.
    VectorXd centred(const VectorXd& u) const;
    VectorXd uncentred(const VectorXd& c) const;
    // Gradients and linear rows: (I - K)' g, and back (I + K)' g.
    VectorXd centred_gradient(const VectorXd& gu) const;
    VectorXd uncentred_gradient(const VectorXd& gc) const;
    // Hessians: (I - K)' H (I - K), and back.
    // Taken by value: where nothing is centred the matrix passes through
    // without a copy (a 670-parameter Hessian is 3.6 MB of fresh pages).
    MatrixXd centred_hessian(MatrixXd hu) const;
    MatrixXd uncentred_hessian(MatrixXd hc) const;
    // The covariance of u from that of c (the inverse's transform):
    // (I - K) C (I - K)'.
    MatrixXd uncentred_covariance(MatrixXd cc) const;

  private:
    // (I + sign K)' M (I + sign K), or with `points` (I + sign K) M (I +
    // sign K)'.
    MatrixXd both_sides(MatrixXd m, double sign, bool points) const;
    struct Term {
        int a;     // the intercept
        int j;     // the parameter whose mean term it takes over
        double k;  // K_aj
    };
    std::vector<Term> terms_;
};

// Couplings below this (relative to the parameters' sizes, which are 1 in
// the terms centred) change the curvature's condition by a negligible
// amount; left out, they keep the transform sparse.
inline constexpr double kNegligibleCoupling = 0x1p-30;

}  // namespace pelox::bridge
