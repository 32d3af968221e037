// Exchange of a group's analysed moment set with its other (robust) set.
#pragma once

#include "grouprec.h"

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

}  // namespace pelox::frame
