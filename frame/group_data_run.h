// Pass 1 of the group data phase as the run driver runs it: the phase's
// steps, with the descriptive tables and the statistics and weight data
// set rows that each step leaves ready printed and written between them.
#pragma once

#include "data/data_phase.h"
#include "grouprec.h"
#include "procstate.h"

namespace pelox::frame {

// What a group's data passes take: a group that a model fits takes the
// model's mean flag; a group that no model fits is read for descriptive
// output only, with its means.
pelox::data::GroupDataInput group_data_input(const GROUPREC& group);

// Pass 1: the analysed moments, the weight matrix and the group's
// descriptive tables and data set rows.  A GroupDataResult.
int describe_group_data(PROCSTATE* ps, GROUPREC* group, pelox::data::GroupDataInput input);

}  // namespace pelox::frame
