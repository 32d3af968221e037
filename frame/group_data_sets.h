// Group data sets and variable roles: each group's model, its data sets,
// the variables of its input data set and their roles, and after the model
// builder the trimmed VAR lists, the variable numbers and the model maps.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "modelrec.h"

namespace pelox::frame {

// Links each group to its model, settles its data sets and inherited
// options, reads its input data set's variables (and OBSERVED rows) and the
// roles of its variables.  May return early with a return code of 2000 or
// more, which the statement processor turns into a stop.
void open_group_data_sets(PROCSTATE* ps);
// After the model builder: VARDEF= defaults, derived VAR lists trimmed to
// the model's variables, the variable-number arrays and the model maps.
void check_group_variable_lists(PROCSTATE* ps);
// map[i] = the model position of the group's VAR variable i; 1 at the first
// variable the model's lists do not hold, else 0.
int map_group_variables_to_model(int32_t* map, const GROUPREC* group, const MODELREC* model);
// Reports every name of list that other holds: message 2051 with both
// keywords, or 2138 when second_keyword is null.  Returns 1 when any was found.
int report_list_overlap(const NAMEREF* list, int n, const NAMEREF* other, int count,
                        const char* keyword, int keyword_length, const char* second_keyword,
                        int second_length, const GROUPREC* group);

// Steps of open_group_data_sets: the data sets and inherited options of a
// linked group, and the roles of every group's variables (MISSVAR, BY,
// PARTIAL, FREQ, WEIGHT, special variables, VAR, role conflicts).
void settle_group_options(PROCSTATE* ps, GROUPREC* group);
void settle_group_roles(PROCSTATE* ps);

}  // namespace pelox::frame
