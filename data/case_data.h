// FIML case data: the incomplete observations of a group held in memory by
// missing-data pattern.
#pragma once

#include "grouprec.h"

namespace pelox::data {

// Reads the group's data set once and keeps, in pool 124, the observations
// that have some but not all analysis values present (a frequency present
// and at least 1), grouped by pattern in reading order within a pattern,
// and the record of the only complete observation when the group has
// exactly one.  The patterns form a chain (chain_patterns) in the group's
// pattern_list.  Each record is p values then the frequency.  0, or 1 when
// the data set could not be read to its end; a memory shortage stops the
// step (message 2029, RC_MEMORY).
int load_case_data(GROUPREC* group);

// Leaves the group without case data: no records, patterns or single
// complete record.
void clear_case_data(GROUPREC* group);

}  // namespace pelox::data
