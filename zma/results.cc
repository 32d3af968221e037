// The end of every computational routine (zmaclea: work matrices released,
// locks put away, a result in matrix 0 moved into its output), views into
// another matrix's storage (zmasuba), and the reset between BY groups.
#include <cstring>

#include "zma/zma_internal.h"

using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

// Moves a result held in matrix 0 into `out` at the outermost depth.
void move_result(int out) {
    ZMAPROC& z = zst();
    ZMAMAT& r0 = z.table[0];
    ZMAMAT& o = z.table[out];
    o.current = 0;
    // A bolted or suballocated output has to keep its place, so the values are copied into it; any
    // other output simply takes over matrix 0's block.
    if (o.lock == kLockBolted || o.lock == kLockSuballocated) {
        const int64_t count = zmanele(r0.nrows, r0.ncols, r0.type);
        const bool sub = o.lock == kLockSuballocated;
        // For a view, memnext is the root and memspace is the offset within it, not a capacity.
        // With a root of 100 doubles and a view at 60, the room is 40, so a full 6 by 7 result of
        // 42 is refused.
        const int root = sub ? o.memnext : out;
        int64_t room = o.memspace;
        if (sub) {
            // The root owns the storage being written, so it is locked for the copy and put away
            // afterwards.
            zmakey(root, kKeyLock);
            room = static_cast<int64_t>(z.table[root].memspace) - o.memspace;
        }
        if (count > room) {
            host_log_printf("%1zzmaclea: not enough room for output %s %i.",
                            "in bolted or suballocated matrix number", out);
            zmaerr(kErrInvalid);
            // The result does not fit: the output keeps what it had.
        } else {
            if (z.memflow > 2) {
                host_log_printf("zmaclea: %s %li %s.", "copy bolted or suballocated matrix,",
                                static_cast<long>(count), "elements");
            }
            // The shape changes only after the room test, so a refused result leaves the output's
            // old shape as well as its values.
            zmashap(out, r0.nrows, r0.ncols, r0.type);
            // A block copy needs both arrays in memory; otherwise the elements go one at a time
            // through the stored-element accessors.
            if (o.ptr != nullptr && r0.ptr != nullptr) {
                if (count > 0)
                    std::memmove(o.ptr, r0.ptr, static_cast<size_t>(count) * sizeof(double));
            } else {
                for (int k = 0; k < count; ++k)
                    zma_set_stored_element(out, k, zma_get_stored_element(0, k));
            }
        }
        // Matrix 0 still owns its block on this path, whether or not the copy took place. In the
        // other branch the block passes to out and must not be freed.
        zmafree(0);
        if (sub) zmakey(root, kKeyPutAway);
    } else {
        if (z.memflow > 2 || z.map != 0)
            host_log_printf("zmaclea: swap matrix %i %s.", out, o.name);
        // The old block has to go before o.ptr is overwritten, or its address would be lost.
        if (o.ptr != nullptr) zmafree(out);  // a caller's own array is only let go
        if (r0.ptr != nullptr && (r0.pool == kPoolMain || r0.pool == kPoolOutside))
            zma_memory_list_append(out);
        o.ptr = r0.ptr;
        o.diskindex = r0.diskindex;
        o.memspace = r0.memspace;
        o.diskspace = r0.diskspace;
        o.nrows = r0.nrows;
        o.ncols = r0.ncols;
        o.pool = r0.pool;
        o.type = r0.type;
        // Views of out hold addresses computed from its former block, as zmasuba sets them, so
        // they must follow the new one.
        zma_update_children(out);
    }
    // Matrix 0 is emptied before the release below, which would otherwise act on a block that out
    // may now own.
    r0.ptr = nullptr;
    r0.memspace = 0;
    r0.pool = kPoolMain;
    r0.diskindex = 0.0;
    r0.diskspace = 0;
    r0.current = 0;
    zmakey(0, kKeyRelease);
}

}  // namespace

