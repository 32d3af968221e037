// zmaelop: c = a op b element by element, for 18 operations, where a row, a
// column or a single element of one operand may be repeated across the other.
#include <cmath>
#include <cstring>

#include "numeric/blas_vectors.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::max_int;
using pelox::core::min_int;

namespace pelox::zma {

namespace {

constexpr const char* kElopOps = "+-*/p<>=bislgnruxz";

// One result element.  Comparisons are quiet: an operand holding a missing
// value gives the missing value instead of a floating-point fault.
double combine(char op, double x, double y, double tol) {
    const bool missing = is_missing(x) || is_missing(y);
    switch (op) {
        case '+':
            return x + y;
        case '-':
            return x - y;
        case '*':
            return x * y;
        case '/':
            return x / y;
        case 'p':
            if (missing) return missing_value();
            return (x >= -tol && x <= tol) ? 0.0 : std::pow(x, y);
        case '<':
            return missing ? missing_value() : (x < y ? 1.0 : 0.0);
        case '>':
            return missing ? missing_value() : (x > y ? 1.0 : 0.0);
        case 'g':
            return missing ? missing_value() : (x >= y ? 1.0 : 0.0);
        case 'l':
            return missing ? missing_value() : (x <= y ? 1.0 : 0.0);
        case '=':
            return std::isunordered(x, y) ? 0.0 : (x == y ? 1.0 : 0.0);
        case 'n':
            return std::isunordered(x, y) ? 1.0 : (x != y ? 1.0 : 0.0);
        case 'b':
            return missing ? missing_value() : (x > y ? x : y);
        case 's':
            return missing ? missing_value() : (x < y ? x : y);
        case 'r':
            return is_missing(y) ? y : x;
        case 'u':
            return is_missing(x) ? x : y;
        case 'x':
            return is_missing(x) ? x : is_missing(y) ? y : x * y;
        case 'z':
            return missing ? 0.0 : x * y;
        case 'i':
            return x * y;
        default:
            return missing_value();
    }
}

// op over n stored pairs into out (ops + - * / r).
void combine_arrays(char op, double* out, const double* x, const double* y, int n) {
    switch (op) {
        case '+':
            pelox::numeric::add_vectors_into(out, x, y, n);
            break;
        case '*':
            pelox::numeric::multiply_vectors_elementwise(out, x, y, n);
            break;
        case '-':
            for (int k = 0; k < n; ++k) out[k] = x[k] - y[k];
            break;
        case '/':
            for (int k = 0; k < n; ++k) out[k] = x[k] / y[k];
            break;
        default:
            for (int k = 0; k < n; ++k) out[k] = is_missing(y[k]) ? y[k] : x[k];
            break;
    }
}

// The inner product of two full matrices from their stored doubles.
double stored_inner_product(char type, const double* x, const double* y, int n, int order) {
    double sum = 0.0;
    if (type == 's') {
        double diag = 0.0;
        for (int k = 0; k < n; ++k) sum += x[k] * y[k];
        for (int i = 0; i < order; ++i) {
            const int64_t k = pelox::packed_index(i, i);
            diag += x[k] * y[k];
        }
        return 2.0 * sum - diag;
    }
    if (type == 'b') {
        // Distance d from the diagonal occurs n positions for d = 0, else 2(n − d).
        for (int d = 0; d < n; ++d) sum += (d == 0 ? n : 2.0 * (n - d)) * x[d] * y[d];
        return sum;
    }
    for (int k = 0; k < n; ++k) sum += x[k] * y[k];
    return sum;
}

struct Operand {
    int number;
    int rows;
    int cols;
    char type;
    const double* p;  // in memory, or null
    double at(ZMAPROC& z, int i, int j) const {
        const int r = rows > 1 ? i : 0;
        const int c = cols > 1 ? j : 0;
        if (p != nullptr && type == 'r') return p[static_cast<int64_t>(r) * cols + c];
        if (p != nullptr && type == 'c') return p[static_cast<int64_t>(c) * rows + r];
        return zma_get_element(&z, number, r, c);
    }
};

// The repeated-vector layouts; false when none fits.
bool repeat_vector(char op, double* out, const Operand& a, const Operand& b, char rtype) {
    const bool a_vec = is_vector_shape(a.type, a.rows, a.cols);
    const bool b_vec = is_vector_shape(b.type, b.rows, b.cols);
    const int rows = max_int(a.rows, b.rows);
    const int cols = max_int(a.cols, b.cols);
    if (a.cols == b.cols && b.rows == 1 && b_vec && a.type == 'r' && rtype == 'r' &&
        a.rows == rows) {
        for (int i = 0; i < rows; ++i) {
            combine_arrays(op, out + static_cast<int64_t>(i) * cols,
                           a.p + static_cast<int64_t>(i) * cols, b.p, cols);
        }
        return true;
    }
    if (a.cols == b.cols && a.rows == 1 && a_vec && b.type == 'r' && rtype == 'r' &&
        b.rows == rows) {
        for (int i = 0; i < rows; ++i) {
            combine_arrays(op, out + static_cast<int64_t>(i) * cols, a.p,
                           b.p + static_cast<int64_t>(i) * cols, cols);
        }
        return true;
    }
    if (op == '*' && a.cols == b.cols && b.rows == 1 && b_vec && a.type == 'c' && rtype == 'c' &&
        a.rows == rows) {
        for (int j = 0; j < cols; ++j) {
            pelox::numeric::scale_vector_into(out + static_cast<int64_t>(j) * rows,
                                              a.p + static_cast<int64_t>(j) * rows, rows, b.p[j]);
        }
        return true;
    }
    if (a.rows == b.rows && b.cols == 1 && b_vec && a.type == 'c' && rtype == 'c' &&
        a.cols == cols) {
        for (int j = 0; j < cols; ++j) {
            combine_arrays(op, out + static_cast<int64_t>(j) * rows,
                           a.p + static_cast<int64_t>(j) * rows, b.p, rows);
        }
        return true;
    }
    if (a.rows == b.rows && a.cols == 1 && a_vec && b.type == 'c' && rtype == 'c' &&
        b.cols == cols) {
        for (int j = 0; j < cols; ++j) {
            combine_arrays(op, out + static_cast<int64_t>(j) * rows, a.p,
                           b.p + static_cast<int64_t>(j) * rows, rows);
        }
        return true;
    }
    if (op == '*' && a.rows == b.rows && a.cols == 1 && a_vec && b.type == 'r' && rtype == 'r' &&
        b.cols == cols) {
        for (int i = 0; i < rows; ++i) {
            pelox::numeric::scale_vector_into(out + static_cast<int64_t>(i) * cols,
                                              b.p + static_cast<int64_t>(i) * cols, cols, a.p[i]);
        }
        return true;
    }
    return false;
}

Operand operand_of(int number) {
    Operand x{number, 0, 0, '.', nullptr};
    x.type = zmagord(number, &x.rows, &x.cols);
    return x;
}

// The type of the result when the caller leaves it blank: the library's
// default for an inner product; else the operands' common type, or the
// type of the full operand a vector is repeated across.
char result_type(const ZMAPROC& z, char type, bool inner, const Operand& a, const Operand& b) {
    if (type != ' ') return type;
    if (inner) return z.type;
    if (a.type == b.type) return a.type;
    if (is_vector_shape(a.type, a.rows, a.cols) && is_full_type(b.type)) return b.type;
    if (is_vector_shape(b.type, b.rows, b.cols) && is_full_type(a.type)) return a.type;
    return z.type;
}

struct ResultMatrix {
    int number;     // c, or the temporary matrix when c is an operand of another shape
    bool in_place;  // c is an operand of the result's shape and type
};

// Fastens c in place when it is an operand of the result's shape and type;
// else allocates the result (1 x 1 for an inner product), in the temporary
// matrix when c is an operand.
ResultMatrix open_result(int c, const Operand& a, const Operand& b, char rtype, bool inner) {
    const int rows = max_int(a.rows, b.rows);
    const int cols = max_int(a.cols, b.cols);
    auto fits = [&](const Operand& x) {
        return x.rows == rows && x.cols == cols && x.type == rtype;
    };
    if (!inner && ((c == a.number && fits(a)) || (c == b.number && fits(b)))) {
        zmakey(c, kKeyFasten);
        return {c, true};
    }
    const int wo = c == a.number || c == b.number ? kTempMatrix : c;
    if (inner)
        zmaallo(wo, 1, 1, rtype);
    else
        zma_alloc_memory_or_disk(wo, rows, cols, rtype);
    return {wo, false};
}

// Whether the operands conform and the operation is known; with checking
// on, either fault is logged and flagged.
bool operands_valid(const ZMAPROC& z, const Operand& a, const Operand& b, char op) {
    const bool conform = (a.rows == b.rows && (a.cols == b.cols || a.cols == 1 || b.cols == 1)) ||
                         (a.cols == b.cols && (a.rows == 1 || b.rows == 1));
    bool valid = true;
    if (!conform) {
        if (z.check) {
            host_log_printf("%1zzmaelop: matrices %d and %d do not conform.", a.number, b.number);
            zma_dump_matrix_struct(a.number);
            zma_dump_matrix_struct(b.number);
            zmaerr(kErrInvalid);
        }
        valid = false;
    }
    if (!letter_in(op, kElopOps)) {
        if (z.check) {
            host_log_printf("%1zzmaelop: invalid operation: %c.", op);
            zmaerr(kErrInvalid);
        }
        valid = false;
    }
    return valid;
}

// The fast paths on stored doubles in memory (ops + - * / i r): operands of
// one shape pair by pair, or a vector repeated across the rows or columns
// of the other.  False when none applies.
bool combine_stored(const ZMAPROC& z, char op, ZMAMAT& o, const Operand& a, const Operand& b,
                    char rtype) {
    const bool inner = op == 'i';
    const bool memory = a.p != nullptr && b.p != nullptr && o.ptr != nullptr && !z.general &&
                        letter_in(op, "+-*/ir");
    if (!memory) return false;
    const bool same_shape = a.rows == b.rows && a.cols == b.cols;
    const bool both_vectors =
        is_vector_shape(a.type, a.rows, a.cols) && is_vector_shape(b.type, b.rows, b.cols);
    const bool same_type = a.type == b.type && (a.type == rtype || inner);
    if (same_shape && (same_type || (both_vectors && (inner || is_full_type(rtype))))) {
        const int n = zmanele(a.rows, a.cols, a.type);
        if (inner)
            o.ptr[0] = stored_inner_product(both_vectors ? 'r' : a.type, a.p, b.p, n, a.cols);
        else
            combine_arrays(op, o.ptr, a.p, b.p, n);
        return true;
    }
    return !inner && repeat_vector(op, o.ptr, a, b, rtype);
}

// The columns first..last of row i that a stored result of type rtype
// holds (cols columns).
void stored_columns(char rtype, int i, int cols, int* first, int* last) {
    *first = 0;
    *last = cols - 1;
    switch (rtype) {
        case 'b':
            *last = 0;
            break;
        case 'd':
            *first = *last = i;
            break;
        case 'l':
        case 's':
            *last = min_int(i, cols - 1);
            break;
        case 'u':
            *first = i;
            break;
        default:
            break;
    }
}

// Element by element through the library's element access: every position
// for an inner product, the stored pattern of the result otherwise; missing
// values throughout when the operands are not valid.
void combine_by_element(ZMAPROC& z, int wo, char op, const Operand& a, const Operand& b, char rtype,
                        bool valid) {
    if (z.memflow != 0 || z.comflow != 0)
        host_log_printf("zmaelop: general %c = %c %c %c.", rtype, a.type, op, b.type);
    if (z.comflow > 3) {
        zma_dump_matrix_struct(wo);
        zma_dump_matrix_struct(a.number);
        zma_dump_matrix_struct(b.number);
    }
    const bool inner = op == 'i';
    const int rows = max_int(a.rows, b.rows);
    const int cols = max_int(a.cols, b.cols);
    const double tol = z.singular;
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) {
        int first = 0, last = cols - 1;
        if (!inner) stored_columns(rtype, i, cols, &first, &last);
        for (int j = first; j <= last; ++j) {
            const double v =
                valid ? combine(op, a.at(z, i, j), b.at(z, i, j), tol) : missing_value();
            if (inner)
                sum += v;
            else
                zma_set_element(wo, i, j, v);
        }
    }
    if (inner) zma_set_element(wo, 0, 0, valid ? sum : missing_value());
}

}  // namespace

