// Names of the node codes of the compiled statements.
#include "host/program/program_ast.h"

namespace pelox::host::program {

// Maps the node codes of compiled expressions and statements to fixed display words, with op_name
// giving the spelling that the type checker puts into its diagnostics.
const char* op_name(Op op) {
    switch (op) {
        case Op::Add:
            return "+";
        case Op::Sub:
            return "-";
        case Op::Mul:
            return "*";
        case Op::Div:
            return "/";
        case Op::Pow:
            return "**";
        case Op::Neg:
            // Same spelling as Sub: the text alone does not tell a prefix minus from a
            // subtraction, so code that must distinguish them has to compare the Op.
            return "-";
        case Op::Not:
            return "NOT";
        case Op::And:
            return "AND";
        case Op::Or:
            return "OR";
        case Op::Eq:
            return "=";
        case Op::Ne:
            return "^=";
        case Op::Lt:
            return "<";
        case Op::Le:
            return "<=";
        case Op::Gt:
            return ">";
        case Op::Ge:
            return ">=";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a newly added Op; a value outside the list ends here and still yields a printable string,
    // not null.
    return "?";
}

const char* expr_kind_name(ExprKind k) {
    switch (k) {
        case ExprKind::Number:
            return "number";
        case ExprKind::Text:
            return "text";
        case ExprKind::Symbol:
            return "symbol";
        case ExprKind::Unary:
            return "unary";
        case ExprKind::Binary:
            return "binary";
        case ExprKind::Call:
            return "call";
    }
    return "?";
}

const char* stmt_kind_name(StmtKind k) {
    switch (k) {
        case StmtKind::Assign:
            return "assign";
        case StmtKind::If:
            return "if";
        case StmtKind::Block:
            return "block";
        case StmtKind::Loop:
            return "loop";
        case StmtKind::While:
            return "while";
        case StmtKind::Null:
            return "null";
    }
    return "?";
}

}  // namespace pelox::host::program
