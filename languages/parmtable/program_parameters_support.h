// Helpers shared by the two passes that connect the programming statements
// with the parameter table: symbol look-up by name, binding a symbol to a
// value cell, and the stop on a failed statement session.
#pragma once

#include <cstdint>

#include "host/program_records.h"
#include "procstate.h"

namespace pelox::languages {

namespace program_binding {

// Allocation site of the relation tables and maps in the memory table.
inline constexpr int32_t kSiteProgramBinding = 2191;

// The symbol classes taken from the host, in the order of PGMLISTSET.
inline constexpr int kListIndependent = 0;
inline constexpr int kListDependent = 1;
inline constexpr int kListFunction = 2;

// Whether the step has programming statements (a step whose statements
// were never parsed has none).
bool has_program_statements(const PROCSTATE* ps);

// Whether the symbol carries the name (the parameter table's name rule).
bool symbol_is_named(const PGMSYMBOL* symbol, const char* name, int32_t length);

// The position of the symbol of that name in the list, or -1.
int32_t find_listed_symbol(const PGMSYMLIST& list, const char* name, int32_t length);

// Points the symbol at a cell of the module's: the statements then read and
// write that cell.
void bind_symbol(PGMSYMBOL* symbol, double* cell);

// The statement session's failure flag (out of memory inside the host) ends
// the step with return code 1016.
void stop_on_session_failure(PROCSTATE* ps);

// Entries [first, first + count) of relation entry list of first-list
// symbol j (the entries of symbol j follow those of the earlier symbols).
struct EntryRange {
    int32_t first;
    int32_t count;
};
EntryRange relation_entries(const PGMSYMTABLE& relation, int32_t j);

}  // namespace program_binding

}  // namespace pelox::languages
