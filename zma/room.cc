// Finding memory for a matrix that is being locked: drop memory copies that
// are current on disk, write unlocked and then fastened matrices out, and as
// a last resort allocate outside the main pool.
#include "host/message_numbers.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

// Gets a memory block for one matrix by trying ever costlier steps. zma_find_room asks zmatry for
// main-pool space and, after a refusal, lets go of the matrices zmafind picks, one at a time,
// asking again after each. A new block passes through room_found, which records its size, links
// the matrix into the memory list zmafind walks and re-points its children; a failed search ends
// in room_failed. The functions share the state behind zst(): the matrix table, the list anchored
// at entry 0, and the count of doubles held, which zmatry weighs against the limit.
constexpr uint32_t kAllocPlain = 0x2000;
constexpr int kWhereMain = 0;
constexpr int kWhereOutside = 2;
constexpr int kFreeReserveFlag = 4;
// 131072 doubles of 8 bytes are 1048576 bytes; used only to print the limit in megabytes.
constexpr double kDoublesPerMegabyte = 131072.0;

// Folds three trace switches into one level: a set map or memflow of 4 and up gives 2, memflow 3
// or comflow of 3 and up gives 1, all else 0. The higher level is tested first, so memflow 5 with
// comflow 3 gives 2.
int room_level(const ZMAPROC& z) {
    if (z.map != 0 || z.memflow > 3) return 2;
    if (z.memflow == 3 || z.comflow > 2) return 1;
    return 0;
}

// Returns false in every case, so that zma_find_room can report and return in one statement.
bool room_failed(int m, char key, int64_t n, int level) {
    ZMAPROC& z = zst();
    if (level >= 1) host_log_printf("zmaroom: no room for matrix %d, key = %c.", m, key);
    if (level >= 2) zma_dump_matrix_struct(m);
    if (z.map != 0) zma_memory_map();
    // The status carries the bytes wanted, 8000 for n = 1000. It is left alone for a fasten
    // request and while ignoremem is set, where going without memory is an accepted outcome.
    if (z.ignoremem == 0 && key != kKeyFasten) host_set_error_status(static_cast<int>(8 * n));
    if (level >= 1)
        host_log_printf("zmaroom: matrix %i %s %s %li elements.", m, z.table[m].name,
                        "NOT allocated with", static_cast<long>(n));
    if (level >= 2) host_log_printf("zmaroom: rc=%i.", 1);
    return false;
}

// Call only after zmatry has succeeded for m, because the children's addresses are computed from
// the new a.ptr.
bool room_found(int m, int64_t n, int level) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    a.memspace = static_cast<int32_t>(n);
    if (level >= 2) {
        host_log_printf("%s %i %s allocated at %p with %li elements.", "zmaroom: matrix", m, a.name,
                        static_cast<void*>(a.ptr), static_cast<long>(n));
    }
    // Entry 0 is the anchor of the memory list and marks its end, so matrix 0 is never linked in
    // as a member, even when it holds memory.
    if (m != 0) {
        if (level >= 2)
            host_log_printf("zmaroom: insert in memory list after %i.", z.table[0].memprev);
        zma_memory_list_append(m);
    }
    // For a suballocated child, memspace is not a size but its offset in doubles from the parent's
    // start: a child with 40 gets a.ptr + 40. The guard bounds the walk should the subnext chain
    // run in a circle.
    for (int c = a.subnext, guard = z.mem.matmax + 3; c > 0 && guard > 0;
         c = z.table[c].subnext, --guard) {
        z.table[c].ptr = a.ptr + z.table[c].memspace;
        if (level >= 2) host_log_printf("zmaroom: suballocated matrix %i in memory.", c);
    }
    if (level >= 2) host_log_printf("zmaroom: rc=%i.", 0);
    return true;
}

