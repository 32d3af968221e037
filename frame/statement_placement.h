// Statements that stand where the step does not read them: a note for each,
// naming it and where it belongs, so that none is dropped in silence.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// Walks the statements of the submission, scope by scope (the PROC scope
// before the first GROUP or MODEL statement, then each GROUP and MODEL
// statement's scope up to the next one), and notes every statement whose
// readers pass its scope over:
//   - VAR, PARTIAL, WEIGHT and FREQ after a MODEL statement (they belong to
//     the step or to a group);
//   - MISSVAR anywhere but after a GROUP statement;
//   - LMTESTS, STRUCTEQ and DETERM after a GROUP statement, and EFFPART
//     there when MODEL statements give the models (they belong to the step
//     or to a model).
// The model-language and supplementary statements outside a model's scope
// have notes of their own (statement processor).  Needs the group and model
// records.
void note_unread_statements(const PROCSTATE* ps);

}  // namespace pelox::frame
