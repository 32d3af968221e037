// Entry point of the fit output, which the run driver calls with what the
// fit-index computation of an estimation stage leaves.
#pragma once

#include "fit_vector.h"
#include "procstate.h"

namespace pelox::output {

// The "Fit" or "GroupFit" table and the report's rows in the OUTFIT= data
// set; nothing for a report without vectors.
void print_fit_table_and_dataset(PROCSTATE* ps, const FitReport& report);

}  // namespace pelox::output
