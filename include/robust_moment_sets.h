// Which groups form robust means and covariances: the re-weighting over the
// observations that ROBITER= limits.
#pragma once

#include "grouprec.h"
#include "proc_options.h"
#include "procstate.h"
#include "saturated_robust_weights.h"

// Robust moments are estimated once per group for two-stage robust
// estimation, and under the direct kinds for a group weighted by the
// saturated model; the direct kinds estimate the others' inside the
// iterations.  Either way the group's fit analyses them.
inline bool robust_moments_analysed(const PROCSTATE* ps, const GROUPREC& g) {
    const uint8_t robust = robust_bits(ps->options);
    if (robust & procopt::kRobustTwoStage.bit) return true;
    return (robust & procopt::kRobustDirectBits) != 0 && weighted_by_saturated_model(g);
}

// Under the direct kinds, when some group asks for case-level residuals,
// every group gets a robust set all the same: the preliminary two-stage
// fit, whose latent-score weights give those residuals their leverage
// side, runs on it.  The direct fit goes on analysing the sample set.
inline bool robust_moments_for_preliminary_fit(const PROCSTATE* ps) {
    if ((robust_bits(ps->options) & procopt::kRobustDirectBits) == 0) return false;
    for (int k = 0; k < ps->group_count; ++k) {
        if (opt_case_level_output(ps->groups[k].node)) return true;
    }
    return false;
}

// Whether the group forms a robust set, for its fit or for the preliminary
// fit of the case-level residuals.
inline bool robust_moments_formed(const PROCSTATE* ps, const GROUPREC& g) {
    return robust_moments_analysed(ps, g) || robust_moments_for_preliminary_fit(ps);
}