// Every routine calls this last, with its output number. At an inner depth only work matrices of
// that depth or deeper are released; locks and matrix 0 are left for the outermost call to settle.
void zmaclea(int out) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaclea: %i %s.", out, zma_name(out));
    // The depth already counts this call, so c is the depth of the calling routine, and 1 means
    // the outermost one.
    const int c = z.mem.depth - 1;
    int steps = z.mem.matmax;
    // The lock list starts at matrix 0. The successor is read before the entry is changed, because
    // locknext may be cleared below.
    for (int k = z.table[0].locknext; k > 0;) {
        ZMAMAT& a = z.table[k];
        const int next = a.locknext;
        // A worklevel of 0 means no work matrix. With c = 2, levels 2 and 3 are released while
        // level 1 stays with the outer routine that still uses it.
        if (a.worklevel > 0 && a.worklevel >= c) {
            zmakey(k, kKeyRelease);
            a.worklevel = 0;
            a.numused = 0;
        }
        // Inner calls leave the locks alone, since the outer routine may still hold pointers into
        // those matrices.
        if (c <= 1) {
            zmakey(k, kKeyPutAway);
            a.locknext = 0;
        }
        k = next;
        // The table has matmax + 3 numbers, from -2 on, so a walk that reaches that many steps
        // must be going round in a circle.
        if (z.check && --steps < -2) {
            host_log_printf("%1zzmaclea: infinite loop detected.");
            for (int n = -2; n <= z.mem.matmax; ++n) zma_dump_matrix_struct(n);
            zmaerr(kErrInvalid);
            break;
        }
    }
    // The walk above stops at numbers that are not positive, so work matrices -2 and -1 are
    // handled here.
    for (int k = -2; k <= -1; ++k) {
        ZMAMAT& a = z.table[k];
        if (a.worklevel > 0 && c <= a.worklevel) {
            a.worklevel = 0;
            a.numused = 0;
            if (a.type != kTypeNone) zmakey(k, kKeyRelease);
        }
    }
    if (c <= 1) z.table[0].locknext = kNoArg;
    if (c == 1) {
        const ZMAMAT& r0 = z.table[0];
        // Without a usable output number there is nowhere to move a result. zmarset passes 0 on
        // purpose, to clean up without an output.
        if (out == 0 || !zma_in_range(z, out)) {
            if (r0.type != kTypeNone) {
                host_log_printf("%1zzmaclea: hold=0 with matrix 0 allocated type=%c.", r0.type);
                zmaerr(kErrInvalid);
                zmakey(0, kKeyRelease);  // the stray result is dropped
            } else if (z.memflow > 2) {
                host_log_printf("zmaclea: matrix 0 not allocated.");
            }
        } else if (r0.type == kTypeNone) {
            if (z.memflow > 2) host_log_printf("zmaclea: matrix 0 not allocated.");
        } else {
            move_result(out);
        }
    }
    zma_call_return(z, "zmaclea: return, depth = %d.", z.mem.depth);
}

