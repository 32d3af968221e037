// Coefficients of determination of sets of equations: one minus the ratio
// of the determinant of the sets' residual covariance matrix to that of
// their model-implied covariance matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/work_memory.h"
#include "modelrec.h"
#include "output/derived/all_variable_moments.h"

namespace pelox::output {

// Status of one coefficient.
enum DeterminationStatus : int32_t {
    kDeterminationOk = 0,
    kDeterminationSingular = 1,  // a determinant could not be formed
};
const char* determination_status_name(int32_t status);

// 1 - |P_S| / |Sigma_S| for the variables S (positions into the packed
// lower-triangular sigma and p of order n), by Cholesky log-determinants.
// *value is the ordinary missing value unless the result is kDeterminationOk.
// Work memory: std::bad_alloc when it runs out.
int32_t compute_determination_coefficient(const pelox::core::WorkVector<double>& sigma,
                                          const pelox::core::WorkVector<double>& p,
                                          const std::vector<int32_t>& set, double* value);

// The variable sets of a model's table: its default rows and the variables
// its STRUCTEQ and DETERM statements may name (form positions).  FACTOR
// models and the LISMOD sets whose regressions run through one layer (x
// and xi, y and independent eta, y and xi) have no rows of all and of the
// latent variables; LISMOD of x and y has no latent row; x alone or y
// alone is not supported.  In the y-and-eta form with _BETA_ an eta counts
// only when a _BETA_ entry leads into it.
struct DeterminationSets {
    bool supported = true;
    bool all_row = true, latent_row = true;
    bool lismod = false;  // the latent row is that of the eta variables
    std::vector<int32_t> all, latent, manifest;
    std::vector<ModelVariable> nameable;
};
DeterminationSets determination_sets(const MODELREC& m, const std::vector<ModelVariable>& vars);

}  // namespace pelox::output
