// The INWGT= weight data set reader and the completeness check of a
// group's weight matrix.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "procstate.h"

namespace pelox::data {

// How a method's weight matrix is laid out while it is read or formed.
enum WeightLayout : int32_t {
    WLAYOUT_MATRIX = 0,    // GLS: packed symmetric p×p, by variables
    WLAYOUT_FULL = 1,      // WLS: packed symmetric over the moments (order c)
    WLAYOUT_DIAGONAL = 2,  // DWLS: c diagonal weights
};
const char* weight_layout_name(int32_t layout);
WeightLayout weight_layout_of_method(int32_t method);

// Number of stored doubles of a layout for p variables (with the means).
int64_t weight_layout_size(WeightLayout layout, int32_t p, bool means);

// Fills `w` (prefilled with missing values, weight_layout_size doubles) from
// the group's INWGT= data set, then checks that no element stayed missing.
// 0 when complete; 1 after a message (the step stops when its return code
// passes 999).
int read_weight_dataset(PROCSTATE* ps, GROUPREC* group, bool means, WeightLayout layout, double* w);

// The completeness check alone: message `message` (2414 after reading, 2417
// for a computed matrix) at the first missing element; 0 when none.
int check_weight_complete(GROUPREC* group, bool means, WeightLayout layout, const double* w,
                          int message);

}  // namespace pelox::data
