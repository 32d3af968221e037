// Options a MODEL statement takes over from the PROC statement.
#pragma once

#include "modelrec.h"

namespace pelox::frame {

// The OUTMODEL= and OUTEST= data sets, the covariance-analysis byte, the
// data and print options, the mean structure, the plot requests and an LM
// test statement of the scope, for a model made from a MODEL statement.
void take_over_proc_options(MODELREC* model, PROCSTATE* ps);

}  // namespace pelox::frame
