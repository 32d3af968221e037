// Checked kernels of the programming statements' functions and operators.
#include "host/program/functions.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <string>

#include "host/lex/ascii.h"
#include "host/program/missing_values.h"

namespace pelox::host::program {

namespace {

// ln(DBL_MAX): exp(x) overflows above it.
constexpr double kLogMax = 709.782712893384;
// ln(2 DBL_MAX), a little lowered: SINH and COSH overflow above it.
constexpr double kHyperbolicMax = 710.475;
// Factors for the derivatives of LOG10 and LOG2.
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn2 = 0.6931471805599453;

// The quiet NaN that marks a partial that does not exist at the point.
double undefined() { return missing(); }

// One row joins a function's spelling, its code and the least and greatest number of arguments.
struct Entry {
    const char* name;
    Func func;
    Arity arity;
};

// Lookup by name, printing of names and argument counts all read this table, so a new function
// needs a row here as well as a kernel.
constexpr Entry kFunctions[] = {
    {"ABS", Func::Abs, {1, 1}},
    {"EXP", Func::Exp, {1, 1}},
    {"LOG", Func::Log, {1, 1}},
    {"LOG10", Func::Log10, {1, 1}},
    {"LOG2", Func::Log2, {1, 1}},
    {"SQRT", Func::Sqrt, {1, 1}},
    {"SIN", Func::Sin, {1, 1}},
    {"COS", Func::Cos, {1, 1}},
    {"TAN", Func::Tan, {1, 1}},
    {"ARSIN", Func::Arsin, {1, 1}},
    {"ARCOS", Func::Arcos, {1, 1}},
    {"ATAN", Func::Atan, {1, 1}},
    {"SINH", Func::Sinh, {1, 1}},
    {"COSH", Func::Cosh, {1, 1}},
    {"TANH", Func::Tanh, {1, 1}},
    {"INT", Func::Int, {1, 1}},
    {"FLOOR", Func::Floor, {1, 1}},
    {"CEIL", Func::Ceil, {1, 1}},
    {"SIGN", Func::Sign, {1, 1}},
    {"MOD", Func::Mod, {2, 2}},
    {"MIN", Func::Min, {2, kMaxArguments}},
    {"MAX", Func::Max, {2, kMaxArguments}},
};

// A code without a row yields the first one, ABS, so a forgotten row shows up as a wrong name and
// arity, not as a failure.
const Entry& entry(Func f) {
    for (const Entry& e : kFunctions) {
        if (e.func == f) return e;
    }
    return kFunctions[0];
}

// |a + b| > DBL_MAX, tested without computing the sum.
bool sum_overflows(double a, double b) {
    // Operands of opposite sign, or a zero, cannot give a sum larger than the larger operand.
    if ((a > 0) != (b > 0) || a == 0 || b == 0) return false;
    // The subtraction stays in range for finite b. For a = b = 1e308 it leaves about 0.8e308, less
    // than |a|, so the sum overflows.
    return std::fabs(a) > DBL_MAX - std::fabs(b);
}

// A factor of at most 1 cannot enlarge the product, and testing it first keeps DBL_MAX / fb in
// range. For 1e200 * 1e200 the limit is about 1.8e108, so it overflows.
bool product_overflows(double a, double b) {
    const double fb = std::fabs(b);
    return fb > 1 && std::fabs(a) > DBL_MAX / fb;
}

// The mirror image of the product test: only a divisor below 1 enlarges. For 1e10 / 1e-300 the
// limit is about 1.8e8, so it overflows. Callers rule out b = 0 first.
bool quotient_overflows(double a, double b) {
    const double fb = std::fabs(b);
    return fb < 1 && std::fabs(a) > DBL_MAX * fb;
}

// The order of cases matters. A zero exponent comes first, so 0**0 is 1; a zero base comes next,
// so the logarithm below is taken only of a nonzero number.
Fault power(double a, double b, bool partials, Partials2* out) {
    Partials2 p;
    if (b == 0) {
        p.f = 1;
        // d/da a^b = b a^(b-1) = 0; d/db = a^b ln a: ln a only for a > 0.
        if (partials) {
            const double la = a > 0 ? std::log(a) : undefined();
            p.db = la;
            p.dab = a != 0 ? 1 / a : undefined();
            p.dbb = a > 0 ? la * la : undefined();
        }
        *out = p;
        return Fault::None;
    }
    if (a == 0) {
        if (b < 0) return Fault::DivideByZero;
        p.f = 0;
        if (partials) {
            // Limits as a -> 0+ of b a^(b-1), b(b-1) a^(b-2) and the mixed term.
            p.da = b == 1 ? 1 : (b > 1 ? 0 : undefined());
            // At b = 1.5 the slope at 0 is 0 but the second derivative grows without bound, so it
            // is marked undefined; at b = 0.5 the slope already is.
            p.daa = b == 2 ? 2 : ((b > 2 || b == 1) ? 0 : undefined());
            p.dab = b > 1 ? 0 : undefined();
        }
        *out = p;
        return Fault::None;
    }
    const bool integral = b == std::trunc(b);
    // A negative base passes only with a whole exponent: (-2)**3 gives -8, (-2)**0.5 is a fault.
    if (a < 0 && !integral) return Fault::NegativeBasePower;
    const double la = std::log(std::fabs(a));
    // |a^b| = exp(b ln|a|): overflow when b ln|a| > ln(DBL_MAX).
    if (la != 0) {
        // b ln|a| itself overflows only when |ln|a|| > 1 (else it is at most |b|).
        if (std::fabs(la) > 1 && std::fabs(b) > DBL_MAX / std::fabs(la)) {
            // The product is beyond range, so only its sign matters. Equal signs mean a huge
            // power; opposite signs, as in 0.1**1e308, mean one that shrinks to 0, which is not a
            // fault.
            if ((b > 0) == (la > 0)) return Fault::Overflow;
        } else if (b * la > kLogMax) {
            // For 10**309 the product is about 711.5, above the limit; for 10**308 it is about
            // 709.2 and passes.
            return Fault::Overflow;
        }
    }
    p.f = std::pow(a, b);
    if (partials) {
        // Worked at a = 2, b = 3: am1 is 4, so da = 12 and daa = 3 * 2 * 2 = 12.
        const double am1 = std::pow(a, b - 1);
        p.da = b * am1;
        p.daa = b * (b - 1) * std::pow(a, b - 2);
        if (a > 0) {
            p.db = p.f * la;
            // This is b a^(b-1) differentiated by b; at a = 2, b = 3 it is 4 * (1 + 3 * 0.6931),
            // about 12.32.
            p.dab = am1 * (1 + b * la);
            p.dbb = p.f * la * la;
        } else {
            // A negative base has a power only at whole exponents: no derivative in b.
            p.db = p.dab = p.dbb = undefined();
        }
    }
    *out = p;
    return Fault::None;
}

}  // namespace

const char* func_name(Func f) { return entry(f).name; }

// Case does not matter, and *out is left alone when the name is unknown.
bool find_function(std::string_view name, Func* out) {
    for (const Entry& e : kFunctions) {
        if (equal_nocase(name, e.name)) {
            *out = e.func;
            return true;
        }
    }
    return false;
}

Arity func_arity(Func f) { return entry(f).arity; }

const char* fault_name(Fault f) {
    switch (f) {
        case Fault::None:
            return "none";
        case Fault::DivideByZero:
            return "divide-by-zero";
        case Fault::Domain:
            return "domain";
        case Fault::NegativeRoot:
            return "negative-root";
        case Fault::LogNotPositive:
            return "log-not-positive";
        case Fault::OutsideArcRange:
            return "outside-arc-range";
        case Fault::NegativeBasePower:
            return "negative-base-power";
        case Fault::Overflow:
            return "overflow";
    }
    return "?";
}

// Used in the text of faults.
const char* arith_name(Arith a) {
    switch (a) {
        case Arith::Add:
            return "+";
        case Arith::Sub:
            return "-";
        case Arith::Mul:
            return "*";
        case Arith::Div:
            return "/";
        case Arith::Pow:
            return "**";
        case Arith::Mod:
            return "MOD";
    }
    return "?";
}

// Each argument check stands before the library call it protects, so a bad argument returns a
// fault instead of raising a floating-point flag. *out is written only on success. The value is
// computed even when partials are not wanted; a partial that does not exist is set to undefined()
// and does not make the call fail.
Fault eval_unary(Func f, double x, bool partials, Partials1* out) {
    Partials1 p;
    switch (f) {
        case Func::Abs:
            p.f = std::fabs(x);
            // At 0, where the slope jumps from -1 to 1, the partial is set to 0 rather than
            // undefined.
            p.d1 = x > 0 ? 1 : (x < 0 ? -1 : 0);
            break;
        case Func::Exp:
            if (x > kLogMax) return Fault::Overflow;
            p.f = std::exp(x);
            p.d1 = p.d2 = p.f;
            break;
        case Func::Log:
        case Func::Log10:
        case Func::Log2: {
            if (x <= 0) return Fault::LogNotPositive;
            // The derivative of a logarithm is 1 / (x ln base): LOG10 at 100 gives d1 of about
            // 0.00434 and d2 = -d1 / 100.
            const double scale = f == Func::Log ? 1 : (f == Func::Log10 ? kLn10 : kLn2);
            p.f = f == Func::Log ? std::log(x) : (f == Func::Log10 ? std::log10(x) : std::log2(x));
            if (partials) {
                p.d1 = 1 / (x * scale);
                p.d2 = -p.d1 / x;
            }
            break;
        }
        case Func::Sqrt:
            if (x < 0) return Fault::NegativeRoot;
            p.f = std::sqrt(x);
            if (partials) {
                // SQRT(0) has a value but no slope, and the test also avoids dividing by zero. At
                // x = 4, d1 = 0.25 and d2 = -0.03125.
                p.d1 = x > 0 ? 0.5 / p.f : undefined();
                p.d2 = x > 0 ? -0.5 * p.d1 / x : undefined();
            }
            break;
        case Func::Sin:
            p.f = std::sin(x);
            if (partials) {
                p.d1 = std::cos(x);
                p.d2 = -p.f;
            }
            break;
        case Func::Cos:
            p.f = std::cos(x);
            if (partials) {
                p.d1 = -std::sin(x);
                p.d2 = -p.f;
            }
            break;
        case Func::Tan:
            p.f = std::tan(x);
            // Uses 1 + tan², which needs no cosine and no division.
            p.d1 = 1 + p.f * p.f;
            p.d2 = 2 * p.f * p.d1;
            break;
        case Func::Arsin:
        case Func::Arcos: {
            if (x < -1 || x > 1) return Fault::OutsideArcRange;
            const double sign = f == Func::Arsin ? 1 : -1;
            p.f = f == Func::Arsin ? std::asin(x) : std::acos(x);
            if (partials) {
                const double r = 1 - x * x;
                // At -1 and 1 the value exists but r is 0 and the slope is infinite. At 0.6, r =
                // 0.64 and ARSIN has d1 = 1 / 0.8 = 1.25; ARCOS has the same with the sign
                // reversed.
                p.d1 = r > 0 ? sign / std::sqrt(r) : undefined();
                p.d2 = r > 0 ? sign * x / (r * std::sqrt(r)) : undefined();
            }
            break;
        }
        case Func::Atan: {
            p.f = std::atan(x);
            if (partials) {
                // 1/(1+x^2) without squaring a large x.
                if (std::fabs(x) <= 1) {
                    p.d1 = 1 / (1 + x * x);
                } else {
                    // At x = 1e200 the square would overflow and raise a flag; t * t merely
                    // underflows to 0, and underflow is not among the trapped flags.
                    const double t = 1 / x;
                    p.d1 = t * t / (1 + t * t);
                }
                p.d2 = -2 * x * p.d1 * p.d1;
            }
            break;
        }
        case Func::Sinh:
        case Func::Cosh:
            if (std::fabs(x) > kHyperbolicMax) return Fault::Overflow;
            p.f = f == Func::Sinh ? std::sinh(x) : std::cosh(x);
            if (partials) {
                p.d1 = f == Func::Sinh ? std::cosh(x) : std::sinh(x);
                p.d2 = p.f;
            }
            break;
        case Func::Tanh:
            p.f = std::tanh(x);
            p.d1 = 1 - p.f * p.f;
            p.d2 = -2 * p.f * p.d1;
            break;
        case Func::Int:
            // Rounds toward zero: -3.7 gives -3, where FLOOR gives -4.
            p.f = std::trunc(x);
            break;
        case Func::Floor:
            p.f = std::floor(x);
            break;
        case Func::Ceil:
            p.f = std::ceil(x);
            break;
        case Func::Sign:
            p.f = x > 0 ? 1 : (x < 0 ? -1 : 0);
            break;
        case Func::Mod:
        case Func::Min:
        case Func::Max:
            return Fault::Domain;  // not functions of one argument
    }
    *out = p;
    return Fault::None;
}

// As in eval_unary, checks come before the operation, and *out is written only on success.
Fault eval_binary(Arith op, double a, double b, bool partials, Partials2* out) {
    Partials2 p;
    switch (op) {
        case Arith::Add:
            if (sum_overflows(a, b)) return Fault::Overflow;
            p.f = a + b;
            p.da = 1;
            p.db = 1;
            break;
        case Arith::Sub:
            // a - b is a + (-b), so the sum test serves with b negated.
            if (sum_overflows(a, -b)) return Fault::Overflow;
            p.f = a - b;
            p.da = 1;
            p.db = -1;
            break;
        case Arith::Mul:
            if (product_overflows(a, b)) return Fault::Overflow;
            p.f = a * b;
            p.da = b;
            p.db = a;
            p.dab = 1;
            break;
        case Arith::Div:
            // Must precede the quotient test, which assumes a nonzero divisor.
            if (b == 0) return Fault::DivideByZero;
            if (quotient_overflows(a, b)) return Fault::Overflow;
            p.f = a / b;
            if (partials) {
                const double inv = 1 / b;
                p.da = inv;
                // For 6 / 3, p.f is 2 and db = -2/3, the same as -a / b²; dbb is then 4/9, or 2a /
                // b³.
                p.db = -p.f * inv;
                p.dab = -inv * inv;
                p.dbb = -2 * p.db * inv;
            }
            break;
        case Arith::Pow:
            // power fills *out itself, so the common ending is bypassed.
            return power(a, b, partials, out);
        case Arith::Mod:
            if (b == 0) return Fault::DivideByZero;
            p.f = std::fmod(a, b);
            if (partials) {
                p.da = 1;
                // Between its jumps MOD is a - trunc(a/b) * b, so MOD(7, 3) = 1 has slope 1 in a
                // and -2 in b. The quotient is tested first because fmod copes with operands whose
                // quotient would overflow.
                p.db = quotient_overflows(a, b) ? undefined() : -std::trunc(a / b);
            }
            break;
    }
    *out = p;
    return Fault::None;
}

}  // namespace pelox::host::program
