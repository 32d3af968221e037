// The statements' executor: one interpreter over two number types, plain
// doubles and hyper-dual numbers.
#include "host/program/executor.h"

#include <string>
#include <utility>

#include "host/lex/ascii.h"
#include "host/program/fp_guard.h"
#include "host/program/missing_values.h"
#include "host/program/program_messages.h"
#include "host/program_records.h"

namespace pelox::host::program {

namespace {

// Plain and dual algebra offer Machine the same members, so one interpreter serves both number
// types. Here a number is just a double. unary and binary ignore their operands because the
// checked kernel has already put the result in p.f.
struct PlainAlgebra {
    using Num = double;
    static constexpr bool kDerivatives = false;
    double constant(double v) const { return v; }
    double input(int, double v) const { return v; }
    static double value(double x) { return x; }
    double unary(const double&, const Partials1& p) const { return p.f; }
    double binary(const double&, const double&, const Partials2& p) const { return p.f; }
};

// A number here carries its value together with derivative parts laid out by plan->shape. unary
// and binary combine the operands' parts with the partials the kernel computed. The plan is held
// by pointer, so it must outlive the machine.
struct DualAlgebra {
    using Num = HyperDual;
    static constexpr bool kDerivatives = true;
    const DerivativePlan* plan;
    HyperDual constant(double v) const { return hd_constant(v); }
    HyperDual input(int id, double v) const {
        // An id beyond the end of direction_of counts as -1, a constant, because load asks for
        // every statement symbol whatever the plan's length.
        const int dir =
            id < static_cast<int>(plan->direction_of.size()) ? plan->direction_of[id] : -1;
        // A missing input gets no direction even when the plan names it; it enters the run as a
        // constant.
        if (dir < 0 || is_missing(v)) return hd_constant(v);
        return hd_variable(plan->shape, v, dir);
    }
    static double value(const HyperDual& x) { return x.v; }
    HyperDual unary(const HyperDual& a, const Partials1& p) const {
        return hd_unary(plan->shape, a, p);
    }
    HyperDual binary(const HyperDual& a, const HyperDual& b, const Partials2& p) const {
        return hd_binary(plan->shape, a, b, p);
    }
};

// Leaves the run: a fatal problem, or any fault when the run stops at the first.
struct Abort {};

// What a problem names when no symbol is being computed.
const std::string kNothing;
// These are static strings rather than temporaries because Machine::where_ keeps only the address
// of the name it is given.
const std::string kIfCondition = "the IF condition";
const std::string kWhileCondition = "the DO WHILE condition";
const std::string kLoopHeader = "the DO loop";

// The default covers Op::Add. Comparisons, AND and OR do not get here, since eval handles them
// first, and MOD is a function call that passes Arith::Mod directly.
Arith arith_of(Op op) {
    switch (op) {
        case Op::Sub:
            return Arith::Sub;
        case Op::Mul:
            return Arith::Mul;
        case Op::Div:
            return Arith::Div;
        case Op::Pow:
            return Arith::Pow;
        default:
            return Arith::Add;
    }
}

// Callers ask only after testing for a fault, so the None case merely completes the switch.
Problem problem_of(Fault f) {
    switch (f) {
        case Fault::DivideByZero:
            return Problem::DivideByZero;
        case Fault::NegativeRoot:
            return Problem::NegativeRoot;
        case Fault::LogNotPositive:
            return Problem::LogNotPositive;
        case Fault::OutsideArcRange:
            return Problem::OutsideArcRange;
        case Fault::NegativeBasePower:
            return Problem::NegativeBasePower;
        case Fault::Overflow:
            return Problem::Overflow;
        case Fault::None:
        case Fault::Domain:
            break;
    }
    return Problem::Domain;
}

// Where a problem stands in the statements.
struct Place {
    int line = 0;
    int column = 0;
};
// Works for statements and expressions alike, as both carry line and column.
template <class Node>
Place place_of(const Node& n) {
    return Place{n.line, n.column};
}

// Walks the statement tree by index, keeping one number per statement symbol in work_. Cells are
// read only in load and written only in store, so the statements in between work on work_ and on
// the symbols' texts. A supplies the number type and tells the kernels, through kDerivatives,
// whether partials are wanted.
template <class A>
class Machine {
  public:
    using Num = typename A::Num;

