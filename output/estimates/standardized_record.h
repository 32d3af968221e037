// The standardized-solution record that the results driver makes for one
// model and hands to the model's table printers.
#pragma once

#include <memory>

#include "evaluate/standardized_solution.h"
#include "procstate.h"

namespace pelox::output {

struct StandardizedRecord {
    pelox::evaluate::STDSOLEVAL ev;
    pelox::evaluate::STDSOLITEM item;
};

// What the record is for: the tables of the standardized phase or the effects
// of the estimates phase.
enum StandardizedUse : int { STDUSE_EFFECTS = 2, STDUSE_TABLES = 3 };

// Makes the record of model and sets it up (mode 5).  When the set-up
// fails the record stays usable: it is marked as failed, so every
// standardized value taken from it is missing rather than read from
// buffers that were never filled, and a note names the model.  Null (after
// a note for the standardized tables) when the record itself cannot be had.
std::unique_ptr<StandardizedRecord> prepare_standardized_record(PROCSTATE* ps, MODELREC* model,
                                                                int use, bool effects);
// Mode 6: releases what the set-up obtained.
void release_standardized_record(std::unique_ptr<StandardizedRecord>& record);

}  // namespace pelox::output
