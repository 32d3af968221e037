// Start values of a COSAN form: its entry start-value proposals, one array
// per matrix, and the variance entries the defaults and the scaling treat.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "languages/cosan_language.h"

namespace pelox::start {

// Free entries whose parameter has no value in values (parm_count long).
int cosan_unset_entries(const COSANSPEC& form, const double* values, int32_t parm_count);
// One proposal array per matrix, every element missing (TEMPMEM of handle).
void allocate_cosan_entry_starts(COSANSPEC& form, int32_t* pool_handle);
void drop_cosan_entry_starts(COSANSPEC& form);
// The transfer: every parameter still missing in working takes the mean of
// its entries' proposals, which are used up.
void collect_cosan_entry_starts(COSANSPEC& form, double* working, int32_t parm_count);
// Calls visit(entry) for every free diagonal entry of the last matrix of a
// term when that matrix is diagonal or symmetric: the variances of the form.
void for_each_cosan_variance(
    const COSANSPEC& form,
    const std::function<void(const PARMENTRY&, int32_t matrix, int32_t entry)>& visit);
// The defaults: draw(false) for every free entry without a value, then
// draw(true) again for the variances of the form, each times the entry's
// units (cosan_entry_units, parallel to the entries; 1 where absent).
void set_cosan_default_starts(COSANSPEC& form, const double* working, int32_t parm_count,
                              const std::vector<std::vector<double>>& units,
                              const std::function<double(bool variance)>& draw);

}  // namespace pelox::start
