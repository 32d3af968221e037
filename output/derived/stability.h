// The stability coefficient of reciprocal causation: the spectral radius of
// the path matrix B among the dependent variables.
#pragma once

#include <cstdint>

#include "model_forms.h"

namespace pelox::output {

// Outcomes of print_stability.
enum StabilityResult : int {
    kStable = 0,
    kStabilityFailed = 1,  // the eigenvalues could not be computed
    kUnstable = 3,         // also: the model has no RAM form
};
const char* stability_result_name(int result);

// The largest modulus over the eigenvalues of the row-stored n x n matrix b
// (destroyed); work: 5n doubles.  0 for n = 0.  Returns
// the general eigen solver's code (0 on success; coefficient undefined
// otherwise).
int32_t spectral_radius(int32_t n, double* b, double* work, double* radius);

// B of the RAM form at the parameter values pv, row by row into b (n x n,
// zero-filled by the caller): fixed values and parameter values, negated
// where the form's sign bytes are in force, entries at one place summed.
void fill_path_matrix(const RAMFORM& form, const double* pv, double* b);

}  // namespace pelox::output
