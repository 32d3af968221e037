// The tolerances of the test suite, each named for its reason: why two
// numbers that should agree may differ by that much.  EXPECT_NEAR takes them
// as absolute bounds, EXPECT_NEAR_REL as bounds relative to max(1, |want|).
// A reason that belongs to one test is a named constant beside it instead.
#pragma once

namespace pelox::test {
namespace tol {

// Double precision: the spacing of the numbers near 1.
inline constexpr double kEps = 2.220446049250313e-16;

// --- rounding: two sides equal in exact arithmetic ----------------------------
// The bound grows with the work between the two sides.
// A handful of operations on numbers of order one.
inline constexpr double kRounding = 1e-15;
// Sums, inner products and short recurrences over tens of terms of order one.
inline constexpr double kSummation = 1e-14;
// Small dense matrix algebra (products, sweeps, solves and factorizations of
// order up to ten, well conditioned).
inline constexpr double kSmallMatrix = 1e-13;
// Chains of matrix algebra (an inverse and products with it, a decomposition
// and its reconstruction, moments through several kernels, the results of a
// run that come out of such chains), or a small problem with a condition
// number up to about a thousand.
inline constexpr double kMatrixChain = 1e-12;
// Computations that iterate to a tight stopping rule of their own (eigen and
// QR iterations, series, continued fractions, quadrature, root finding), or
// matrix algebra with a condition number near 1e5.
inline constexpr double kIterative = 1e-10;

// --- fits -------------------------------------------------------------------------
// One fit reached by two routes that meet at its optimum (two languages, two
// storage forms, a model written out and read back, a second run): both
// optimizations stop near the same point, far inside the default criteria.
inline constexpr double kSameFit = 1e-9;
// A model that reproduces the moments (as many parameters as moments, or a
// saturated pattern): its function value or chi-square reaches zero up to
// the default criteria.
inline constexpr double kExactFit = 1e-9;
// Results of one run related by the formula that defines them (a residual
// over its standard error, a mean from the estimates), each read from the
// output: rounding along the different chains of computation behind them.
inline constexpr double kOutputRelation = 1e-9;
// A function value of a fit against a closed form, an independent
// computation or another fit of the same model, the fits converged under
// the default criteria (GCONV 1e-8 on a function of order one).
inline constexpr double kConverged = 1e-8;
// Estimates, standard errors and statistics of a fit against an independent
// computation: at the default criteria the estimates themselves are good to
// about the square root of the function's tolerance.
inline constexpr double kConvergedEstimates = 1e-6;

// --- finite differences -----------------------------------------------------------
// First derivatives of smooth functions of order one against central
// differences with steps from 1e-7 to 1e-5: truncation h^2 and rounding
// eps / h stay near 1e-9 or below; the bound leaves room for third
// derivatives of order 1e3.
inline constexpr double kFiniteDifference = 1e-6;
// Second derivatives against differences of first derivatives: one order
// less accurate.
inline constexpr double kFiniteDifference2 = 1e-5;

// --- published and printed values -------------------------------------------------
// A value printed with d decimals is within half a unit of its last decimal.
inline constexpr double kPrinted3 = 5e-4;
inline constexpr double kPrinted4 = 5e-5;
inline constexpr double kPrinted5 = 5e-6;
inline constexpr double kPrinted6 = 5e-7;
// A printed value against ours when both sides round or stop early: the
// reference is within half a unit of its last decimal and ours converged
// under the default criteria, so they meet within a unit of that decimal.
inline constexpr double kPrintedUnit4 = 1e-4;
inline constexpr double kPrintedUnit6 = 1e-6;

}  // namespace tol

// A few machine epsilons: the tolerance for kernels that do O(1) roundings.
inline constexpr double kKernelTol = 8 * tol::kEps;

}  // namespace pelox::test
