// Keys and locks: zmakey moves a matrix between locks, brings it into memory
// when a key needs it there and puts outside-pool matrices back on disk when
// they are unlocked; zmaread and zmawrit hand out the data of a locked matrix.
#include <vector>

#include "zma/zma_internal.h"

using pelox::core::fill_doubles;
using pelox::core::g_hostctx;
using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

constexpr int kLockListingLevel = 10;

bool key_traced(const ZMAPROC& z) { return zma_entry_traced(z) || z.map != 0; }

// Overwrites the disk copy of a released matrix with the missing value.
void junk_disk_copy(ZMAMAT& a) {
    if (a.diskindex == 0.0 || a.diskspace <= 0) return;
    HOSTALLOC* alloc = g_hostctx->allocator;
    const size_t bytes = static_cast<size_t>(a.diskspace) * sizeof(double);
    auto* junk = static_cast<double*>(alloc->allocate(alloc, bytes, 0x2000));
    if (junk == nullptr) return;
    fill_doubles(missing_value(), junk, a.diskspace);
    zma_disk_write(a.diskindex, junk, a.diskspace);
    alloc->release(alloc, junk, -1, 4);
}

// Release: the matrix loses its type and shape and, unless keepmem is set,
// its memory; the disk extent stays with the number for reuse.
void release_matrix(int m) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    if (a.type == kTypeNone) return;
    a.type = kTypeNone;
    a.nrows = 0;
    a.ncols = 0;
    if (!z.keepmem) zmafree(m);
    a.lock = kLockUnlocked;
}

// An unlocked matrix outside the main pool lives on disk.
void write_out_if_outside(int m) {
    ZMAPROC& z = zst();
    ZMAMAT& a = z.table[m];
    if (a.lock == kLockUnlocked && a.pool == kPoolOutside && !z.nofree && a.ptr != nullptr) {
        zma_write_out(m);
        a.current = 1;
    }
}

void key_exit(ZMAPROC& z, int m, int rc, bool traced) {
    zma_leave(z);
    if (z.memflow > kLockListingLevel) {
        for (int n = -2; n <= z.mem.matmax; ++n) {
            const ZMAMAT& a = z.table[n];
            host_log_printf("%s %2d, %s %c, memnext = %2d, memprev = %2d, %s %2d.", "Matrix", n,
                            "lock =", a.lock, a.memnext, a.memprev, "locknext =", a.locknext);
        }
    }
    if (z.memuse != 0) zma_key_statistics();
    if (z.memflow > 3 && zma_in_range(z, m)) zma_dump_matrix_struct(m);
    if (zma_return_traced(z) || traced) host_log_printf("zmakey : rc=%d.", rc);
}

// Logs the call, and warns of bolting a bolted matrix.
void trace_key_entry(const ZMAPROC& z, int m, char key, char lock0, bool traced) {
    if (traced) host_log_printf("zmakey : %i %s lock=%c key=%c.", m, zma_name(m), lock0, key);
    if ((traced || z.memuse != 0) && key == kKeyBolt && lock0 == kLockBolted) {
        host_log_printf("zmakey : WARNING: bolting a bolted matrix %s",
                        "may (or may not) be a symptom of a bug.");
    }
}

// With checking on, an unknown key and a lock asked of an unallocated
// matrix are logged and flagged; false (flagged) when the library has no
// memory and the key needs some.
bool key_checks_pass(const ZMAPROC& z, int m, char key) {
    if (!z.check) return true;
    const bool valid_key = letter_in(key, kKeyLetters);
    if (!valid_key) {
        host_log_printf("%1zzmakey: matrix=%i invalid key=%d.", m, static_cast<int>(key));
        zmaerr(kErrInvalid);
    }
    if ((key == kKeyBolt || key == kKeyLock || key == kKeyFasten) && z.table[m].type == kTypeNone) {
        host_log_printf("%1zzmakey: matrix=%i is unallocated, key=%c.", m, key);
        zmaerr(kErrInvalid);
    }
    if (z.nomem && (!valid_key || letter_in(key, "ablfm"))) {
        zmaerr(kErrMemory);
        return false;
    }
    return true;
}

// The matrix whose lock m goes by, into *t: its parent when m is
// suballocated (a work matrix has a negative number), else m.  False
// (logged and flagged) for a release of a suballocated matrix.
bool find_lock_holder(const ZMAPROC& z, int m, char key, int* t) {
    *t = m;
    if (z.table[m].lock != kLockSuballocated) return true;
    *t = z.table[m].memnext;
    if (z.memflow > 2 || z.map != 0)
        host_log_printf("zmakey : parent=%i lock=%c.", *t, z.table[*t].lock);
    if (key == kKeyRelease) {
        host_log_printf("%1zzmakey: invalid key %c for suballocated matrix %i.", key, *t);
        zmaerr(kErrInvalid);
        return false;
    }
    return true;
}

// No action left once the lock is set.
constexpr char kKeyDone = '\0';

// Sets the lock of t that the key asks for and returns what is left to do:
// allocate, lock, fasten and bolt may need the matrix brought in; mark,
// unlock, release and put-away are done (kKeyDone).  An unknown key brings
// the matrix in as a lock does, without changing its lock.
char apply_key(const ZMAPROC& z, int t, int m, char key) {
    ZMAMAT& r = z.table[t];
    switch (key) {
        case kKeyAllocate:
        case kKeyLock:
        case kKeyFasten:
            if (r.lock != kLockBolted) {
                r.lock = kLockLocked;
                zma_lock_list_push(t);
            }
            return key;
        case kKeyBolt:
            r.lock = kLockBolted;
            return key;
        case kKeyMark:
            if (r.lock == kLockUnlocked) {
                r.lock = kLockFastened;
                r.numused = 1;
            }
            return kKeyDone;
        case kKeyUnlock:
            r.lock = kLockUnlocked;
            write_out_if_outside(t);
            return kKeyDone;
        case kKeyRelease:
            release_matrix(t);
            return kKeyDone;
        case kKeyPutAway:
            if (r.lock != kLockBolted) r.lock = kLockUnlocked;
            write_out_if_outside(t);
            return kKeyDone;
        default:
            if (z.check) {
                host_log_printf("%1zzmakey: an invalid key of %c %s %d.", key,
                                "was specified for matrix", m);
                zmaerr(kErrInvalid);
            }
            return kKeyLock;
    }
}

