// One estimation stage as the run driver runs it: the optimization run's
// steps, with the parameter tables, the covariance and information
// matrices and the estimates data-set rows that each step leaves ready
// shown and written between them.
#pragma once

#include <cstdint>

#include "estimate/optimization_run.h"
#include "procstate.h"

namespace pelox::frame {

// The run of one stage (first, single or second); its memory beyond the
// step's pools goes to *pool_handle.
pelox::estimate::RunResult run_estimation_stage(PROCSTATE* ps, pelox::estimate::RunKind stage,
                                                int32_t* pool_handle);

}  // namespace pelox::frame
