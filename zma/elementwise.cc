// zmaelop: c = a op b element by element, for 18 operations, where a row, a
// column or a single element of one operand may be repeated across the other.
#include <cmath>
#include <cstring>

#include "numeric/blas_vectors.h"
#include "numeric/vector_kernels.h"
#include "zma/zma_internal.h"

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
            pelox::add_vectors_into(out, x, y, n);
            break;
        case '*':
            pelox::multiply_vectors_elementwise(out, x, y, n);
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
            const int64_t k = static_cast<int64_t>(i) * (i + 3) / 2;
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
            pelox::scale_vector_into(out + static_cast<int64_t>(j) * rows,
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
            pelox::scale_vector_into(out + static_cast<int64_t>(i) * cols,
                                     b.p + static_cast<int64_t>(i) * cols, cols, a.p[i]);
        }
        return true;
    }
    return false;
}

}  // namespace

int zmaelop(int c, char type, int a, char op, int b) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaelop: %i %s (%c) = %i %s %c %i %s.", c, zma_name(c), type, a, zma_name(a),
                   op, b, zma_name(b));
    if (!zma_in_range(z, a) || !zma_in_range(z, b) || !zma_in_range(z, c)) {
        host_log_printf("%1zzmaelop: matrix number out of range.");
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmaelop: rc=%d.", 0);
        return 0;
    }
    zma_print_if(1, a, "zmaelop left input");
    zma_print_if(1, b, "zmaelop right input");
    zmakeyl(kKeyMark, {a, b});
    Operand A{a, 0, 0, '.', nullptr};
    Operand B{b, 0, 0, '.', nullptr};
    A.type = zmagord(a, &A.rows, &A.cols);
    B.type = zmagord(b, &B.rows, &B.cols);
    const bool inner = op == 'i';
    const int rows = max_int(A.rows, B.rows);
    const int cols = max_int(A.cols, B.cols);
    const bool conform = (A.rows == B.rows && (A.cols == B.cols || A.cols == 1 || B.cols == 1)) ||
                         (A.cols == B.cols && (A.rows == 1 || B.rows == 1));
    char rtype = type;
    if (rtype == ' ') {
        if (inner)
            rtype = z.type;
        else if (A.type == B.type)
            rtype = A.type;
        else if (is_vector_shape(A.type, A.rows, A.cols) && is_full_type(B.type))
            rtype = B.type;
        else if (is_vector_shape(B.type, B.rows, B.cols) && is_full_type(A.type))
            rtype = A.type;
        else
            rtype = z.type;
    }
    const int orows = inner ? 1 : rows;
    const int ocols = inner ? 1 : cols;
    auto fits = [&](const Operand& x) {
        return x.rows == rows && x.cols == cols && x.type == rtype;
    };
    int wo = c;
    bool in_place = false;
    if (!inner && ((c == a && fits(A)) || (c == b && fits(B)))) {
        in_place = true;
        zmakey(c, kKeyFasten);
    } else {
        if (c == a || c == b) wo = kTempMatrix;
        if (inner)
            zmaallo(wo, 1, 1, rtype);
        else
            zma_alloc_memory_or_disk(wo, orows, ocols, rtype);
    }
    zmakeyl(kKeyFasten, {a, b});
    // Operands that do not conform, or an unknown op, give missing values
    // everywhere without reading the operands.
    bool valid = true;
    if (!conform) {
        if (z.check) {
            host_log_printf("%1zzmaelop: matrices %d and %d do not conform.", a, b);
            zma_dump_matrix_struct(a);
            zma_dump_matrix_struct(b);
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
    ZMAMAT& o = z.table[wo];
    if (o.type == rtype && (in_place || o.nrows == orows)) {
        A.p = z.table[a].ptr;
        B.p = z.table[b].ptr;
        const bool memory = A.p != nullptr && B.p != nullptr && o.ptr != nullptr && !z.general &&
                            letter_in(op, "+-*/ir");
        const bool same_shape = A.rows == B.rows && A.cols == B.cols;
        const bool both_vectors =
            is_vector_shape(A.type, A.rows, A.cols) && is_vector_shape(B.type, B.rows, B.cols);
        const bool same_type = A.type == B.type && (A.type == rtype || inner);
        bool done = false;
        if (valid && memory && same_shape &&
            (same_type || (both_vectors && (inner || is_full_type(rtype))))) {
            const int n = zmanele(A.rows, A.cols, A.type);
            if (inner) {
                o.ptr[0] = stored_inner_product(both_vectors ? 'r' : A.type, A.p, B.p, n, A.cols);
            } else {
                combine_arrays(op, o.ptr, A.p, B.p, n);
            }
            done = true;
        } else if (valid && memory && !inner && op != 'i') {
            done = repeat_vector(op, o.ptr, A, B, rtype);
        }
        if (!done) {
            if (z.memflow != 0 || z.comflow != 0)
                host_log_printf("zmaelop: general %c = %c %c %c.", rtype, A.type, op, B.type);
            if (z.comflow > 3) {
                zma_dump_matrix_struct(wo);
                zma_dump_matrix_struct(a);
                zma_dump_matrix_struct(b);
            }
            const double tol = z.singular;
            double sum = 0.0;
            for (int i = 0; i < rows; ++i) {
                int first = 0;
                int last = cols - 1;
                // The inner product visits every position; a stored result only its pattern.
                if (!inner) {
                    switch (rtype) {
                        case 'b':
                            last = 0;
                            break;
                        case 'd':
                            first = last = i;
                            break;
                        case 'l':
                        case 's':
                            last = min_int(i, cols - 1);
                            break;
                        case 'u':
                            first = i;
                            break;
                        default:
                            break;
                    }
                }
                for (int j = first; j <= last; ++j) {
                    const double v =
                        valid ? combine(op, A.at(z, i, j), B.at(z, i, j), tol) : missing_value();
                    if (inner)
                        sum += v;
                    else
                        zma_set_element(wo, i, j, v);
                }
            }
            if (inner) zma_set_element(wo, 0, 0, valid ? sum : missing_value());
        }
        o.current = 0;
    }
    zmaclea(wo == kTempMatrix ? c : 0);
    zma_print_if(0, c, "zmaelop result");
    zma_call_return(z, "zmaelop: rc=%d.", 0);
    return 0;
}