    Machine(const Program& p, SymbolTable& s, const RunOptions& o, RunReport& r, A alg)
        : prog_(p), syms_(s), opt_(o), rep_(r), alg_(std::move(alg)) {}

    void run() {
        load();
        try {
            for (int s : prog_.top) exec(s);
        } catch (const Abort&) {
            // The report holds why; what was computed so far is written back.
        }
        // Stands outside the try block so that an aborted run also writes back its results.
        // Symbols it had not reached are still missing from load.
        store();
    }

    std::vector<Num>& values() { return work_; }

  private:
    const Program& prog_;
    SymbolTable& syms_;
    const RunOptions& opt_;
    RunReport& rep_;
    A alg_;
    std::vector<Num> work_;
    // One budget for the whole run, shared by all loops and not reset when a loop starts. An outer
    // loop of 10 passes around an inner one of 10 uses 10 + 100 = 110.
    int64_t budget_ = PGM_MAX_LOOP_ITERATIONS;
    // The statement being carried out, for the problem records.
    Place place_;
    const std::string* where_ = &kNothing;

    const Expr& expr(int e) const { return prog_.exprs[static_cast<size_t>(e)]; }
    const Stmt& stmt(int s) const { return prog_.stmts[static_cast<size_t>(s)]; }
    Num missing_num() const { return alg_.constant(missing()); }

    // Keeps the address of `where`, not a copy, so the string must live until the next call.
    // Nested statements overwrite both fields, which is why loops call this again after their
    // body.
    void at(Place place, const std::string& where) {
        place_ = place;
        where_ = &where;
    }

    // A fault of the statement being carried out, at `place` within it (an
    // operator or function) or at the statement itself.
    void fault(Problem kind, std::string detail = {}) { fault_at(place_, kind, std::move(detail)); }
    // Returns normally when the fault is not fatal and the run may go on, so the caller must still
    // supply a result, usually a missing value.
    void fault_at(Place place, Problem kind, std::string detail) {
        // Recorded before the throw, since Abort itself carries no information.
        rep_.fault(ProblemRecord{kind, place.line, place.column, *where_, std::move(detail)});
        if (opt_.stop_at_first_fault || problem_is_fatal(kind)) throw Abort{};
    }

    // A flag raised by the last statement: the operand checks cover every
    // value, so it comes from the derivative parts (or from a case the
    // checks missed); either way the run cannot give this statement's result.
    bool flags_raised() {
        // Taking the flags also clears them; left standing, they would be charged to the next
        // statement.
        if (!FpMaskGuard::take_flags()) return false;
        fault(A::kDerivatives ? Problem::DerivativeFault : Problem::ArithmeticFault);
        return true;
    }

    // Gives every statement symbol its starting number. Assigned symbols start missing whatever
    // their cell holds, so a result left by an earlier run cannot leak into this one.
    void load() {
        const int n = syms_.statement_count();
        work_.assign(static_cast<size_t>(n), alg_.constant(0));
        for (int id = 0; id < n; ++id) {
            Symbol& s = syms_.at(id);
            const bool assigned = (s.rec.flags & PGMFLAG_ASSIGNED) != 0;
            if (s.rec.type == PGMTYPE_CHARACTER) {
                // Only assigned texts are cleared; a character symbol that is merely read keeps
                // its text as input.
                if (assigned) s.text.clear();
                work_[id] = missing_num();
                continue;
            }
            if (assigned) {
                work_[id] = missing_num();
                continue;
            }
            // A symbol without a cell reads as missing instead of being dereferenced.
            double v = s.rec.value != nullptr ? *s.rec.value : missing();
            // Only code '.' is replaced by the plain missing value; a missing value with another
            // code keeps it.
            if (is_missing(v) && missing_code(v) == '.')
                v = missing();  // infinities and stray NaNs
            work_[id] = alg_.input(id, v);
            // Only inputs that the statements read and that are bound are demanded. The record
            // goes straight to the report, not through fault_at: load runs before the try block in
            // run, so an Abort thrown here would escape. It also lets every missing input be
            // listed, even when the run stops at the first fault.
            if (opt_.inputs_required && is_missing(v) && (s.rec.flags & PGMFLAG_READ) &&
                syms_.is_bound(id)) {
                rep_.fault(ProblemRecord{
                    Problem::MissingInput, s.first_read_line, s.first_read_column, s.name, {}});
            }
        }
    }

