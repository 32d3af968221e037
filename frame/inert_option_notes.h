// The notes a step gives for the statements and options it accepts and does
// not act on (the list in grammar/inert_options.h).
#pragma once

#include "stmtnode.h"

namespace pelox::frame {

// One note for each entry of the list that a statement of the step meets,
// from the PROC statement's node through the chain of its statements.
void note_inert_options(const STMTNODE* proc);

}  // namespace pelox::frame
