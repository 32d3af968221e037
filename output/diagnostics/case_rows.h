// The rows of a group's input data set as the case-level outputs read them:
// from the start of the group, each fetched into the group's reordered
// buffer in the case reader's order.
#pragma once

#include <functional>

#include "grouprec.h"

namespace pelox::output {

// True when the row in the buffer enters the case-level outputs: without a
// FREQ or WEIGHT variable every row with all variables present; with one, a
// frequency (floored, 0 when missing) above 0 and a weight present and above
// 0 as well.
bool case_row_usable(const GROUPREC& group, const double* buffer);

// Reads every row of the group (frequency and weight preset to 1 before the
// fetch) and calls row with the buffer, in data order.
void for_each_case_row(GROUPREC* group, const std::function<void(const double* buffer)>& row);

}  // namespace pelox::output
