// The latent-score partition of a RAM-form model evaluated with request 6
// or 7, and the latent-score weights built on it.
#pragma once

#include <vector>

#include "evaluate/model_forms_eval.h"
#include "evaluate/score_weights.h"
#include "model_forms.h"

namespace pelox::evaluate {

// Owner of the arrays that a partition and a weight record point into.
struct ScoreWeightStore {
    std::vector<double> factor_effects, error_covariance, intercepts, exogenous_effects,
        joint_covariance, residual_weight, joint_buffer;
};

// Result of compute_latent_score_weights when the factors leave the
// observed endogenous variables no degrees of freedom (e >= ny).
inline constexpr int kScoreWeightsNoDf = 2;

// Fills the partition from the form and its work outputs (`work` of the
// evaluation with the record's request): the counts, the observed
// endogenous intercepts (plus the latent exogenous means times their
// effects), the total effects of the observed exogenous variables and of
// the factors, Θ, and for kind 2 the joint covariance of the exogenous
// variables and the factors.  Latent endogenous variables count as factors
// only when asked for and B has entries.  Returns 0.
int partition_score_weights(SCOREPARTITION* partition, const RAMFORM& form, const RamWork& work,
                            const double* parameter_values, int include_latent_endogenous, int kind,
                            ScoreWeightStore* store);

// The record's partition and matrices: 0, kScoreWeightsNoDf when ny − e < 1,
// or a ScoreWeightCode of build_score_weight_matrices.
int compute_latent_score_weights(SCOREWEIGHTS* record, const RAMFORM& form, const RamWork& work,
                                 const double* parameter_values, ScoreWeightStore* store);

}  // namespace pelox::evaluate
