// The optimizer's own tables: problem description, options, constraints,
// iteration history, convergence status, multipliers, projected gradient and
// linear dependences.
#pragma once

#include <string>

#include "bridge/active_set.h"
#include "bridge/bridge_state.h"

namespace pelox::bridge {

// Tables before the iterations: ProblemDescription, InputOptions, LinCon,
// IterStart.
void emit_start_tables(BridgeState& st);
// Tables after the run: IterHist, IterStop, ConvergenceStatus, LinConDel,
// LinConSol, Lagrange, ProjGrad (from the results already filled).
void emit_end_tables(BridgeState& st);
// LinDep, after a request for the linear dependences.
void emit_lindep_table(BridgeState& st);

// Whether the last column of a technique's iteration history holds the
// slope of its search direction (the line-search techniques) rather than
// the ratio of the actual to the predicted decrease of f.
bool history_shows_slope(int32_t technique);

// The display name of parameter i (its given name, else X<i+1>).
std::string parameter_name(const BridgeState& st, int i);

}  // namespace pelox::bridge
