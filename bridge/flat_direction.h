// A stop whose curvature is flat, within what it can tell, along a
// direction that moves a parameter far beyond the data's scale: there no
// test of the gradient or the curvature tells a minimum from a slope, and
// a point farther along the valley decides.
#pragma once

#include <cmath>
#include <cstdint>

#include "bridge/active_set.h"
#include "bridge/objective.h"
#include "bridge/scaling.h"
#include "bridge/stop_rules.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// A covariance structure depends on a scale parameter far beyond the
// data's scale as on its logarithm: its curvature in the data's units falls
// as 1/u^2 (u the parameter over its size), and beyond this many sizes it
// falls within kSaddleCurvature of a curvature of the data's scale, where
// no differenced or exact curvature tells it from zero.  Typed starts of
// 0.5 for data in units 1e-3 the usual left an error variance at -1.1e5
// and its loading at 330 times their sizes, trading against each other
// along a valley whose curvature was 5e-12 of the largest: GLS stopped there
// OPT_OK at 1.7 times the minimum's chi-square, while the fit function
// still fell along the valley towards the data's scale.
inline const double kFlatBeyondDataScale = 1.0 / std::sqrt(kSaddleCurvature);

// The parameter a flat direction moves furthest in the data's units, and
// its distance from the data's scale (|u|).
struct FlatDirection {
    int parameter = -1;
    double size = 0.0;
};

// Whether a free scale parameter (`scale_parameters`, null: none) of x, in
// the terms of `scaling` taken from the data's units, lies beyond
// kFlatBeyondDataScale sizes: only then is the curvature worth forming.
bool has_parameter_far_beyond_data_scale(const Scaling& scaling, const WorkingSet& ws,
                                         const VectorXd& x, const uint8_t* scale_parameters);

// Of the eigenvectors of hz (the curvature reduced to the working set's
// free directions, in the terms of `scaling`) whose eigenvalues are within
// kSaddleCurvature of the largest in size, the first whose largest step in
// the data's units falls on a scale parameter beyond kFlatBeyondDataScale
// sizes; parameter -1 where there is none.
FlatDirection flat_direction_beyond_data_scale(const Scaling& scaling, const WorkingSet& ws,
                                               const VectorXd& x, const MatrixXd& hz,
                                               const uint8_t* scale_parameters);

// Along such a direction F may be flat (a model whose parameters trade
// exactly, not identified there: every point of the valley is a minimum)
// or fall so slowly that neither the gradient nor the curvature shows it,
// as it did towards the data's scale in the case above; which, only a
// point farther along the valley tells.  The valley is curved (a variance
// that keeps l^2 + v fixed), so no straight step follows it: the probe
// moves the parameter this part of the way towards 0 and fits the others
// to it, held there.
inline constexpr double kValleyProbeShrink = 1.0 / 64.0;
// At most this many Levenberg-Marquardt steps fit the others at the probe.
inline constexpr int kValleyProbeSteps = 60;

// The point of the valley found by the probe and F there.
struct ValleyProbe {
    bool falls = false;  // F there is below cur.f by more than `allowed`
    VectorXd x;
    double f = 0.0;
};

// Parameter `parameter` of cur.x (in the objective's terms, free in `ws`)
// moved to kValleyProbeShrink of its value, the other free parameters
// fitted with it held, by damped Newton steps on the callbacks' curvature
// (Levenberg-Marquardt, each step cut at the bounds), until F falls below
// cur.f by more than `allowed` or no step lowers it.  No probe (falls
// false) where the working set holds linear rows or the move leaves the
// bounds.  Leaves the objective placed at cur.x.
ValleyProbe probe_valley_towards_data_scale(Objective& obj, const WorkingSet& ws,
                                            const Iterate& cur, int parameter, double allowed);

}  // namespace pelox::bridge