    void store() {
        const int n = syms_.statement_count();
        for (int id = 0; id < n; ++id) {
            Symbol& s = syms_.at(id);
            // Symbols the statements do not assign are skipped, so input cells keep what they
            // held, including values that load turned into plain missing.
            if (!(s.rec.flags & PGMFLAG_ASSIGNED) || s.rec.value == nullptr) continue;
            if (s.rec.type == PGMTYPE_CHARACTER) {
                *s.rec.value = missing();
                continue;
            }
            const double v = A::value(work_[id]);
            *s.rec.value = v;
            // As in load, the report is called directly because no handler for Abort is active
            // here.
            if (is_missing(v) && syms_.is_bound(id)) {
                if (opt_.results_required) {
                    rep_.fault(ProblemRecord{Problem::MissingResult,
                                             s.first_assign_line,
                                             s.first_assign_column,
                                             s.name,
                                             {}});
                } else {
                    rep_.missing_result();
                }
            }
        }
    }

    // One pass of the loop statement s: the passes of one run are bounded,
    // so that a loop that never ends stops the run at the loop.
    void tick(const Stmt& s) {
        // Called before the body of each pass, so exactly PGM_MAX_LOOP_ITERATIONS passes fit and
        // the next one is the fault.
        if (--budget_ < 0)
            fault_at(place_of(s), Problem::LoopLimit, std::to_string(PGM_MAX_LOOP_ITERATIONS));
    }

    void exec(int index) {
        // A negative index stands for no statement, so the IF case can hand over else_branch
        // without testing it.
        if (index < 0) return;
        const Stmt& s = stmt(index);
        switch (s.kind) {
            case StmtKind::Assign: {
                Symbol& target = syms_.at(s.target);
                at(place_of(s), target.name);
                if (target.rec.type == PGMTYPE_CHARACTER) {
                    target.text = text_of(s.expr);
                    return;
                }
                Num v = eval(s.expr);
                // The flags are read after eval and before the value is kept. A value whose
                // computation raised a flag is dropped whole, derivative parts included. If the
                // fault throws, the target keeps its former value.
                work_[s.target] = flags_raised() ? missing_num() : std::move(v);
                return;
            }
            case StmtKind::If: {
                at(place_of(s), kIfCondition);
                const Num c = eval(s.cond);
                // With a flag raised the condition cannot be relied on, so neither branch runs.
                if (flags_raised()) return;
                if (is_true(A::value(c))) {
                    exec(s.then_branch);
                } else {
                    exec(s.else_branch);
                }
                return;
            }
            case StmtKind::Block:
                for (int b : s.body) exec(b);
                return;
            case StmtKind::While:
                // Leaves only by return or by Abort, so control does not fall into the next case.
                // The place is set again on each pass because the body's statements have replaced
                // it.
                while (true) {
                    at(place_of(s), kWhileCondition);
                    const Num c = eval(s.cond);
                    if (flags_raised() || !is_true(A::value(c))) return;
                    tick(s);
                    for (int b : s.body) exec(b);
                }
            case StmtKind::Loop:
                loop(s);
                return;
            case StmtKind::Null:
                return;
        }
    }

