// Start values made admissible before the first evaluation, by one rule
// for every method and internal form: moved into their bounds with the
// covariances that go with a moved variance, then, where the objective
// needs it, the variances raised in the data's units until every model's
// implied covariance matrix is positive definite.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::start {

// Every bounded start value moved into its bounds (adjust_into_bounds).  A
// variance of a central covariance matrix moved from v to v' takes its
// free covariances with it, each times sqrt(v'/v) (both ends' factors for
// a covariance of two moved variances), so that the start correlations
// stay as they were: a variance moved far below its upper bound beside an
// unchanged covariance made the start covariance matrix indefinite.
void move_starts_into_bounds(PROCSTATE* ps);

// Under a method whose objective needs it (ML and FIML alike), for each
// model in use whose implied covariance matrix of the observed variables
// is not positive definite at the start values (in correlation form, by
// the pivot test of the ML and FIML evaluators), the free
// variances of its central matrices are raised together, each by t times
// its size in the data's units (t = 2^-10, 2^-8, ... up to 2^28), to the
// first t at which the matrix is positive definite, and on by factors of 4
// while the step's objective at the start values falls (start_objective);
// within their bounds.
// Without such a t the values stay as they were, and the evaluation at the
// start reports it.  A variance started far below its size has the
// variances raised so under every method, the implied matrix positive
// definite or not under the methods that do not invert it: a start given
// below 2^-10 of its size under every method but ML (whose techniques fit
// from it, where the others' made no progress), and one below 2^-104 of it
// under ML, and a computed one so under FIML.  `given` marks the start values given rather than
// computed.  A note says when variances were raised, naming the variance started farthest below its
// size where that was the cause (unless `quiet`).
void raise_start_variances(PROCSTATE* ps, const std::vector<uint8_t>& given, bool quiet);

}  // namespace pelox::start
