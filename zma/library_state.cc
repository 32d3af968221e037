// The call protocol shared by every public routine, the names of the
// library's codes, and the memory and lock lists that run through the table.
#include "packed_index.h"
#include "zma/zma_internal.h"

using pelox::core::host_log_printf;
using pelox::core::host_note_outermost_call;

namespace pelox::zma {

const char* zma_type_name(char type) {
    switch (type) {
        case kTypeNone:
            return "unallocated";
        case kTypeToeplitz:
            return "symmetric Toeplitz";
        case kTypeColumns:
            return "full by columns";
        case kTypeDiagonal:
            return "diagonal";
        case kTypeLower:
            return "lower triangular";
        case kTypeRows:
            return "full by rows";
        case kTypeSymmetric:
            return "symmetric";
        case kTypeUpper:
            return "upper triangular";
        default:
            return "invalid type";
    }
}

const char* zma_lock_name(char lock) {
    switch (lock) {
        case kLockUnlocked:
            return "unlocked";
        case kLockFastened:
            return "fastened";
        case kLockLocked:
            return "locked";
        case kLockBolted:
            return "bolted";
        case kLockSuballocated:
            return "suballocated";
        default:
            return "invalid lock";
    }
}

const char* zma_key_name(char key) {
    switch (key) {
        case kKeyAllocate:
            return "allocate";
        case kKeyBolt:
            return "bolt";
        case kKeyLock:
            return "lock";
        case kKeyFasten:
            return "fasten";
        case kKeyMark:
            return "mark";
        case kKeyUnlock:
            return "unlock";
        case kKeyRelease:
            return "release";
        case kKeyPutAway:
            return "put away";
        default:
            return "invalid key";
    }
}

const char* zma_error_name(char code) {
    switch (code) {
        case kErrInvalid:
            return "invalid use";
        case kErrAbend:
            return "abnormal end requested";
        case kErrTooBig:
            return "matrix too big";
        case kErrMemory:
            return "no memory";
        case kErrDisk:
            return "utility file failure";
        case kErrReport:
            return "report only";
        case kErrReset:
            return "reset";
        default:
            return "invalid error code";
    }
}

}  // namespace pelox::zma

const char* zma_pool_name(int pool) {
    switch (pool) {
        case kPoolMain:
            return "main pool";
        case kPoolCaller:
            return "caller's memory";
        case kPoolOutside:
            return "outside the main pool";
        default:
            return "invalid pool";
    }
}

namespace pelox::zma {

// zmakey traces a call with this name before it rejects a bad number, so a missing table or a
// number beyond the limits yields text instead of a table access.
const char* zma_name(int m) {
    const ZMAPROC& z = zst();
    if (z.table == nullptr) return "(not started)";
    if (m > z.mem.matmax) return "(> MATMAX)";
    if (m < kNoArg) return "(< NOARG)";
    return z.table[m].name;
}

// Counts stored doubles: 'b' and 'd' keep one per column, 'l', 's' and 'u' a packed triangle of
// order ncols, with nrows ignored. For 'c' and 'r' nrows is widened before the product, since
// 50000 by 50000 is 2500000000, past a 32-bit int.
int64_t zma_count(int nrows, int ncols, char type) {
    const int64_t n = ncols;
    switch (type) {
        case 'b':
        case 'd':
            return n;
        case 'c':
        case 'r':
            return static_cast<int64_t>(nrows) * ncols;
        case 'l':
        case 's':
        case 'u':
            return pelox::packed_size(n);
        default:
            return 0;
    }
}

// Needs one zma_leave on every way out, as zmakey ensures through finish; a call left open would
// make the next outermost call look nested, and the host would not be told of it.
void zma_enter(ZMAPROC& z) {
    z.mem.depth += 1;
    if (z.mem.depth <= 1) host_note_outermost_call();
    if (z.memflow > 2) host_log_printf("       : depth (+) = %d.", z.mem.depth);
}

void zma_leave(ZMAPROC& z) {
    if (z.mem.depth < 1) {
        host_log_printf("%1zdepth = %d.", z.mem.depth);
    } else {
        z.mem.depth -= 1;
    }
    if (z.memflow > 2) host_log_printf("       : depth (-) = %d.", z.mem.depth);
}

int zma_alloc_memory_or_disk(int m, int nrows, int ncols, char type) {
    int rc;
    {
        // The inner block ends the guard before zmaalld runs, so it covers the memory attempt
        // only. Any nonzero rc leads on to disk, and the caller then sees the disk result alone.
        IgnoreMemory guard;
        rc = zmaallo(m, nrows, ncols, type);
    }
    if (rc != 0) rc = zmaalld(m, nrows, ncols, type);
    return rc;
}

// The memory list is circular through matrix 0: ZMAMAT(0).memnext is the
// oldest member, .memprev the newest, both 0 when the list is empty.
void zma_memory_list_append(int m) {
    // m must not be a member yet, or its old neighbours would keep their links to it. On an empty
    // list tail is 0, so setting t[tail].memnext also sets the head.
    ZMAMAT* t = zst().table;
    const int tail = t[0].memprev;
    t[m].memprev = tail;
    t[m].memnext = 0;
    t[tail].memnext = m;
    t[0].memprev = m;
}

void zma_memory_list_remove(int m) {
    ZMAMAT* t = zst().table;
    const int next = t[m].memnext;
    const int prev = t[m].memprev;
    // Only a member is unlinked: a lone member is the list's first one.
    if (next == 0 && prev == 0 && t[0].memnext != m) return;
    // Matrix 0 serves as a neighbour, so the ends need no special case: removing 3 from 3, 5, 7
    // gives t[0].memnext = 5 and t[5].memprev = 0. The cleared links make a second removal do
    // nothing.
    t[prev].memnext = next;
    t[next].memprev = prev;
    t[m].memnext = 0;
    t[m].memprev = 0;
}

void zma_lock_list_push(int m) {
    ZMAMAT* t = zst().table;
    if (m <= 0 || t[m].locknext != 0) return;
    t[m].locknext = t[0].locknext;
    t[0].locknext = m;
}

// Follows a single link, so memnext of a suballocated matrix must name the parent whose lock
// counts; it is not a memory list link there.
int zma_root(int m) {
    ZMAMAT* t = zst().table;
    return t[m].lock == kLockSuballocated ? t[m].memnext : m;
}

void zma_update_children(int root) {
    ZMAPROC& z = zst();
    ZMAMAT& r = z.table[root];
    // Table numbers run from -2 to matmax, matmax + 3 in all, so the guard ends the walk even if a
    // damaged chain loops.
    for (int c = r.subnext, guard = z.mem.matmax + 3; c > 0 && guard > 0;
         c = z.table[c].subnext, --guard) {
        ZMAMAT& ch = z.table[c];
        // A child's memspace is its offset in doubles from the root: with 10, ptr lies 10 elements
        // on and diskindex, counted in bytes, 80. A root without memory or disk extent leaves its
        // children without one too.
        ch.ptr = r.ptr != nullptr ? r.ptr + ch.memspace : nullptr;
        ch.diskindex = r.diskindex != 0.0 ? r.diskindex + 8.0 * ch.memspace : 0.0;
    }
}

}  // namespace pelox::zma
