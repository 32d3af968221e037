// The order in which the per-group outputs visit the groups.
#pragma once

#include <vector>

#include "proc_options.h"
#include "procstate.h"

namespace pelox::output {

// The group indices in processing order: the order array when groups are
// ordered, else 0 .. group_count - 1.
inline std::vector<int> group_visit_order(const PROCSTATE* ps) {
    const bool ordered = opt_on(ps->options, procopt::kOrderGroups) && ps->group_order != nullptr;
    std::vector<int> order;
    for (int k = 0; k < ps->group_count; ++k) order.push_back(ordered ? ps->group_order[k] : k);
    return order;
}

}  // namespace pelox::output
