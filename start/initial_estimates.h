// The initial-estimation driver and the routines it runs around the
// per-model sequences: observed-moment start values, defaults, variance
// scaling, the adjustment into the bounds and the combination of the
// models' proposals.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"
#include "start/start_methods.h"
#include "start/start_phase.h"

namespace pelox::start {

// Free entries of the model's internal form whose parameter has no value.
int count_unset_entries(const PROCSTATE* ps, const MODELREC* model);
// Hangs proposal arrays (all missing) on a RAM form, in the given
// temporary pool; forms without proposal arrays are left alone.
void allocate_entry_starts(MODELREC* model, int32_t* pool_handle);
// Takes the proposal arrays off the form again.
void drop_entry_starts(MODELREC* model);

// Adds one group's sample moments, weighted by weight, into the working
// moment matrix (and means) with their weight sums.
void pool_group_moments(double* moments, double* means, double* weight_sums, const GROUPREC* group,
                        int32_t component_row, int32_t n, const int32_t* positions, double weight,
                        bool has_means);
// The observation count behind a model: N + incomplete count over its groups.
double model_observation_weight(const PROCSTATE* ps, const MODELREC* model);
void accumulate_model_starts(double* sums, double* weights, const double* working,
                             int32_t parm_count, double model_weight, double total_weight);
int combine_model_starts(const double* working, const double* weights, const double* sums,
                         int32_t model_count, double* values, int32_t parm_count);
// The matrix position of each model variable: observed dependent
// variables, observed independent ones, then the latent ones.
void fill_position_map(const RAMFORM& form, int32_t* positions);

// Start values of observed independent (co)variances and means, and of
// pattern-form parameters, from the groups' sample moments.
void estimate_observed_moment_starts(PROCSTATE* ps, int* covariance_count, int* mean_count);

// Default proposals of the model's entries still without value; scale is
// the model's variance scale (missing when not given).
void set_default_entry_starts(PROCSTATE* ps, MODELREC* model, double* working, double scale);
// The variances of the COSAN forms that took their defaults (`defaulted`,
// by parameter), which stand at START= times 100 of their units under a
// covariance analysis (factor and error variances some 50 times the
// data's, from which the Newton techniques crawled), scaled together by
// 4^-k, k the rung at which the step's objective stops falling.
void settle_default_cosan_variances(PROCSTATE* ps, const std::vector<uint8_t>& defaulted);
// The variance scale a model's statement gives (missing when none).
double model_variance_scale(const MODELREC* model);
// Scales the variance start values of the models that give a variance
// scale; selection: one byte per parameter, or null for all.
void scale_variance_starts(PROCSTATE* ps, const uint8_t* selection);
// One model's variance scaling with scale e (given).
void scale_model_variance_starts(const MODELREC* model, double e, const uint8_t* selection,
                                 uint8_t* scaled, double* values, int32_t parm_count);
// Moves a value into [lower, upper] as the start of an optimization.
double adjust_into_bounds(double value, double lower, double upper);

}  // namespace pelox::start