// Lets go of the matrices zmafind(kind) names one at a time, dropping those
// current on disk ('c') or writing out the unlocked ('u') and fastened
// ('f') ones, until m (bytes) fits in the main pool; false when none is
// left.
bool retry_after_each(char kind, int m, int64_t bytes) {
    // The search restarts from the list's end after each release, since the release changes the
    // list. The loop can finish only if a matrix let go no longer qualifies; zmafind passes over
    // entries whose ptr is null.
    for (int c = zmafind(kind); c != 0; c = zmafind(kind)) {
        if (kind == 'c')
            zmafree(c);
        else
            zma_write_out(c);
        // Trying after every single release keeps as many other matrices in memory as possible.
        if (zmatry(m, bytes, kWhereMain) == 0) return true;
    }
    return false;
}

}  // namespace

// Returns true when matrix m has a block of at least the doubles its shape and type need, false
// when none could be had. old_lock decides only whether the block may be replaced; the later steps
// go by a.lock.
bool zma_find_room(int m, char key, char old_lock) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    const int level = room_level(z);
    if (level >= 2) {
        host_log_printf("zmaroom: matrix=%i.", m);
        zma_dump_matrix_struct(m);
    }
    if (z.check) zmachek(m);
    const int64_t n = zmanele(a.nrows, a.ncols, a.type);
    const int64_t bytes = 8 * n;
    if (level >= 2)
        host_log_printf("zmaroom: matrix %i %s needs %li elements.", m, a.name,
                        static_cast<long>(n));
    // A block that is large enough is kept, so a matrix that shrinks or stays the same size does
    // not move. This test precedes the bolted one, which therefore refuses only growth.
    if (a.memspace >= n) {
        if (level >= 2) {
            host_log_printf("zmaroom: matrix %i %s allocated in place.", m, a.name);
            host_log_printf("zmaroom: rc=%i.", 0);
        }
        return true;
    }
    // Growing means a new address, which a bolted matrix must not get. Its existing block is left
    // as it was.
    if (old_lock == kLockBolted) {
        if (z.check) {
            host_log_printf("%1zzmaroom: %s %i %s from %li to %li elements.",
                            "attempt to increase size of bolted matrix", m, a.name,
                            static_cast<long>(a.memspace), static_cast<long>(n));
            zmaerr(kErrInvalid);
        }
        if (level >= 1)
            host_log_printf("zmaroom: matrix %i %s %s %li elements.", m, a.name,
                            "NOT allocated with", static_cast<long>(n));
        if (level >= 2) host_log_printf("zmaroom: rc=%i.", 1);
        return false;
    }
    // The old block goes back before the new one is requested, so its space counts towards the
    // request. Nothing here carries the old values over to the new block.
    if (a.ptr != nullptr) zmafree(m);
    if (level >= 2) {
        host_log_printf("zmaroom: %s %i %s with %li elements.", "try to allocate matrix", m, a.name,
                        static_cast<long>(n));
        if (z.map == 2 || z.map == 4) zma_memory_map();
    }
    if (zmatry(m, bytes, kWhereMain) == 0) {
        if (level >= 2) host_log_printf("zmaroom: successful new allocation of %i %s.", m, a.name);
        return room_found(m, n, level);
    }
    if (level >= 1)
        host_log_printf("zmaroom: matrices with current %s", "disk copies will be released.");
    // Matrices that are current on disk go first because releasing them costs no write.
    if (retry_after_each('c', m, bytes)) {
        if (level >= 1)
            host_log_printf("zmaroom: successful %s %i %s %s.", "allocation of", m, a.name,
                            "after releases");
        return room_found(m, n, level);
    }
    if (level >= 1) host_log_printf("zmaroom: unlocked matrices will be copied to disk.");
    if (retry_after_each('u', m, bytes)) {
        if (level >= 1)
            host_log_printf("zmaroom: successful allocation of %i %s %s.", m, a.name,
                            "after disk copies");
        return room_found(m, n, level);
    }
    // With ignoremem set the search stops here: fastened matrices stay in memory and the outside
    // pool is not tried.
    if (z.ignoremem > 0) {
        if (level >= 1) host_log_printf("zmaroom: early failure due to ignoremem being set.");
        return room_failed(m, key, n, level);
    }
    // Only a matrix that is itself locked or bolted may push out fastened ones; otherwise one
    // fasten request could evict what another had just fastened. Matrix m cannot be picked as its
    // own victim, since the failed zmatry left its ptr null.
    if (a.lock == kLockLocked || a.lock == kLockBolted) {
        if (level >= 1) host_log_printf("zmaroom: fastened matrices will be copied to disk.");
        if (retry_after_each('f', m, bytes)) {
            if (level >= 1) {
                host_log_printf("zmaroom: successful allocation of %i %s %s.", m, a.name,
                                "after disk copies of fastened matrices");
            }
            return room_found(m, n, level);
        }
        if (key != kKeyFasten) {
            if (level >= 1) {
                host_log_printf("zmaroom: %s %i %s (%d, %d, %c) outside main pool.",
                                "try to allocate matrix", m, a.name, a.nrows, a.ncols, a.type);
                host_log_printf("zmaroom: (desperation) allocate outside main pool.");
            }
            // Counts attempts, not successes: it goes up before the outcome is known.
            z.outside += 1;
            if (zmatry(m, bytes, kWhereOutside) == 0) {
                if (level >= 1)
                    host_log_printf("zmaroom: successful %s %i %s.", "desperate allocation of", m,
                                    a.name);
                return room_found(m, n, level);
            }
            if (level >= 1) host_log_printf("zmaroom: desperate allocation unsuccessful.");
        }
    }
    return room_failed(m, key, n, level);
}

