// Compiling the programming statements: tokens, parse, types.
#include "host/program/program_compiler.h"

#include <vector>

namespace pelox::host::program {

namespace {

// Turns statement texts into a checked Program: compile_program lexes every text into one token
// stream, closes it with an End token, has it parsed into flat node arrays, and then runs the type
// check over them. The checker works on the caller's symbol table, program and diagnostics by
// reference. It first settles which symbols are character symbols, since a later assignment can
// decide the type of a symbol used earlier, and only then walks the statements from the top list,
// flagging expressions and reporting mixtures of character and numeric values.
class TypeChecker {
  public:
    TypeChecker(SymbolTable& s, Program& p, std::vector<Diagnostic>& d)
        : syms_(s), prog_(p), diags_(d) {}

    void run() {
        infer_character_symbols();
        for (int s : prog_.top) check_stmt(s);
    }

  private:
    SymbolTable& syms_;
    Program& prog_;
    std::vector<Diagnostic>& diags_;

    // Puts the line in front of the other message values, so callers pass only what follows it,
    // and raises the error count that keeps the program from being run.
    void error(Msg m, int line, std::vector<MsgValue> rest) {
        rest.insert(rest.begin(), mi(line));
        diags_.push_back(Diagnostic{m, std::move(rest)});
        ++prog_.errors;
    }

    bool is_character(int e) const {
        const Expr& x = prog_.exprs[static_cast<size_t>(e)];
        if (x.kind == ExprKind::Text) return true;
        if (x.kind == ExprKind::Symbol) return syms_.at(x.symbol).rec.type == PGMTYPE_CHARACTER;
        return false;  // operators and functions give numbers
    }

    // A symbol is a character symbol when any assignment gives it a
    // character value: a quoted text, or a character symbol, so that the
    // type flows along copies t = s; each symbol found is followed once.
    void infer_character_symbols() {
        // copies_of[s] lists the targets of the assignments t = s. For t = s; s = 'a'; it holds t
        // under s: the text marks s, and popping s below then marks t, although t's assignment
        // comes first.
        std::vector<std::vector<int>> copies_of(static_cast<size_t>(syms_.size()));
        std::vector<int> found;
        for (const Stmt& s : prog_.stmts) {
            if (s.kind != StmtKind::Assign || s.expr < 0) continue;
            const Expr& x = prog_.exprs[static_cast<size_t>(s.expr)];
            if (x.kind == ExprKind::Symbol)
                copies_of[static_cast<size_t>(x.symbol)].push_back(s.target);
        }
        auto mark = [&](int id) {
            Symbol& t = syms_.at(id);
            // A symbol already marked is not queued again, so a cycle such as a = b; b = a; ends.
            if (t.rec.type == PGMTYPE_CHARACTER) return;
            t.rec.type = PGMTYPE_CHARACTER;
            found.push_back(id);
        };
        for (int id = 0; id < syms_.size(); ++id) {
            if (syms_.at(id).rec.type == PGMTYPE_CHARACTER) found.push_back(id);
        }
        for (const Stmt& s : prog_.stmts) {
            if (s.kind != StmtKind::Assign || s.expr < 0) continue;
            if (prog_.exprs[static_cast<size_t>(s.expr)].kind == ExprKind::Text) mark(s.target);
        }
        while (!found.empty()) {
            const int id = found.back();
            found.pop_back();
            for (int target : copies_of[static_cast<size_t>(id)]) mark(target);
        }
    }

