// The rules that judge whether a point where a convergence test passed is a
// minimum, one source for the optimizer (bridge/stop_check.h) and for the
// procedure's own Newton iteration of direct robust estimation: both stop
// only where these hold.
#pragma once

#include <cmath>

// At a minimum where ABSGTOL (default 1e-5) holds and the curvature is of
// the parameters' own scale, the predicted decrease is of the order of
// ABSGCONV^2 = 1e-10; a decrease 10^4 times larger leaves the estimates
// visibly short of a minimum.  Runs drifting off to infinity have met
// ABSGTOL with predicted decreases of about 1e-4.
inline constexpr double kFlatSlopeDecrease = 1e-6;

// Whether a Newton decrement ghg = g'H^-1 g predicts a decrease ghg / 2
// above kFlatSlopeDecrease max(|f|, 1), f the objective in its size in the
// data's units (bridge/problem_units.h): a point where the objective still
// falls that far is no minimum, whichever test it passed.  The decrement
// does not change when the parameters are rescaled (Boyd & Vandenberghe
// 2004, section 9.5.1).  Far out along a direction in which f levels off,
// the gradient and the curvature shrink together, so the absolute gradient
// test (ABSGTOL) passes while the Newton step is still long: such a stop
// is a flat slope, not a minimum.
inline bool predicts_further_decrease(double ghg, double f) {
    return 0.5 * ghg > kFlatSlopeDecrease * std::fmax(std::fabs(f), 1.0);
}

// An eigenvalue of the Hessian below -kSaddleCurvature times the largest is
// a direction of descent (a saddle point, no minimum), not the rounding of
// differenced gradients (about the square root of the machine epsilon
// relative to the largest).
inline constexpr double kSaddleCurvature = 1e-6;

// The largest gradient in the data's units (that of u = theta / d and of
// F / v) at which a convergence test may stand: ABSGCONV's default a
// thousandfold.  Where the start values lie orders of magnitude from the
// data's scale (a factor variance of 1 for variables of variance 1e10), the
// objective can fall so slowly along the way that every relative test is
// met, while a change of a parameter by its size in the data's units still
// changes the objective by that much; at a minimum that gradient is of the
// order of ABSGCONV.  From start values that did not follow data in units
// 1000 times larger, CONGRA and DBLDOG met ABSGCONV in u with error
// variances 1e8 times those of the data, at a chi-square 1000 times the
// minimum's, where the gradient with respect to their logarithms was still
// about 1.
inline constexpr double kDataUnitGradientLimit = 1e-2;

// Whether a test met where the largest gradient in the data's units is
// `largest` stands by that gradient.
inline bool small_in_data_units(double largest) { return !(largest > kDataUnitGradientLimit); }

// The size of one parameter's gradient in the data's units: gu, that of u,
// for a change of the parameter by its size there; for a variance,
// covariance, loading or path (`scale_parameter`) beyond the data's scale
// (|u| > 1), for a change by its own value, |u gu|, its gradient with
// respect to its logarithm, which no unit changes.  The objective of a
// covariance structure depends on a variance far beyond the data's as on
// its logarithm, so that the gradient in u falls as 1/u while the variance
// drifts outwards, and an absolute test passes there on a slope no flatter
// than at the start.  A parameter that only places the means keeps its
// size: its value is set by the origin of the data.
inline double data_unit_gradient_size(double gu, double u, bool scale_parameter) {
    const bool own_scale = scale_parameter && std::isfinite(u) && std::fabs(u) > 1.0;
    return std::fabs(gu) * (own_scale ? std::fabs(u) : 1.0);
}
