// Entry points of the initial estimates, which the run driver calls before
// each optimization: the start values, then (after the driver has listed
// the methods that gave them) the steps that follow the table.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::start {

// What the initial estimates do besides giving start values.
struct StartRequest {
    bool scale_variances = false;  // variance start values scaled by the models' scales
    bool report_methods = false;   // the methods used are listed (and their note given)
    // Which values were given is kept for the run (PROCSTATE typed_starts);
    // not where the values given are those a first pass computed.
    bool keep_typed = true;
    // Values computed only to try a fit from: no note is given, and a
    // parameter left without a value or a fault of the programming
    // statements at the values leaves them unusable instead of stopping
    // the step.
    bool quiet = false;
};

// The start values' outcome that the steps after them need.
struct StartValuesOutcome {
    bool computed = false;  // the step has parameters: the start values were computed
    // Every parameter has a start value that the programming statements
    // take without fault (a quiet request may end without).
    bool usable = true;
    StartRequest request;
    // The rows of the methods table: the StartResultSlot codes that gave
    // values, in code order (from START_USER to START_DEFAULTS).
    std::vector<int32_t> methods;
    bool defaults_after_memory = false;  // defaults filled in after a method ran out of memory
    // Per parameter, 1 where the start value was given (in the model or
    // PARAMETERS statements, or from INEST=) rather than computed.
    std::vector<uint8_t> given;
};

// Gives every parameter of the step a start value.
StartValuesOutcome compute_start_values(PROCSTATE* ps, StartRequest request);
// After the methods table: the note on defaults after a memory shortage,
// the move into the bounds, the unique variances and a last run of the
// programming statements (under a quiet request one that marks the outcome
// unusable where the statements fault).
void finish_start_values(PROCSTATE* ps, StartValuesOutcome& outcome);

}  // namespace pelox::start
