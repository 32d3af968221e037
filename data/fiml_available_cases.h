// FIML groups: passes over the incomplete observations, the check for
// variables never observed, and available-case moments for groups with
// fewer than two complete observations.
#pragma once

#include <vector>

#include "grouprec.h"
#include "procstate.h"

namespace pelox::data {

// One pass of accumulate_observation (mode: CaseSumMode) over the group's
// incomplete observations (some but not all analysis values present, a
// frequency present and at least 1, counted as its integer part), plus the
// single complete observation of a group that has exactly one.  The
// observations are read from the start of the current BY group.  0, or 1
// when the data set cannot be read to its end (the host has reported why).
int incomplete_data_pass(GROUPREC* group, double* b, double* pm, double* q, double* c, int mode);

// Counts into pair_counts; when nobs is 0, message 1701 for each variable
// that is never observed.  1 when there was one (or the read failed), else 0.
int check_zero_variances(GROUPREC* group);

// As check_zero_variances, then the available-case means and the pairwise
// covariances (pairwise correlation times the available-case standard
// deviations) into moment_matrix (order p+1, means in row p), followed by a
// silent automatic ridge.  pair_counts keep the counts.  1 on failure, else 0.
int pairwise_moments(GROUPREC* group);

// The available-case means and pairwise covariances (as pairwise_moments
// makes them) over every observation of the group, complete ones included,
// into covariances (packed p x p) and means (p), the group left as it is.
// Pairs never observed together are missing.  0, or 1 when the data set
// cannot be read to its end.
int every_case_moments(const GROUPREC* group, std::vector<double>* covariances,
                       std::vector<double>* means);

// The automatic ridge without messages: -1 when the matrix was made
// positive definite, 0 when no ridge was needed or five rounds did not do.
int auto_ridge(GROUPREC* group);

// The variance checks of FIML case data (raw data under FIML or LSFIML, or
// ML for a group that no model fits): message 1705 for a variable never
// observed, 1704 for one constant over all observations, 1707 for LSFIML
// without two observations; the pair counts, or the pairwise moments when
// N <= 1.  0, or 1 when the group cannot be analysed.
int check_case_variances(PROCSTATE* ps, GROUPREC* group, int method, int descriptive_only);

}  // namespace pelox::data
