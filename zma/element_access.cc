// Single elements of numbered matrices, in memory or on disk, through the
// element-index rule of the storage types; and the nonzero range of a line.
// These are the innermost routines: no call depth, no traces, no checks of
// the matrix number or of the indices.
#include "zma/element_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

double* element_ptr(ZMAMAT& a, int64_t k) { return a.ptr + k; }

// The position of (i, j), reporting an invalid type.
int64_t position_or_report(const ZMAMAT& a, int i, int j) {
    // Only an invalid type is reported. A structural zero also gives a negative position, but is a
    // normal answer.
    const int64_t k = zma_index(a.type, a.nrows, a.ncols, i, j);
    if (k == kIndexInvalid) {
        host_log_printf("%1zZMAIND: nrows=%d, ncols=%d, type=%c.", a.nrows, a.ncols, a.type);
        zmaerr(kErrInvalid);
    }
    return k;
}

// Converts a stored position to a byte offset: k = 1000 lies 8000 bytes past diskindex.
double disk_position(const ZMAMAT& a, int64_t k) {
    // 8k fits 32 bits: no matrix exceeds 2^31 bytes.
    return a.diskindex + static_cast<double>(static_cast<int32_t>(8 * k));
}

}  // namespace

double zma_get_element(ZMAPROC* state, int m, int i, int j) {
    ZMAMAT& a = state->table[m];
    const int64_t k = position_or_report(a, i, j);
    // Structural zeros, invalid types and failed disk reads all come back as 0.0, so the caller
    // cannot tell them apart.
    if (k < 0) return 0.0;
    if (a.ptr != nullptr) return a.ptr[k];
    double value = 0.0;
    if (zma_disk_read(disk_position(a, k), &value, 1) != 0) return 0.0;
    return value;
}

double* zma_get_element_address(int m, int i, int j) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    // The caller may write through the returned pointer, so current is cleared here as in the
    // setters.
    a.current = 0;
    const int64_t k = zma_index(a.type, a.nrows, a.ncols, i, j);
    if (k == kIndexInvalid) return nullptr;
    // This cell is shared by all matrices, so the address of a structural zero is for reading
    // only.
    if (k == kIndexOutside) return &z.mem.staticzero;
    // There is no disk path here: the matrix must be in memory for the address to be usable.
    return element_ptr(a, k);
}

int zma_set_element(int m, int i, int j, double value) {
    ZMAMAT& a = zmat(m);
    a.current = 0;
    const int64_t k = position_or_report(a, i, j);
    // Writes to a structural zero, such as (0, 1) of a type 'd' matrix, are dropped and still
    // return 0.
    if (k < 0) return 0;
    if (a.ptr != nullptr) {
        a.ptr[k] = value;
    } else {
        zma_disk_write(disk_position(a, k), &value, 1);
    }
    return 0;
}

namespace {

// For '-' and '/' the old element is the right operand: x = 2 and value = 6 give 4 and 3. An
// unknown op leaves x unchanged.
double apply_update(double x, char op, double value) {
    switch (op) {
        case '+':
            return x + value;
        case '*':
            return x * value;
        case '-':
            return value - x;
        case '/':
            return value / x;
        default:
            return x;
    }
}

}  // namespace

// In type 's', (2, 5) and (5, 2) are the same double, so a loop over both triangles would apply op
// twice.
int zma_update_element(int m, int i, int j, char op, double value) {
    ZMAMAT& a = zmat(m);
    a.current = 0;
    const int64_t k = position_or_report(a, i, j);
    if (k < 0) return 0;
    if (a.ptr != nullptr) {
        a.ptr[k] = apply_update(a.ptr[k], op, value);
        return 0;
    }
    double x = 0.0;
    // After a failed read nothing is written, so the stored element stays as it was.
    if (zma_disk_read(disk_position(a, k), &x, 1) != 0) return 0;
    x = apply_update(x, op, value);
    zma_disk_write(disk_position(a, k), &x, 1);
    return 0;
}

// k counts stored doubles from 0 and bypasses the index rule, so the storage type plays no part.
double zma_get_stored_element(int m, int k) {
    ZMAMAT& a = zmat(m);
    if (a.ptr != nullptr) return a.ptr[k];
    double value = 0.0;
    if (zma_disk_read(disk_position(a, k), &value, 1) != 0) return 0.0;
    return value;
}

int zma_set_stored_element(int m, int k, double value) {
    ZMAMAT& a = zmat(m);
    a.current = 0;
    if (a.ptr != nullptr) {
        a.ptr[k] = value;
    } else {
        zma_disk_write(disk_position(a, k), &value, 1);
    }
    return 0;
}

void zmanonz(int m, char rc, int index, int* first, int* last, char rw) {
    ZMAPROC& z = zst();
    const ZMAMAT& a = z.table[m];
    if (z.detail) {
        host_log_printf("zmanonz: %i %s r/c=%c index=%i r/w=%c, type=%c.", m, a.name, rc, index, rw,
                        a.type);
    }
    // Both ends are inclusive. For row 2 of a 5 x 5 type 's' matrix, rw 'w' gives 0 to 2, the
    // stored part, and any other rw gives 0 to 4.
    zma_line_range(a.type, a.nrows, a.ncols, rc, index, rw, first, last);
    if (z.detail) host_log_printf("zmanonz: return first=%i last=%i.", *first, *last);
}

}  // namespace pelox::zma
