// Rectangular parts of matrices: a block of consecutive rows and columns
// (zmaextr), rows and columns chosen by index vectors (zmaindx), and a block
// of a matrix overwritten by another matrix (zmarep).
#include <cmath>
#include <cstring>

#include "packed_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::max_int;
using pelox::core::min_int;

namespace pelox::zma {

namespace {

// Output type chosen for type ' ' by zmaextr.
char extract_type(const ZMAPROC& z, char in_type, int rows, int cols) {
    // A single row or column has the same element order in both full layouts, so the choice only
    // settles the letter. A 1 x 1 block becomes 'r' because the row test comes first.
    if (is_full_type(in_type)) {
        if (rows == 1) return 'r';
        if (cols == 1) return 'c';
        return in_type;
    }
    // Packed and diagonal inputs give a full output, since a block cut from them is in general
    // neither triangular nor symmetric. An upper triangle goes to columns, the others to rows,
    // unless a copy order is set.
    if (z.copyorder != 0) return static_cast<char>(z.copyorder);
    return in_type == 'u' ? 'c' : 'r';
}

// The direct paths of zmaextr; false when the pair of types has none.
bool extract_direct(double* out, char to, int orows, int ocols, const double* in, char from,
                    int nrows, int ncols, int r1, int c1) {
    if (is_full_type(to) && is_full_type(from)) {
        // The block is one contiguous run only when it spans whole stored lines. Since the caller
        // has checked the bounds, ocols == ncols also implies c1 == 0, and orows == nrows implies
        // r1 == 0.
        if ((to == 'r' && from == 'r' && ocols == ncols) ||
            (to == 'c' && from == 'c' && orows == nrows)) {
            // Offset of the first stored line. For a 5 x 4 input of type 'r' and rows 2 to 3,
            // start is 2 * 4 = 8, and 2 * 4 = 8 doubles are copied from there.
            const int64_t start =
                from == 'r' ? static_cast<int64_t>(r1) * ncols : static_cast<int64_t>(c1) * nrows;
            std::memmove(out, in + start, static_cast<size_t>(orows) * ocols * sizeof(double));
            return true;
        }
        for (int i = 0; i < orows; ++i) {
            for (int j = 0; j < ocols; ++j) {
                // The stride is the length of a stored line: ncols by rows, nrows by columns. With
                // from == 'c' and nrows = 5, element (2, 3) lies at 3 * 5 + 2 = 17. The products
                // are widened to 64 bits before multiplying.
                const int64_t src = from == 'r' ? static_cast<int64_t>(r1 + i) * ncols + (c1 + j)
                                                : static_cast<int64_t>(c1 + j) * nrows + (r1 + i);
                const int64_t dst = to == 'r' ? static_cast<int64_t>(i) * ocols + j
                                              : static_cast<int64_t>(j) * orows + i;
                out[dst] = in[src];
            }
        }
        return true;
    }
    if (to == 'r' && from == 's') {
        for (int i = 0; i < orows; ++i) {
            for (int j = 0; j < ocols; ++j) {
                // Only the triangle with row >= column is stored, so the larger index goes first:
                // (1, 3) and (3, 1) both read the stored element (3, 1).
                const int64_t p = max_int(r1 + i, c1 + j);
                const int64_t q = min_int(r1 + i, c1 + j);
                out[static_cast<int64_t>(i) * ocols + j] = in[pelox::packed_index(p, q)];
            }
        }
        return true;
    }
    // Packed rows follow one another, so the leading block is a prefix of the input: order 3 takes
    // the first 6 doubles. A block starting further down is not contiguous and goes to the line
    // copy.
    if (to == 's' && from == 's' && r1 == 0 && c1 == 0) {
        const int64_t n = pelox::packed_size(ocols);
        std::memmove(out, in, static_cast<size_t>(n) * sizeof(double));
        return true;
    }
    return false;
}

// The direction a copy through the library goes in for a matrix of type
// `type`: the copy order when one is set, else by columns for a
// column-stored or upper triangular matrix and by rows otherwise.
char line_direction(const ZMAPROC& z, char type) {
    if (z.copyorder != 0) return static_cast<char>(z.copyorder);
    return type == 'u' || type == 'c' ? 'c' : 'r';
}

// The block rows R1..R2, columns C1..C2 of `in` copied into wo (type
// `type`, orows x ocols) line by line through the library.  0, or 1 when
// no work vector fits.
int extract_by_lines(ZMAPROC& z, int wo, char type, int in, int R1, int R2, int C1, int C2) {
    const int orows = R2 - R1 + 1;
    const int ocols = C2 - C1 + 1;
    // Both matrices are put away and marked while the work vector is obtained, and fastened once
    // it exists. The failure return leaves them unfastened, and zmaextr then closes the call with
    // zmaclea.
    zmakeyl(kKeyPutAway, {wo, in});
    zmakeyl(kKeyMark, {wo, in});
    const char dir = line_direction(z, type);
    const int w = zmanum(kWorkStruct);
    // The vector holds one line of the block: ocols elements by rows, orows by columns.
    if (zmaallo(w, 1, dir == 'r' ? ocols : orows, 'r') != 0) return 1;
    zmakeyl(kKeyFasten, {wo, in});
    double* work = z.table[w].ptr;
    const int lines = dir == 'r' ? orows : ocols;
    for (int i = 0; i < lines; ++i) {
        int first = 0;
        int last = 0;
        // Asks which positions of line i the output type stores, so that a triangular or diagonal
        // output gets no write outside its storage.
        zmanonz(wo, dir, i, &first, &last, 'w');
        // The line is read from the block's first column or row on, so p[0] is position 0 of the
        // output line. With C1 = 3 and first = 2 the write starts at p[2], which is input column
        // 5. The result may differ from work, so p is used from here on and not work.
        const double* p = dir == 'r' ? zmavec(in, 'r', R1 + i, C1, C2, work, 'r')
                                     : zmavec(in, 'c', C1 + i, R1, R2, work, 'r');
        if (p != nullptr && first <= last)
            zmavec(wo, dir, i, first, last, const_cast<double*>(p) + first, 'w');
    }
    return 0;
}

}  // namespace

// Settles the limits and the output type, then tries the direct copy and falls back on the line
// copy when the types, the memory state or the general switch rule it out. Returns 0, or 1 for bad
// numbers, bad limits or a missing work vector. The input and output may be the same matrix.
int zmaextr(int out, char type, int in, int r1, int r2, int c1, int c2) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaextr: %i %s (%c) = %i %s (%i - %i , %i - %i).", out, zma_name(out), type,
                   in, zma_name(in), r1, r2, c1, c2);
    if (!zma_in_range(z, in) || !zma_in_range(z, out)) {
        host_log_printf("%1zzmaextr: matrix number %i out of range.",
                        zma_in_range(z, in) ? out : in);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmaextr: rc=%d.", 1);
        return 1;
    }
    zma_print_if(1, in, "zmaextr input");
    int nrows = 0;
    int ncols = 0;
    const char from = zmagord(in, &nrows, &ncols);
    const int base = z.base;
    // A limit below the base means "from the first" or "to the last". With base 1 and 10 rows, r1
    // = 0 and r2 = 0 become 1 and 10. With base 0 a zero end is row 0 itself, and only a negative
    // end selects the last row.
    if (r1 < base) r1 = base;
    if (c1 < base) c1 = base;
    if (r2 < base) r2 = base + nrows - 1;
    if (c2 < base) c2 = base + ncols - 1;
    // Zero-based from here on, and the messages below show these values. An empty matrix gives R2
    // = -1 after the defaults, so it is refused by the test that follows.
    const int R1 = r1 - base, R2 = r2 - base, C1 = c1 - base, C2 = c2 - base;
    int rc = 0;
    // A block outside the input is never taken, whatever the check switch says.
    if (R1 >= nrows || R2 >= nrows || C1 >= ncols || C2 >= ncols || R2 < R1 || C2 < C1) {
        host_log_printf("%1zzmaextr: the following %s %d %d %d %d.",
                        "row and columns numbers do not make sense:", R1, R2, C1, C2);
        host_log_printf("zmaextr: these are the zero based versions of %s", "what you specified.");
        zma_dump_matrix_struct(in);
        zmaerr(kErrInvalid);
        zmaclea(0);
        zma_call_return(z, "zmaextr: rc=%d.", 1);
        return 1;
    }
    const int orows = R2 - R1 + 1;
    const int ocols = C2 - C1 + 1;
    if (type == ' ') type = extract_type(z, from, orows, ocols);
    // Writing over the input while reading it would destroy elements still to be copied, so an
    // in-place call builds its result under a temporary number. Nothing here copies it back; the
    // closing zmaclea is given out for that reason.
    const int wo = out == in ? kTempMatrix : out;
    // The input is marked before the output is allocated and fastened afterwards. Its pointer is
    // therefore read only after both steps.
    zmakey(in, kKeyMark);
    zma_alloc_memory_or_disk(wo, orows, ocols, type);
    zmakey(in, kKeyFasten);
    const ZMAMAT& o = z.table[wo];
    const ZMAMAT& a = z.table[in];
    bool done = false;
    // The direct copy needs both matrices in memory, which a null ptr rules out. The general
    // switch forces the line copy even when the direct one would do.
    if (o.type == type && o.ptr != nullptr && a.ptr != nullptr && !z.general) {
        done = extract_direct(o.ptr, type, orows, ocols, a.ptr, from, nrows, ncols, R1, C1);
    }
    if (!done && o.type == type) {
        if (z.memflow != 0 || z.comflow != 0) {
            host_log_printf("zmaextr: general (%c, %dx%d) = (%c, %dx%d) (%i-%i, %i-%i).", type,
                            orows, ocols, from, nrows, ncols, R1, R2, C1, C2);
        }
        if (z.comflow > 3) {
            zma_dump_matrix_struct(wo);
            zma_dump_matrix_struct(in);
        }
        rc = extract_by_lines(z, wo, type, in, R1, R2, C1, C2);
    }
    zmaclea(out);
    zma_print_if(0, out, "zmaextr result");
    zma_call_return(z, "zmaextr: rc=%d.", rc);
    return rc;
}

