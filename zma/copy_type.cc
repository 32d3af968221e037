// Copying a matrix into another with a change of storage type (zmacopy), and
// changing the type of a matrix in place without moving its doubles (zmatype).
#include <cstring>

#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::max_int;
using pelox::core::min_int;

namespace pelox::zma {

namespace {

// The four conversions done directly in memory; false for any other pair.
bool convert_direct(double* out, char to, const double* in, char from, int nrows, int ncols) {
    // Rows are stored one after another in type r, columns in type c. In a 2 x 3 matrix element
    // (1,0) moves from in[3] to out[1]. The two buffers must not overlap, since values are written
    // out of reading order.
    if (to == 'c' && from == 'r') {
        for (int i = 0; i < nrows; ++i) {
            for (int j = 0; j < ncols; ++j)
                out[i + static_cast<int64_t>(j) * nrows] = in[static_cast<int64_t>(i) * ncols + j];
        }
        return true;
    }
    if (to == 'r' && from == 'c') {
        for (int i = 0; i < nrows; ++i) {
            for (int j = 0; j < ncols; ++j)
                out[static_cast<int64_t>(i) * ncols + j] = in[i + static_cast<int64_t>(j) * nrows];
        }
        return true;
    }
    // Row i of the packed triangle starts at i(i+1)/2 and its diagonal element lies i further on,
    // at i(i+3)/2: positions 0, 2, 5, 9.
    if (to == 'd' && from == 's') {
        for (int i = 0; i < ncols; ++i) out[i] = in[static_cast<int64_t>(i) * (i + 3) / 2];
        return true;
    }
    // Keeps the first i + 1 values of row i and drops the rest without comparing the two
    // triangles. Each row must therefore have at least i + 1 columns.
    if (to == 's' && from == 'r') {
        double* row = out;
        for (int i = 0; i < nrows; ++i) {
            std::memcpy(row, in + static_cast<int64_t>(i) * ncols,
                        static_cast<size_t>(i + 1) * sizeof(double));
            row += i + 1;
        }
        return true;
    }
    return false;
}

// A full matrix on disk moved to another on disk through chunks of rows;
// false when no chunk of at least three rows fits in memory.
bool copy_disk_chunks(int out, char to, int in, int w) {
    ZMAPROC& z = zst();
    const int nrows = z.table[in].nrows;
    const int ncols = z.table[in].ncols;
    int q = 2;
    int k = 0;
    double* buf = nullptr;
    // Tries ever smaller chunks, with q as the number of chunks and k as the rows in each, rounded
    // up: 100 rows are tried as 50, 34, 25 and so on. With 4 rows or fewer the first k is already
    // below 3, and the caller goes line by line instead.
    for (;; ++q) {
        k = (nrows + q - 1) / q;
        if (k < 3) return false;
        {
            IgnoreMemory guard;
            // Running out of memory is an expected answer here and only leads to the next smaller
            // chunk, hence the guard. For type c one extra column is requested, which gives k more
            // doubles.
            if (zmaallo(w, k, to == 'c' ? ncols + 1 : ncols, 'r') == 0) buf = z.table[w].ptr;
        }
        if (buf != nullptr) break;
    }
    if (z.memflow != 0 || z.comflow != 0)
        host_log_printf("zmacopy: special %c = r disk code, chunk = %d.", to, q);
    const ZMAMAT& src = z.table[in];
    const ZMAMAT& dst = z.table[out];
    // The extra k doubles behind the chunk collect one column segment at a time.
    double* column = buf + static_cast<int64_t>(k) * ncols;
    for (int m = 0; m < nrows; m += k) {
        // The last chunk may be shorter: 10 rows in chunks of 4 run 0-4, 4-8 and 8-10.
        const int v = min_int(m + k, nrows);
        const int64_t count = static_cast<int64_t>(ncols) * (v - m);
        // Disk positions are byte offsets held in double. The element index is formed in 64 bits
        // first, so a large matrix does not overflow int.
        if (zma_disk_read(
                src.diskindex + 8.0 * static_cast<double>(static_cast<int64_t>(ncols) * m), buf,
                count) != 0)
            break;
        // Source and target have the same row layout, so the chunk goes unchanged to the same
        // relative position.
        if (to == 'r') {
            zma_disk_write(
                dst.diskindex + 8.0 * static_cast<double>(static_cast<int64_t>(ncols) * m), buf,
                count);
            continue;
        }
        // In the target, rows m to v - 1 of column j are contiguous and start at element j * nrows
        // + m. Each chunk thus costs one write per column, which is why the search above starts
        // with the largest chunk.
        for (int j = 0; j < ncols; ++j) {
            for (int i = m; i < v; ++i)
                column[i - m] = buf[static_cast<int64_t>(i - m) * ncols + j];
            zma_disk_write(
                dst.diskindex + 8.0 * static_cast<double>(static_cast<int64_t>(j) * nrows + m),
                column, v - m);
        }
    }
    return true;
}

// Line by line through zmavec; 1 when the work line cannot be had.
int copy_by_lines(int out, int in, int w) {
    ZMAPROC& z = zst();
    zmakeyl(kKeyPutAway, {out, in});
    zmakeyl(kKeyMark, {out, in});
    const char to = z.table[out].type;
    // A nonzero copyorder decides the direction; otherwise it follows the target's type, columns
    // for u and c and rows for the others.
    const char dir = z.copyorder != 0           ? static_cast<char>(z.copyorder)
                     : (to == 'u' || to == 'c') ? 'c'
                                                : 'r';
    const int nrows = z.table[out].nrows;
    const int ncols = z.table[out].ncols;
    // The work line must hold one full line in the chosen direction: ncols doubles for a row,
    // nrows for a column.
    if (zmaallo(w, 1, dir == 'r' ? ncols : nrows, 'r') != 0) return 1;
    zmakeyl(kKeyFasten, {out, in});
    double* work = z.table[w].ptr;
    const int lines = dir == 'r' ? nrows : ncols;
    for (int i = 0; i < lines; ++i) {
        int first = 0;
        int last = 0;
        // The range is asked of the target, not the source, so only the elements from first to
        // last are read and written for this line.
        zmanonz(out, dir, i, &first, &last, 'r');
        const double* p = zmavec(in, dir, i, first, last, work, 'r');
        // The write takes the address returned by the read, not the work line as such. The cast is
        // needed because zmavec serves both reading and writing.
        if (p != nullptr) zmavec(out, dir, i, first, last, const_cast<double*>(p), 'w');
    }
    return 0;
}

}  // namespace

// Copies in to out in the given type and returns 0, or 1 for a bad number or a missing work line.
// It tries a block copy or direct conversion in memory first, then disk chunks, then single lines.
// A blank type keeps the type of the input.
int zmacopy(int out, char type, int in) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmacopy: %i %s (%c) = %i %s.", out, zma_name(out), type, in, zma_name(in));
    zma_print_if(1, in, "zmacopy input");
    int rc = 0;
    if (!zma_in_range(z, in) || !zma_in_range(z, out)) {
        host_log_printf("%1zzmacopy: matrix number %i out of range.",
                        zma_in_range(z, in) ? out : in);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmacopy: rc=%d.", 1);
        return 1;
    }
    if (type == ' ') type = z.table[in].type;
    int wo = out;
    if (out == in && type == z.table[in].type) {
        if (z.memflow != 0) host_log_printf("zmacopy: no work required.");
    } else {
        // A change of type within one matrix is built in kTempMatrix, so the input stays intact
        // while it is being read.
        if (out == in) wo = kTempMatrix;
        int nrows = 0;
        int ncols = 0;
        const char from = zmagord(in, &nrows, &ncols);
        zmakey(in, kKeyMark);
        zma_alloc_memory_or_disk(wo, nrows, ncols, type);
        zmakey(in, kKeyFasten);
        ZMAMAT& o = z.table[wo];
        const ZMAMAT& a = z.table[in];
        bool done = false;
        // Both this path and the general one require the target to have the requested type;
        // otherwise no element is written. A nonzero general switches off this direct path.
        if (o.ptr != nullptr && !z.general && o.type == type) {
            if (type == from) {
                // Equal types share one layout, so the stored doubles can be taken as a single
                // block whatever the type is.
                const int n = zmanele(nrows, ncols, from);
                if (a.ptr != nullptr) {
                    if (n > 0) std::memmove(o.ptr, a.ptr, static_cast<size_t>(n) * sizeof(double));
                } else {
                    zma_disk_read(a.diskindex, o.ptr, n);
                }
                done = true;
            } else if (a.ptr != nullptr) {
                // Conversion needs both matrices in memory. A source on disk, or a pair
                // convert_direct does not handle, leaves done false and goes on to the general
                // path.
                done = convert_direct(o.ptr, type, a.ptr, from, nrows, ncols);
            }
        }
        if (!done && o.type == type) {
            if (z.memflow != 0 || z.comflow != 0)
                host_log_printf("zmacopy: general %c = %c.", type, from);
            if (z.comflow > 3) {
                zma_dump_matrix_struct(wo);
                zma_dump_matrix_struct(in);
            }
            // Has to be evaluated before zmanum, because it still reads through o and a.
            const bool on_disk = o.ptr == nullptr && a.ptr == nullptr;
            const int w =
                zmanum(kWorkStruct);  // may move the table: no structure references past here
            // Chunks serve only full matrices stored by rows with both sides on disk. If no chunk
            // can be had, the same work matrix is used for the line copy.
            const bool chunked = on_disk && (type == 'c' || type == 'r') && from == 'r' &&
                                 copy_disk_chunks(wo, type, in, w);
            if (!chunked) rc = copy_by_lines(wo, in, w);
        }
    }
    // No other statement here carries a result built in kTempMatrix over to out.
    zmaclea(out);
    zma_print_if(0, out, "zmacopy result");
    zma_call_return(z, "zmacopy: rc=%d.", rc);
    return rc;
}

