// zmavec: a consecutive piece of one row or column of a numbered matrix,
// moved between the matrix (in memory or on disk) and a caller's buffer.
// A contiguous piece in memory is handed out in place, without a copy.
#include <cstdio>
#include <cstring>
#include <string>

#include "packed_index.h"
#include "zma/element_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_end_print_line;
using pelox::core::host_log_printf;
using pelox::core::host_print_fragment;
using pelox::core::host_set_print_control;

namespace pelox::zma {

namespace {

bool is_contiguous(const ZMAMAT& a, char rc, int index, int first, int last) {
    if (a.nrows < 2 || a.ncols < 2) return true;
    switch (a.type) {
        case 'b':
            return first >= index;
        case 'c':
            return rc == 'c';
        case 'd':
            return first == index && last == index;
        case 'l':
            return rc == 'r' && last <= index;
        case 'r':
            return rc == 'r';
        case 's':
            return last <= index;
        case 'u':
            return rc == 'c' && last <= index;
        default:
            return false;
    }
}

// Element k of the line as stored in memory; traded is the type after l and
// u trade places for a column.
double gathered(const double* p, char traded, int nrows, int ncols, int index, int k) {
    const int64_t diag = pelox::packed_size(index);
    switch (traded) {
        case 'b':
            return p[k > index ? k - index : index - k];
        case 'c':
            return p[index + static_cast<int64_t>(k) * nrows];
        case 'r':
            return p[static_cast<int64_t>(k) * ncols + index];
        case 'd':
            return k == index ? p[index] : 0.0;
        case 'l':
            return k <= index ? p[diag + k] : 0.0;
        case 's':
            return k < index ? p[diag + k] : p[pelox::packed_index(k, index)];
        case 'u':
            return k < index ? 0.0 : p[pelox::packed_index(k, index)];
        default:
            return 0.0;
    }
}

bool piece_ok(const ZMAPROC& z, int m, char rc, int first, int last, const double* work,
              char action) {
    const ZMAMAT& a = z.table[m];
    bool ok = true;
    if (rc != 'r' && rc != 'c') {
        host_log_printf("%1zzmavec: %d, invalid rowcol=%c.", m, rc);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (rc == 'r' && last >= a.ncols) {
        host_log_printf("%1zzmavec: %d, last=%i >= ncols=%i.", m, last, a.ncols);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (rc == 'c' && last >= a.nrows) {
        host_log_printf("%1zzmavec: %d, last=%i >= nrows=%i.", m, last, a.nrows);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (action != 'r' && action != 'c' && action != 'w') {
        host_log_printf("%1zzmavec: %d, invalid action=%c.", m, action);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (last < first) {
        host_log_printf("%1zzmavec: %d, last = %d < first = %d.", m, last, first);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (a.type == 'b' && a.nrows >= 2 && work == nullptr) {
        host_log_printf("%1zzmavec: %d, workptr may not be NULL with 'b' %s.", m, "matrices");
        zmaerr(kErrInvalid);
        ok = false;
    }
    return ok;
}

void print_piece(const double* p, int first, int n) {
    host_set_print_control(0, 1);
    for (int k = 0; k < n; ++k) host_print_fragment("  %i=%g", first + k, p[k]);
    host_end_print_line(0);
    host_set_print_control(0, 0);
}

// Moves a contiguous piece of n stored doubles from (index, first) on:
// read in place ('r', *result pointing into memory), copied into work ('c')
// or written from it ('w'), in memory or on disk.  False (reported) when
// the position is not stored or a piece on disk has no work vector.
bool move_contiguous(int m, char rc, int index, int first, int n, double* work, char action,
                     double** result) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    const int64_t k0 = rc == 'r' ? zma_index(a.type, a.nrows, a.ncols, index, first)
                                 : zma_index(a.type, a.nrows, a.ncols, first, index);
    if (k0 < 0) {
        host_log_printf("%1zZMAIND: nrows=%d, ncols=%d, type=%c.", a.nrows, a.ncols, a.type);
        zmaerr(kErrInvalid);
        return false;
    }
    if (a.ptr != nullptr) {
        if (z.detail) host_log_printf("zmavec : in memory.");
        double* at = a.ptr + k0;
        if (action == 'r') {
            *result = at;
        } else if (action == 'c') {
            std::memmove(work, at, static_cast<size_t>(n) * sizeof(double));
        } else {
            std::memmove(at, work, static_cast<size_t>(n) * sizeof(double));
        }
        return true;
    }
    if (z.detail) host_log_printf("zmavec : on disk.");
    if (work == nullptr) {
        host_log_printf("%1zmavec : workptr is NULL but matrix %i is on disk.", m);
        zmaerr(kErrInvalid);
        return false;
    }
    const double position = a.diskindex + 8.0 * static_cast<double>(k0);
    if (action == 'w') {
        zma_disk_write(position, work, n);
    } else {
        zma_disk_read(position, work, n);
    }
    return true;
}

// Moves the elements first..last of a row or column whose stored doubles
// are not contiguous, one at a time through work: written ('w', structural
// zeros skipped) or gathered.  False (reported) without a work vector.
bool move_scattered(int m, char rc, int index, int first, int last, double* work, char action) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    if (work == nullptr) {
        host_log_printf("%1zzmavec: %s %i is noncontiguous.", "workptr is NULL but matrix", m);
        zmaerr(kErrInvalid);
        return false;
    }
    if (action == 'w') {
        if (z.comflow > 2 || z.memflow > 2 || z.detail) {
            host_log_printf("%2zzmavec: writing noncontiguous elements is %s", "inefficient.");
        }
        for (int k = first; k <= last; ++k) {
            const int i = rc == 'r' ? index : k;
            const int j = rc == 'r' ? k : index;
            const int64_t pos = zma_index(a.type, a.nrows, a.ncols, i, j);
            if (pos < 0) continue;  // a structural zero is not stored
            if (a.ptr != nullptr) {
                a.ptr[pos] = work[k - first];
            } else {
                zma_disk_write(a.diskindex + 8.0 * static_cast<double>(pos), &work[k - first], 1);
            }
        }
    } else if (a.ptr == nullptr) {
        for (int k = first; k <= last; ++k) {
            work[k - first] =
                rc == 'r' ? zma_get_element(&z, m, index, k) : zma_get_element(&z, m, k, index);
        }
    } else {
        // A column of a triangle is the row of the other triangle.
        char traded = a.type;
        if (rc == 'c' && traded == 'l')
            traded = 'u';
        else if (rc == 'c' && traded == 'u')
            traded = 'l';
        for (int k = first; k <= last; ++k)
            work[k - first] = gathered(a.ptr, traded, a.nrows, a.ncols, index, k);
    }
    return true;
}

}  // namespace

double* zmavec(int m, char rc, int index, int first, int last, double* work, char action) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    if (z.detail) {
        host_log_printf("zmavec : %s=%i %s r/c=%c index=%i first=%i last=%i work=%p.", "matrix", m,
                        a.name, rc, index, first, last, static_cast<void*>(work));
    }
    // A piece that failed a check is not moved: it could reach outside the matrix.
    if (z.check && !piece_ok(z, m, rc, first, last, work, action)) return nullptr;
    if (action == 'w') a.current = 0;
    if (last < first) {
        if (z.detail) host_log_printf("zmavec : first > last.");
        return nullptr;
    }
    const int n = last - first + 1;
    const bool contiguous = is_contiguous(a, rc, index, first, last);
    if (z.detail) {
        if (a.nrows < 2 || a.ncols < 2) host_log_printf("zmavec : only one row/column.");
        host_log_printf(
            contiguous ? "zmavec : type=%c contiguous." : "zmavec : type=%c not contiguous.",
            a.type);
    }
    double* result = work;
    const bool moved = contiguous ? move_contiguous(m, rc, index, first, n, work, action, &result)
                                  : move_scattered(m, rc, index, first, last, work, action);
    if (!moved) return nullptr;
    if (z.detail) {
        host_log_printf("zmavec : return ptr=%p.", static_cast<void*>(result));
        if (z.print > 1 && result != nullptr) print_piece(result, first, n);
    }
    return result;
}

}  // namespace pelox::zma
