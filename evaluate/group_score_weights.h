// The latent-score weights that a preliminary robust fit leaves in every
// group fitted by a RAM-form model, for the case residuals of the robust fit
// of the other kind that follows it.
#pragma once

#include "procstate.h"

namespace pelox::evaluate {

// How the records are formed.
struct ScoreWeightRequest {
    bool latent = false;     // latent endogenous variables count as factors
    bool two_stage = false;  // the current estimation is two-stage
};

// For every group whose model has the RAM form: a kind-2 SCOREWEIGHTS
// record formed at the current parameter values, stored in the group's
// score_weights slot (pool 124), or the slot left null when the model
// cannot be evaluated there.  latent: latent endogenous variables count as
// factors (request 6), else request 7.  two_stage: the current estimation
// is two-stage, so the record serves the residual side (residual
// intercepts and effects); otherwise the leverage side (leverage
// intercepts and effects and the implied means of all u + m variables,
// endogenous first).  The matrices (residual weight, projector, score
// coefficients, joint buffer) are null when they cannot be formed or kept;
// the record and its implied means are hard requests (no memory stops the
// step).
void compute_latent_score_weights_all(PROCSTATE* ps, ScoreWeightRequest request);

}  // namespace pelox::evaluate