// Reinterprets the stored doubles under another type by changing only the table entry. Type t asks
// for the transpose: a 2 x 3 matrix by rows, read as 3 x 2 by columns, is its transpose without
// any move.
void zmatype(int m, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmatype: %i %s type=%c.", m, zma_name(m), type);
    if (!zma_in_range(z, m)) {
        host_log_printf("%1zzmatype: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmatype: return.");
        return;
    }
    ZMAMAT& a = z.table[m];
    char from = a.type;
    if (type == 't') {
        char name[12];
        std::memcpy(name, a.name, sizeof name);
        // Row and column labels change sides along with the data. This also happens for types such
        // as s and d, which keep their type here and therefore skip the reshaping below.
        zmaname(m, name, a.colnames, a.rownames, a.collabels, a.rowlabels);
        type = from == 'c' ? 'r' : from == 'r' ? 'c' : from == 'l' ? 'u' : from == 'u' ? 'l' : from;
    }
    if (type != from) {
        // Types can change only within a group, b c d r or l s u, because full and packed
        // triangular storage hold different numbers of doubles.
        const bool allowed = (letter_in(type, "bcdr") && letter_in(from, "cbdr")) ||
                             (letter_in(type, "lsu") && letter_in(from, "lsu"));
        if (!allowed) {
            // Refused even without the check: the shape would not match the doubles.
            if (z.check) {
                host_log_printf("%1zzmatype: %s %c matrix from a %c matrix.", "cannot create a",
                                type, from);
                zmaerr(kErrInvalid);
            }
        } else {
            const bool from_band = from == 'b' || from == 'd';
            const bool to_band = type == 'b' || type == 'd';
            if (from_band && to_band) {
                // Both keep n values of an n x n matrix.
            } else if (from_band && type == 'r') {
                // ncols already holds n, so a 4 x 4 diagonal becomes 1 x 4.
                a.nrows = 1;
            } else if (from_band && type == 'c') {
                // nrows must take n from ncols before ncols is overwritten.
                a.nrows = a.ncols;
                a.ncols = 1;
            } else if (to_band) {
                // An empty matrix stays empty: it has no doubles to spread.
                const int n = a.nrows == 0 || a.ncols == 0 ? 0 : max_int(a.nrows, a.ncols);
                // A 1 x 4 vector becomes 4 x 4 and a 1 x 0 one becomes 0 x 0, not 1 x 1. That lets
                // print_numbered restore an empty diagonal matrix after showing it as a row.
                a.nrows = n;
                a.ncols = n;
            } else if (is_full_type(from) && is_full_type(type)) {
                // Swapping the sides goes with the change between row and column order: the same
                // doubles now describe the transpose.
                const int r = a.nrows;
                a.nrows = a.ncols;
                a.ncols = r;
            }
            a.type = type;
        }
    }
    zma_call_return(z, "zmatype: return.");
}

}  // namespace pelox::zma
