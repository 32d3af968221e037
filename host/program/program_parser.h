// The parser of the programming statements: tokens to statement and
// expression nodes, with a diagnostic for each statement it cannot accept.
#pragma once

#include <vector>

#include "host/program/program_ast.h"
#include "host/program/program_lexer.h"
#include "host/program/program_messages.h"
#include "host/program/symbol_table.h"

namespace pelox::host::program {

struct Diagnostic {
    Msg msg;
    std::vector<MsgValue> args;  // the first is the line
};

// Nesting of statements (IF, DO) and of expressions (parentheses, prefix
// operators) beyond this depth is refused, so that no input can exhaust the
// stack.
inline constexpr int kMaxNesting = 64;

// Parses `tokens` (ending with an End token) into `program`, naming symbols
// in `symbols` and setting their assigned and read flags.  Every statement
// that cannot be accepted adds a diagnostic and is skipped.
void parse_program(const std::vector<Token>& tokens, SymbolTable& symbols, Program& program,
                   std::vector<Diagnostic>& diagnostics);

}  // namespace pelox::host::program
