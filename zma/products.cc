// Matrix products of numbered matrices in any storage type, in memory or on
// disk: the general product (zmamult), the symmetric triple product r·s·r'
// (zmatrip) and the cross-product x'·x (zmaxpx).  Compiled kernels serve the
// common cases in memory; the element paths serve every other case.
#include <cstring>

#include "packed_index.h"
#include "zma/product_kernels.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::max_int;
using pelox::core::min_int;

namespace pelox::zma {

namespace {

double* packed_at(double* p, int j, int l) { return p + pelox::packed_index(j, l); }

void clear_stored(int m) {
    ZMAMAT& a = zmat(m);
    const int64_t n = zma_count(a.nrows, a.ncols, a.type);
    if (a.ptr != nullptr && n > 0) std::memset(a.ptr, 0, static_cast<size_t>(n) * sizeof(double));
}

}  // namespace

int zmamult(int c, char type, int a, int b) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmamult: %i %s (%c) = %i %s * %i %s.", c, zma_name(c), type, a, zma_name(a),
                   b, zma_name(b));
    if (!zma_in_range(z, a) || !zma_in_range(z, b) || !zma_in_range(z, c))
        return zma_refuse_call(z, "%1zzmamult: matrix number out of range.", "zmamult: rc=%d.", 0);
    zma_print_if(1, a, "zmamult left input");
    zma_print_if(1, b, "zmamult right input");
    if (type == ' ') type = z.type;
    zmakeyl(kKeyMark, {a, b, c});
    const int wo = (c == a || c == b) ? kTempMatrix : c;
    int m = 0, k = 0, k2 = 0, n = 0;
    const char ta = zmagord(a, &m, &k);
    const char tb = zmagord(b, &k2, &n);
    zma_alloc_memory_or_disk(wo, m, n, type);
    const bool conform = k == k2;
    if (!conform && z.check) {
        host_log_printf("%1zzmamult: matrices %d and %d do not conform.", a, b);
        zma_dump_matrix_struct(a);
        zma_dump_matrix_struct(b);
        zmaerr(kErrInvalid);
    }
    zmakeyl(kKeyFasten, {a, b, wo});
    if (z.table[wo].type == type && z.table[wo].nrows == m) {
        const ProductKernel kernel = find_product_kernel(type, ta, tb);
        const bool memory =
            z.table[a].ptr != nullptr && z.table[b].ptr != nullptr && z.table[wo].ptr != nullptr;
        if (kernel != nullptr && memory && !z.general && conform) {
            kernel(zmawrit(wo), zmaread(a), zmaread(b), m, k, n);
        } else {
            // Sums run over the common nonzero range, so even operands that
            // do not conform are never read outside.
            if (z.memflow != 0 || z.comflow != 0)
                host_log_printf("zmamult: general %c = %c * %c.", type, ta, tb);
            if (z.comflow > 3) {
                zma_dump_matrix_struct(wo);
                zma_dump_matrix_struct(a);
                zma_dump_matrix_struct(b);
            }
            for (int i = 0; i < m; ++i) {
                int f = 0, l = 0, fa = 0, la = 0;
                zmanonz(wo, 'r', i, &f, &l, 'w');
                zmanonz(a, 'r', i, &fa, &la, 'r');
                for (int j = f; j <= l; ++j) {
                    int fb = 0, lb = 0;
                    zmanonz(b, 'c', j, &fb, &lb, 'r');
                    const int lo = max_int(fa, fb);
                    const int hi = min_int(la, lb);
                    double sum = 0.0;
                    for (int t = lo; t <= hi; ++t)
                        sum += zma_get_element(&z, a, i, t) * zma_get_element(&z, b, t, j);
                    zma_set_element(wo, i, j, sum);
                }
            }
        }
    }
    zmaclea(c);
    zma_print_if(0, c, "zmamult result");
    zma_call_return(z, "zmamult: rc=%d.", 0);
    return 0;
}

