// Helpers shared by the parameter-table files: message numbers, allocation
// sites, and the internal-error stop.
#pragma once

#include <cstdint>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::languages {

namespace parmtable {

// Allocation sites of this library in the memory table.
inline constexpr int32_t kSiteRegistration = 2175;
inline constexpr int32_t kSiteTable = 2170;
inline constexpr int32_t kSiteCollection = 2174;
inline constexpr int32_t kSiteRamForm = 2172;
inline constexpr int32_t kSiteMomentMaps = 2190;

// The inverse lists of a parameter use whose maps and set counts are
// filled: for each set, its positions' parameters, all sets in one array of
// the form pool (allocation site `site`); and the number of parameters in
// some set.
void build_inverse_parameter_lists(PARMUSE& use, int32_t nparm, int32_t site);

// An inconsistency between the set-up records: message 7778 naming the
// routine, return code 9999, the step stops.
[[noreturn]] void internal_error(const char* routine);

}  // namespace parmtable

}  // namespace pelox::languages
