// The rules that judge whether a point where a convergence test passed is a
// minimum, one source for the optimizer (bridge/stop_check.h) and for the
// procedure's own Newton iteration of direct robust estimation: both stop
// only where these hold.
#pragma once

#include <cmath>
#include <limits>

// At a minimum where ABSGTOL (default 1e-5) holds and the curvature is of
// the parameters' own scale, the predicted decrease is of the order of
// ABSGCONV^2 = 1e-10; a decrease 10^4 times larger leaves the estimates
// visibly short of a minimum.  Runs drifting off to infinity have met
// ABSGTOL with predicted decreases of about 1e-4.
inline constexpr double kFlatSlopeDecrease = 1e-6;

// The size against which a stop measures what the objective may still
// gain: max(|f| / w, 1), f the objective in the optimizer's terms, F / v
// with v the size of its finest part in the data's units, and w the whole
// value's size over v (1 where the parts grow alike, as for every objective
// but ULS with a mean structure).  A gain relative to |f| alone would leave
// a part far finer than the whole unresolved: with a ULS mean structure in
// units 1e6 times the usual the means' part is 1e-10 of the value, and
// techniques ended OPT_OK with intercepts 50% apart.
inline double stop_scale(double f, double whole) { return std::fmax(std::fabs(f) / whole, 1.0); }

// A predicted decrease within this many rounding units of f cannot be had
// by steps that compare values of f: with a ULS mean structure in units
// 1e8 times the usual the means' part is below the rounding of the value.
inline constexpr double kDecreaseRoundingUnits = 64.0;

// The rounding that the data's origin adds to a value f of an objective
// with a mean structure, the data `distance` of their deviations from 0
// (the largest intercept or mean over its size in the data's units): each implied
// mean is a sum of terms that size, known to eps distance of a deviation,
// which moves a value whose means' part is at most f by up to
// 2 sqrt(f) eps distance + (eps distance)^2.  With the data 3e7 deviations
// out that is 4e-9 of a growth model's f = 0.027, 1e7 times the rounding
// of f itself: its steps changed f by 1e-9 with ratios of actual to
// predicted change of 0.1 to 21, and no gradient test could be met.
inline double origin_rounding(double f, double distance) {
    const double r = std::numeric_limits<double>::epsilon() * std::fabs(distance);
    return r * (2.0 * std::sqrt(std::fabs(f)) + r);
}

// The part of a value f that steps comparing values of f cannot resolve:
// kDecreaseRoundingUnits of its rounding, and of the rounding the data's
// origin adds where it is known (origin_rounding).
inline double decrease_rounding(double f, double distance = 0.0) {
    return kDecreaseRoundingUnits *
           (std::numeric_limits<double>::epsilon() * std::fabs(f) + origin_rounding(f, distance));
}

// The largest Newton decrement ghg that predicts_further_decrease lets stand.
inline double largest_stop_decrement(double f, double whole) {
    return 2.0 * std::fmax(kFlatSlopeDecrease * stop_scale(f, whole), decrease_rounding(f));
}

// Whether a Newton decrement ghg = g'H^-1 g predicts a decrease ghg / 2
// above kFlatSlopeDecrease stop_scale(f, whole) and the rounding of f, f
// the objective in its size in the data's units (bridge/problem_units.h):
// a point where the objective still falls that far is no minimum, whichever
// test it passed.  The decrement does not change when the parameters are
// rescaled (Boyd & Vandenberghe 2004, section 9.5.1).  Far out along a
// direction in which f levels off, the gradient and the curvature shrink
// together, so the absolute gradient test (ABSGTOL) passes while the
// Newton step is still long: such a stop is a flat slope, not a minimum.
inline bool predicts_further_decrease(double ghg, double f, double whole) {
    return ghg > largest_stop_decrement(f, whole);
}

// A decrease predicted below this part of what a stop may leave is no
// crawl, whatever the stops before predicted: far below it the decrement
// of a minimum reached varies with the rounding of the gradient from one
// stop to the next.
inline constexpr double kCrawlFloor = 1e-6;

// Whether a stop whose Newton step predicts a decrease `predicted` within
// what predicts_further_decrease lets stand still crawls down a slope.
// `before` is the decrease predicted at an earlier point (the latest where
// f stood above its rounding from here), and f has fallen from there by
// `fallen`: the
// decrease has shrunk as a run converging linearly at the rate
// predicted / before does, which has predicted / (1 - rate) to go beyond
// the point, more than a stop may leave.  At a minimum the Newton
// decrement shrinks quadratically from one stop to the next; along a ridge
// that runs off, the iterations lowered f cycle after cycle by about what
// the decrement predicted, which shrank by 10% to 20% a cycle, until it
// fell just below the largest decrease a stop may leave, 2e-4 of F above a
// minimum that another technique reached.  A decrease within the rounding
// of f is no crawl, nor is one where f has not fallen beyond its rounding
// since (steps comparing values of f cannot show it) unless the stop
// refused last was a crawl already (`crawled`): a ridged step that hardly
// moved in the middle of a crawl had ended it as converged.
inline bool crawls_to_stop(double predicted, double before, double fallen, bool crawled, double f,
                           double whole) {
    const double allowed = 0.5 * largest_stop_decrement(f, whole);
    const double rounding = decrease_rounding(f);
    if (!(before > 0.0) || !(predicted > std::fmax(kCrawlFloor * allowed, rounding)) ||
        !(fallen > rounding || crawled))
        return false;
    if (!(predicted < before)) return true;
    return predicted * before / (before - predicted) > allowed;
}

// An eigenvalue of the Hessian below -kSaddleCurvature times the largest is
// a direction of descent (a saddle point, no minimum), not the rounding of
// differenced gradients (about the square root of the machine epsilon
// relative to the largest).
inline constexpr double kSaddleCurvature = 1e-6;

// Whether a Hessian whose extreme eigenvalues are `lowest` and `highest`
// has such a direction of descent.
inline bool is_direction_of_descent(double lowest, double highest) {
    return lowest < -kSaddleCurvature * std::fmax(std::fabs(lowest), std::fabs(highest));
}

// The largest gradient in the data's units (that of u = theta / d and of
// the whole value there, F / v over the whole's size w) at which a convergence test may stand:
// ABSGCONV's default a thousandfold.  Where the start values lie orders of magnitude from the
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

// The largest gradient along one parameter that the rounding of a value f
// leaves at a minimum, where the curvature of f along the parameter is
// `curvature`: a gradient g whose Newton decrease g^2 / (2 h) is within
// kDecreaseRoundingUnits of the rounding of f promises nothing that f can
// show.  Below it a gradient, in whatever units it is measured, tells
// rounding, not a distance from the minimum: in data with each variable in
// its own unit the gradient in the data's units moved by 0.17 to 0.56
// (against kDataUnitGradientLimit) when the estimates of a minimum moved by
// 1e-14 of their values.  Formed without overflow for any finite curvature.
inline double rounding_gradient(double curvature, double f, double distance = 0.0) {
    return std::sqrt(2.0 * std::fabs(curvature)) * std::sqrt(decrease_rounding(f, distance));
}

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
