// The objective as the optimizer sees it: the procedure's callbacks behind
// value, gradient and Hessian requests at a point, with "cannot evaluate
// here" (a missing value or a failing callback) reported as false.  Values,
// points, derivatives and bounds are those of the problem in the data's
// units once a run gives them (problem_units.h), and of the parameters scaled
// by their curvature on top of them once a scaling is in use (scaling.h);
// the procedure always receives its own parameters.
#pragma once

#include "bridge/bridge_state.h"
#include "bridge/intercept_profile.h"
#include "bridge/problem_units.h"
#include "bridge/scaling.h"

namespace pelox::bridge {

class Objective {
  public:
    Objective(BRIDGEIFACE* iface, BridgeState& st);

    // Each request moves the procedure's parameters to x first.  The value is
    // read only while `value_expected` (the procedure stores it while a run is
    // going on); outside a run f is left missing.
    bool value(const VectorXd& x, double* f);
    bool gradient(const VectorXd& x, double* f, VectorXd* g);
    // Hessian through the Hessian callback when it is installed, else by
    // differences of gradients (hessian_by_differences; one-sided ones once
    // the callback's Hessian has been set aside, see difference_hessian).
    // With use_exact and an exact Hessian callback, that callback instead
    // where its Hessian is positive definite; after points where it was not,
    // the callback alone for a few requests (kMaxExactSkips).
    bool hessian(const VectorXd& x, double* f, VectorXd* g, MatrixXd* h);
    // The last Hessian came from the exact callback.
    bool last_hessian_exact() const { return last_exact_; }
    bool has_hessian_callback() const;
    // The Hessian callback alone (slot 3 or 5), whatever use_exact says.
    bool callback_hessian(const VectorXd& x, double* f, VectorXd* g, MatrixXd* h);
    bool has_exact_hessian_callback() const;
    // The exact callback's Hessian at x, positive definite or not (a point
    // it cannot evaluate: false).
    bool exact_hessian(const VectorXd& x, MatrixXd* h);

    // Central differences of gradients (one-sided next to a bound or where
    // one side cannot be evaluated), symmetrised.  Leaves the parameters at x.
    bool hessian_by_differences(const VectorXd& x, MatrixXd* h);
    // One-sided differences from the gradient g at x (one gradient per
    // parameter, half the central scheme's), symmetrised: the curvature that
    // confirms or corrects an approximate Hessian near the minimum, where
    // its rounding (about the square root of the machine epsilon) is far
    // below what a Newton step there needs.  Leaves the parameters at x.
    bool hessian_by_forward_differences(const VectorXd& x, const VectorXd& g, MatrixXd* h);
    // H v by a one-sided difference of the gradient g at x along v (backward
    // where a bound leaves no room forward or the objective cannot be
    // evaluated there, as where a model-implied covariance matrix stops being
    // positive definite), the step moving no parameter by more than
    // sqrt(eps max(|x_i|, 1)), eps the machine epsilon.  Leaves the
    // parameters where the last gradient was taken.
    bool hessian_times(const VectorXd& x, const VectorXd& g, const VectorXd& v, VectorXd* hv);

    // Values, points, derivatives and bounds from now on are those of the
    // problem in the data's units: `lower` and `upper` (n entries each, or
    // null) are its bounds; all three must outlive the use.
    void use_units(const ProblemUnits& units, const double* lower, const double* upper);
    // Points, derivatives and bounds from now on are those of the
    // parameters scaled by `scaling` (on top of the units): `lower` and
    // `upper` (n entries each, or null) are the scaled bounds; all three
    // must outlive the use.
    void use_scaling(const Scaling& scaling, const double* lower, const double* upper);

    // Points, derivatives and bounds from now on are those of the profile
    // (intercept_profile.h) between the units and the scaling: the
    // intercepts at their best values for the others, plus c.  The profile
    // must outlive the use.
    void use_profile(InterceptProfile* profile);
    bool profiled() const { return profile_ != nullptr; }

    // Writes the point x (in the terms of the scaling) into the procedure's
    // parameter vector, unscaled.
    void place(const VectorXd& x);
    // The point x (in the terms of the scaling) in the units' terms, u,
    // with the profile's intercepts; and a gradient of the profile's terms
    // (after the scaling is undone) in u.
    VectorXd units_point(const VectorXd& x);
    VectorXd units_gradient(const VectorXd& gp) const;
    // A row of derivatives with respect to the procedure's parameters (a
    // constraint's) in the terms of the points, without the objective's
    // size, and back; and a gradient of those terms in the procedure's
    // parameters, with it.
    VectorXd run_row(const VectorXd& a) const;
    VectorXd parameter_row(const VectorXd& ar) const;
    VectorXd parameter_gradient(const VectorXd& g) const;
    int64_t calls() const { return st_.calls; }
    bool value_expected = true;
    // Hessians come from the exact Hessian callback (the run sets it while it
    // iterates with a technique that uses the Hessian).
    bool use_exact = false;
    // Set once the callback's Hessian has proved to be only an approximation
    // near the minimum: later Hessians are differenced from the gradients.
    bool difference_hessian = false;

  private:
    bool call(BridgeCallbackFn fn);
    // place, false where the profile cannot be taken at x.
    bool place_checked(const VectorXd& x);
    void write_parameters(const VectorXd& theta);
    VectorXd unscaled(const VectorXd& x) const;
    // The profile at p's others (in the profile's terms), taken unless it
    // is held; false where the objective cannot be evaluated there.
    bool settle_profile(const VectorXd& p);
    bool hessian_through(BridgeCallbackFn fn, const VectorXd& x, double* f, VectorXd* g,
                         MatrixXd* h);
    bool read_value(double* f);
    VectorXd scaled_gradient(Eigen::Map<const VectorXd> g) const;

    BRIDGEIFACE* iface_;
    BridgeState& st_;
    bool last_exact_ = false;
    // Requests that take the callback's Hessian without asking the exact
    // callback, and how many the next indefinite exact Hessian sets.
    int exact_skips_ = 0;
    int exact_backoff_ = 0;
    const ProblemUnits* units_ = nullptr;
    const Scaling* scaling_ = nullptr;
    InterceptProfile* profile_ = nullptr;
    const double* lower_ = nullptr;
    const double* upper_ = nullptr;
};

}  // namespace pelox::bridge
