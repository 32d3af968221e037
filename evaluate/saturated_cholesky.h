// The saturated normal component of a finite mixture: its covariance
// matrix Σ = L·L' parametrized by the Cholesky factor L, and its means.
#pragma once

#include <cstdint>

#include "mixrec.h"
#include "model_forms.h"

namespace pelox::evaluate {

// The form of saturated component k of a mixture over mixing variables,
// from its record: its variable count and its covariance and mean
// parameter entries (no output yet).
PATTERNFORM saturated_component_form(const MIXREC& mix, int32_t k);

// Reads n = variable_count, the first Cholesky parameter c0 (the first
// parameter covariance entry; L[a][b] is parameter c0 + a(a+1)/2 + b) and
// the first mean parameter m0 (the first parameter mean entry), and writes
// Σ and, with means, the mean parameters into form->output (MOMENTDERIV).
// With `derivatives` the covariance block (one row per Cholesky parameter,
// d_exo_cov) and the mean block (unit rows, d_exo_mean) are laid out from
// the base in d_endo_cov.  Returns 0.
int fill_saturated_cholesky_moments(PATTERNFORM* form, int derivatives);

}  // namespace pelox::evaluate