    // DO i = start TO stop BY step: start, stop and step are evaluated once;
    // the body runs while i has not passed stop, and i grows by step after
    // each pass (so it ends one step beyond the last value used).
    void loop(const Stmt& s) {
        const std::string& index_name = syms_.at(s.target).name;
        at(place_of(s), kLoopHeader);
        // All three are evaluated before the index is overwritten, so they may refer to its old
        // value: with i at 5, DO i = 1 TO i runs with 1 to 5.
        const Num start = eval(s.start);
        const Num stop = eval(s.stop);
        // A negative s.step means that no BY was given, and the step is 1.
        const Num step = s.step >= 0 ? eval(s.step) : alg_.constant(1);
        if (flags_raised()) return;
        const double b = A::value(stop);
        const double c = A::value(step);
        if (is_missing(A::value(start)) || is_missing(b) || is_missing(c)) {
            fault(Problem::LoopBoundMissing);
            return;
        }
        if (c == 0) fault(Problem::LoopStepZero);
        // The index takes the whole number, so derivative parts of start, and later of step, flow
        // into the body. Of stop only the value is used.
        work_[s.target] = start;
        while (true) {
            // Read afresh from work_ because the body may assign the index; a body that sets it
            // missing ends the loop with a fault here.
            const double i = A::value(work_[s.target]);
            if (is_missing(i)) {
                at(place_of(s), index_name);
                fault(Problem::LoopBoundMissing);
                return;
            }
            // The direction follows the sign of the step. From 5 TO 1 BY -2 the body sees 5, 3 and
            // 1, and the loop returns with the index at -1. When start is already past stop the
            // body does not run at all.
            if (c > 0 ? i > b : i < b) return;
            tick(s);
            for (int body : s.body) exec(body);
            // Restores the place after the body, so that an overflow in the increment is reported
            // against the loop and its index.
            at(place_of(s), index_name);
            Num next = arithmetic(place_of(s), Arith::Add, work_[s.target], step);
            // A missing index stored here is caught by the test at the top of the next pass.
            work_[s.target] = flags_raised() ? missing_num() : std::move(next);
        }
    }

    // Only literals and symbols yield text; any other kind of expression gives an empty string.
    std::string text_of(int e) {
        const Expr& x = expr(e);
        if (x.kind == ExprKind::Text) return x.text;
        if (x.kind == ExprKind::Symbol) return syms_.at(x.symbol).text;
        return {};
    }

    // Shared by the operators, MOD and the loop increment. Missing operands must be sorted out
    // before eval_binary, whose overflow tests expect finite numbers. The note for them carries
    // the statement's line, while a fault carries the operator's own place.
    Num arithmetic(Place place, Arith op, const Num& a, const Num& b) {
        const double va = A::value(a);
        const double vb = A::value(b);
        if (is_missing(va) || is_missing(vb)) {
            rep_.missing_operand(place_.line, *where_);
            return missing_num();
        }
        Partials2 p;
        const Fault f = eval_binary(op, va, vb, A::kDerivatives, &p);
        if (f != Fault::None) {
            // MOD is written as a call, the others infix, such as "5 / 0".
            const std::string detail =
                op == Arith::Mod ? "MOD(" + value_text(va) + ", " + value_text(vb) + ")"
                                 : value_text(va) + " " + arith_name(op) + " " + value_text(vb);
            fault_at(place, problem_of(f), detail);
            return missing_num();
        }
        return alg_.binary(a, b, p);
    }

    // Follows the same order as arithmetic: missing operand, checked kernel, then the algebra.
    Num function(Place place, Func f, const Num& a) {
        const double v = A::value(a);
        if (is_missing(v)) {
            rep_.missing_operand(place_.line, *where_);
            return missing_num();
        }
        Partials1 p;
        const Fault fl = eval_unary(f, v, A::kDerivatives, &p);
        if (fl != Fault::None) {
            fault_at(place, problem_of(fl), std::string(func_name(f)) + "(" + value_text(v) + ")");
            return missing_num();
        }
        return alg_.unary(a, p);
    }

    // MIN and MAX pass over missing arguments; all missing gives missing.
    Num extreme(const Expr& x) {
        const bool want_max = x.func == Func::Max;
        Num best = missing_num();
        bool found = false;
        for (int arg : x.args) {
            Num v = eval(arg);
            if (is_missing(A::value(v))) continue;
            const int c = compare_values(A::value(v), A::value(best));
            // The first value present is taken without looking at c, since best is then still
            // missing. A tie keeps the earlier argument and with it that argument's derivative
            // parts: MAX(., 3, 5, 5) takes 3, then the first 5.
            if (!found || (want_max ? c > 0 : c < 0)) {
                best = std::move(v);
                found = true;
            }
        }
        if (!found) rep_.missing_operand(place_.line, *where_);
        return best;
    }

