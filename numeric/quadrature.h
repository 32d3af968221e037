// Trapezoidal quadrature after an exponential or logistic change of
// variable, with step halving, for positive densities whose values may be
// delivered scaled by a running power of e.
#pragma once

namespace pelox::numeric {

// Range kinds of QuadRec.
enum QuadKind : int {
    kQuadWholeLine = 1,  // (−∞, ∞), x = t
    kQuadHalfLine = 2,   // [a, ∞), x = a + e^t
    kQuadInterval = 3,   // [a, b], x = (a + b·e^t)/(1 + e^t)
};

// The offset fields start at this value (no scale yet).
inline constexpr int kQuadNoOffset = -2147483647;

// Integrand: f(x) into *value, scaled by base^(−offset) when the record
// uses log scaling; nonzero return is a failure.
using QuadIntegrand = int (*)(double x, void* user, double* value);

// The problem and working state of one integration.  The caller zeroes the
// record and fills tolerance, kind, a, b, centre, step, refinement_limit,
// convergence_mode, the scaling fields, user, integrand and the switches.
struct QuadRec {
    double sum = 0;              // running sum of the current pass
    double tolerance = 0;        // relative tolerance (≥ 5.551115123125785e-16)
    double term_cutoff = 0;      // tolerance/3, set by the routine
    double last_term = 0;        // most recent weighted term
    double limit_reference = 0;  // scale against which a term lost at a limit is judged
    double a = 0;                // lower limit (kinds 2 and 3)
    double b = 0;                // upper limit (kind 3)
    double width = 0;            // b − a (kind 3)
    double estimate = 0;         // current trapezoidal estimate
    int down_count = 0;          // nodes below the centre at level 0
    int up_count = 0;            // nodes above the centre at level 0
    int strict_limit = 0;        // 1: a significant term lost at a limit fails
    double centre = 0;           // a point of the range placed on a node
    double step = 0;             // initial step h of the transformed variable
    double current_step = 0;
    double half_step = 0;
    int refinement_limit = 0;    // maximum number of halvings
    int refinements = 0;         // halvings done
    int kind = 0;                // QuadKind
    int convergence_mode = 0;    // 0: Δ < max(√tol·|T|, tol); 1: Δ < √tol·|T|
    double relative_change = 0;  // last |ΔT|/|T| (output)
    double scale_base = 0;       // base of the integrand's offset (e)
    double inverse_log_base = 0;
    int previous_offset = kQuadNoOffset;
    int offset = kQuadNoOffset;
    int log_scaling = 0;  // 1: values are scaled by base^(−offset)
    int abort = 0;        // set when a sum overflowed
    void* user = nullptr;
    QuadIntegrand integrand = nullptr;
    double log_base = 0;
    int term_limit = 0;      // maximum node count per side (at least 32767)
    int small_log_stop = 0;  // with log scaling and mode 1: stop when |ln T| < tol
};

// Integrates by the trapezoidal rule in the transformed variable, halving
// the step until the estimate (or, with log scaling, its logarithm in base
// units plus the offset) changes by less than √tolerance relative.  Returns
// 0 with the estimate in *result (the integral is result·base^offset with log
// scaling), or 1 without writing *result when the integrand fails, a node or
// sum exceeds 1.3407807929943e154, the centre term is negligible, an offset
// change cannot be represented, a limit on refinements or nodes is passed,
// or (strict limit) a significant term is lost at a range limit.
int integrate_transformed(QuadRec* q, double* result);

}  // namespace pelox::numeric