namespace {

// The product from a column-major r on disk with a diagonal s into an output
// in memory, one column of r at a time; false when no work vector fits.
bool triple_by_columns(int out, int r, int s, int m, int k) {
    ZMAPROC& z = zst();
    const int w = zmanum(kWorkStruct);
    zmakey(s, kKeyUnlock);
    zmakey(s, kKeyMark);
    int rc;
    {
        IgnoreMemory guard;
        rc = zmaallo(w, m, 1, 'r');
    }
    zmakey(s, kKeyFasten);
    if (rc != 0) return false;
    if (z.memflow != 0 || z.comflow != 0)
        host_log_printf("zmatrip: special product from disk column-wise.");
    clear_stored(out);
    double* o = z.table[out].ptr;
    double* work = z.table[w].ptr;
    for (int t = 0; t < k; ++t) {
        const double* col = zmavec(r, 'c', t, 0, m - 1, work, 'c');
        if (col == nullptr) continue;
        const double h = zma_get_element(&z, s, t, t);
        for (int j = 0; j < m; ++j) {
            for (int l = 0; l <= j; ++l) *packed_at(o, j, l) += col[j] * h * col[l];
        }
    }
    z.table[out].current = 0;
    return true;
}

}  // namespace

namespace {

// Whether zmatrip can form r·s·r' of type `type` from r (m x k) of type tr
// and s (k2 rows) of type ts, into c with `acc`; each fault is logged
// when checking.
bool triple_arguments_valid(const ZMAPROC& z, int c, int r, int s, int wo, char type, char ts,
                            int m, int k, int k2, bool acc) {
    bool ok = true;
    if (!letter_in(ts, "bds")) {
        if (z.check) host_log_printf("%1zzmatrip: matrix %d must be a symmetric type.", s);
        ok = false;
    }
    if (type != 'd' && type != 's') {
        if (z.check) host_log_printf("%1zzmatrip: output type %c must be 'd' or 's'.", type);
        ok = false;
    }
    if (acc && z.table[c].nrows != m) {
        if (z.check)
            host_log_printf("%1zzmatrip: matrix %d has wrong number of %s %d.", r,
                            "rows for accumulating in", wo);
        ok = false;
    }
    if (k != k2) {
        if (z.check) host_log_printf("%1zzmatrip: matrices %d and %d do not conform.", r, s);
        ok = false;
    }
    return ok;
}

// r·s·r' added element by element into wo (m x m of type `type`, lower
// triangle or diagonal), s diagonal (ts 'd') or symmetric.
void triple_by_element(ZMAPROC& z, int wo, int r, int s, char type, char ts, int m, int k) {
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < k; ++j) {
            double x = 0.0;
            if (ts == 'd') {
                x = zma_get_element(&z, r, i, j) * zma_get_element(&z, s, j, j);
            } else {
                for (int t = 0; t < k; ++t)
                    x += zma_get_element(&z, r, i, t) * zma_get_element(&z, s, t, j);
            }
            for (int f = type == 'd' ? i : 0; f <= i; ++f) {
                zma_set_element(wo, i, f,
                                zma_get_element(&z, wo, i, f) + zma_get_element(&z, r, f, j) * x);
            }
        }
    }
}

}  // namespace

