// What holds a parameter at the solution besides the data: the constraints
// that hold with equality there, as rows over the independent parameters
// (what the LM tests hold the parameters to, and what ties a parameter
// that reaches no moment to the others), and an active bound.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::evaluate {

// Constraint rows a'θ = b, row after row over the n free parameters.
struct ConstraintRows {
    int32_t count = 0;
    std::vector<double> a;  // count × n, row-major
};

// The constraints that hold with equality at the solution, as rows: every
// LINCON equality, the LINCON inequalities on their boundary, and the
// NLINCON rows held with equality through their gradients there.  False
// when the programming statements cannot give those gradients.
bool held_constraint_rows(const PROCSTATE* ps, ConstraintRows* rows);

// Whether parameter k (an index of the parameter table; -1 for none) is
// held at an active bound at the estimates, or between equal bounds.
bool held_at_bound(const PROCSTATE* ps, int32_t k);

// Whether independent parameter k (-1 for none) reaches no moment at the
// estimates (ps->unreached_parms).
bool reaches_nothing(const PROCSTATE* ps, int32_t k);

}  // namespace pelox::evaluate
