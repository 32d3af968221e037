// Shape and attribute routines: element counts of the storage types, names
// and labels, reshaping, and the attribute queries.
#include "zma/zma_internal.h"

using pelox::core::copy_padded;
using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

// The largest block one matrix may take, in bytes.
constexpr double kMaxMatrixBytes = 2147483647.0;

}  // namespace

// Counts the doubles a matrix of this shape stores; the copy code uses the result as its block
// length. Types b and d store one double per column, so nrows is ignored for them and for the
// triangular types.
int zmanele(int nrows, int ncols, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmanele: rows=%i cols=%i type=%c.", nrows, ncols, type);
    // Counting in double keeps nrows * ncols from overflowing int before the size check below has
    // seen it.
    double count = 0.0;
    const double n = ncols;
    switch (type) {
        case '.':
            break;
        case 'b':
        case 'd':
            count = n;
            break;
        case 'c':
        case 'r':
            count = static_cast<double>(nrows) * n;
            break;
        // One triangle with its diagonal is stored: 4 columns give 2 * 5 = 10 doubles, 5 columns
        // give 5 * 3 = 15.
        case 'l':
        case 's':
        case 'u':
            // n(n+1)/2 with the halving done first, so the product stays exact.
            count = ncols % 2 == 0 ? static_cast<double>(ncols / 2) * (n + 1.0)
                                   : n * static_cast<double>(ncols / 2 + 1);
            break;
        default:
            if (z.check) {
                host_log_printf("%1zzmanele: %c is an invalid matrix type.", type);
                zmaerr(kErrInvalid);
            }
            break;
    }
    // At most 268435455 doubles pass, 2147483640 bytes, so the cast to int further down cannot
    // overflow.
    if (count * 8.0 > kMaxMatrixBytes) {
        zmaerr(kErrTooBig);
        count = 0.0;  // reached only while the error limit lets the step go on
    }
    const int result = count < 0.0 ? 0 : static_cast<int>(count);
    zma_call_return(z, "zmanele: return, nele=%li.", static_cast<long>(result));
    return result;
}

// Stores the corner name and the four label matrix numbers as given. The numbers are not checked
// here; labels_for tests the range of a names matrix before using it.
void zmaname(int m, const char* name, int rownames, int colnames, int rowlabels, int collabels) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "%s=%d %s=%s row names=%i col names=%i rowlab=%i collab=%i.",
                   "zmaname: matrix number", m, "corner", name != nullptr ? name : "", rownames,
                   colnames, rowlabels, collabels);
    if (zma_in_range(z, m)) {
        ZMAMAT& a = z.table[m];
        a.rownames = rownames;
        a.colnames = colnames;
        a.rowlabels = rowlabels;
        a.collabels = collabels;
        // A null name counts as a name of length zero.
        const int n = name != nullptr ? static_cast<int>(std::strlen(name)) : 0;
        // The name may be the matrix's own (zmatype swaps labels that way).
        char copy[12];
        copy_padded(name, n, copy, -9);
        std::memcpy(a.name, copy, sizeof copy);
        if (z.comflow > 3) zma_dump_matrix_struct(m);
    } else if (z.check) {
        host_log_printf("%1zzmaname: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
    }
    zma_call_return(z, "zmaname: return.");
}

// Rewrites type and shape in the table entry only; no double is moved or allocated, so the new
// shape must not need more doubles than the matrix already has.
void zmashap(int m, int nrows, int ncols, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmashap: %i %s rows=%i cols=%i type=%c.", m, zma_name(m), nrows, ncols,
                   type);
    if (zma_in_range(z, m)) {
        ZMAMAT& a = z.table[m];
        // Passing 0 by 0 asks for a shape derived from the doubles now stored. A 4 x 4 diagonal
        // matrix holds 4, so it becomes 1 x 4 as type r and 4 x 1 as type c.
        if (nrows == 0 && ncols == 0) {
            // The count needs the old type and shape, so it has to come before the assignments
            // below.
            const int k = static_cast<int>(zma_count(a.nrows, a.ncols, a.type));
            if (type == 'r') {
                nrows = 1;
                ncols = k;
            } else if (type == 'c') {
                nrows = k;
                ncols = 1;
            } else {
                nrows = k;
                ncols = k;
            }
        }
        a.type = type;
        a.nrows = nrows;
        a.ncols = ncols;
        if (z.memflow > 3 || z.comflow > 3) zma_dump_matrix_struct(m);
    } else if (z.check) {
        host_log_printf("%1zzmashap: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
    }
    zma_call_return(z, "zmashap: return.");
}