int zmatrip(int c, char type, int r, int s, int acc) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmatrip: %i %s (%c) = %i %s * %i %s * %i %s', acc=%i.", c, zma_name(c), type,
                   r, zma_name(r), s, zma_name(s), r, zma_name(r), acc);
    if (!zma_in_range(z, r) || !zma_in_range(z, s) || !zma_in_range(z, c))
        return zma_refuse_call(z, "%1zzmatrip: matrix number out of range.", "zmatrip: rc=%i.", 0);
    zma_print_if(1, r, "zmatrip inrec");
    zma_print_if(1, s, "zmatrip insym");
    if (acc) zma_print_if(1, c, "zmatrip outnum (at input)");
    zmakeyl(kKeyMark, {r, s, c});
    int m = 0, k = 0, k2 = 0, k3 = 0;
    const char tr = zmagord(r, &m, &k);
    const char ts = zmagord(s, &k2, &k3);
    if (type == ' ') type = (tr == 'd' && ts == 'd') ? 'd' : 's';
    const int wo = (c == r || c == s) ? kTempMatrix : c;
    if (!triple_arguments_valid(z, c, r, s, wo, type, ts, m, k, k2, acc != 0)) {
        // The product is not formed: its sums would reach outside the operands.
        if (z.check) {
            zma_dump_matrix_struct(wo);
            zma_dump_matrix_struct(r);
            zma_dump_matrix_struct(s);
        }
        zmaerr(kErrInvalid);
        zmaclea(c);
        zma_call_return(z, "zmatrip: rc=%i.", 0);
        return 0;
    }
    // An output accumulated in place keeps its values wherever they are;
    // allocating it afresh would drop a copy that is on disk.
    const ZMAMAT& oc = z.table[c];
    const bool keep = acc && wo == c && oc.type == type && oc.nrows == m && oc.ncols == m;
    if (!keep) zma_alloc_memory_or_disk(wo, m, m, type);
    zmakeyl(kKeyFasten, {r, s, wo});
    if (z.table[wo].type == type && z.table[wo].nrows == m) {
        const TripleKernel kernel = find_triple_kernel(type, tr, ts);
        const bool out_mem = z.table[wo].ptr != nullptr;
        const bool r_mem = z.table[r].ptr != nullptr;
        const bool memory = out_mem && r_mem && z.table[s].ptr != nullptr;
        if (kernel != nullptr && memory && !acc && !z.general) {
            const double* pr = zmaread(r);
            kernel(zmawrit(wo), pr, zmaread(s), pr, m, k);
        } else {
            if (z.memflow != 0 || z.comflow != 0)
                host_log_printf("zmatrip: general %c = %c*%c*%c'.", type, tr, ts, tr);
            if (z.comflow > 3) {
                zma_dump_matrix_struct(r);
                zma_dump_matrix_struct(s);
            }
            bool by_columns = false;
            if (acc) {
                if (wo != c) zmacopy(wo, type, c);
            } else {
                if (out_mem && !r_mem && type == 's' && ts == 'd' && tr == 'c' && !z.general) {
                    by_columns = triple_by_columns(wo, r, s, m, k);
                }
                if (!by_columns) zmareps(wo, 0.0, 0, m, 0, m, type);
            }
            if (!by_columns) triple_by_element(z, wo, r, s, type, ts, m, k);
        }
    }
    zmaclea(c);
    zma_print_if(0, c, "zmatrip result");
    zma_call_return(z, "zmatrip: rc=%i.", 0);
    return 0;
}

namespace {

// Readies the output of zmaxpx: with `acc` an output of the symmetric k x k
// shape to add into (x itself is copied to the temporary matrix first), else
// a new symmetric k x k matrix.  False when there is nothing to add into,
// with *rc 1 when the copy failed.
bool open_xpx_output(ZMAPROC& z, int out, int x, int wo, int k, bool acc, int* rc) {
    if (!acc) {
        zma_alloc_memory_or_disk(wo, k, k, 's');
        return z.table[wo].type == 's';
    }
    if (out == x && zmacopy(kTempMatrix, 's', x) != 0) {
        *rc = 1;
        return false;
    }
    if (z.table[wo].type == 's' && z.table[wo].nrows == k && z.table[wo].ncols == k) return true;
    if (z.check) {
        if (z.table[wo].type != 's')
            host_log_printf("%1zzmaxpx: output matrix %i must be symmetric.", out);
        else
            host_log_printf("%1zzmaxpx: output does not conform.");
        zma_dump_matrix_struct(wo);
        zma_dump_matrix_struct(x);
    }
    zmaerr(kErrInvalid);
    return false;  // nothing is added to an output of another shape
}

// The compiled kernel of x'x for x of type tx (m x k), reading x's array as
// the transposed storage of x', and its inner dimension; null for a type
// without one.
ProductKernel xpx_kernel(char tx, int m, int k, int* inner) {
    *inner = m;
    switch (tx) {
        case 'r':
            return find_product_kernel('s', 'c', 'r');
        case 'c':
            return find_product_kernel('s', 'r', 'c');
        case 'l':
            return find_product_kernel('s', 'u', 'l');
        case 's':
            *inner = k;
            return find_product_kernel('s', 's', 's');
        default:
            return nullptr;
    }
}

// x'x from a row-major x (m x k) on disk into an output in memory, one row
// of x at a time; false when no work vector fits.
bool xpx_by_rows(ZMAPROC& z, int wo, int x, int m, int k, bool acc) {
    const int w = zmanum(kWorkStruct);
    int wrc;
    {
        IgnoreMemory guard;
        wrc = zmaallo(w, 1, k, 'r');
    }
    if (wrc != 0) return false;
    if (z.memflow != 0 || z.comflow != 0)
        host_log_printf("zmaxpx : special xpx from disk row-wise.");
    if (!acc) clear_stored(wo);
    double* o = z.table[wo].ptr;
    double* work = z.table[w].ptr;
    for (int t = 0; t < m; ++t) {
        const double* row = zmavec(x, 'r', t, 0, k - 1, work, 'c');
        if (row == nullptr) continue;
        for (int j = 0; j < k; ++j) {
            for (int l = 0; l <= j; ++l) *packed_at(o, j, l) += row[j] * row[l];
        }
    }
    z.table[wo].current = 0;
    return true;
}

// x'x element by element over the nonzero ranges of x's columns, added to
// the output with `acc`.
void xpx_by_element(ZMAPROC& z, int wo, int x, int k, bool acc) {
    zmakeyl(kKeyUnlock, {wo, x});
    zmakeyl(kKeyFasten, {x, wo});
    for (int i = 0; i < k; ++i) {
        int fi = 0, li = 0;
        zmanonz(x, 'c', i, &fi, &li, 'r');
        for (int j = 0; j <= i; ++j) {
            int fj = 0, lj = 0;
            zmanonz(x, 'c', j, &fj, &lj, 'r');
            double sum = acc ? zma_get_element(&z, wo, i, j) : 0.0;
            for (int t = max_int(fi, fj); t <= min_int(li, lj); ++t) {
                sum += zma_get_element(&z, x, t, i) * zma_get_element(&z, x, t, j);
            }
            zma_set_element(wo, i, j, sum);
        }
    }
}

}  // namespace