// Makes one attempt at a block of the given bytes and returns 0 on success, 1 on refusal. It
// overwrites a.ptr without releasing it, so an old block must have been freed beforehand. It does
// not set a.memspace or link the matrix; room_found does that.
int zmatry(int m, int64_t bytes, int where) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    const bool verbose = where != kWhereMain && (z.map != 0 || z.memflow > 2);
    if (verbose) {
        host_log_printf("zmatry : curmat = %p, bytes = %ld, %s.", static_cast<void*>(&a),
                        static_cast<long>(bytes), where == kWhereOutside ? "pool 2" : "main pool");
    }
    a.ptr = nullptr;
    // The limit, the amount held and the leave margin are all in doubles, so the bytes are
    // converted before comparing.
    const double doubles = static_cast<double>(bytes / 8);
    // The outside pool is asked without looking at the limit. The main pool is asked only if the
    // limit is 0, meaning none, or strictly above the total: with limit 1000, 500 held and leave
    // 100, a request for 399 doubles goes through and one for 400 is refused without asking the
    // pool.
    if (where == kWhereOutside) {
        a.ptr = static_cast<double*>(
            z.mem.structpool->allocate(z.mem.structpool, static_cast<size_t>(bytes), kAllocPlain));
        if (a.ptr != nullptr) a.pool = kPoolOutside;
    } else if (z.mem.limit == 0.0 || z.mem.limit > doubles + z.mem.memspace + z.leave) {
        a.ptr = static_cast<double*>(
            z.mem.mainpool->allocate(z.mem.mainpool, static_cast<size_t>(bytes), kAllocPlain));
        if (a.ptr != nullptr) {
            a.pool = kPoolMain;
        } else {
            // The reserve block is given up at the first refusal by the pool itself, and the
            // pointer is cleared so that it is released once. This request still fails; the freed
            // memory can only help what follows.
            if (z.mem.reserve != nullptr) {
                g_hostctx->allocator->release(g_hostctx->allocator, z.mem.reserve, -1,
                                              kFreeReserveFlag);
                z.mem.reserve = nullptr;
            }
            // The pool said no: what it holds now is about what it can hold.
            if (z.mem.limit > 0.0) {
                // With limit 1000, leave 100, 500 held and fraction 0.75, held is 400 and allowed
                // 900, so the new limit is 0.75 * 900 = 675. Later requests are then turned down
                // sooner, without reaching the pool.
                const double held = z.mem.memspace - z.leave;
                const double allowed = z.mem.limit - z.leave;
                z.mem.limit = z.mem.fraction * (held > allowed ? held : allowed);
            }
            if (z.memuse != 0)
                host_log_printf("zmatry : limit set at = %4g meg.",
                                z.mem.limit / kDoublesPerMegabyte);
        }
    }
    if (verbose && where == kWhereOutside) {
        // Starts from this request because m joins the memory list only later, in room_found.
        int64_t outside = bytes;
        for (int k = z.table[0].memnext, guard = z.mem.matmax + 3; k != 0 && guard > 0;
             k = z.table[k].memnext, --guard) {
            // Suballocated children are skipped: they lie inside a parent's block, and their
            // memspace is an offset.
            if (z.table[k].pool == kPoolOutside && z.table[k].lock != kLockSuballocated)
                outside += 8 * z.table[k].memspace;
        }
        host_log_printf("zmatry : %ld bytes allocated outside main pool.",
                        static_cast<long>(outside));
    }
    int rc = 0;
    if (a.ptr != nullptr) {
        // Blocks from both pools are counted, so outside memory also narrows what later main-pool
        // requests may take.
        z.mem.memspace += doubles;
    } else {
        host_set_error_status(-1);
        rc = 1;
    }
    if (verbose)
        host_log_printf("zmatry : rc = %d, %s.", rc, rc == 0 ? "allocated" : "not allocated");
    return rc;
}

