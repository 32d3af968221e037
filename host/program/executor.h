// The executor of the compiled statements: one run reads the inputs from
// their cells, carries out the statements and writes every assigned symbol
// back.  With a derivative plan every value is a hyper-dual number over the
// plan's inputs, so that the run also yields the derivatives of every
// assigned symbol.
#pragma once

#include <vector>

#include "host/program/hyper_dual.h"
#include "host/program/program_ast.h"
#include "host/program/run_report.h"
#include "host/program/symbol_table.h"

namespace pelox::host::program {

// The run arguments 4 to 8 of host_run_program (include/host/program_records.h).
struct RunOptions {
    bool inputs_required = false;
    bool results_required = false;
    bool derivatives = false;
    bool stop_at_first_fault = false;
    bool derivatives_required = false;
};

// The inputs of differentiation: direction_of[id] is the direction of
// statement symbol id, or -1 for a symbol held constant.
struct DerivativePlan {
    DualShape shape;
    std::vector<int> direction_of;
};

// Runs `program` once.  Every symbol the statements assign starts the run
// missing (character symbols blank), so that a run depends on its inputs
// only; inputs are read from their cells.  Operations on missing values give
// missing values (a note each); AND and OR look at their right operand only
// when the left one does not decide.  With `plan`, `dual_values` receives the
// final hyper-dual value of every statement symbol.
void execute(const Program& program, SymbolTable& symbols, const RunOptions& options,
             const DerivativePlan* plan, RunReport& report, std::vector<HyperDual>* dual_values);

}  // namespace pelox::host::program
