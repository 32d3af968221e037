// Inverses of numbered matrices by storage type (reciprocals, triangular
// inverse, LDL' for symmetric matrices, a QR-based generalised inverse for
// full matrices of any shape) and the log-determinant of symmetric,
// diagonal and triangular matrices.
#include <cmath>
#include <cstring>

#include "numeric/blas_vectors.h"
#include "numeric/cholesky_packed.h"
#include "numeric/ldlt_packed.h"
#include "numeric/norm_rotation.h"
#include "numeric/qr_pivoted.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::host_print_printf;
using pelox::core::max_int;
using pelox::core::min_int;

namespace pelox::zma {

// Inverts a packed triangle in place in three passes: scale to a unit diagonal, invert the unit
// triangle, scale back. For rows (2) and (4, 5) the array 2, 4, 5 becomes 1, 2, 1, then 1, -2, 1,
// and finally 0.5, -0.4, 0.2. Needs n doubles of work. Returns 1 for a zero matrix or a small
// diagonal, and in the latter case the array may already be partly scaled.
int zma_invert_triangular(double* a, int n, double* work, double tol) {
    const int64_t stored = pelox::packed_size(n);
    // The norm of all stored elements sets the scale, so the pivot test does not depend on the
    // units of the matrix.
    const double s = pelox::numeric::compute_norm2(static_cast<int>(stored), 1, a);
    if (s == 0.0) return 1;
    const double threshold = s * tol;
    // Row j starts at j(j + 1) / 2 and ends with its diagonal, so the diagonal of row 2 is element
    // 5.
    auto diag = [&](int j) -> double& { return a[static_cast<int64_t>(j) * (j + 3) / 2]; };
    bool unit = true;
    for (int j = 0; j < n && unit; ++j) unit = std::fabs(diag(j) - 1.0) <= threshold;
    if (!unit) {
        // L = L1·D: scale each column by its diagonal, leaving a unit triangle.
        for (int j = 0; j < n; ++j) {
            const double d = diag(j);
            // Written as a negated comparison so that a NaN on the diagonal also ends the
            // inversion.
            if (!(std::fabs(d) >= threshold)) return 1;
            const double inv = 1.0 / d;
            work[j] = inv;
            diag(j) = 1.0;
            for (int k = j + 1; k < n; ++k) a[pelox::packed_index(k, j)] *= inv;
        }
    }
    // Unit lower inverse in place, rows finished top down: row j already
    // holds its inverse row when the rows below use it.
    for (int j = 0; j + 1 < n; ++j) {
        const double* row_j = a + pelox::packed_size(j);
        for (int k = j + 1; k < n; ++k) {
            double* row_k = a + pelox::packed_size(k);
            // Read before the next line overwrites it, as the update of the elements to its left
            // still needs the old value.
            const double v = row_k[j];
            row_k[j] = -v;
            pelox::numeric::add_scaled_vector(row_k, row_j, j, -v);
        }
    }
    if (!unit) {
        // (L1·D)⁻¹ = D⁻¹·L1⁻¹: row i scaled by 1/d_i.
        for (int i = 0; i < n; ++i) {
            double* row = a + pelox::packed_size(i);
            // Covers i + 1 elements, so the unit diagonal itself turns into 1/d.
            pelox::numeric::scale_vector_into(row, row, i + 1, work[i]);
        }
    }
    return 0;
}

namespace {

// The generalised inverse of a full m×n matrix through a pivoted QR of its
// tall orientation X (big × small, row-major); 0, 1 for a failed step, or
// the negated rank deficiency / zero-diagonal count.
int full_inverse(int wo, int in, int w, int m, int n, double tol) {
    ZMAPROC& z = zst();
    const int big = max_int(m, n);
    const int small = min_int(m, n);
    // A wide matrix stored by columns has the same memory layout as its transpose stored by rows.
    // Either way X is row-major with small elements to a row; a 2 x 5 input is factored as 5 x 2.
    const char xtype = m >= n ? 'r' : 'c';
    int src = in;
    // The input itself is factored only for an in-place call whose storage already fits, since it
    // is to be replaced anyway. Otherwise a copy is factored and the input stays intact.
    if (!(z.table[in].type == xtype && wo == kTempMatrix)) {
        if (zmacopy(w, xtype, in) != 0) return 1;
        zmakey(in, kKeyPutAway);
        src = w;
    }
    if (zmakey(src, kKeyLock) != 0) return 1;
    // The inverse is n x m, stored in the order opposite to X, so that it too consists of big
    // lines of small elements.
    if (zmaallo(wo, n, m, m >= n ? 'c' : 'r') != 0) return 1;
    const int w2 = zmanum(kWorkStruct);
    // With a type given this allocates big x (big + 3) zeros: a square of order big, then three
    // vectors of big. For big = 4, the 28 doubles hold the square at 0, rdiag at 16, work at 20
    // and the pivots at 24. The zeros matter, because only the diagonal of the square is set
    // below.
    zmareps(w2, 0.0, 0, big, 0, big + 3, 'r');
    // zmareps reports no failure through its return value, so the type of the structure is tested
    // instead.
    if (z.table[w2].type != 'r' || zmakey(w2, kKeyLock) != 0 || zmakey(src, kKeyLock) != 0 ||
        zmakey(wo, kKeyLock) != 0) {
        return 1;
    }
    double* ws = zmawrit(w2);
    double* x = zmawrit(src);
    double* out = zmawrit(wo);
    if (ws == nullptr || x == nullptr || (out == nullptr && big * small > 0)) return 1;
    const int64_t square = static_cast<int64_t>(big) * big;
    for (int i = 0; i < big; ++i) ws[static_cast<int64_t>(i) * big + i] = 1.0;
    double* rdiag = ws + square;
    double* work = rdiag + big;
    int* pivots = reinterpret_cast<int*>(work + big);  // zero: every column free
    const int deficient = pelox::numeric::factor_qr_pivoted(big, small, big, small, big, pivots,
                                                            tol, x, ws, rdiag, work);
    // A rank deficiency is returned negated, which keeps it apart from the 1 used for storage
    // failures; the solve step is then not reached.
    if (deficient != 0) return -deficient;
    const int zeros =
        pelox::numeric::solve_qr_pivoted(pelox::numeric::kQrSolveColumns, small, big, small, big,
                                         small, pivots, x, ws, out, rdiag, work);
    return -zeros;
}

}  // namespace

// Chooses the method by storage type. In the triangular, symmetric and full branches 1 means that
// storage failed and a negative value that the numerical step did. The input and output may be the
// same matrix.
int zmainv(int out, int in) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmainv : inverse=%i %s input=%i %s", out, zma_name(out), in, zma_name(in));
    if (!zma_in_range(z, in) || !zma_in_range(z, out)) {
        host_log_printf("%1zzmainv: matrix number %i out of range.",
                        zma_in_range(z, in) ? out : in);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmainv : rc=%d.", 1);
        return 1;
    }
    zma_print_if(1, in, "zmainv input");
    if (z.comflow > 3) zma_dump_matrix_struct(in);
    zmakeyl(kKeyMark, {in, out});
    int m = 0, n = 0;
    const char type = zmagord(in, &m, &n);
    const int w = zmanum(kWorkStruct);
    const int wo = out == in ? kTempMatrix : out;
    const double tol = z.singular;
    int rc = 0;
    switch (type) {
        case 'd':
            rc = zmascop(out, 1.0, '/', in);
            break;
        case 'l':
        case 'u':
            // The copy keeps the input's type, and the inversion then works on it in place. One
            // routine serves both triangles, because an upper triangle packed by columns has the
            // layout of its transposed lower triangle packed by rows.
            if (zmacopy(wo, ' ', in) != 0) {
                rc = 1;
                break;
            }
            zmakey(in, kKeyPutAway);
            if (zmaallo(w, n, 1, 'r') != 0 || zmakey(wo, kKeyLock) != 0) {
                rc = 1;
                break;
            }
            rc = -zma_invert_triangular(zmawrit(wo), n, zmawrit(w), tol);
            break;
        case 's':
        case 'b': {
            int src = in;
            // The factorisation overwrites its matrix. Only a type 's' input that is to be
            // replaced can be factored where it stands; type 'b' must first be converted to the
            // packed form.
            if (type == 'b' || out != in) {
                if (zmacopy(w, 's', in) != 0) {
                    rc = 1;
                    break;
                }
                zmakey(in, kKeyPutAway);
                src = w;
            }
            if (zmakey(src, kKeyLock) != 0 || zmaallo(wo, n, n, 's') != 0) {
                rc = 1;
                break;
            }
            // Both pointers are taken after the last allocation in this branch.
            double* f = zmawrit(src);
            double* inv = zmawrit(wo);
            const int e = pelox::numeric::factor_ldlt_packed(f, n, tol);
            if (e != 0) {
                rc = -e;
                break;
            }
            pelox::numeric::invert_from_ldlt_packed(f, inv, n);
            break;
        }
        default:
            if (type == 'r' || type == 'c') {
                rc = full_inverse(wo, in, w, m, n, tol);
            } else {
                host_log_printf("%1zzmainv: matrix %d of type %c cannot be inverted.", in, type);
                zmaerr(kErrInvalid);
                rc = 1;
            }
            break;
    }
    // Reached from the failing branches too, so the matrices are released in every case.
    zmaclea(out);
    zma_print_if(0, out, "zmainv inverse");
    if (z.comflow > 3) zma_dump_matrix_struct(out);
    zma_call_return(z, "zmainv : rc=%d.", rc);
    return rc;
}