    // Checks an expression; returns whether its value is a character value.
    bool check_expr(int e) {
        Expr& x = prog_.exprs[static_cast<size_t>(e)];
        switch (x.kind) {
            case ExprKind::Number:
                x.character = false;
                break;
            case ExprKind::Text:
                x.character = true;
                break;
            case ExprKind::Symbol:
                x.character = is_character(e);
                break;
            case ExprKind::Unary:
                if (check_expr(x.args[0])) {
                    error(Msg::CharacterInArithmetic, x.line,
                          {mt(std::string("the operator ") + op_name(x.op))});
                }
                // Numeric even after an error, so that -'a' + 1 is reported once for the minus and
                // not again for the plus.
                x.character = false;
                break;
            case ExprKind::Binary: {
                const bool a = check_expr(x.args[0]);
                const bool b = check_expr(x.args[1]);
                if (is_comparison(x.op)) {
                    if (a != b) error(Msg::MixedComparison, x.line, {mt(op_name(x.op))});
                } else if (a || b) {
                    error(Msg::CharacterInArithmetic, x.line,
                          {mt(std::string("the operator ") + op_name(x.op))});
                }
                x.character = false;
                break;
            }
            case ExprKind::Call: {
                bool any = false;
                // The call stands before ||, so every argument is checked and gets its character
                // flag even after one turned out to be a character value; any || check_expr(a)
                // would skip the rest.
                for (int a : x.args) any = check_expr(a) || any;
                if (any)
                    error(Msg::CharacterInArithmetic, x.line,
                          {mt(std::string("the function ") + func_name(x.func))});
                x.character = false;
                break;
            }
        }
        return x.character;
    }

    void need_number(int e, int line, const char* what) {
        // A negative index means an absent part, such as the step of a DO loop without BY, and
        // passes.
        if (e >= 0 && check_expr(e)) error(Msg::CharacterInArithmetic, line, {mt(what)});
    }

    void check_stmt(int index) {
        if (index < 0) return;
        const Stmt& s = prog_.stmts[static_cast<size_t>(index)];
        switch (s.kind) {
            case StmtKind::Assign: {
                const bool value_char = check_expr(s.expr);
                const Symbol& t = syms_.at(s.target);
                // One character assignment anywhere makes the target a character symbol, so in x =
                // 1; x = 'a'; the error falls on the first statement.
                if ((t.rec.type == PGMTYPE_CHARACTER) != value_char) {
                    error(Msg::MixedTypes, s.line, {mt(t.name)});
                }
                break;
            }
            case StmtKind::If:
                need_number(s.cond, s.line, "the IF condition");
                check_stmt(s.then_branch);
                check_stmt(s.else_branch);
                break;
            case StmtKind::While:
                need_number(s.cond, s.line, "the DO WHILE condition");
                for (int b : s.body) check_stmt(b);
                break;
            case StmtKind::Loop:
                if (syms_.at(s.target).rec.type == PGMTYPE_CHARACTER) {
                    error(Msg::MixedTypes, s.line, {mt(syms_.at(s.target).name)});
                }
                need_number(s.start, s.line, "the DO loop");
                need_number(s.stop, s.line, "the DO loop");
                need_number(s.step, s.line, "the DO loop");
                for (int b : s.body) check_stmt(b);
                break;
            case StmtKind::Block:
                for (int b : s.body) check_stmt(b);
                break;
            case StmtKind::Null:
                break;
        }
    }
};

}  // namespace

void compile_program(const std::vector<StatementText>& statements, SymbolTable& symbols,
                     Program& program, std::vector<Diagnostic>& diagnostics) {
    std::vector<Token> tokens;
    // Line for the End token when no token was lexed: that of the last statement, or 1 when there
    // are no statements.
    int last_line = 1;
    for (const StatementText& s : statements) {
        lex_statement(s.text, s.line, s.column, &tokens);
        last_line = s.line;
    }
    Token end;
    end.kind = Tok::End;
    end.line = tokens.empty() ? last_line : tokens.back().line;
    tokens.push_back(end);
    parse_program(tokens, symbols, program, diagnostics);
    // Comes after the parser because it reads the finished node arrays and sizes copies_of from
    // the symbol table; it runs whether or not parsing reported errors.
    TypeChecker(symbols, program, diagnostics).run();
}

}  // namespace pelox::host::program
