// Recursive-descent parser of the programming statements.
//
// Statements: name = expr;  IF expr THEN statement [ELSE statement]
//   DO; ... END;  DO name = expr TO expr [BY expr]; ... END;
//   DO WHILE (expr); ... END;  and the empty statement ";".
// Expressions, loosest first: OR (|); AND (&); NOT (^ ~) before a comparison;
// one comparison (= ^= ~= <> < <= > >= EQ NE LT LE GT GE); + -; * /; prefix
// - + NOT; ** (right to left, so -a**2 is -(a**2) and a**-b is allowed);
// constants, symbols, function calls and parentheses.
#include "host/program/program_parser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "host/lex/ascii.h"
#include "host/lex/utf8.h"

namespace pelox::host::program {

namespace {

struct Fail {};

constexpr std::string_view kOperatorWords[] = {"AND", "OR", "NOT", "EQ", "NE",
                                               "LT",  "LE", "GT",  "GE"};
// Statements that would reach files, routines or the operating system:
// refused with a message that says why.
constexpr std::string_view kForbidden[] = {"FILE", "INFILE",  "PUT", "INPUT",  "CALL",
                                           "LINK", "INCLUDE", "X",   "SYSTEM", "EXECUTE"};

class Parser {
  public:
    Parser(const std::vector<Token>& tokens, SymbolTable& symbols, Program& program,
           std::vector<Diagnostic>& d)
        : toks_(tokens), syms_(symbols), prog_(program), diags_(d) {}

    void run() {
        while (!at_end()) {
            const int s = statement(0);
            if (s >= 0) prog_.top.push_back(s);
        }
    }

  private:
    const std::vector<Token>& toks_;
    SymbolTable& syms_;
    Program& prog_;
    std::vector<Diagnostic>& diags_;
    size_t pos_ = 0;
    std::vector<int> heights_;  // per expression node: the height of its tree

