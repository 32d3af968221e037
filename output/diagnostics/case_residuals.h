// Case-level residuals: for every row of a group's input data set, the
// distance of its outcome residuals and the distance of its predictors and
// estimated latent scores, under the fitted model.
#pragma once

#include <cstdint>
#include <vector>

#include "evaluate/score_partition.h"
#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::output {

// Results of compute_case_residuals besides 0 (success) and the nonzero
// codes of the model evaluation or of the weight matrices.
inline constexpr int kCaseResidualsNoDf = 2;  // p <= m: message 1797 emitted
inline constexpr int kCaseResidualsNoMemory = -1999;

// The weights and the partition that the distances were formed with, and
// what the later outputs of the group read back (the predictor centre and
// the intercepts of the two vectors).
struct CaseResidualWeights {
    SCOREPARTITION partition{};
    SCOREWEIGHTS record{};
    pelox::evaluate::ScoreWeightStore store;
    std::vector<double> predictor_means;  // q: the centre of the leverage vector
    std::vector<double> intercepts;       // p: a of both vectors
};

// Under robust estimation the preliminary fit of the other kind leaves its
// latent-score weights in the group (`preliminary`, null when there are
// none): the residual side always comes from a direct robust fit and the
// leverage side from a two-stage fit.  So under two-stage estimation
// (`robust` holds kRobustTwoStage) `record` takes the residual projector,
// residual weight, intercepts and effects of `preliminary`, and under a
// direct kind its score coefficients, joint buffer, leverage intercepts
// and effects and its implied means from position `endogenous` on (the
// centre of the predictors); each only when `preliminary` has it.
void use_preliminary_robust_weights(SCOREWEIGHTS& record, const SCOREWEIGHTS* preliminary,
                                    uint8_t robust, int endogenous);

// Fills `weights` and, when `resdist` or `levdist` is given, one entry per
// row read (`rows` entries, in data order; the ordinary missing value for a
// row excluded by its frequency or weight or with a missing value).  A
// model without mean structure is centred at the group's sample means.
// Returns 0, kCaseResidualsNoDf, kCaseResidualsNoMemory, a nonzero
// evaluation code or a ScoreWeightCode; a data set with more rows than
// `rows` stops the step with RC_INTERNAL.
int compute_case_residuals(PROCSTATE* ps, MODELREC* model, GROUPREC* group, double* resdist,
                           double* levdist, int64_t rows, CaseResidualWeights* weights, int method);

}  // namespace pelox::output
