// A reading pass over a group's input data set: the module's reading pass
// (core/data/reading_pass.h) with a group's columns bound to it.
#pragma once

#include "core/data/reading_pass.h"
#include "grouprec.h"

namespace pelox::data {

// Where the columns of a group's observation arrive: `count` values of the
// analysis (then PARTIAL) variables, the FREQ and the WEIGHT value.  A null
// freq or weight is not read, nor is either for a group without one.
struct GroupColumns {
    int count;
    double* values;
    double* freq = nullptr;
    double* weight = nullptr;
};

// Opens the pass over ds, the group's data set, and binds the columns;
// 0 or the host's status of the open (nothing is bound then).
inline int open_group_columns(pelox::core::ReadingPass& pass, HOSTDS* ds, const GROUPREC* group,
                              const GroupColumns& columns) {
    const bool freq = columns.freq != nullptr && group->nfreq > 0;
    const bool weight = columns.weight != nullptr && group->nweight > 0;
    const int rc = pass.open(ds, columns.count + (freq ? 1 : 0) + (weight ? 1 : 0));
    if (rc != 0) return rc;
    for (int k = 0; k < columns.count; ++k) pass.bind(group->var_numbers[k], &columns.values[k], 8);
    if (freq) pass.bind(group->freq_numbers[0], columns.freq, 8);
    if (weight) pass.bind(group->weight_numbers[0], columns.weight, 8);
    pass.end_binding();
    return 0;
}

}  // namespace pelox::data
