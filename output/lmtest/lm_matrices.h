// The LM matrices of a set (LMMAT) of a RAM-form or MSTRUCT model: the
// statistics of the set's regions in matrix form, with layers of p-values,
// expected changes and cell texts that say why a cell has no statistic.
#pragma once

#include <cstdint>

#include "modelrec.h"
#include "output/lmtest/lm_records.h"
#include "procstate.h"

namespace pelox::output {

// Prints the matrices of the marked regions, combining the path regions,
// the covariance regions and the mean regions as the language shows them.
// `set_name` names the set, `statement_set` says whether an LMTESTS
// statement asked for it.  False when the language's matrices are not
// built (the caller notes it).
bool print_ramform_lm_matrices(PROCSTATE* ps, const MODELREC& model, int32_t language,
                               const LmSet& set, const uint8_t* mask, int method,
                               const char* set_name, bool statement_set);

// The matrices of a set of a model in any language whose LM sets are built
// (PATH and RAM above; LINEQS "_EQS...", FACTOR "_FACT..." and MSTRUCT
// "_MSTRUCT..." matrices).  False when they are not built.
bool print_lm_set_matrices(PROCSTATE* ps, const MODELREC& model, int32_t language, const LmSet& set,
                           const uint8_t* mask, int method, const char* set_name,
                           bool statement_set);

}  // namespace pelox::output
