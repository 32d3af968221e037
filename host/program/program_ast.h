// The compiled form of the programming statements: expression and statement
// nodes in flat arrays, addressed by index.
#pragma once

#include <string>
#include <vector>

#include "host/program/functions.h"

namespace pelox::host::program {

enum class Op : unsigned char {
    Add,
    Sub,
    Mul,
    Div,
    Pow,  // arithmetic
    Neg,
    Not,  // prefix
    And,
    Or,  // logic
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,  // comparison
};
const char* op_name(Op op);
inline bool is_comparison(Op op) { return op >= Op::Eq; }

enum class ExprKind : unsigned char { Number, Text, Symbol, Unary, Binary, Call };
const char* expr_kind_name(ExprKind k);

struct Expr {
    ExprKind kind = ExprKind::Number;
    Op op = Op::Add;
    Func func = Func::Abs;
    bool character = false;  // the expression's value is a character value
    int line = 0;            // where the operator, function name or operand stands
    int column = 0;
    double number = 0;      // Number (a missing value for a missing constant)
    std::string text;       // Text
    int symbol = -1;        // Symbol: the symbol's id
    std::vector<int> args;  // Unary, Binary (1 or 2 operands), Call
};

enum class StmtKind : unsigned char {
    Assign,  // target = expr
    If,      // IF cond THEN then_branch [ELSE else_branch]
    Block,   // DO; body END;
    Loop,    // DO index = start TO stop [BY step]; body END;
    While,   // DO WHILE (cond); body END;
    Null,    // an empty statement
};
const char* stmt_kind_name(StmtKind k);

struct Stmt {
    StmtKind kind = StmtKind::Null;
    int line = 0;  // where the statement starts
    int column = 0;
    int target = -1;                       // Assign: symbol id; Loop: the index symbol
    int expr = -1;                         // Assign: the value
    int cond = -1;                         // If, While
    int then_branch = -1;                  // If: a statement index
    int else_branch = -1;                  // If: a statement index or -1
    int start = -1, stop = -1, step = -1;  // Loop: expressions (step -1: BY 1)
    std::vector<int> body;                 // Block, Loop, While: statement indices
};

struct Program {
    std::vector<Expr> exprs;
    std::vector<Stmt> stmts;
    std::vector<int> top;  // the statements in order
    int errors = 0;        // compile errors; a program with errors is not run
};

}  // namespace pelox::host::program
