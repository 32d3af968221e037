// Bounds and linear constraints read from the BOUNDS, NLINCON and LINCON
// statements, kept in PROCSTATE for the parameter table and the optimizer.
#pragma once

#include <cmath>
#include <cstdint>

#include "procstate.h"

extern "C" {

// BOUNDS (or NLINCON): one interval per kept name.
struct BOUNDSREC {
    int32_t count;
    int32_t filler;
    NAMEREF* names;  // state -10 for kept names
    double* lower;
    double* upper;
};

// LINCON: constraints of relation 3 (=), 1 (<=) and 2 (>=).
struct LINCONREC {
    int32_t n_equal;       // relation 3
    int32_t n_less;        // relation 1
    int32_t n_greater;     // relation 2
    int32_t count;         // all constraints
    int32_t* relation;     // per constraint, in statement order
    int32_t* term_ends;    // per constraint: cumulative kept-term count
    int32_t* order;        // the = constraints, then <=, then >=
    double* rhs;           // per constraint
    NAMEREF* terms;        // kept terms, constraint after constraint
    double* coefficients;  // parallel to terms
};

}  // extern "C"

inline constexpr double kUnbounded = 1.7976931348623157e308;

// Whether interval k of a BOUNDS or NLINCON record has a lower (upper) side:
// a number above -kUnbounded (below kUnbounded); a missing side is none.
inline bool interval_has_lower(const BOUNDSREC& b, int32_t k) {
    return std::isgreater(b.lower[k], -kUnbounded);
}
inline bool interval_has_upper(const BOUNDSREC& b, int32_t k) {
    return std::isless(b.upper[k], kUnbounded);
}
