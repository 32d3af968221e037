// One small output document sent through the output protocol, as the module
// would: two top-level folders holding a table with markup in its label, a
// matrix with layers, a text line, a data object and a graph that draws it.
#pragma once

#include "tests/output_test_util.h"

namespace pelox::test {

// A data object "ResData" of three residuals, bound inside a data-object
// scope, rendered; returns its reference.
OUTDATAREF make_residual_data(OutputTest& t);
// A histogram graph of the referenced data objects; returns the call's status.
int32_t emit_histogram(OutputTest& t, OUTDATAREF* ref, int nrefs);
// The small document (folders ModelSpec and Fit); releases the manager.
void build_small_document(OutputTest& t);

}  // namespace pelox::test
