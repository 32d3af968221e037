// One robust step of direct robust ML for one group: the latent-score
// weights of the model at the current point, then the group's robust means
// and covariances under them.
#pragma once

#include <vector>

#include "evaluate/model_forms_eval.h"
#include "grouprec.h"
#include "model_forms.h"

namespace pelox::evaluate {

// The pivot tolerance below which the robust covariance counts as singular.
inline constexpr double kRobustInverseTolerance = 1e-12;

// The latent-score weights cannot be formed at the point: its error
// covariance matrix or the factors' information matrix is singular there.
inline constexpr int kRobustStepSingularPoint = -1;

// The first step (full false) leaves in `s` the covariance centred at the
// implied means and in `means` the robust means; the full step the robust
// covariance centred at the robust means.  0, or the code of the case
// weights, which leave `s` and `means` as they were, or
// kRobustStepSingularPoint: a point of the iterations (one with a variance
// at 0, say) where the weights cannot be formed is a point the optimizer
// cannot use, as a singular implied matrix is under ML.  A model whose
// factors leave the residual no degrees of freedom stops the step (message
// 1798, return code 999), as does a group whose observations cannot be
// read (1800).
int robust_group_step(GROUPREC* group, const RAMFORM& form, const RamWork& work,
                      const double* parameter_values, int robust_bits, const double* implied_means,
                      bool full, std::vector<double>* s, std::vector<double>* means);

}  // namespace pelox::evaluate