    const Token& tok(size_t ahead = 0) const {
        const size_t i = pos_ + ahead;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    bool at_end() const { return tok().kind == Tok::End; }
    const Token& take() {
        const Token& t = tok();
        if (!at_end()) ++pos_;
        return t;
    }
    bool punct(std::string_view p, size_t ahead = 0) const { return tok(ahead).is_punct(p); }
    bool word(std::string_view w, size_t ahead = 0) const { return tok(ahead).is_word(w); }

    void diag(Msg m, int line, std::vector<MsgValue> rest) {
        rest.insert(rest.begin(), mi(line));
        diags_.push_back(Diagnostic{m, std::move(rest)});
        ++prog_.errors;
    }
    [[noreturn]] void fail(Msg m, int line, std::vector<MsgValue> rest) {
        diag(m, line, std::move(rest));
        throw Fail{};
    }
    // The current token is not what the grammar needs here.
    [[noreturn]] void unexpected(const char* what) {
        const Token& t = tok();
        if (t.kind == Tok::Error) {
            switch (t.error) {
                case LexError::UnclosedQuote:
                    fail(Msg::UnclosedQuote, t.line, {});
                case LexError::NumberRange:
                case LexError::NumberIntoName:
                case LexError::BadMissing:
                    fail(Msg::BadNumber, t.line, {mt(std::string(t.raw))});
                default:
                    fail(Msg::BadCharacter, t.line,
                         {mt(std::string(t.raw)), mt(character_code_text(t.raw))});
            }
        }
        fail(Msg::Expected, t.line, {mt(token_display(t)), mt(what)});
    }
    void expect_punct(std::string_view p, const char* what) {
        if (!punct(p)) unexpected(what);
        take();
    }
    void skip_statement() {
        while (!at_end() && !punct(";")) take();
        if (punct(";")) take();
    }

    // Where a node stands: the token that begins it (for an operator, the
    // operator's own token).
    template <class Node>
    static void at(Node& n, const Token& t) {
        n.line = t.line;
        n.column = t.column;
    }

    int add_stmt(Stmt s) {
        prog_.stmts.push_back(std::move(s));
        return static_cast<int>(prog_.stmts.size()) - 1;
    }
    int add_expr(Expr e) {
        int height = 1;
        for (int a : e.args) height = std::max(height, height_of(a) + 1);
        if (height > kMaxExpressionHeight)
            fail(Msg::ExpressionTooLong, e.line, {mi(kMaxExpressionHeight)});
        prog_.exprs.push_back(std::move(e));
        heights_.resize(prog_.exprs.size(), 1);
        heights_.back() = height;
        return static_cast<int>(prog_.exprs.size()) - 1;
    }
    int height_of(int e) const {
        return e >= 0 && static_cast<size_t>(e) < heights_.size() ? heights_[static_cast<size_t>(e)]
                                                                  : 1;
    }

    static bool is_operator_word(const Token& t) {
        for (std::string_view w : kOperatorWords) {
            if (t.is_word(w)) return true;
        }
        return false;
    }
    static bool is_forbidden(const Token& t) {
        for (std::string_view w : kForbidden) {
            if (t.is_word(w)) return true;
        }
        return false;
    }

    // A name used as a symbol: checked and interned.
    int symbol_of(const Token& t) {
        if (is_operator_word(t)) fail(Msg::OperatorWord, t.line, {mt(upper(std::string(t.raw)))});
        if (static_cast<int>(t.raw.size()) > kMaxNameLength) {
            fail(Msg::NameTooLong, t.line, {mt(std::string(t.raw)), mi(kMaxNameLength)});
        }
        return syms_.intern(t.raw);
    }
    int assigned_symbol(const Token& t) {
        const int id = symbol_of(t);
        Symbol& s = syms_.at(id);
        s.rec.flags |= PGMFLAG_ASSIGNED;
        if (s.first_assign_line == 0) {
            s.first_assign_line = t.line;
            s.first_assign_column = t.column;
        }
        return id;
    }

    // --- statements ------------------------------------------------------------

    int statement(int depth) {
        if (depth > kMaxNesting) {
            diag(Msg::TooDeep, tok().line, {mi(kMaxNesting)});
            skip_statement();
            return -1;
        }
        const Token& t = tok();
        try {
            if (punct(";")) {
                Stmt s;
                s.kind = StmtKind::Null;
                at(s, take());
                return add_stmt(std::move(s));
            }
            if (t.kind == Tok::Name && punct("=", 1)) return assignment();
            if (word("IF")) return if_statement(depth);
            if (word("DO")) return do_statement(depth);
            if (word("ELSE")) fail(Msg::StrayElse, t.line, {});
            if (word("END")) fail(Msg::StrayEnd, t.line, {});
            if (t.kind == Tok::Name && is_forbidden(t))
                fail(Msg::NotAllowed, t.line, {mt(upper(std::string(t.raw)))});
            if (punct("%") && tok(1).is_word("INCLUDE"))
                fail(Msg::NotAllowed, t.line, {mt("%INCLUDE")});
            if (t.kind == Tok::Name && (punct("[", 1) || punct("{", 1) || punct("(", 1))) {
                fail(Msg::ArrayReference, t.line, {mt(std::string(t.raw))});
            }
            if (t.kind == Tok::Error) unexpected("a statement");
            fail(Msg::NotStatement, t.line, {mt(token_display(t))});
        } catch (const Fail&) {
            skip_statement();
            return -1;
        }
    }

    int assignment() {
        Stmt s;
        s.kind = StmtKind::Assign;
        const Token& name = take();
        at(s, name);
        s.target = assigned_symbol(name);
        take();  // "="
        s.expr = expression(0);
        expect_punct(";", "an operator or \";\"");
        return add_stmt(std::move(s));
    }

    int if_statement(int depth) {
        Stmt s;
        s.kind = StmtKind::If;
        at(s, take());
        bool failed = false;
        try {
            s.cond = expression(0);
            if (!word("THEN")) unexpected("THEN");
            take();
        } catch (const Fail&) {
            // Keep the statement's shape: go on after THEN when there is one,
            // so that the THEN and ELSE parts are still read.
            failed = true;
            while (!at_end() && !punct(";") && !word("THEN")) take();
            if (word("THEN")) {
                take();
            } else {
                if (punct(";")) take();
                if (word("ELSE") && !punct("=", 1)) {
                    take();
                    statement(depth + 1);
                }
                return -1;
            }
        }
        s.then_branch = statement(depth + 1);
        if (s.then_branch < 0) failed = true;
        if (word("ELSE") && !punct("=", 1)) {
            take();
            s.else_branch = statement(depth + 1);
            if (s.else_branch < 0) failed = true;
        }
        return failed ? -1 : add_stmt(std::move(s));
    }

    int do_statement(int depth) {
        Stmt s;
        at(s, take());
        bool failed = false;
        try {
            if (punct(";")) {
                take();
                s.kind = StmtKind::Block;
            } else if (word("WHILE") && punct("(", 1)) {
                take();
                s.kind = StmtKind::While;
                s.cond = expression(0);  // the parentheses are part of the expression
                expect_punct(";", "\";\"");
            } else if (tok().kind == Tok::Name && punct("=", 1)) {
                s.kind = StmtKind::Loop;
                s.target = assigned_symbol(take());
                take();  // "="
                s.start = expression(0);
                if (!word("TO")) unexpected("TO");
                take();
                s.stop = expression(0);
                if (word("BY")) {
                    take();
                    s.step = expression(0);
                }
                expect_punct(";", "BY or \";\"");
            } else {
                unexpected("\";\", WHILE (condition) or an index = start TO stop");
            }
        } catch (const Fail&) {
            // Read the body all the same, so that its END closes this DO.
            failed = true;
            skip_statement();
        }
        while (true) {
            if (at_end()) {
                diag(Msg::NoEnd, s.line, {});
                return -1;
            }
            if (word("END") && !punct("=", 1)) {
                const int line = take().line;
                if (!punct(";")) {
                    diag(Msg::Expected, line, {mt(token_display(tok())), mt("\";\" after END")});
                    skip_statement();
                    return -1;
                }
                take();
                break;
            }
            const int b = statement(depth + 1);
            if (b >= 0) s.body.push_back(b);
        }
        return failed ? -1 : add_stmt(std::move(s));
    }

    // --- expressions -------------------------------------------------------------

    void check_depth(int depth) {
        if (depth > kMaxNesting) fail(Msg::TooDeep, tok().line, {mi(kMaxNesting)});
    }

    int binary(Op op, int a, int b, const Token& t) {
        Expr e;
        e.kind = ExprKind::Binary;
        e.op = op;
        at(e, t);
        e.args = {a, b};
        return add_expr(std::move(e));
    }
    int unary_node(Op op, int a, const Token& t) {
        Expr e;
        e.kind = ExprKind::Unary;
        e.op = op;
        at(e, t);
        e.args = {a};
        return add_expr(std::move(e));
    }

    int expression(int depth) {
        check_depth(depth);
        int a = and_expr(depth);
        while (word("OR") || punct("|")) {
            const Token& t = take();
            a = binary(Op::Or, a, and_expr(depth), t);
        }
        return a;
    }

    int and_expr(int depth) {
        int a = not_expr(depth);
        while (word("AND") || punct("&")) {
            const Token& t = take();
            a = binary(Op::And, a, not_expr(depth), t);
        }
        return a;
    }

    int not_expr(int depth) {
        check_depth(depth);
        if (word("NOT") || punct("^") || punct("~")) {
            const Token& t = take();
            return unary_node(Op::Not, not_expr(depth + 1), t);
        }
        return comparison(depth);
    }

    bool comparison_op(Op* op) const {
        static const std::pair<std::string_view, Op> puncts[] = {
            {"=", Op::Eq}, {"^=", Op::Ne}, {"~=", Op::Ne}, {"<>", Op::Ne},
            {"<", Op::Lt}, {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
        static const std::pair<std::string_view, Op> words[] = {{"EQ", Op::Eq}, {"NE", Op::Ne},
                                                                {"LT", Op::Lt}, {"LE", Op::Le},
                                                                {"GT", Op::Gt}, {"GE", Op::Ge}};
        for (const auto& [p, o] : puncts) {
            if (punct(p)) {
                *op = o;
                return true;
            }
        }
        for (const auto& [w, o] : words) {
            if (word(w)) {
                *op = o;
                return true;
            }
        }
        return false;
    }

    int comparison(int depth) {
        const int a = additive(depth);
        Op op;
        if (!comparison_op(&op)) return a;
        const Token& t = take();
        const int e = binary(op, a, additive(depth), t);
        Op again;
        if (comparison_op(&again)) fail(Msg::ChainedComparison, tok().line, {});
        return e;
    }

    int additive(int depth) {
        int a = multiplicative(depth);
        while (punct("+") || punct("-")) {
            const Op op = punct("+") ? Op::Add : Op::Sub;
            const Token& t = take();
            a = binary(op, a, multiplicative(depth), t);
        }
        return a;
    }

    int multiplicative(int depth) {
        int a = prefix(depth);
        while (punct("*") || punct("/")) {
            const Op op = punct("*") ? Op::Mul : Op::Div;
            const Token& t = take();
            a = binary(op, a, prefix(depth), t);
        }
        return a;
    }

    int prefix(int depth) {
        check_depth(depth);
        if (punct("-")) {
            const Token& t = take();
            return unary_node(Op::Neg, prefix(depth + 1), t);
        }
        if (punct("+")) {
            take();
            return prefix(depth + 1);
        }
        // NOT where an operand stands ("x > not y", "min(not a, b)") applies
        // to that operand; at the start of a condition it applies to the
        // whole comparison (not_expr).
        if (word("NOT") || punct("^") || punct("~")) {
            const Token& t = take();
            return unary_node(Op::Not, prefix(depth + 1), t);
        }
        return power(depth);
    }

    int power(int depth) {
        const int a = primary(depth);
        if (!punct("**")) return a;
        const Token& t = take();
        return binary(Op::Pow, a, prefix(depth + 1), t);
    }

    int primary(int depth) {
        const Token& t = tok();
        Expr e;
        at(e, t);
        switch (t.kind) {
            case Tok::Number:
            case Tok::Missing:
                e.kind = ExprKind::Number;
                e.number = take().number;
                return add_expr(std::move(e));
            case Tok::String:
                e.kind = ExprKind::Text;
                e.text = take().text;
                e.character = true;
                return add_expr(std::move(e));
            case Tok::Name: {
                if (punct("(", 1)) return call(depth);
                if (punct("[", 1) || punct("{", 1))
                    fail(Msg::ArrayReference, t.line, {mt(std::string(t.raw))});
                e.kind = ExprKind::Symbol;
                e.symbol = symbol_of(t);
                Symbol& s = syms_.at(e.symbol);
                s.rec.flags |= PGMFLAG_READ;
                if (s.first_read_line == 0) {
                    s.first_read_line = t.line;
                    s.first_read_column = t.column;
                }
                take();
                return add_expr(std::move(e));
            }
            case Tok::Punct:
                if (punct("(")) {
                    take();
                    const int inner = expression(depth + 1);
                    expect_punct(")", "an operator or \")\"");
                    return inner;
                }
                break;
            default:
                break;
        }
        unexpected("a number, a quoted text, a name, a function or \"(\"");
    }

    int call(int depth) {
        const Token& name = take();
        Func f;
        if (!find_function(name.raw, &f))
            fail(Msg::UnknownFunction, name.line, {mt(upper(std::string(name.raw)))});
        take();  // "("
        Expr e;
        e.kind = ExprKind::Call;
        e.func = f;
        at(e, name);
        if (!punct(")")) {
            while (true) {
                e.args.push_back(expression(depth + 1));
                if (punct(",")) {
                    take();
                    continue;
                }
                break;
            }
        }
        expect_punct(")", "\",\" or \")\"");
        const Arity a = func_arity(f);
        const int n = static_cast<int>(e.args.size());
        if (n < a.min || n > a.max) {
            fail(Msg::ArgumentCount, name.line, {mt(func_name(f)), mi(a.min), mi(a.max), mi(n)});
        }
        return add_expr(std::move(e));
    }
};

}  // namespace

void parse_program(const std::vector<Token>& tokens, SymbolTable& symbols, Program& program,
                   std::vector<Diagnostic>& diagnostics) {
    Parser(tokens, symbols, program, diagnostics).run();
}

}  // namespace pelox::host::program
