// Sorting a NAMEREF list by name, with companion arrays moved along.
#pragma once

#include <cstdint>

#include "procstate.h"

namespace pelox::core {

// Sorts n names case-insensitively (keys upper-cased, blanks pad shorter
// names) by Shell's method with halving gaps, applying the same swaps to the
// companion NAMEREF array and the int array when given.  Equal names keep no
// guaranteed order.
void sort_names(NAMEREF* names, NAMEREF* companion, int32_t* ints, int n);

}  // namespace pelox::core
