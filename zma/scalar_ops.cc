// zmascop: one of 24 operations with a scalar applied to every stored double
// of a matrix; the zeros outside a triangular or diagonal pattern stay zero.
#include <cmath>
#include <cstring>

#include "numeric/elementary.h"
#include "numeric/vector_kernels.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::host_print_printf;

namespace pelox::zma {

namespace {

// Applies one operation to each stored element of a matrix, with the result taking the input's
// shape and type. zmascop settles the output's storage, then picks one of three routes: a direct
// fill for 'c' and 'i', which need no input values; scalar_vector_path, when both matrices are in
// memory; or a loop that gets and sets one element at a time. The last two rest on scalar_result
// for the meaning of most operations, so a change there reaches both. An operation letter must
// appear in this string and have a case in scalar_result.
constexpr const char* kScopOps = ".+-*/2<>abcefilmnprstxyz";

// x rounded to the nearest integer, halves away from zero.
double round_half_away(double x) { return std::round(x); }

// The rule of op p chosen once from h.
enum class PowerRule { kSqrt, kInverseSqrt, kNegative, kOther };

// Only exact 0.5 and -0.5 take the square root forms. A NaN h fails every test here and ends as
// kOther.
PowerRule power_rule(double h) {
    if (h == 0.5) return PowerRule::kSqrt;
    if (h == -0.5) return PowerRule::kInverseSqrt;
    if (std::isless(h, 0.0)) return PowerRule::kNegative;
    return PowerRule::kOther;
}

// One result.  The ops that compare x do not meet missing values in valid
// use; here such an x gives the missing value instead of a fault.
double scalar_result(char op, double x, double h, int64_t k, double t, PowerRule rule) {
    const bool mx = is_missing(x);
    // t is the zero tolerance: x within -t to t counts as zero for division, negative powers and
    // the sign. The missing test comes first so that a missing x is never compared.
    const bool tiny = !mx && x >= -t && x <= t;
    switch (op) {
        case '.':
            return (mx || !std::isgreaterequal(x, h)) ? missing_value() : 1.0;
        case '+':
            return h + x;
        case '-':
            return h - x;
        case '*':
            return h * x;
        case '/':
            // Dividing by a value that counts as zero gives 0, not infinity. The scalar is the
            // numerator: h = 6 and x = 3 give 2.
            return mx ? missing_value() : tiny ? 0.0 : h / x;
        case '2':
            return x * x;
        case '<':
            // The smaller of x and h: with h = 5, 3 stays 3 and 7 becomes 5. The next case is the
            // larger of the two.
            return mx ? missing_value() : std::isless(x, h) ? x : h;
        case '>':
            return mx ? missing_value() : std::isgreater(x, h) ? x : h;
        case 'a':
            return std::fabs(x);
        case 'b':
            // As h goes to 0, the power form tends to log(x), so that is used at 0, where the
            // formula would divide by zero. For h = 0.5 and x = 4 the result is (2 - 1) / 0.5 = 2.
            return h == 0.0 ? std::log(x) : (std::pow(x, h) - 1.0) / h;
        case 'c':
            return h;
        case 'e':
            // h is the base, with 0 standing for e: h = 2 and x = 3 give 8.
            return h == 0.0 ? pelox::numeric::compute_exp(x) : std::pow(h, x);
        case 'f': {
            if (mx) return missing_value();
            const double r = round_half_away(x);
            // Snaps to the nearest integer only within h of it: with h = 0.01, 2.995 becomes 3 and
            // 2.98 is unchanged.
            return std::islessequal(std::fabs(x - r), h) ? r : x;
        }
        case 'i':
            return h + static_cast<double>(k);
        case 'l':
            return h == 0.0 ? std::log(x) : std::log(x) / std::log(h);
        case 'm':
            return mx ? 0.0 : 1.0;
        case 'n':
            return mx ? h : x;
        case 'p':
            if (mx) return missing_value();
            switch (rule) {
                case PowerRule::kSqrt:
                    return std::sqrt(x);
                case PowerRule::kInverseSqrt:
                    return tiny ? 0.0 : 1.0 / std::sqrt(x);
                case PowerRule::kNegative:
                    return tiny ? 0.0 : std::pow(x, h);
                case PowerRule::kOther:
                    return std::pow(x, h);
            }
            return x;
        case 'r':
            // Rounds to a multiple of h: with h = 5, 7 gives 5 and 7.5 gives 10. An h of 0 has no
            // multiples to round to and would divide by zero.
            return (mx || h == 0.0) ? missing_value() : h * round_half_away(x / h);
        case 's':
            return mx ? 0.0 : x > t ? 1.0 : x < -t ? -1.0 : 0.0;
        case 't':
            return std::floor(x);
        case 'x':
            // Unlike '+', hands a missing x back untouched without doing arithmetic on it; 'y' is
            // the same counterpart to '*'.
            return mx ? x : h + x;
        case 'y':
            return mx ? x : h * x;
        case 'z':
            return mx ? missing_value() : std::isgreaterequal(x, h) ? x : 0.0;
        default:
            return missing_value();
    }
}

// The ops done as loops over the whole array in memory; false for the rest.
bool scalar_vector_path(char op, double* out, const double* in, int n, double h, double t,
                        PowerRule rule) {
    // False is returned before anything is written, so the caller can still run its general loop
    // on an intact input, even when out and in are the same array.
    switch (op) {
        case '*':
            pelox::numeric::scale_vector_into(out, in, n, h);
            return true;
        case '+':
            pelox::numeric::add_scalar_to_vector(out, in, n, h);
            return true;
        case '2':
            pelox::numeric::multiply_vectors_elementwise(out, in, in, n);
            return true;
        case 'p':
            // Other powers are left to the general loop; the two square root forms fall through to
            // the shared one below.
            if (rule != PowerRule::kSqrt && rule != PowerRule::kInverseSqrt) return false;
            [[fallthrough]];
        case '/':
        case 'b':
        case 'f':
        case 'x':
        case 'z':
            for (int k = 0; k < n; ++k) out[k] = scalar_result(op, in[k], h, k, t, rule);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Returns 0 on every path, including errors, which are reported through zmaerr instead. out may
// equal in.
int zmascop(int out, double h, char op, int in) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmascop: %i %s = %g %c %i %s.", out, zma_name(out), h, op, in, zma_name(in));
    if (!zma_in_range(z, in) || !zma_in_range(z, out)) {
        host_log_printf("%1zzmascop: matrix number %i out of range.",
                        zma_in_range(z, in) ? out : in);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmascop: rc=%d.", 0);
        return 0;
    }
    const bool fill = op == 'c' || op == 'i';
    if (z.print > 1) {
        if (fill)
            host_print_printf("zmascop input not shown, operate = %c.", op);
        else
            zmapmat(in, "zmascop input");
    }
    const bool valid = letter_in(op, kScopOps);
    // With checking off, an invalid operation is not reported, but the result is still filled with
    // missing values further down.
    if (!valid && z.check) {
        host_log_printf("%1zzmascop: invalid operation %c.", op);
        zmaerr(kErrInvalid);
    }
    int nrows = 0;
    int ncols = 0;
    // The shape is read before out is allocated, which matters when a fill has out equal to in. n
    // counts stored elements only.
    const char type = zmagord(in, &nrows, &ncols);
    const int n = zmanele(nrows, ncols, type);
    const double t = z.singular;
    bool done = false;
    if (fill) {
        zma_alloc_memory_or_disk(out, nrows, ncols, type);
        double* p = z.table[out].ptr;
        if (p != nullptr && z.table[out].type == type) {
            if (op == 'i') {
                for (int k = 0; k < n; ++k) p[k] = h + static_cast<double>(k);
            } else if (h == 0.0) {
                // All-zero bytes are the double 0.0. The test also holds for -0.0, which is
                // therefore stored as plain 0.
                std::memset(p, 0, static_cast<size_t>(n) * sizeof(double));
            } else {
                for (int k = 0; k < n; ++k) p[k] = h;
            }
            // These writes go straight to memory, so any disk copy is now stale. Were the flag
            // left set, zmafind('c') could pick this matrix and its new values would be dropped.
            z.table[out].current = 0;
            done = true;
        }
        if (!done) zmakey(out, kKeyFasten);
    } else {
        // In place there is nothing to allocate: the shape is the same and the old values are
        // still needed.
        if (out != in) {
            zmakey(in, kKeyMark);
            zma_alloc_memory_or_disk(out, nrows, ncols, type);
        }
        zmakeyl(kKeyFasten, {out, in});
    }
    // If out did not end up with the input's type, no element is computed.
    if (!done && z.table[out].type == type) {
        if (op == 'f') h = std::fabs(h);
        const PowerRule rule = power_rule(h);
        double* po = z.table[out].ptr;
        const double* pi = fill ? nullptr : z.table[in].ptr;
        // Needs both arrays in memory; setting general forces the element loop. scalar_vector_path
        // stands last in the test because calling it does the work.
        if (valid && !fill && po != nullptr && pi != nullptr && !z.general &&
            scalar_vector_path(op, po, pi, n, h, t, rule)) {
            z.table[out].current = 0;
        } else {
            const char eop = op == 'b' && h == 0.0 ? 'l' : op;
            if (z.memflow != 0 || z.comflow != 0)
                host_log_printf("zmascop: general %c(%c).", type, op);
            if (z.comflow > 3) zma_dump_matrix_struct(in);
            // Each result depends only on element k, read before it is written, so the loop also
            // works in place. For fills x is a dummy, as 'c' and 'i' ignore it.
            for (int k = 0; k < n; ++k) {
                const double x = fill ? 0.0 : zma_get_stored_element(in, k);
                zma_set_stored_element(
                    out, k, valid ? scalar_result(eop, x, h, k, t, rule) : missing_value());
            }
        }
    }
    zmaclea(0);
    zma_print_if(0, out, "zmascop result");
    zma_call_return(z, "zmascop: rc=%d.", 0);
    return 0;
}

}  // namespace pelox::zma