// Both outputs are cleared before the range check, so an invalid number yields a 0 x 0 shape and
// kTypeNone. Neither pointer may be null.
char zmagord(int m, int* nrows, int* ncols) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmagord: %i %s.", m, zma_name(m));
    char type = kTypeNone;
    *nrows = 0;
    *ncols = 0;
    if (zma_in_range(z, m)) {
        const ZMAMAT& a = z.table[m];
        *nrows = a.nrows;
        *ncols = a.ncols;
        type = a.type;
    } else if (z.check) {
        host_log_printf("%1zzmagord: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
    }
    zma_call_return(z, "zmagord: %s=%d nrows=%d ncols=%d type=%c.", "return, matrix", m, *nrows,
                    *ncols, type);
    return type;
}

// Answers one query per letter. Queries t, l and m return a character code in the int; -1 means a
// bad matrix number or an unknown letter.
int zmatabl(int m, char which) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmatabl: %i %s lookup=%c.", m, zma_name(m), which);
    int result = -1;
    if (!zma_in_range(z, m)) {
        if (z.check) {
            host_log_printf("%1zzmatabl: matrix number %i out of range.", m);
            zmaerr(kErrInvalid);
        }
    } else {
        const ZMAMAT& a = z.table[m];
        const bool vector = is_vector_shape(a.type, a.nrows, a.ncols);
        switch (which) {
            case 'r':
                result = a.nrows;
                break;
            case 'c':
                result = a.ncols;
                break;
            case 't':
                result = a.type;
                break;
            case 'l':
                result = a.lock;
                break;
            case 'm':
                // A typed matrix without a pointer is reported as being on disk.
                result = a.type == kTypeNone ? '.' : (a.ptr != nullptr ? 'm' : 'd');
                break;
            case 'i':
                result = (a.type == 'd' || a.type == 'l' || a.type == 'r' || vector) ? 1 : 0;
                break;
            case 'j':
                result = (a.type == 'c' || a.type == 'd' || a.type == 'u' || vector) ? 1 : 0;
                break;
            case 'v':
                // With one side equal to 1 the sum leaves the length of the other: 1 + 7 - 1 = 7.
                // Zero means that the matrix is no vector.
                result = vector ? a.nrows + a.ncols - 1 : 0;
                break;
            default:
                if (z.check) {
                    host_log_printf("%1zzmatabl: invalid whichone: %c.", which);
                    zmaerr(kErrInvalid);
                }
                break;
        }
    }
    zma_call_return(z, "zmatabl: return, %c=%d.", which, result);
    return result;
}

// Rounds a byte count up to whole doubles in a single row: 20 bytes give 27 / 8 = 3 columns, and
// the trace reports the 4 spare bytes. The addition is done in 64 bits because bytes + 7 could
// overflow int.
void zmanrc(int bytes, int* nrows, int* ncols) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmanrc: bytes=%ld.", static_cast<long>(bytes));
    *nrows = 1;
    *ncols = static_cast<int>((static_cast<int64_t>(bytes) + 7) / 8);
    zma_call_return(z, "zmanrc: return, nrows=%d, ncols=%d, dif=%ld.", *nrows, *ncols,
                    static_cast<long>(8 * static_cast<int64_t>(*nrows) * *ncols - bytes));
}

}  // namespace pelox::zma