int zmaelop(int c, char type, int a, char op, int b) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaelop: %i %s (%c) = %i %s %c %i %s.", c, zma_name(c), type, a, zma_name(a),
                   op, b, zma_name(b));
    if (!zma_in_range(z, a) || !zma_in_range(z, b) || !zma_in_range(z, c))
        return zma_refuse_call(z, "%1zzmaelop: matrix number out of range.", "zmaelop: rc=%d.", 0);
    zma_print_if(1, a, "zmaelop left input");
    zma_print_if(1, b, "zmaelop right input");
    zmakeyl(kKeyMark, {a, b});
    Operand A = operand_of(a);
    Operand B = operand_of(b);
    const bool inner = op == 'i';
    const char rtype = result_type(z, type, inner, A, B);
    const ResultMatrix result = open_result(c, A, B, rtype, inner);
    zmakeyl(kKeyFasten, {a, b});
    // Operands that do not conform, or an unknown op, give missing values
    // everywhere without reading the operands.
    const bool valid = operands_valid(z, A, B, op);
    ZMAMAT& o = z.table[result.number];
    const int orows = inner ? 1 : max_int(A.rows, B.rows);
    if (o.type == rtype && (result.in_place || o.nrows == orows)) {
        A.p = z.table[a].ptr;
        B.p = z.table[b].ptr;
        if (!(valid && combine_stored(z, op, o, A, B, rtype)))
            combine_by_element(z, result.number, op, A, B, rtype, valid);
        o.current = 0;
    }
    zmaclea(result.number == kTempMatrix ? c : 0);
    zma_print_if(0, c, "zmaelop result");
    zma_call_return(z, "zmaelop: rc=%d.", 0);
    return 0;
}

}  // namespace pelox::zma