// Returns the first matrix in the memory list that fits the action, or 0 for none. Action 'f' also
// changes state: the matrix found becomes unlocked, so the caller is expected to write it out.
int zmafind(char action) {
    ZMAPROC& z = zst();
    if (z.memflow > 2) host_log_printf("zmafind: action=%c.", action);
    int found = 0;
    int steps = z.mem.matmax;
    // The list is circular through entry 0, which ends the walk. Without recent it starts at
    // memnext, the end opposite to where room_found adds, so older entries are considered first;
    // with recent it runs the other way.
    for (int k = z.recent ? z.table[0].memprev : z.table[0].memnext; k != 0;
         k = z.recent ? z.table[k].memprev : z.table[k].memnext) {
        // Entries -2 to matmax without 0 make matmax + 2 possible members. With matmax 10, twelve
        // visits pass and the thirteenth is reported as a loop; found is still 0 then.
        if (z.check && --steps < -2) {
            // A broken memory list: report it and stop the search.
            host_log_printf("%1zzmafind: infinite loop detected.");
            for (int n = -2; n <= z.mem.matmax; ++n) zma_dump_matrix_struct(n);
            zmaerr(kErrInvalid);
            break;
        }
        const ZMAMAT& a = z.table[k];
        if (z.memflow > 2) host_log_printf("zmafind: check matrix i = %d.", k);
        if (z.memflow > 3) zma_dump_matrix_struct(k);
        // Locked and bolted matrices must stay where they are, and a suballocated child has no
        // block of its own to give up.
        if (a.ptr == nullptr || a.lock == kLockLocked || a.lock == kLockBolted ||
            a.lock == kLockSuballocated)
            continue;
        if ((action == 'c' && a.lock == kLockUnlocked && a.current) ||
            (action == 'u' && a.lock == kLockUnlocked) ||
            (action == 'f' && a.lock == kLockFastened)) {
            found = k;
            break;
        }
    }
    if (found != 0 && action == 'f') {
        z.table[found].lock = kLockUnlocked;
        if ((z.comflow > 2 || z.memflow > 2 || z.map != 0) && found > 0) {
            host_log_printf("zmafind: matrix %i has been unfastened.", found);
        }
    }
    if (z.memflow > 2) host_log_printf("zmafind: return, num=%i.", found);
    return found;
}