namespace {

// Ends the view m: it leaves its root's list of views and becomes a free
// number.  A matrix that is no view is reported when checking.
void end_view(ZMAPROC& z, int m) {
    ZMAMAT& a = z.table[m];
    if (a.lock != kLockSuballocated) {
        if (z.check) {
            host_log_printf("%1zzmasuba: unsuballocating matrix %d %s.", m,
                            "which is not suballocated");
            zma_dump_matrix_struct(m);
            zmaerr(kErrInvalid);
        }
        return;
    }
    if (z.comflow != 0) host_log_printf("zmasuba: unsuballocate matrix %i.", m);
    // The root is read now because the descriptor is wiped below.
    const int root = a.memnext;
    // link points at the field that leads to the next view, so the first view and later ones are
    // unlinked by the same assignment. The guard bounds the walk by the size of the table.
    int* link = &z.table[root].subnext;
    for (int guard = z.mem.matmax + 3; *link > 0 && guard > 0; --guard) {
        if (*link == m) {
            *link = a.subnext;
            break;
        }
        link = &z.table[*link].subnext;
    }
    // Nothing is freed: the storage belongs to the root, and only the descriptor is cleared.
    a = ZMAMAT{};
    a.type = kTypeNone;
    a.lock = kLockUnlocked;
    if (z.comflow >= 4) zma_dump_matrix_struct(root);
}

// Whether m may become (or stay) a view of `parent` with this shape: the
// parent exists, a view keeps its root, a new view is a free number, and
// the shape and type are valid.  The first fault is logged.
bool view_request_valid(const ZMAPROC& z, int m, int nrows, int ncols, char type, int parent,
                        int offset) {
    const ZMAMAT& a = z.table[m];
    const bool was_sub = a.lock == kLockSuballocated;
    if (!zma_in_range(z, parent)) {
        host_log_printf("%1zzmasuba: matrix number %i out of range.", parent);
        return false;
    }
    // An existing view may be reshaped or shifted through its root or another view of that root,
    // but not moved to a different root, whose list would not contain it.
    if (was_sub && zma_root(parent) != a.memnext) {
        host_log_printf("%1zzmasuba: cannot %s %i from %i to %i.", "change parent of", m, a.memnext,
                        parent);
        zma_dump_matrix_struct(m);
        return false;
    }
    if (!was_sub && a.type != kTypeNone) {
        host_log_printf("%1zzmasuba: matrix %i already allocated.", m);
        zma_dump_matrix_struct(m);
        return false;
    }
    if (letter_in(type, kSquareTypes) && nrows != ncols) {
        host_log_printf("%1zzmasuba: matrix %d is type %c but not square.", m, type);
        return false;
    }
    if (!letter_in(type, kValidTypes)) {
        host_log_printf("%1zzmasuba: matrix %d has invalid type %c.", m, type);
        return false;
    }
    // Refusing negative values here lets view_fits_root test only the upper end.
    if (nrows < 0 || ncols < 0 || offset < 0) {
        host_log_printf("%1zzmasuba: negative rows=%i or columns=%i.", nrows, ncols);
        return false;
    }
    return true;
}

// Climbs from `parent` to the root of its views, adding their offsets to
// *off; false (logged) when the climb comes back to m.
bool find_view_root(const ZMAPROC& z, int m, int parent, int* root, int64_t* off) {
    *root = parent;
    for (int guard = z.mem.matmax + 3; guard > 0; --guard) {
        // This catches a view named as its own parent, which would otherwise be measured against
        // its old offset.
        if (*root == m) {
            host_log_printf("%1zzmasuba: loop.");
            return false;
        }
        // A view's memspace is its offset. For a parent view at 60 in matrix 3 and a requested
        // offset of 10, the root becomes 3 and the offset 70.
        if (z.table[*root].lock != kLockSuballocated) break;
        *off += z.table[*root].memspace;
        *root = z.table[*root].memnext;
    }
    return true;
}

// Whether `count` doubles at `off` lie inside the root's block or extent
// (logged when not).
bool view_fits_root(const ZMAPROC& z, int m, int root, int64_t off, int64_t count) {
    const ZMAMAT& r = z.table[root];
    // A root that is not allocated has no size to test against; the view then gets no address in
    // memory or on disk.
    if (r.type == kTypeNone || off + count == 0) return true;
    // At offset 70 in a block of 100 doubles, a full 5 by 6 view ends at exactly 100 and fits; 5
    // by 7 would end at 105 and is refused.
    if (r.ptr != nullptr && off + count > r.memspace) {
        host_log_printf("%1zzmasuba: not enough memory space for %i in %i.", m, root);
        zma_dump_matrix_struct(m);
        zma_dump_matrix_struct(root);
        return false;
    }
    if (r.ptr == nullptr && off + count > r.diskspace) {
        host_log_printf("%1zzmasuba: not enough disk space for %i in %i.", m, root);
        return false;
    }
    return true;
}

}  // namespace

// Makes m a window on parent's storage, reshapes an existing one, or ends it when parent is
// kNoArg. The offset counts doubles from the start of parent.
void zmasuba(int m, int nrows, int ncols, char type, int parent, int offset) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmasuba: %d %s rows=%d cols=%d type=%c old=%i %s off=%li.", m, zma_name(m),
                   nrows, ncols, type, parent, zma_name(parent), static_cast<long>(offset));
    // Matrix 0's list fields are the memory list's head: it cannot be a view.
    if (!zma_in_range(z, m) || m == 0) {
        host_log_printf("%1zzmasuba: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmasuba: return.");
        return;
    }
    if (parent == kNoArg) {
        end_view(z, m);
        zma_call_return(z, "zmasuba: return.");
        return;
    }
    int root = parent;
    int64_t off = offset;
    // The order matters: the first test proves parent in range before the climb indexes the table
    // with it, and the climb supplies the root and offset for the space test. Nothing in m has
    // changed when one of them fails.
    if (!view_request_valid(z, m, nrows, ncols, type, parent, offset) ||
        !find_view_root(z, m, parent, &root, &off) ||
        !view_fits_root(z, m, root, off, zma_count(nrows, ncols, type))) {
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmasuba: return.");
        return;
    }
    ZMAMAT& a = z.table[m];
    const bool was_sub = a.lock == kLockSuballocated;
    a.nrows = nrows;
    a.ncols = ncols;
    a.type = type;
    a.memspace = static_cast<int32_t>(off);
    const ZMAMAT& r = z.table[root];
    a.ptr = r.type != kTypeNone && r.ptr != nullptr ? r.ptr + off : nullptr;
    // Disk positions are in bytes, so an offset of 70 doubles adds 560; 0.0 stands for no place on
    // disk.
    a.diskindex = r.type != kTypeNone && r.diskindex != 0.0
                      ? r.diskindex + 8.0 * static_cast<double>(off)
                      : 0.0;
    // A view being reshaped is already in its root's list, and linking it again would close the
    // list into a circle.
    if (!was_sub) {
        a.subnext = z.table[root].subnext;
        z.table[root].subnext = m;
        a.memnext = root;
        a.lock = kLockSuballocated;
    }
    zma_call_return(z, "zmasuba: return.");
    if (z.comflow > 3) zma_dump_matrix_struct(m);
}

