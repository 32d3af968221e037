// Allocation of numbered matrices: in memory (zmaallo), on disk only
// (zmaalld), over the caller's own array (zmamake), and freeing a block.
#include <cstring>

#include "zma/zma_internal.h"

using pelox::core::fill_doubles;
using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

// Creates, replaces and frees the storage behind numbered entries of the shared table in zst().
// zmaallo and zmaalld check a request with allocation_ok, store the shape and obtain storage
// through zmakey or zmagetd. zmamake either copies the caller's data into such an allocation or
// points the entry at the caller's array. zmafree hands a block back according to the pool noted
// in its entry, and zmaalld and zmamake use it to drop an old block first. In the allocating
// functions rc starts at 1, so a refused request returns nonzero.
constexpr int kFreeNegativeFlag = 4;

// The checks shared by zmaallo and zmaalld; true when the request is sound.
// A request that fails is not carried out even when the error limit lets
// the step go on: its shape would not match the stored doubles.
bool allocation_ok(const char* who, int m, int nrows, int ncols, char type, bool from_proc_code) {
    ZMAPROC& z = zst();
    bool ok = true;
    // A number out of range ends the checks at once. The later checks only clear `ok` and carry
    // on, so one call can report several faults.
    if (!zma_in_range(z, m)) {
        host_log_printf("%1z%s: matrix number %i out of range.", who, m);
        zmaerr(kErrInvalid);
        return false;
    }
    if (letter_in(type, kSquareTypes) && nrows != ncols) {
        host_log_printf("%1z%s: matrix %d is type %c but not square.", who, m, type);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (!letter_in(type, kAllocTypes)) {
        host_log_printf("%1z%s: matrix %d has invalid type %c.", who, m, type);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (nrows < 0 || ncols < 0) {
        host_log_printf("%1z%s: negative rows=%i or columns=%i.", who, nrows, ncols);
        zmaerr(kErrInvalid);
        ok = false;
    }
    if (from_proc_code && m < 1) {
        host_log_printf("%1z%s: proc code may not allocate matrix %d.", who, m);
        zmaerr(kErrInvalid);
        ok = false;
    }
    return ok;
}

}  // namespace

int zmaallo(int m, int nrows, int ncols, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaallo: %d %s nrows=%d ncols=%d type=%c.", m, zma_name(m), nrows, ncols,
                   type);
    int rc = 1;
    // Depth 1 is treated as a call made directly by proc code, which may not allocate numbers
    // below 1. zmaalld passes false and so does not apply this rule.
    if (allocation_ok("zmaallo", m, nrows, ncols, type, z.mem.depth == 1)) {
        ZMAMAT& a = z.table[m];
        // zmakey is given only the matrix number, so the shape has to be in the table before the
        // call.
        a.nrows = nrows;
        a.ncols = ncols;
        a.type = type;
        rc = zmakey(m, kKeyAllocate);
        // A failed allocation is released again, except for a suballocated matrix, whose block
        // belongs to its root.
        if (rc != 0 && a.lock != kLockSuballocated) zmakey(m, kKeyRelease);
        a.current = 0;
    }
    zma_call_return(z, "zmaallo: rc=%i.", rc);
    return rc;
}

int zmaalld(int m, int nrows, int ncols, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaalld: %d %s nrows=%d ncols=%d type=%c.", m, zma_name(m), nrows, ncols,
                   type);
    int rc = 1;
    if (allocation_ok("zmaalld", m, nrows, ncols, type, false)) {
        const int count = zmanele(nrows, ncols, type);
        ZMAMAT& a = z.table[m];
        // The old contents are released while the entry still holds the old shape; the new one is
        // stored only afterwards.
        if (a.type != kTypeNone && a.lock != kLockSuballocated) zmakey(m, kKeyRelease);
        // A block kept by keepmem would shadow the disk copy.
        if (a.ptr != nullptr && a.lock != kLockSuballocated) zmafree(m);
        a.nrows = nrows;
        a.ncols = ncols;
        a.type = type;
        rc = zmagetd(m, count);
        a.current = 0;
    }
    zma_call_return(z, "zmaalld: rc=%i.", rc);
    return rc;
}

