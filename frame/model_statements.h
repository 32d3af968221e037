// Model records from the MODEL statements, or the implicit model of a
// submission without MODEL statement.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// Fills one MODELREC per MODEL statement, in statement order; the statement
// processor has counted them, allocated the model array and set the model
// count.  default_request is nonzero when MEANPATTERN or COVPATTERN is given:
// a model without specification statements then becomes LANG_DEFAULT.
void model_statements(PROCSTATE* ps, int default_request);
// Fills record 0 from the whole submission when there is no MODEL statement.
void single_model_statement(PROCSTATE* ps, int default_request);

}  // namespace pelox::frame
