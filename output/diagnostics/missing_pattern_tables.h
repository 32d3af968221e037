// The missing-pattern and coverage tables of a group with incomplete raw
// data (the group's case data held by missing-data pattern).
#pragma once

#include <vector>

#include "grouprec.h"
#include "output/diagnostics/pattern_ranking.h"
#include "procstate.h"

namespace pelox::output {

// Coverage C(i, j), j <= i: the proportion of the observations in which
// variables i and j are both present (full p x p, missing above the
// diagonal).
std::vector<double> coverage_matrix(const GROUPREC& group);

// "MeanCovCoverage", "AveCoverage", "RankVariableCoverage" and
// "RankCovCoverage".  0, or -1999 when memory ran out.
int print_coverage_tables(PROCSTATE* ps, GROUPREC* group);
// "RankMissPatterns": fills the ranking of the group's patterns.  0, or -1999.
int rank_missing_patterns(PROCSTATE* ps, GROUPREC* group, PatternRanking* ranking);
// "MissPatternsMeans" for the shown patterns.  0, or -1999.
int print_missing_pattern_means(PROCSTATE* ps, GROUPREC* group, const PatternRanking& ranking);

}  // namespace pelox::output