// Finds memory for t when the action allocates it or it is out of memory,
// and reads the elements of one that is not new from disk (zeros when it
// was never written).  0, or 1 when there is no room (a fastening matrix
// is left fastened instead) or the read fails.
int bring_in(const ZMAPROC& z, int t, char action, char old_lock) {
    ZMAMAT& r = z.table[t];
    if (action != kKeyAllocate && !(r.ptr == nullptr && r.nrows > 0 && r.ncols > 0)) return 0;
    if (!zma_find_room(t, action, old_lock)) {
        if (action == kKeyFasten) {
            r.lock = kLockFastened;
        } else {
            zmaerr(kErrMemory);
        }
        return 1;
    }
    if (action == kKeyAllocate) return 0;
    zma_note_disk_use();
    const int count = zmanele(r.nrows, r.ncols, r.type);
    if (z.comflow > 2 || z.memflow > 2 || z.map != 0) {
        host_log_printf("zmakey : matrix %i %s %s size=%li.", t, r.name, "will be read from disk",
                        static_cast<long>(count));
    }
    if (r.diskindex == 0.0) {
        // Nothing was ever written for it: its elements are zero.
        fill_doubles(0.0, r.ptr, count);
        return 0;
    }
    return zma_disk_read(r.diskindex, r.ptr, count) != 0 ? 1 : 0;
}

}  // namespace

int zmakey(int m, char key) {
    ZMAPROC& z = zst();
    const bool in_range = zma_in_range(z, m);
    const char lock0 = in_range ? z.table[m].lock : '?';
    const bool traced = key_traced(z);
    trace_key_entry(z, m, key, lock0, traced);
    zma_enter(z);
    auto finish = [&](int rc) {
        key_exit(z, m, rc, traced);
        return rc;
    };
    if (!in_range) {
        // No structure to act on: reported whatever the check switch says.
        host_log_printf("%1zzmakey: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
        return finish(1);
    }
    if (!key_checks_pass(z, m, key)) return finish(1);
    ZMAMAT& a = z.table[m];
    if (key == kKeyRelease) {
        if (z.junkfill && a.lock != kLockSuballocated) junk_disk_copy(a);
        if (m != 0) a.numused = 0;
    }
    if (a.type == kTypeNone && key != kKeyMark) return finish(0);
    int t = m;
    if (!find_lock_holder(z, m, key, &t)) return finish(1);
    if (z.check && !letter_in(z.table[t].lock, kLockLetters)) {
        host_log_printf("%1zzmakey: matrix %d has lock %c.", t, z.table[t].lock);
        zmaerr(kErrInvalid);
    }
    const char old_lock = z.table[t].lock;
    const char action = apply_key(z, t, m, key);
    if (action == kKeyDone) return finish(0);
    return finish(bring_in(z, t, action, old_lock));
}

int zmakeyl(char key, std::initializer_list<int> numbers) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmakeyl: action = %c, nargs = %d.", key, static_cast<int>(numbers.size()));
    int rc = 0;
    if (key == kKeyBolt || key == kKeyFasten || key == kKeyLock) {
        for (int n : numbers) {
            if (n != kNoArg) zmakey(n, kKeyMark);
        }
    }
    for (int n : numbers) {
        if (n != kNoArg) rc += zmakey(n, key);
    }
    zma_call_return(z, "zmakeyl: rc=%d.", rc);
    return rc;
}

namespace {

double* hand_out(int m, const char* who) {
    ZMAPROC& z = zst();
    if (!zma_in_range(z, m)) {
        host_log_printf("%1z%s: matrix number %i out of range.", who, m);
        zmaerr(kErrInvalid);
        return nullptr;
    }
    ZMAMAT& a = z.table[m];
    if (z.check) {
        if (a.ptr == nullptr && a.nrows > 0 && a.ncols > 0) {
            host_log_printf("%1z%s: matrix %d has NULL ptr.", who, m);
            zma_dump_matrix_struct(m);
            zmaerr(kErrInvalid);
        }
        const char lock = z.table[zma_root(m)].lock;
        if (lock != kLockBolted && lock != kLockLocked) {
            host_log_printf("%1z%s: matrix %d has lock %c.", who, m, lock);
            zma_dump_matrix_struct(m);
            zmaerr(kErrInvalid);
        }
    }
    return a.ptr;
}

}  // namespace

double* zmaread(int m) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaread: matrix=%i %s.", m, zma_name(m));
    double* p = hand_out(m, "zmaread");
    zma_call_return(z, "zmaread: return, ptr=%p.", static_cast<void*>(p));
    return p;
}

double* zmawrit(int m) {
    ZMAPROC& z = zst();
    if (zma_in_range(z, m)) z.table[m].current = 0;
    zma_call_entry(z, "zmawrit: %i %s.", m, zma_name(m));
    double* p = hand_out(m, "zmawrit");
    zma_call_return(z, "zmawrit: return, ptr=%p.", static_cast<void*>(p));
    return p;
}

}  // namespace pelox::zma
