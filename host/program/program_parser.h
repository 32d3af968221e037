// The parser of the programming statements: tokens to statement and
// expression nodes, with a diagnostic for each statement it cannot accept.
#pragma once

#include <vector>

#include "host/program/program_ast.h"
#include "host/program/program_messages.h"
#include "host/program/program_tokens.h"
#include "host/program/symbol_table.h"

namespace pelox::host::program {

struct Diagnostic {
    Msg msg;
    std::vector<MsgValue> args;  // the first is the line
};

// Nesting of statements (IF, DO) and of expressions (parentheses, prefix
// operators) beyond this depth is refused: it bounds the parser's own
// recursion.
inline constexpr int kMaxNesting = 64;

// The height of an expression tree (the longest path from its root to a
// constant or symbol) beyond this is refused.  A chain a + b + c + ... is
// parsed by a loop but builds a tree one level deeper per operator, and the
// type check, the dependency analysis and the executor walk the tree
// recursively: this bound keeps every one of those walks within the stack.
inline constexpr int kMaxExpressionHeight = 1000;

// Parses `tokens` (ending with an End token) into `program`, naming symbols
// in `symbols` and setting their assigned and read flags.  Every statement
// that cannot be accepted adds a diagnostic and is skipped.
void parse_program(const std::vector<Token>& tokens, SymbolTable& symbols, Program& program,
                   std::vector<Diagnostic>& diagnostics);

}  // namespace pelox::host::program
