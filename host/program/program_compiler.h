// The compiler of the programming statements: lexing, parsing, and the type
// check that tells character symbols from numeric ones.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/program/program_ast.h"
#include "host/program/program_parser.h"
#include "host/program/statement_text.h"
#include "host/program/symbol_table.h"

namespace pelox::host::program {

// Compiles the statements in order into `program`; the symbols they name go
// into `symbols` with their type and their assigned and read flags.  Each
// error adds a diagnostic and counts in program.errors.
void compile_program(const std::vector<StatementText>& statements, SymbolTable& symbols,
                     Program& program, std::vector<Diagnostic>& diagnostics);

}  // namespace pelox::host::program