// Saves matrix u to disk and frees its block. The order is fixed: the values must be written
// before junk filling destroys them and before zmafree gives the block away.
void zma_write_out(int u) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[u];
    zma_note_disk_use();
    const int size = zmanele(a.nrows, a.ncols, a.type);
    if (z.check && a.lock == kLockSuballocated) {
        host_log_printf("%1zzmatodi: copying suballocated child to disk.");
        zma_dump_matrix_struct(u);
        zmaerr(kErrInvalid);
        return;
    }
    if (z.comflow > 2 || z.memflow > 2 || z.map != 0) {
        host_log_printf("zmatodi: matrix %i %s will be moved to disk, size=%li.", u, a.name,
                        static_cast<long>(size));
    }
    zmagetd(u, size);
    // The cast comes before the multiplication because the byte count can exceed an int: 300
    // million doubles are 2.4 billion bytes. An empty matrix writes nothing.
    if (size > 0 && zma_file_write(a.ptr, 8 * static_cast<int64_t>(size)) != 0) zmaerr(kErrDisk);
    // Overwrites the whole block, not just the stored elements, so that a pointer kept past this
    // point reads missing values.
    if (z.junkfill) fill_doubles(missing_value(), a.ptr, a.memspace);
    // The children point into the block about to be freed. Their offsets in memspace stay, and
    // room_found rebuilds the pointers from them.
    for (int c = a.subnext, guard = z.mem.matmax + 3; c > 0 && guard > 0;
         c = z.table[c].subnext, --guard) {
        z.table[c].ptr = nullptr;
    }
    zmafree(u);
    // Lets a later 'c' search drop the matrix without a second write, until a change to its values
    // resets the flag.
    a.current = 1;
}

// Counts every call, but emits the message only once until zmainit resets the state.
void zma_note_disk_use() {
    ZMAPROC& z = zst();
    z.diskwrites += 1;
    if (!z.mem.diskmes) {
        z.mem.diskmes = 1;
        host_emit_message(msg::host::kCatalogue, msg::host::kMatricesMovedToDisk);
    }
}

void zma_key_statistics() {
    ZMAPROC& z = zst();
    int structs = 0;
    for (int n = -2; n <= z.mem.matmax; ++n) {
        if (z.table[n].type != kTypeNone) ++structs;
    }
    // diskend starts at 1, so 1 is subtracted before converting bytes to doubles: 8001 gives 1000.
    const double disk = (z.mem.diskend - 1.0) / 8.0;
    bool first_written = false;
    // From 4 up, memuse is itself a threshold in doubles: 5000 prints this line only while more
    // than 5000 are held. At 3 any memory held is enough.
    if ((z.memuse == 3 && z.mem.memspace > 0) || (z.memuse >= 4 && z.mem.memspace > z.memuse)) {
        host_log_printf("zmakey : memory doubles = %8g, max = %8g.", z.mem.memspace, z.memmax);
        first_written = true;
    }
    if (z.memuse >= 2 &&
        (structs > z.structsmax || z.mem.memspace > z.memmax || disk > z.diskmax)) {
        if (z.mem.memspace > z.memmax && z.memuse == 2 && !first_written) {
            host_log_printf("zmakey : memory doubles = %8g, max = %8g, lim = %8g.", z.mem.memspace,
                            z.memmax, z.mem.limit);
        }
        if (structs > z.structsmax)
            host_log_printf("zmakey : matrix structs = %8d, max = %8d.", structs, z.structsmax);
        if (disk > z.diskmax)
            host_log_printf("zmakey : disk   doubles = %8g, max = %8g.", disk, z.diskmax);
        host_log_printf("zmakey : total  doubles = %8g, max = %8g.", z.mem.memspace + disk,
                        z.memmax + z.diskmax);
        host_log_printf("zmakey : disk writes    = %8ld.", static_cast<long>(z.diskwrites));
    }
    // The peaks are raised after printing, so the lines above show the earlier maximum beside the
    // new value. They are kept even when memuse prints nothing.
    if (structs > z.structsmax) z.structsmax = structs;
    if (z.mem.memspace > z.memmax) z.memmax = z.mem.memspace;
    if (disk > z.diskmax) z.diskmax = disk;
}

}  // namespace pelox::zma
