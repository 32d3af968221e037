// The problem in the data's units, as every technique sees it: each
// parameter divided by its size in the units of the data, u = theta / d,
// the objective divided by its size there, F / v, and each linear or
// nonlinear constraint row taken in u and divided by its own size there.
//
// Measuring a variable in units c times the usual multiplies each parameter
// by a power of c (a variance by c^2, a loading by a ratio of factors), and
// the value of ULS by c^4 (that of a scale-free method not at all).  The
// tolerances of the techniques (ABSGCONV, the active range of a bound or a
// row, the violation of a constraint, NLopt's simplex and its tolerances,
// the first steps of the line searches) are absolute numbers: in u they are
// relative to the data's scale, so that a fit does not depend on the units
// (Dennis & Schnabel 1983, section 7.1; Gill, Murray & Wright 1981, section
// 8.7 on scaling by typical sizes).  Every size is a power of two, so that
// the transforms add no rounding, and data in unit-sized units, whose sizes
// are all 1, are fitted exactly as without them.
//
// The intercepts are then seen at the data's centre (centring.h): u is
// theta / d changed by (I + K) once a run has taken K from the curvature,
// so that a shift of the data's origin does not couple the intercepts
// with the paths whose mean terms they take over.
#pragma once

#include "bridge/bridge_state.h"
#include "bridge/centring.h"
#include "bridge/scaling.h"

namespace pelox::bridge {

class ProblemUnits {
  public:
    // The identity: u = theta and F as it is.
    ProblemUnits() = default;
    // `sizes`: n sizes in the data's units (NaN where unknown, or null for
    // none; an unknown size is 1, the parameter's own units); `value`: the
    // objective's size there, that of its finest part (1 for a scale-free
    // method; one that is not a positive number is 1); `whole`: that of
    // the whole value (one that is not above `value`: `value`); `offset`:
    // what the objective was taken less of (FIML's units' part), which a
    // reported value adds back.
    ProblemUnits(const double* sizes, int n, double value, double whole, double offset = 0.0);
    // Those of the run the options describe.
    static ProblemUnits of_run(const BRIDGEOPTIONS& o, int n);

    bool identity() const { return d_.identity() && v_ == 1.0 && c_.none(); }
    // theta = d (I - K) u: the parameters' factors d.
    const Scaling& parameters() const { return d_; }
    // The intercepts seen at the data's centre from now on.
    void centre(Centring c) { c_ = std::move(c); }
    const Centring& centring() const { return c_; }

    // The parameters: u from theta, and back.
    VectorXd scaled(const VectorXd& theta) const;
    VectorXd original(const VectorXd& u) const;
    // A linear row a'theta as a row in u, (I - K)' d a (without the row's
    // size), and back.
    VectorXd scaled_row(const VectorXd& a) const;
    VectorXd original_row(const VectorXd& au) const;
    // v, the objective's factor.
    double value() const { return v_; }
    // The whole value's size over v (a power of two, 1 where the parts grow
    // alike): a gradient of F / v divided by it is that of the whole value
    // in the data's units.  With a ULS mean structure the finest part, by
    // which v is taken, is 1e-6 of the whole in units 1000 times the usual,
    // and a gradient on the data's scale was judged against that part.
    double whole_over_value() const { return whole_; }

    double scaled_value(double f) const { return f / v_; }
    double original_value(double fu) const { return fu * v_; }
    // The objective as the procedure reports it: original_value plus the
    // offset (a difference of two values is original_value's).
    double reported_value(double fu) const { return fu * v_ + offset_; }
    // That of an objective f that was not scaled.
    double reported_unscaled(double f) const { return f + offset_; }
    // (I - K)' d g / v and back.
    VectorXd scaled_gradient(const VectorXd& g) const;
    VectorXd original_gradient(const VectorXd& gu) const;
    // (I - K)' D H D (I - K) / v, and back.
    MatrixXd scaled_hessian(const MatrixXd& h) const;
    MatrixXd original_hessian(const MatrixXd& hu) const;
    // The covariance of the parameters from that of u, the inverse's
    // transform: D (I - K) Cu (I - K)' D / v.
    MatrixXd original_covariance(const MatrixXd& cu) const;

    // The size of a linear row a'theta >= b in u: the power of two nearest
    // to the largest coefficient of scaled_row(a), 1 for a row without
    // coefficients.
    double row_size(const Eigen::Ref<const VectorXd>& a) const;
    // The rows in u, each divided by its size: (a d / r)'u >= b / r.  `sizes`
    // receives r (m values).
    LinearRows scaled_rows(const LinearRows& rows, VectorXd* sizes) const;

  private:
    Scaling d_;
    double v_ = 1.0;
    double whole_ = 1.0;
    double offset_ = 0.0;
    Centring c_;
};

// The intercepts of a run that may be seen at the data's centre (one flag
// per parameter): those the procedure marks (data_intercepts) that have no
// bound, whose bound would become a linear row of the centred terms.
// Empty where there are none.
std::vector<uint8_t> unbounded_intercepts(const BridgeState& st);

// The bounds and linear rows of a run in the data's units, with the sizes
// of the rows; built once per run from the procedure's.
struct UnitConstraints {
    std::vector<double> lower, upper;  // empty: no bounds
    VectorXd row_sizes;                // the size of each row in u, r_k above
    LinearRows rows;                   // in u, each divided by its size

    UnitConstraints() = default;
    UnitConstraints(const ProblemUnits& units, const LinearRows& original, const double* lower,
                    const double* upper, int n);
    const double* lower_or_null() const { return lower.empty() ? nullptr : lower.data(); }
    const double* upper_or_null() const { return upper.empty() ? nullptr : upper.data(); }
};

}  // namespace pelox::bridge
