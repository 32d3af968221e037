// The model-implied total and error variances of every variable of a
// model's internal form, at given parameter values.
#pragma once

#include <cstdint>
#include <vector>

#include "modelrec.h"

namespace pelox::output {

// By form position: dependent variables first, then independent ones.  The
// error variance of a dependent variable is the variance of its disturbance;
// an independent variable has none (0).
struct ModelVariances {
    std::vector<double> total;
    std::vector<double> error;
};

// Evaluates the model at parameter_values.  0; kAllocFailed (-1999) when
// memory cannot be had; EVAL_NOT_EVALUABLE when the moments cannot be formed
// there (singular I - B) or the model's form has no disturbances (only the
// RAM form has them).
int32_t compute_model_moments(const MODELREC& model, const double* parameter_values,
                              int32_t parameter_count, ModelVariances& out);

}  // namespace pelox::output