namespace {

// Turns the stored index values of an index vector into zero-based numbers;
// the values are checked as doubles first, so that a missing or huge value
// never reaches the integer conversion.  False after an invalid entry.
bool index_list(int idx, int limit, int* list, int length, const char* which) {
    // A missing argument stands for all rows or columns in order, so the list becomes 0, 1, 2 and
    // so on. The caller then passes a length equal to the matrix dimension, which keeps those
    // values in range.
    ZMAPROC& z = zst();
    if (idx == kNoArg) {
        for (int k = 0; k < length; ++k) list[k] = k;
        return true;
    }
    zmakey(idx, kKeyFasten);
    bool ok = true;
    for (int k = 0; k < length; ++k) {
        const double v = zma_get_stored_element(idx, k);
        // A missing value is kept as it is, so the base is not subtracted from it.
        const double zero_based = is_missing(v) ? v : v - z.base;
        // The comparisons are false for a NaN, and their negation refuses it. With base 1 and
        // limit 4 the values 1 up to just below 5 pass.
        if (is_missing(v) || !std::isgreaterequal(zero_based, 0.0) ||
            !std::isless(zero_based, static_cast<double>(limit))) {
            host_log_printf("%1zzmaindx: %g in matrix %d is an invalid %s index.", v, idx, which);
            zma_print_if(-1, idx, "row index vector");
            zmaerr(kErrInvalid);
            ok = false;
            // Only the first bad entry is reported, and the vector is still put away below.
            break;
        }
        // The conversion drops a fraction: with base 1, 2.7 becomes 2 and then index 1.
        list[k] = static_cast<int>(v) - z.base;
    }
    zmakey(idx, kKeyPutAway);
    return ok;
}

}  // namespace

