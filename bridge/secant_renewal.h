// The secant matrix of a large problem after the first step: taken anew
// from the callbacks' Hessian where that step has not reached the minimum.
#pragma once

#include "bridge/convergence.h"
#include "bridge/objective.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// Beyond kExactCurvatureMaxParameters the secant techniques start from the
// callbacks' Hessian (the expected information of the normal-theory
// criteria), and their first step is a Newton step on it that moves every
// parameter at once.  Where the start values are a few standard errors off
// (instrumental-variable loadings of weak indicators, say), the curvature at
// the point reached differs from the start's in many directions at once,
// which the secant updates correct one direction a step: a factor model of
// 546 parameters took 12 iterations.  The callbacks' Hessian at that point
// is close to the curvature near the minimum, and from it the updates
// finish in a few steps (5 there; 3 instead of 5 where the start values
// were good), for one Hessian evaluation.
//
// Takes the callbacks' Hessian at cur.x into cur.h unless test `met` passed
// there (a first step that reached the minimum needs no more curvature);
// true when it did.  A Hessian that cannot be had there, or is not positive
// definite, leaves the updated matrix.
bool renew_secant_matrix(Objective& obj, int32_t met, Iterate& cur);

}  // namespace pelox::bridge