int zmaldet(int m, double* logdet) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaldet: %i %s, logdet= %p.", m, zma_name(m), static_cast<void*>(logdet));
    *logdet = 0.0;
    if (!zma_in_range(z, m)) {
        host_log_printf("%1zzmaldet: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmaldet: rc=%d.", 2);
        return 2;
    }
    zma_print_if(1, m, "zmaldet input");
    zmakey(m, kKeyMark);
    const int w = zmanum(kWorkStruct);
    zmakey(m, kKeyFasten);
    int rows = 0, cols = 0;
    const char type = zmagord(m, &rows, &cols);
    const double tol = z.singular;
    int rc = 0;
    if (rows != cols && z.check) {
        host_log_printf("%1zzmaldet: matrix %d is not square.", m);
        zma_dump_matrix_struct(m);
        zmaerr(kErrInvalid);
    }
    const bool factored = type == 'b' || type == 's';
    double* f = nullptr;
    if (factored) {
        // The factorisation runs in a packed copy, so the caller's matrix keeps its values.
        if (zmacopy(w, 's', m) != 0 || zmakey(w, kKeyLock) != 0) {
            zmaclea(0);
            zma_call_return(z, "zmaldet: rc=%d.", 2);
            return 2;
        }
        f = zmawrit(w);
    } else if (type != 'd' && type != 'l' && type != 'u') {
        if (z.check) {
            host_log_printf("%1zzmaldet: log determinant for %c %s", type,
                            "matrices not implemented.");
            zmaerr(kErrInvalid);
        }
        zmaclea(0);
        zma_call_return(z, "zmaldet: rc=%d.", 0);
        return 0;
    }
    // With checking off a non-square matrix gets this far, and the loop then stays within its
    // leading square part.
    const int order = min_int(rows, cols);
    for (int i = 0; i < order; ++i) {
        // Read from the original matrix and not from the copy being factored; it scales the
        // tolerance for pivot i. The factorisation advances one row per pass, so the rows must be
        // taken in order.
        double e = zma_get_element(&z, m, i, i);
        // A missing or nonpositive diagonal has no logarithm: it ends the
        // computation like a small pivot does.
        if (!is_missing(e) && factored)
            e = pelox::numeric::factor_cholesky_zero_pivots(i, f, tol * e);
        // The comparison is false for a NaN, so that ends the loop as well. The limit is tol
        // itself, not scaled by the matrix.
        if (is_missing(e) || !std::isgreater(e, tol)) {
            if (z.comflow != 0) host_log_printf("zmaldet: log(%g) avoided.", e);
            *logdet = -1.0;
            rc = 1;
            break;
        }
        *logdet += std::log(e);
    }
    // The factor has to be printed before zmaclea, while the work matrix is still held.
    if (rc == 0 && z.detail && factored) zmapmat(w, "cholesky result");
    zmaclea(0);
    if (z.print) host_print_printf("zmaldet result: %g.", *logdet);
    zma_call_return(z, "zmaldet: rc=%d.", rc);
    return rc;
}

}  // namespace pelox::zma