// Builds the output from the listed rows and columns in the order given. Entries may repeat: with
// base 1, a row vector of 3, 3, 1 yields row 3 twice and then row 1. Every failure found here
// gives 2. Without index vectors the call copies the whole matrix into the requested type.
int zmaindx(int out, char type, int in, int rowidx, int colidx) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaindx: %i %s (%c) = %i %s (%i %s, %i %s).", out, zma_name(out), type, in,
                   zma_name(in), rowidx, zma_name(rowidx), colidx, zma_name(colidx));
    // An index vector may be left out, so kNoArg passes without a range test.
    auto bad = [&](int m) { return m != kNoArg && !zma_in_range(z, m); };
    if (!zma_in_range(z, in) || !zma_in_range(z, out) || bad(rowidx) || bad(colidx))
        return zma_refuse_call(z, "%1zzmaindx: matrix number out of range.", "zmaindx: rc=%d.", 2);
    zma_print_if(1, in, "zmaindx input");
    if (rowidx != kNoArg) zma_print_if(1, rowidx, "zmaindx row vector");
    if (colidx != kNoArg) zma_print_if(1, colidx, "zmaindx col vector");
    zmakeyl(kKeyMark, {out, in, rowidx, colidx});
    int nrows = 0;
    int ncols = 0;
    const char from = zmagord(in, &nrows, &ncols);
    // The index vectors are inputs as well, so an output that coincides with either one also needs
    // the temporary matrix.
    const int wo = (out == in || out == rowidx || out == colidx) ? kTempMatrix : out;
    // The length of the index vector sets the output dimension. zmatabl gives zero or less when
    // the matrix does not serve as a vector, and the loop below refuses that before the value is
    // used as a size.
    const int orows = rowidx == kNoArg ? nrows : zmatabl(rowidx, 'v');
    const int ocols = colidx == kNoArg ? ncols : zmatabl(colidx, 'v');
    int rc = 0;
    bool ok = true;
    for (int idx : {rowidx, colidx}) {
        if (idx != kNoArg && zmatabl(idx, 'v') <= 0) {
            host_log_printf("%1zzmaindx: %d must be a vector.", idx);
            zmaerr(kErrInvalid);
            ok = false;
        }
    }
    // Both integer lists share one work matrix of 2 * (longest / 2 + 1) doubles, with two ints to
    // a double. For longest = 5 that is 2 * 3 = 6 doubles or 12 ints, and 10 are needed; the added
    // 1 covers the odd case.
    const int longest = max_int(orows, ocols);
    const int w = zmanum(kWorkStruct);
    if (!ok) {
        rc = 2;
    } else if (zmaallo(w, 2, longest / 2 + 1, 'r') != 0) {
        rc = 2;
    } else {
        int* cols = reinterpret_cast<int*>(z.table[w].ptr);
        int* rows = cols + longest;
        // Both lists must be complete before the output is touched. A bad column list ends the
        // test, so the row vector is then not examined.
        if (!index_list(colidx, ncols, cols, ocols, "column") ||
            !index_list(rowidx, nrows, rows, orows, "row")) {
            zma_dump_matrix_struct(in);
            zma_dump_matrix_struct(out);
            rc = 2;
        } else {
            // A blank type takes the library's default type here, while zmaextr derives it from
            // the input.
            if (type == ' ') type = z.type;
            zma_alloc_memory_or_disk(wo, orows, ocols, type);
            zmakey(in, kKeyFasten);
            const ZMAMAT& o = z.table[wo];
            const ZMAMAT& a = z.table[in];
            // The type of the structure shows whether the allocation took place; its return value
            // is not looked at.
            if (o.type != type) {
                rc = 2;
            } else if (o.ptr != nullptr && a.ptr != nullptr && is_full_type(o.type) &&
                       is_full_type(from) && !z.general) {
                for (int i = 0; i < orows; ++i) {
                    for (int j = 0; j < ocols; ++j) {
                        // The lists already hold zero-based, range-checked numbers, so they can
                        // index the input without further tests.
                        const int64_t src = from == 'r'
                                                ? static_cast<int64_t>(rows[i]) * ncols + cols[j]
                                                : static_cast<int64_t>(cols[j]) * nrows + rows[i];
                        const int64_t dst = o.type == 'r' ? static_cast<int64_t>(i) * ocols + j
                                                          : static_cast<int64_t>(j) * orows + i;
                        o.ptr[dst] = a.ptr[src];
                    }
                }
            } else {
                // Element access works for the other storage types and for matrices that are not
                // in memory. Each row asks only for the positions the output type stores.
                for (int l = 0; l < orows; ++l) {
                    int first = 0;
                    int last = 0;
                    zmanonz(wo, 'r', l, &first, &last, 'w');
                    for (int j = first; j <= last; ++j)
                        zma_set_element(wo, l, j, zma_get_element(&z, in, rows[l], cols[j]));
                }
            }
        }
    }
    zmaclea(out);
    zma_print_if(0, out, "zmaindx result");
    zma_call_return(z, "zmaindx: rc=%d.", rc);
    return rc;
}