void zmarset(int release) {
    ZMAPROC& z = zst();
    if (z.table == nullptr) return;  // the library was not started or has ended
    if (z.memflow != 0 || z.comflow != 0) host_log_printf("zmarset: enter.");
    zma_enter(z);
    if (z.check && z.mem.depth != 1)
        host_log_printf("%1zzmarset, depth = %d is not 1.", z.mem.depth);
    // The report comes before any cleanup, so it shows the matrices as they stood on entry.
    if (z.memuse != 0 && z.memmax != 0.0) {
        host_log_printf("zmarset: ZMAMEM.matmax       = %10d.", z.mem.matmax);
        host_log_printf("zmarset: ZMAPROC.diskmes     = %10d.", static_cast<int>(z.mem.diskmes));
        host_log_printf("zmarset: matrix structs max  = %10d.", z.structsmax);
        host_log_printf("zmarset: memory doubles max  = %10g.", z.memmax);
        if (z.diskmax != 0.0) {
            host_log_printf("zmarset: disk   doubles max  = %10g.", z.diskmax);
            host_log_printf("zmarset: total  doubles max  = %10g.", z.memmax + z.diskmax);
        }
        if (z.outside != 0)
            host_log_printf("zmarset: outside allocations = %10ld.", static_cast<long>(z.outside));
        if (z.diskwrites != 0)
            host_log_printf("zmarset: disk writes         = %10ld.",
                            static_cast<long>(z.diskwrites));
        if (z.abandoned != 0.0)
            host_log_printf("zmarset: abandoned           = %10g.", z.abandoned);
        if (z.memuse > 1) {
            for (int n = -2; n <= z.mem.matmax; ++n) {
                const ZMAMAT& a = z.table[n];
                host_log_printf("Matrix %i %s is %s.", n, a.name,
                                a.type != kTypeNone ? "allocated"
                                : a.numused         ? "marked 'number in use'"
                                                    : "unallocated");
            }
        }
    }
    // Remaining locks and work matrices, and a stray result in matrix 0, go first, whether or not
    // the other matrices are released.
    zmaclea(0);
    if (release != 0) {
        for (int n = -2; n <= z.mem.matmax; ++n) {
            ZMAMAT& a = z.table[n];
            // Views are ended rather than released, because their storage is not their own.
            if (a.lock == kLockSuballocated) {
                // A view goes with its root, unless the root is kept.
                if (z.table[a.memnext].lock != kLockBolted) zmasuba(n, 0, 0, 'r', kNoArg, 0);
            } else if (a.lock != kLockBolted) {
                zmakey(n, kKeyRelease);
            }
        }
        // This covers bolted matrices too: the disk space is about to be used again, and an old
        // position would then lead to another matrix's data.
        for (int n = -2; n <= z.mem.matmax; ++n) {
            ZMAMAT& a = z.table[n];
            a.diskindex = 0.0;
            a.diskspace = 0;
            a.current = 0;
        }
        // The start is 1.0 because a diskindex of 0.0 means no place on disk.
        z.mem.diskend = 1.0;
    }
    // The counters restart even when nothing is released, so each report covers only the time
    // since the previous reset.
    z.outside = 0;
    z.diskwrites = 0;
    z.memmax = 0.0;
    z.abandoned = 0.0;
    z.diskmax = 0.0;
    z.structsmax = 0;
    zma_call_return(z, "zmarset: return.");
}

}  // namespace pelox::zma
