// Rotation of the loadings of an exploratory factor model: the criterion
// chosen by the rotation-method code (the Crawford-Ferguson family or
// principal axes), then reflection and sorting of the factors; and the
// application of a rotation found before to other (standardized) loadings.
#pragma once

#include <cstdint>

#include "output/derived/cf_rotation.h"

namespace pelox::output {

// What the rotation reads of the model's settings.
struct RotationRequest {
    int32_t code = 10;
    bool normalize = true;  // Kaiser row normalization
    int32_t max_iterations = 100;
    double converge = 1e-9;
    const double* params = nullptr;  // numbers given with the method word
    int32_t param_count = 0;
    double gamma = 1.0;  // orthomax parameter when none is given with the method
    double tau = 0.0;    // oblimin parameter likewise
    // Each variable's standard deviation (p values), or null: the order and
    // the signs of the factors are judged on the loadings divided by it, the
    // standardized loadings, which no unit of a variable changes.
    const double* row_scale = nullptr;
};

// Results of rotate_factor_loadings.
enum RotationResult : int {
    ROTATION_OK = 0,
    ROTATION_NO_MEMORY = -1999,
    ROTATION_NOT_CONVERGED = -2,  // also: the principal-axes eigen solver failed
    ROTATION_SINGULAR = -3,       // two factors perfectly correlated, or T'T singular
    ROTATION_NO_STEP = -4,        // an oblique step found no minimizing root
};
const char* rotation_result_name(int result);

// Whether a code rotates obliquely, and its criterion weights (all zero for
// codes without a criterion, which leave the loadings unchanged).
bool rotation_is_oblique(int32_t code);
CfWeights rotation_weights(const RotationRequest& r, int p, int n);

// Mode 2 finds the rotation: L (p x n, column-major) is rotated in place,
// T (n x n, column-major, the identity on entry) receives the rotation
// matrix and Phi (n(n+1)/2 packed lower) the factor correlations; then each
// factor whose standardized loadings have a negative sum of cubes changes
// sign, and the factors are sorted by the decreasing sum of squares of
// their standardized loadings (ties keep their order).  Mode 3
// applies the T found in mode 2: L := L T, and for an oblique code Phi :=
// (T'T)^-1 with unit diagonal.  Returns a RotationResult.
int rotate_factor_loadings(const RotationRequest& r, int p, int n, double* L, double* Phi,
                           double* T, int mode);

}  // namespace pelox::output
