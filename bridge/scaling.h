// The parameters as the iterative techniques see them: each one divided by
// the scale of its curvature, y_i = x_i / s_i with s_i = 1 / sqrt(H_ii) at
// the start values, rounded to a power of two so that scaling and unscaling
// are exact, and refitted where the run finds the curvature far from it.
//
// Measuring the data in other units multiplies each parameter by a factor
// of its own (a variance by the square of a variable's factor, a path
// coefficient by a ratio of factors), and the objective of a scale-free
// method does not change.  H_ii changes by the inverse square of the
// factor, so y changes at most by the factor sqrt(2) of the rounding:
// steps, trust radii, line-search trials, difference steps and the scaled
// gradient test do the same in any units (Dennis & Schnabel 1983, section
// 7.1; Nocedal & Wright 2006, section 2.2 on poorly scaled problems).
// Without the scaling a run on data in units 1e4 or 1e-4 times the usual
// ones met an absolute gradient test at the start, or took steps far too
// long or too short, and stopped far from the minimum.
#pragma once

#include "bridge/active_set.h"
#include "bridge/bridge_state.h"

namespace pelox::bridge {

class Scaling {
  public:
    // The identity (no scaling).
    Scaling() = default;
    // s_i = 1 / sqrt(h_ii) from the diagonal of the curvature at x.  A
    // diagonal that is not a positive number says nothing of the units: the
    // parameter keeps |x_i| as its scale, or 1 at zero.
    static Scaling from_curvature(const VectorXd& diagonal, const VectorXd& x);
    // The scaling that fits the curvature now: `diagonal` is that of the
    // Hessian of the scaled parameters (1 where this scaling still fits);
    // a parameter whose element is not a positive number keeps its scale.
    Scaling refitted(const VectorXd& diagonal) const;
    // s_i the power of two nearest to sizes[i] (over the whole range of the
    // doubles, nearest_power_of_two_unbounded); 1 where the size is not a
    // positive number (unknown), so that such a parameter keeps its units.
    // The identity when every factor is 1.
    static Scaling from_sizes(const VectorXd& sizes);

    bool identity() const { return s_.size() == 0; }
    const VectorXd& factors() const { return s_; }

    // Parameters: scaled y = x / s, and back x = s y.
    VectorXd scaled(const VectorXd& x) const;
    VectorXd original(const VectorXd& y) const;
    // Derivatives with respect to y: s g and S H S; and back.
    VectorXd scaled_gradient(const VectorXd& g) const;
    MatrixXd scaled_hessian(const MatrixXd& h) const;
    VectorXd original_gradient(const VectorXd& gy) const;
    MatrixXd original_hessian(const MatrixXd& hy) const;

    // Bounds on y (absent bounds, at or beyond +-kHuge, stay absent); an
    // empty vector for a null array.
    std::vector<double> scaled_bounds(const double* bounds, int n) const;
    // The rows a'x >= b as rows on y: each column of a times its s_j.
    LinearRows scaled_rows(const LinearRows& rows) const;

  private:
    VectorXd s_;
};

// The power of two nearest to s > 0 (within a factor sqrt(2)), its exponent
// kept within +-330 so that no scaled value overflows.  A quantity divided
// by it is rounded no further, and one that is not moved comes back with
// the same bits.
double nearest_power_of_two(double s);
// The same over the whole range of normal doubles, for the sizes the data
// give (from_sizes, and the objective's in problem_units.h): a ULS value of
// data in units 1e-30 times the usual is about 1e-120, and held at 2^-330
// its size left it some 1e-21 in the optimizer's terms, so that the
// gradient test was met at the start values; variances of data in units
// 1e-60 times the usual (about 1e-120) sized at 2^-330 left every fit short
// of its minimum.  Such sizes are those of the data themselves, whose
// squares the data phase holds within double precision.
double nearest_power_of_two_unbounded(double s);

// The bounds and linear rows of a run in scaled parameters, for the working
// set and the difference steps of the objective.
struct ScaledConstraints {
    std::vector<double> lower, upper;  // empty: no bounds
    LinearRows rows;

    ScaledConstraints(const Scaling& scaling, const LinearRows& original, const double* lower,
                      const double* upper, int n);
    const double* lower_or_null() const { return lower.empty() ? nullptr : lower.data(); }
    const double* upper_or_null() const { return upper.empty() ? nullptr : upper.data(); }
};

// A scaling with the bounds, rows and working set of a run in its terms.
// Held by pointer: the working set refers to the rows.
struct ScaledProblem {
    ScaledProblem(Scaling s, const LinearRows& rows, const double* lower, const double* upper,
                  const Settings& set);
    ScaledProblem(const ScaledProblem&) = delete;
    ScaledProblem& operator=(const ScaledProblem&) = delete;

    Scaling scaling;
    ScaledConstraints constraints;
    WorkingSet ws;
};

// Whether the scaling no longer fits the curvature: for some parameter off
// its bounds (bound_state 0) the diagonal of the Hessian of the scaled
// parameters, 1 where the scaling was taken, has moved beyond a factor
// kStaleScale either way.  The curvature of a run from start values far from
// the solution can change by many orders of magnitude on the way.
bool scaling_is_stale(const VectorXd& diagonal, const std::vector<int32_t>& bound_state);
inline constexpr double kStaleScale = 100.0;

// Whether the curvature of some parameter off its bounds has grown beyond
// kOutgrownScale times what the scaling was taken for.  Such a scaling is
// refitted after any step: the ridge of a Newton step, which the largest
// curvature sets, stops the parameters of the curvature taken.  (A
// curvature that shrank, as along a run-off, waits for the stop.)
bool curvature_outgrew_scaling(const VectorXd& diagonal, const std::vector<int32_t>& bound_state);
inline constexpr double kOutgrownScale = 1e8;

}  // namespace pelox::bridge
