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

// A flat direction: the parameter it moves furthest in the data's units,
// that parameter's distance from the data's scale (|u|), and the direction
// itself in the objective's terms (every parameter, the working set's held
// ones 0).
struct FlatDirection {
    int parameter = -1;
    double size = 0.0;
    VectorXd direction;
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
// as it did towards the data's scale in the case above; which, only points
// farther along the valley tell.  The valley is curved (a variance that
// keeps l^2 + v fixed), so no straight step follows it, but far beyond the
// data's scale the structure depends on its parameters as on their
// logarithms, and there it is straight: each parameter the direction moves
// goes as a power of the one the probe holds (v as l^2, a loading that
// shares a covariance with l as 1/l).  The probe holds the parameter
// beyond its size that the direction moves by the smallest power (the
// loading, not the variance, which must pass through 0 where the valley
// reaches the data's scale), moves it kValleyProbeStages times by
// kValleyProbeStage of its value, each time moving the others by the
// powers the valley's tangent gives and fitting them to it, and keeps the
// lowest point.  Moved alone, the error variance of a small-unit GLS fit at
// -2500 times its size came to rest above the stop's F, and NEWRAP ended
// OPT_OK 42% above the minimum: along the valley F rose by 3e-3 before it
// fell where the loading passed its size.
inline constexpr double kValleyProbeStage = 0.5;
inline constexpr int kValleyProbeStages = 6;
// A parameter the direction moves by a power below this (relative to the
// furthest's) does not follow the valley: the probe does not hold it.
inline constexpr double kValleyLeastPower = 0.25;
// A power beyond this is that of a parameter near 0, which the valley
// moves by a sum rather than a factor.
inline constexpr double kValleyLargestPower = 4.0;
// The stages go on until the held parameter lies within half its size, but
// at most this many of them.
inline constexpr int kValleyProbeLongest = 40;
// At most this many Levenberg-Marquardt steps fit the others at a stage,
// and this many in the whole probe: each forms the curvature, and the
// valleys seen took about 10 a stage.
inline constexpr int kValleyStageSteps = 16;
inline constexpr int kValleyProbeSteps = 200;

// The lowest point of the valley found by the probe and F there.
struct ValleyProbe {
    bool falls = false;  // F there is below cur.f by more than `allowed`
    VectorXd x;
    double f = 0.0;
};

// The valley of `flat` followed from cur.x (in the objective's terms, the
// data's units those of `scaling`) towards the data's scale, the other
// free parameters fitted at each stage with the held one fixed, by damped
// Newton steps on the callbacks' curvature (Levenberg-Marquardt, each step
// cut at the bounds).  No probe (falls false) where the working set holds
// linear rows or the held parameter's moves leave the bounds.  Leaves the
// objective placed at cur.x.
ValleyProbe probe_valley_towards_data_scale(Objective& obj, const Scaling& scaling,
                                            const WorkingSet& ws, const Iterate& cur,
                                            const FlatDirection& flat, double allowed);

}  // namespace pelox::bridge
