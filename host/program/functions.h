// The numeric functions and arithmetic operators of the programming
// statements, as checked kernels: each tests its operands before it computes,
// so that a division by zero, an argument outside a function's domain or an
// overflow comes back as a fault instead of a floating-point trap.  On
// request a kernel also gives the first and second partial derivatives that
// the hyper-dual arithmetic chains; a partial that does not exist at the
// point (SQRT at 0, a negative base's power with respect to the exponent)
// is a quiet NaN.
#pragma once

#include <string_view>

namespace pelox::host::program {

enum class Func : unsigned char {
    Abs,
    Exp,
    Log,
    Log10,
    Log2,
    Sqrt,
    Sin,
    Cos,
    Tan,
    Arsin,
    Arcos,
    Atan,
    Sinh,
    Cosh,
    Tanh,
    Int,
    Floor,
    Ceil,
    Sign,
    Mod,
    Min,
    Max,
};
const char* func_name(Func f);  // the upper-case name as written in the statements
// Looks a function up by name (any case); false when there is none.
bool find_function(std::string_view name, Func* out);

struct Arity {
    int min;
    int max;
};
inline constexpr int kMaxArguments = 255;
Arity func_arity(Func f);

// Outcome of a kernel.  The domain faults say which rule the argument broke.
enum class Fault : unsigned char {
    None,
    DivideByZero,       // also MOD by 0 and 0 raised to a negative power
    Domain,             // any other argument outside a function's domain
    NegativeRoot,       // SQRT of a negative number
    LogNotPositive,     // LOG, LOG10 or LOG2 of 0 or a negative number
    OutsideArcRange,    // ARSIN or ARCOS of a number outside -1 to 1
    NegativeBasePower,  // a negative number raised to a power that is not whole
    Overflow,
};
const char* fault_name(Fault f);

// f(x), f'(x), f''(x).
struct Partials1 {
    double f = 0, d1 = 0, d2 = 0;
};
// f(a, b) and its partials.
struct Partials2 {
    double f = 0, da = 0, db = 0, daa = 0, dab = 0, dbb = 0;
};

// A one-argument function at x (a number, not missing).
Fault eval_unary(Func f, double x, bool partials, Partials1* out);

enum class Arith : unsigned char { Add, Sub, Mul, Div, Pow, Mod };
const char* arith_name(Arith a);
// An operator (or MOD) on two numbers, neither missing.
Fault eval_binary(Arith op, double a, double b, bool partials, Partials2* out);

}  // namespace pelox::host::program
