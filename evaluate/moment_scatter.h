// Carrying a model's implied moments and their derivatives over into a
// group's variable order through the group's moment index map.
#pragma once

#include <cstdint>
#include <vector>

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

// One nonzero derivative of a moment: its place in the group's packed
// covariances followed by its means, and its value.
struct MomentEntry {
    int64_t position;
    double value;
};

// Appends the nonzeros of one parameter's derivative rows to *out, in the
// group's order: covariance (i, j) at its packed index, mean i at
// mean_offset + i.  O(length of the rows), without a dense column to clear;
// with `cover` (ascending variables whose rows and columns in the first
// block hold every nonzero of its row there) O(cover size x L) in that
// block.
void gather_moment_derivatives(std::vector<MomentEntry>* out, int64_t mean_offset,
                               const MOMENTDERIV& d, const int32_t rows[5], const int32_t* map,
                               const FORMSIZES& sizes, bool with_means,
                               const std::vector<int32_t>* cover = nullptr);

}  // namespace pelox::evaluate
