// The moments a group's start values are computed from.
#pragma once

#include <vector>

#include "grouprec.h"

namespace pelox::start {

// Whether the group is fitted by FIML to case data whose complete
// observations are fewer than half of the observations, or do not give a
// positive-definite covariance matrix (fewer complete rows than variables,
// or collinear ones).  Its start values can then come from the
// available-case moments over every observation, which see all the data the
// fit will (START_RULE_AVAILABLE_CASES); the run driver forms them into
// `GROUPREC::start_moments` before the start values are computed, and
// chooses between the rules by the fits they lead to.  The complete
// observations alone are a small and
// uneven part of the data once values are missing in most rows (a fifth
// of the values of nine variables leaves one row in eight complete): a
// covariance between two factors near zero there gave a second-order
// loading a start of -15.7 where its estimate is 0.37, and the fit ran off
// from it.
bool needs_available_case_starts(const GROUPREC& group);

// Whether the group takes its start values from the available-case moments
// under `rule`: under START_RULE_AVAILABLE_CASES where it needs them (above),
// under START_RULE_ORDINARY only where its complete observations give no
// positive-definite covariance matrix.
bool takes_available_case_starts(const GROUPREC& group, StartRule rule);

// Whether the available-case moments (packed covariances) can stand in:
// every variance present and positive, and the matrix positive definite
// where the complete observations' is (pairwise covariances need not be).
bool usable_start_moments(const GROUPREC& group, const double* covariances);

// Whether the start values of the current step come from available-case
// moments under START_RULE_AVAILABLE_CASES (some group has start moments;
// the ordinary rule keeps every other indicator an instrument).  Their
// covariances come from
// different sets of rows, pair by pair: the loadings' instruments are then
// the indicators of the loading's own factors, whose covariances with it
// carry the loading, rather than every other indicator, whose covariances
// with a weakly related factor are mostly the noise of their rows (60
// rows with a fifth of the values missing gave a loading a start of 0.04
// where its estimate is 6.7, and every technique ran off from it).
bool available_case_start_moments();

// The group's sample covariances (packed p x p) followed, with with_means,
// by its p means: the group's moment matrix, or its start moments where the
// driver formed them.  Empty when the moment matrix has not that many
// elements.
std::vector<double> group_start_moments(const GROUPREC& group, bool with_means);

}  // namespace pelox::start
