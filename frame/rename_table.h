// The REFMODEL statement of a model and its RENAMEPARM statement: the
// referenced model's number, the parameter affix and the rename table.
#pragma once

#include "modelrec.h"
#include "procstate.h"

namespace pelox::frame {

// Longest prefix or suffix text added to a copied parameter's name.
inline constexpr int kMaxAffixLength = 12;

// Reads the scope's REFMODEL statement into the model: referenced number and
// affix (PARM_SUFFIX=, PARM_PREFIX= or the ALLNEWPARMS suffix "_mdl" +
// number).  Stops the step (2000) when the model has no number or is the
// only model.  model_statement_count is the number of MODEL statements.
void read_refmodel_statement(PROCSTATE* ps, MODELREC* model, int model_statement_count);
// Reads the scope's RENAMEPARM statement and builds the model's rename
// table (exact names, patterns by decreasing length, catch-all entries, then
// the affix entry).  Stops the step when the return code exceeds 999.
void read_renameparm_statement(PROCSTATE* ps, MODELREC* model);

}  // namespace pelox::frame
