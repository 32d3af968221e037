// The linear constraints as rows over the independent parameters, in the
// order the optimizer takes them: the equalities (those the mixing weights
// generate, then LINCON's), the "<=" rows turned into ">=" rows, then the
// ">=" rows.
#pragma once

#include <cstdint>

#include "procstate.h"

namespace pelox::languages {

// Linear-constraint row counts: equality, first-kind (<=) and second-kind
// (>=).  The equality rows begin with the `mixing` rows the mixing weights
// generate, then the LINCON equalities.
struct LinconCounts {
    int32_t equal = 0, less = 0, greater = 0;
    int32_t mixing = 0;
    int32_t rows() const { return equal + less + greater; }
};
LinconCounts lincon_counts(const PROCSTATE* ps);

// Row `row` as a'x >= b (or = b for an equality row): a into coef (the
// indep_parm_count independent parameters, every other element 0) and b
// into rhs; a "<=" row has both sides negated.  A LINCON row of a step
// without LINCON rows is a zero row.
void linear_constraint_row(const PROCSTATE* ps, int32_t row, double* coef, double* rhs);

}  // namespace pelox::languages