    // Missing operands are ordered by compare_values and not noted, unlike in arithmetic.
    bool compare(const Expr& x) {
        int c;
        // Only the left operand's kind is looked at; the right one must be of the same kind.
        if (expr(x.args[0]).character) {
            // Trailing blanks do not count, so 'AB' equals 'AB  '.
            const std::string a = std::string(trim_trailing_blanks(text_of(x.args[0])));
            const std::string b = std::string(trim_trailing_blanks(text_of(x.args[1])));
            c = a < b ? -1 : (a > b ? 1 : 0);
        } else {
            const Num a = eval(x.args[0]);
            const Num b = eval(x.args[1]);
            c = compare_values(A::value(a), A::value(b));
        }
        switch (x.op) {
            case Op::Eq:
                return c == 0;
            case Op::Ne:
                return c != 0;
            case Op::Lt:
                return c < 0;
            case Op::Le:
                return c <= 0;
            case Op::Gt:
                return c > 0;
            case Op::Ge:
                return c >= 0;
            default:
                return false;
        }
    }

    Num eval(int e) {
        const Expr& x = expr(e);
        switch (x.kind) {
            case ExprKind::Number:
                return alg_.constant(x.number);
            case ExprKind::Text:
                return missing_num();
            case ExprKind::Symbol:
                return work_[x.symbol];
            case ExprKind::Unary: {
                const Num a = eval(x.args[0]);
                if (x.op == Op::Not) return alg_.constant(is_true(A::value(a)) ? 0 : 1);
                const double v = A::value(a);
                if (is_missing(v)) {
                    rep_.missing_operand(place_.line, *where_);
                    return missing_num();
                }
                // The partials of -a: value -v, slope -1, second derivative 0.
                return alg_.unary(a, Partials1{-v, -1, 0});
            }
            case ExprKind::Binary: {
                if (x.op == Op::And || x.op == Op::Or) {
                    const bool left = is_true(A::value(eval(x.args[0])));
                    // Returning before the right operand is evaluated lets a condition guard a
                    // division: with b = 0, `b ne 0 and a / b > 1` gives 0 and no fault.
                    if (x.op == Op::And && !left) return alg_.constant(0);
                    if (x.op == Op::Or && left) return alg_.constant(1);
                    return alg_.constant(is_true(A::value(eval(x.args[1]))) ? 1 : 0);
                }
                // A truth value enters the algebra as a constant, so it carries no derivative of
                // its operands.
                if (is_comparison(x.op)) return alg_.constant(compare(x) ? 1 : 0);
                const Num a = eval(x.args[0]);
                const Num b = eval(x.args[1]);
                return arithmetic(place_of(x), arith_of(x.op), a, b);
            }
            case ExprKind::Call: {
                if (x.func == Func::Min || x.func == Func::Max) return extreme(x);
                if (x.func == Func::Mod) {
                    const Num a = eval(x.args[0]);
                    const Num b = eval(x.args[1]);
                    return arithmetic(place_of(x), Arith::Mod, a, b);
                }
                return function(place_of(x), x.func, eval(x.args[0]));
            }
        }
        return missing_num();
    }
};

}  // namespace

// The guard must be set up before the machine and outlast it: it starts the run with clear flags,
// which flags_raised relies on, and restores the caller's floating-point state at the end.
void execute(const Program& program, SymbolTable& symbols, const RunOptions& options,
             const DerivativePlan* plan, RunReport& report, std::vector<HyperDual>* dual_values) {
    FpMaskGuard guard;
    if (plan != nullptr) {
        Machine<DualAlgebra> m(program, symbols, options, report, DualAlgebra{plan});
        m.run();
        // Filled after an aborted run too, with whatever the symbols held at that moment.
        if (dual_values != nullptr) *dual_values = std::move(m.values());
    } else {
        Machine<PlainAlgebra> m(program, symbols, options, report, PlainAlgebra{});
        m.run();
    }
}

}  // namespace pelox::host::program
