// Start values of a COSAN model's mean matrices from the mean equations.
#pragma once

#include <cstdint>

#include "languages/cosan_language.h"

namespace pelox::start {

// The proposals (form.entry_starts) of the free entries of the terms' mean
// vectors whose parameters have no value in working and enter no factor:
// the means of the form are sum_t F_t1 ... F_t(k-1) m_t, linear in them,
// and they take the solution of mean_equation_starts at the other
// entries' values (their values in working, else their proposals), so
// that an intercept starts at its variable's observed mean less the share
// of the other terms, and a latent mean that shares its equations with
// intercepts at 0.  Of the parm_count parameters in working only the first
// free_count (the independent ones) are taken.  Nothing changes where the
// model has no mean structure, where the data give no means, or where a
// factor of a mean term has an element without a value or no inverse.
void set_cosan_mean_starts(COSANSPEC& form, const MODELREC& model, const double* working,
                           int32_t parm_count, int32_t free_count);

}  // namespace pelox::start
