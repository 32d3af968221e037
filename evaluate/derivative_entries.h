// The first derivatives of one programming-statement symbol with respect to
// the independent parameters, as the delta method and the constraint
// Jacobian read them from the host's derivative tables.
#pragma once

#include <cstdint>
#include <vector>

#include "host/program_records.h"
#include "procstate.h"

namespace pelox::evaluate {

struct DerivativeEntry {
    int32_t parm;       // parameter index of the input (-10000: not a parameter)
    double derivative;  // current value of the derivative symbol
};

// The entries of symbol `symbol` of `table` (empty when the table is
// absent, has no derivatives or no such symbol).  `input_map` gives the
// parameter index of each input symbol.
std::vector<DerivativeEntry> symbol_derivatives(const PGMSYMTABLE* table, const int32_t* input_map,
                                                int32_t symbol);
// The symbol of the dependent-parameter table that defines parameter
// `parm`, or -1.
int32_t dependent_symbol_of(const PROCSTATE* ps, int32_t parm);

}  // namespace pelox::evaluate
