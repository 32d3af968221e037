// Carrying a model's implied moments and their derivatives over into a
// group's variable order through the group's moment index map.
#pragma once

#include <cstdint>

#include "moment_deriv.h"

namespace pelox::evaluate {

// Writes the implied covariances (packed, order q = n_endo_obs + n_exo_obs)
// and, with means, the implied means of the group's variables.  Map entries
// of -1 are skipped (the target keeps its value there).  The source layout is
// that of MOMENTDERIV.moments; only the observed part is read.
void assemble_implied_moments(const FORMSIZES& sizes, const double* moments, const double* means,
                              const int32_t* map, bool with_means, double* sigma, double* mu);

// Writes one parameter's derivative rows (rows[b] = its row in block b, -1:
// it does not enter block b) into the group's packed covariance and mean
// order.  The caller clears the outputs first.
void scatter_moment_derivatives(double* cov_out, double* mean_out, const MOMENTDERIV& d,
                                const int32_t rows[5], const int32_t* map, const FORMSIZES& sizes,
                                bool with_means);

}  // namespace pelox::evaluate
