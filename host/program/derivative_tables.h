// Derivative tables: relations between two symbol lists (which symbols of
// the first depend on which of the second), the derivative symbols that hold
// du/dx and d2u/dx dy, the inputs a derivative run seeds, and the values a
// derivative run leaves in the derivative symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/program/dependency_analysis.h"
#include "host/program/executor.h"
#include "host/program/program_messages.h"
#include "host/program/symbol_table.h"
#include "host/program_records.h"

namespace pelox::host::program {

struct Relation {
    int first_code = 0;
    std::vector<int> first, second, nested;  // symbol ids
    std::vector<int32_t> entries, counts, flags;
    // The arrays handed to the module.
    std::vector<PGMSYMBOL*> first_ptrs, second_ptrs, nested_ptrs;
};
using Relations = std::vector<std::unique_ptr<Relation>>;

// Relates `first` to `second` under the codes of include/host/program_records.h,
// making one derivative symbol per dependence.  False, with the message to
// give, when a code is unknown or a list holds a symbol of another kind (or
// of no session of this host).
bool build_relation(SymbolTable& symbols, const Dependencies& deps, const PGMSYMLIST& first,
                    const PGMSYMLIST& second, int first_code, int second_code, Relation* out,
                    Msg* problem);

// Points the module's table at the relation's arrays.
void fill_table(Relation& r, PGMSYMTABLE* table);

// The inputs of differentiation of all relations (their second lists, in
// order of first appearance), at order 2 when a second-order relation exists.
DerivativePlan make_plan(const Relations& relations, int statement_count);

// Writes the derivatives of a derivative run into the derivative symbols.  A
// derivative of a missing value is missing (a fault when `required`); a
// derivative that does not exist at a point where the value does is a fault.
void store_derivatives(const Relations& relations, SymbolTable& symbols, const DerivativePlan& plan,
                       const std::vector<HyperDual>& values, bool required, RunReport& report);

}  // namespace pelox::host::program
