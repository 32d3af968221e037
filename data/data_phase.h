// Entry point of the group data phase, which the run driver calls for every
// group in each BY group.
#pragma once

#include "grouprec.h"

// Group data: pass 0 reads the data, pass 1 forms the moments and weights.
int prepare_group_data(GROUPREC* group, int a, int b, int pass);