void zmafree(int m) {
    ZMAPROC& z = zst();
    const bool in_range = zma_in_range(z, m);
    if (z.memflow != 0) {
        // The trace runs before the range check has taken effect, so each table access is guarded
        // by in_range.
        host_log_printf("zmafree: %i %s ptr=%p space=%li type=%c.", m, zma_name(m),
                        in_range ? static_cast<void*>(z.table[m].ptr) : nullptr,
                        static_cast<long>(in_range ? z.table[m].memspace : 0),
                        in_range ? z.table[m].type : '?');
    }
    zma_enter(z);
    bool ok = in_range;
    if (!in_range) {
        host_log_printf("%1zzmafree: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
    } else if (z.check) {
        if (z.table[m].lock == kLockSuballocated) {
            host_log_printf("%1zzmafree: matrix %i is suballocated.", m);
            zmaerr(kErrInvalid);
            ok = false;
        }
        // This is reported but does not clear `ok`, so if zmaerr returns the block is still freed.
        if (z.mem.depth == 1) {
            host_log_printf("%1zzmafree: proc code should not call zmafree.");
            zmaerr(kErrInvalid);
        }
    }
    // Repeats the suballocation test because the one above runs only when z.check is set.
    if (ok && z.table[m].lock == kLockSuballocated) ok = false;  // its block is the root's
    if (ok) {
        ZMAMAT& a = z.table[m];
        if (z.map != 0) {
            host_log_printf("zmafree: free matrix %i %s with %li elements.", m, a.name,
                            static_cast<long>(a.memspace));
            if (a.ptr != nullptr)
                zma_memory_map();
            else
                host_log_printf("zmafree: matrix %i is not allocated.", m);
        }
        if (a.ptr != nullptr) {
            // Overwrites the block with missing values before it goes back to its pool; an array
            // owned by the caller is left as it is.
            if (z.junkfill && a.pool != kPoolCaller)
                fill_doubles(missing_value(), a.ptr, a.memspace);
            const int bytes = a.memspace * 8;
            // A caller-owned block matches neither branch: nothing is released, z.mem.memspace is
            // not reduced, and the entry merely forgets the pointer.
            if (a.pool == kPoolMain) {
                z.mem.mainpool->release(z.mem.mainpool, a.ptr, bytes,
                                        bytes < 0 ? kFreeNegativeFlag : 0);
                z.mem.memspace -= a.memspace;
            } else if (a.pool == kPoolOutside) {
                z.mem.structpool->release(z.mem.structpool, a.ptr, bytes,
                                          bytes < 0 ? kFreeNegativeFlag : 0);
                z.mem.memspace -= a.memspace;
            }
            // Worked out before `pool` is reset to kPoolMain below; afterwards a caller's array
            // would look like a listed block. Matrix 0 is not taken off the list either.
            const bool listed = (a.pool == kPoolMain || a.pool == kPoolOutside) && m != 0;
            a.memspace = 0;
            a.ptr = nullptr;
            a.pool = kPoolMain;
            if (listed) zma_memory_list_remove(m);
        }
        // Suballocated matrices point into this matrix's block, so their pointers must be cleared
        // along with it. `guard` limits the walk to matmax + 3 steps, which ends it even if the
        // chain loops.
        for (int c = a.subnext, guard = z.mem.matmax + 3; c > 0 && guard > 0;
             c = z.table[c].subnext, --guard) {
            z.table[c].ptr = nullptr;
            if (z.memflow > 1) host_log_printf("zmafree: suballocated matrix %i memory freed.", c);
        }
    }
    zma_leave(z);
    if (z.memflow > 1) host_log_printf("zmafree: return.");
}

int zmamake(int m, double* data, int nrows, int ncols, char type, char mode) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmamake: %i %s= %p (%i %i %c).", m, zma_name(m), static_cast<void*>(data),
                   nrows, ncols, type);
    int rc = 1;
    // A null array is refused with rc 1 in any case, but the message appears only when z.check is
    // set.
    if (data == nullptr) {
        if (z.check) {
            host_log_printf("%1zzmamake: NULL input pointer.");
            zmaerr(kErrInvalid);
        }
    } else if (!zma_in_range(z, m) || !letter_in(type, kValidTypes) || nrows < 0 || ncols < 0 ||
               (letter_in(type, kSquareTypes) && nrows != ncols)) {
        // The same checks as zmaallo, which reports them for mode 'c'.
        if (mode == 'c') {
            // Called for its error messages; its result is not used and rc stays 1.
            zmaallo(m, nrows, ncols, type);
        } else {
            host_log_printf("%1zzmamake: matrix %d cannot be %d x %d of type %c.", m, nrows, ncols,
                            type);
            zmaerr(kErrInvalid);
        }
    } else {
        const int count = zmanele(nrows, ncols, type);
        if (mode == 'c') {
            if (zmaallo(m, nrows, ncols, type) == 0) {
                double* p = zmawrit(m);
                // Six elements copy 48 bytes. The copy must come before the put-away, and a count
                // of zero copies nothing.
                if (count > 0) std::memcpy(p, data, static_cast<size_t>(count) * sizeof(double));
                zmakey(m, kKeyPutAway);
                rc = 0;
            }
        } else {
            // The old contents must go before the pointer is replaced, or their block could no
            // longer be reached through this entry.
            zmakey(m, kKeyRelease);
            ZMAMAT& a = z.table[m];
            // A released matrix may keep its block (keepmem): give it back first.
            if (a.ptr != nullptr) zmafree(m);
            a.ptr = data;
            a.memspace = count;
            // The caller keeps ownership: this mark stops zmafree from releasing or overwriting
            // the array. No copy is made, so the array must stay valid as long as the matrix uses
            // it.
            a.pool = kPoolCaller;
            zmashap(m, nrows, ncols, type);
            rc = 0;
        }
    }
    zma_print_if(0, m, "zmamake result");
    zma_call_return(z, "zmamake: rc=%d.", rc);
    return rc;
}

}  // namespace pelox::zma