int zmaxpx(int out, int x, int acc) {
    ZMAPROC& z = zst();
    if (zma_entry_traced(z)) {
        host_log_printf("zmaxpx : %i %s%s= %i' * %i %s, (%c).", out, zma_name(out),
                        acc ? " +" : " ", x, x, zma_name(x),
                        zma_in_range(z, x) ? z.table[x].type : '?');
    }
    zma_enter(z);
    if (!zma_in_range(z, x) || !zma_in_range(z, out))
        return zma_refuse_call(z, "%1zzmaxpx: matrix number out of range.", "zmaxpx : rc=%d.", 1);
    zma_print_if(1, x, "zmaxpx input");
    int rc = 0;
    zmakeyl(kKeyMark, {out, x});
    int m = 0, k = 0;
    const char tx = zmagord(x, &m, &k);
    const int wo = out == x ? kTempMatrix : out;
    if (open_xpx_output(z, out, x, wo, k, acc != 0, &rc)) {
        zmakeyl(kKeyFasten, {wo, x});
        const bool memory = z.table[x].ptr != nullptr && z.table[wo].ptr != nullptr;
        int inner = m;
        const ProductKernel kernel = xpx_kernel(tx, m, k, &inner);
        if (kernel != nullptr && memory && !acc && !z.general) {
            // x's array read as x' is the transposed storage of the same doubles.
            const double* px = zmaread(x);
            kernel(zmawrit(wo), px, px, k, inner, k);
        } else {
            if (z.memflow != 0 || z.comflow != 0) {
                host_log_printf("zmaxpx : general %c, input memory = %c, output memory = %c.", tx,
                                static_cast<char>(zmatabl(x, 'm')),
                                static_cast<char>(zmatabl(wo, 'm')));
            }
            if (z.comflow > 3) zma_dump_matrix_struct(x);
            const bool by_rows =
                tx == 'r' && z.table[wo].ptr != nullptr && xpx_by_rows(z, wo, x, m, k, acc != 0);
            if (!by_rows) xpx_by_element(z, wo, x, k, acc != 0);
        }
    }
    zmaclea(out);
    zma_print_if(0, out, "zmaxpx result");
    zma_call_return(z, "zmaxpx : rc=%d.", rc);
    return rc;
}

}  // namespace pelox::zma
