// Confirmation of a convergence test that an approximate Hessian passed: the
// Newton decrement under the objective's true curvature, estimated without
// forming that curvature.
#pragma once

#include "bridge/active_set.h"
#include "bridge/objective.h"

namespace pelox::bridge {

enum class CurvatureVerdict {
    Agrees,     // the true Newton decrement is within the tolerance too
    Undecided,  // it may not be (or could not be estimated): form the curvature
};
const char* curvature_verdict_name(CurvatureVerdict verdict);

// Conjugate gradients on H z = g in the null space of the working set,
// preconditioned with the approximate Hessian `hz` (reduced) and with each
// product H v a difference of two gradients along v (Nocedal & Wright 2006,
// algorithm 5.3 and section 8.1).  Every iterate gives a lower bound g'z_k
// of the true decrement g'H^-1 g that rises towards it; the bound is
// accepted once the preconditioned residual has fallen below a small
// fraction of its start and of the tolerance, so that what is left,
// r'H^-1 r, is small beside the tolerance unless `hz` overstates the
// curvature a hundredfold.  When the approximation is a multiple of H one
// product settles it.
// Agrees when the decrement is at most `tol`; Undecided when it exceeds it,
// when a curvature v'Hv is not positive, when a product cannot be
// evaluated, or when kMaxCurvatureProducts products do not settle it.
// Leaves the parameters at x; *decrement receives the last lower bound
// (0 where none was formed).
CurvatureVerdict confirm_newton_decrement(Objective& obj, const WorkingSet& ws, const VectorXd& x,
                                          const VectorXd& g, const MatrixXd& hz, double tol,
                                          double* decrement);

// Up to this many parameters the curvature at a converged point is checked
// by differences of the gradients (two gradients per parameter, once or a
// few times per run), and a first-order technique takes one Hessian at the
// start values to scale the parameters; beyond it the second-order
// techniques are not chosen, and a secant technique starts its matrix from
// the callbacks' Hessian, which then scales the parameters.
inline constexpr int kExactCurvatureMaxParameters = 500;

// At most this many Hessian-vector products (one gradient each) are spent
// before the caller forms the whole curvature (two gradients per parameter).
inline constexpr int kMaxCurvatureProducts = 8;
// The preconditioned residual r'M^-1 r, relative to the smaller of g'M^-1 g
// and the tolerance, at which the lower bound is taken as the decrement.
inline constexpr double kCurvatureResidualFraction = 1e-3;

}  // namespace pelox::bridge
