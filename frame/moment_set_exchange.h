// Exchange of a group's analysed moment set with its other (robust) set.
#pragma once

#include <vector>

#include "grouprec.h"
#include "procstate.h"

namespace pelox::frame {

// Copies the alternate packed covariances (p(p+1)/2) and means (p) aside,
// fills the alternate arrays from the group's moment matrix, exchanges the
// log-determinants and the flags, reloads the moment matrix from the copy and
// flips the current-set flag.  Under GLS the weight matrix becomes the
// reloaded covariance block.  Returns 0, or -1999 when memory is short.
int swap_group_moment_sets(GROUPREC* group, int p, double* alt_cov, double* alt_mean,
                           int32_t* alt_flag, double* alt_logdet, int method);
// The exchange for the group's own alternate set.
int swap_group_moment_sets(GROUPREC* group, int method);

// Under the direct robust kinds a group's robust set may wait in its
// alternate arrays (for the preliminary fit of the case-level residuals)
// while the fit analyses the sample set.  The predicted-moment step shows
// and writes that set as the group's robust moments: a group that prints
// (PCORR) or writes (OUTSTAT=) its moments has it lent to the step (swapped
// in, no longer pending) and given back afterwards, so that
// the residuals, the case-level diagnostics and the LM tests that follow
// see the moments the fit analysed.  Returns the indices of the groups
// whose set was lent.
std::vector<int> lend_waiting_robust_sets(PROCSTATE* ps);
void return_lent_robust_sets(PROCSTATE* ps, const std::vector<int>& lent);

}  // namespace pelox::frame