namespace {

// The block b (brows x bcols, full types in memory) copied into a
// (arows x acols) from row h and column i.
void replace_in_memory(const ZMAMAT& A, char ta, int arows, int acols, const ZMAMAT& B, char tb,
                       int brows, int bcols, int h, int i) {
    // The caller has made sure that the block fits and that the matrices differ, so nothing is
    // checked here.
    for (int k = 0; k < brows; ++k) {
        for (int j = 0; j < bcols; ++j) {
            const double v = tb == 'r' ? B.ptr[static_cast<int64_t>(k) * bcols + j]
                                       : B.ptr[static_cast<int64_t>(j) * brows + k];
            // Full rows or full columns of the target are stepped over first. For h = 2 and i = 1
            // the block's first element goes to 2 * 5 + 1 = 11 in a row-stored target with 5
            // columns, and to 1 * 6 + 2 = 8 in a column-stored one with 6 rows.
            if (ta == 'r')
                A.ptr[static_cast<int64_t>(h + k) * acols + (i + j)] = v;
            else
                A.ptr[static_cast<int64_t>(i + j) * arows + (h + k)] = v;
        }
    }
}

// The block b copied into a from row h and column i line by line through
// the library (by rows, or by columns for a column-stored or upper a, or
// as the copy order says): a diagonal a takes the block's elements on its
// diagonal, a symmetric a the lower triangle of the block.  0, or 1 when no
// work vector fits.
int replace_by_lines(ZMAPROC& z, int a, char ta, int b, int brows, int bcols, int h, int i) {
    zmakeyl(kKeyPutAway, {a, b});
    zmakeyl(kKeyMark, {a, b});
    const char dir = line_direction(z, ta);
    // In column order rows and columns trade places.
    const int line_off = dir == 'r' ? h : i;
    // Position within a line of the target where the block begins. With h = 2 and i = 1, column
    // order uses line offset 1 and position offset 2.
    const int pos_off = dir == 'r' ? i : h;
    const int blines = dir == 'r' ? brows : bcols;
    const int len = dir == 'r' ? bcols : brows;
    const int w = zmanum(kWorkStruct);
    if (zmaallo(w, 1, len, 'r') != 0) return 1;
    zmakeyl(kKeyFasten, {a, b});
    double* work = z.table[w].ptr;
    if (ta == 'd') {
        for (int j = 0; j < brows; ++j) {
            // Block row j falls on target row k, whose only stored element is (k, k). It lies in
            // the block when k is within its columns: for h = 2, i = 1 and a 2 x 3 block, row 0
            // supplies its column 1 and row 1 its column 2.
            const int k = h + j;
            if (k >= i && k < i + bcols) zma_set_element(a, k, k, zma_get_element(&z, b, j, k - i));
        }
        return 0;
    }
    for (int j = 0; j < blines; ++j) {
        // An empty block would ask for positions 0 to -1, so nothing is read for it.
        const double* p = len > 0 ? zmavec(b, dir, j, 0, len - 1, work, 'r') : nullptr;
        if (p == nullptr) continue;
        int first = 0;
        int last = 0;
        if (ta == 's') {
            zmanonz(a, dir, j, &first, &last, 'w');
            first = pos_off;
            last = min_int(pos_off + j, pos_off + len - 1);
        } else {
            zmanonz(a, dir, line_off + j, &first, &last, 'w');
            // Cuts the stored range of the target line to the span of the block. With pos_off = 2,
            // len = 5 and a stored range of 4 to 9, positions 4 to 6 are written, starting at p +
            // 2.
            first = max_int(first, pos_off);
            last = min_int(last, pos_off + len - 1);
        }
        if (first <= last) {
            zmavec(a, dir, line_off + j, first, last, const_cast<double*>(p) + (first - pos_off),
                   'w');
        }
    }
    return 0;
}

}  // namespace

// Overwrites part of an existing matrix and keeps its type and dimensions. Returns 0, or 1 for bad
// numbers, a block that does not fit or a missing work vector.
int zmarep(int a, int row, int col, int b) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmarep : %i %s (%i,%i) = %i %s.", a, zma_name(a), row, col, b, zma_name(b));
    if (!zma_in_range(z, a) || !zma_in_range(z, b)) {
        host_log_printf("%1zzmarep: matrix number %i out of range.", zma_in_range(z, a) ? b : a);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmarep : rc=%d.", 1);
        return 1;
    }
    zma_print_if(1, b, "zmarep input");
    zma_print_if(1, a, "zmarep output matrix at input");
    zmakeyl(kKeyFasten, {b, a});
    // Zero-based position of the block's first element. The block must end inside the target: with
    // 4 rows, a block of 2 rows fits at h = 2 but not at h = 3. The same matrix on both sides is
    // refused, as elements would be overwritten before they are read.
    const int h = row - z.base;
    const int i = col - z.base;
    int arows = 0, acols = 0, brows = 0, bcols = 0;
    const char ta = zmagord(a, &arows, &acols);
    const char tb = zmagord(b, &brows, &bcols);
    int rc = 0;
    // A block that does not fit is never written: it would reach past a.
    if (i < 0 || acols < i + bcols || h < 0 || arows < h + brows || a == b) {
        host_log_printf("%1zzmarep: matrices: %d and %d %s row=%d col=%d.", a, b,
                        "do not conform to the operation.", row, col);
        zma_dump_matrix_struct(a);
        zma_dump_matrix_struct(b);
        zmaerr(kErrInvalid);
        zmaclea(0);
        zma_call_return(z, "zmarep : rc=%d.", 1);
        return 1;
    }
    // This counts an error but does not return; unless the error limit ends the step, the line
    // copy below still runs.
    if (z.check && ta == 'b' && tb != 'b') {
        host_log_printf("%1zzmarep: type 'b' matrices are not fully supported in zmarep.");
        zma_dump_matrix_struct(a);
        zma_dump_matrix_struct(b);
        zmaerr(kErrInvalid);
    }
    const ZMAMAT& A = z.table[a];
    const ZMAMAT& B = z.table[b];
    if (is_full_type(ta) && is_full_type(tb) && A.ptr != nullptr && B.ptr != nullptr &&
        !z.general) {
        replace_in_memory(A, ta, arows, acols, B, tb, brows, bcols, h, i);
        // The elements were stored directly and not through the library's write routines, so the
        // field is reset here, as zmaj does after its own fill.
        z.table[a].current = 0;
    } else {
        if (z.memflow != 0 || z.comflow != 0) host_log_printf("zmarep : general %c in %c.", tb, ta);
        if (z.comflow > 3) {
            zma_dump_matrix_struct(a);
            zma_dump_matrix_struct(b);
        }
        rc = replace_by_lines(z, a, ta, b, brows, bcols, h, i);
    }
    zmaclea(0);
    zma_print_if(0, a, "zmarep result");
    zma_call_return(z, "zmarep : rc=%d.", rc);
    return rc;
}

}  // namespace pelox::zma
