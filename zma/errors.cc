// The library's error routine and its stop codes, the consistency check, and
// the teardown that ends the library after a fatal error.
#include "host/message_numbers.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

// Either trace switch on its own makes zmaerr log its steps.
bool error_traced(const ZMAPROC& z) { return z.memflow != 0 || z.comflow != 0; }

}  // namespace

// Changes error_count according to the code and then compares it once with the limit in abort, so
// that the decision to stop falls in one place. Below the limit it returns the count. With abort =
// 3, three invalid calls return 1, 2 and 3; the fourth makes 4 > 3 and ends the step.
int zmaerr(char code) {
    ZMAPROC& z = zst();
    const bool traced = error_traced(z);
    if (traced) host_log_printf("zmaerr : %c.", code);
    zma_enter(z);
    switch (code) {
        case kErrMemory:
            // An ignored memory error leaves the count alone. Otherwise the case falls through and
            // counts as one ordinary error, so it need not stop the step at once.
            if (z.ignoremem > 0) {
                if (traced) host_log_printf("zmaerr : ignored.");
                break;
            }
            [[fallthrough]];
        case kErrInvalid:
            z.error_count += 1;
            if (traced) host_log_printf("%2zError count in zma system is %d.", z.error_count);
            break;
        case kErrAbend:
        case kErrTooBig:
            // One above the limit makes the comparison below succeed, whatever had been counted
            // before.
            z.error_count = z.abort + 1;
            break;
        case kErrDisk:
            if (z.ignoredisk != 0) {
                if (traced) host_log_printf("zmaerr : ignored.");
                break;
            }
            z.error_count = z.abort + 1;
            break;
        case kErrReport:
            break;
        case kErrReset:
            z.error_count = 0;
            break;
        default:
            host_log_printf("%1zzmaerr: invalid operation: %c.", code);
            break;
    }
    // The stop code depends on the error reported now, not on the earlier ones that filled the
    // count.
    if (z.error_count > z.abort) {
        int rc = RC_MATRIX_ERRORS;
        if (code == kErrTooBig || code == kErrMemory) {
            host_set_error_status(0);
            rc = RC_MEMORY;
        } else if (code == kErrDisk) {
            host_emit_message(msg::host::kCatalogue, msg::host::kDiskFailure);
            host_emit_message(msg::host::kCatalogue, msg::host::kDiskFailureAdvice);
            rc = RC_DISK;
        } else {
            host_set_error_status(0);
        }
        // The teardown must come before the stop. It calls zma_enter while this routine is still
        // inside its own, so the two pairs nest here.
        zmaend();
        host_stop_step(rc, 0);
    }
    zma_leave(z);
    if (traced) host_log_printf("zmaerr : return, error=%d.", z.error_count);
    return z.error_count;
}

// Checks structure m together with the library's global fields. Each wrong global field is
// reported by its own zmaerr call, while faults in matrix structures only set failed and are
// reported together at the end.
void zmachek(int m) {
    ZMAPROC& z = zst();
    if (z.memflow != 0) host_log_printf("zmachek: %i %s.", m, zma_name(m));
    zma_enter(z);
    bool failed = false;
    if (!zma_in_range(z, m)) {
        host_log_printf("%1zzmachek: invalid matrix=%i.", m);
        failed = true;
    } else {
        // Only a number that passed the range test may index the table.
        const ZMAMAT& a = z.table[m];
        if (a.nrows < 0 || a.ncols < 0 || !letter_in(a.type, kValidTypes) ||
            !letter_in(a.lock, "uflbs")) {
            host_log_printf("%1zzmachek: invalid matrix=%i.", m);
            zma_dump_matrix_struct(m);
            failed = true;
        }
    }
    if (z.mem.staticzero != 0.0) {
        host_log_printf("%1zzmachek: static zero is nonzero.");
        // The cell is shared, so it is put back to zero before anything else runs. zmaj compares
        // addresses with it to avoid writing there.
        z.mem.staticzero = 0.0;
        zmaerr(kErrInvalid);
    }
    if (z.type != 'r' && z.type != 'c') {
        host_log_printf("%1zzmachek: zZMAPROC.type=%c is invalid.", z.type);
        z.type = 'r';
        zmaerr(kErrInvalid);
    }
    if (z.base != 0 && z.base != 1) {
        host_log_printf("%1zzmachek: ZMAPROC.base=%d is invalid.", z.base);
        z.base = 0;
        zmaerr(kErrInvalid);
    }
    if (z.table[0].numused != 1) {
        host_log_printf("%1zzmachek: ZMAMAT(0).numused ne TRUE.");
        zmaerr(kErrInvalid);
    }
    if (z.memflow != 0) {
        for (int n = 1; n <= z.mem.matmax; ++n) {
            const ZMAMAT& a = z.table[n];
            // A matrix alone in the memory list has both links zero, just like one outside it. The
            // head, table[0].memnext, tells them apart: if it equals n, the matrix is in the list.
            // Matrix m is exempt from this test but not from the lock test below.
            if (n != m && a.ptr != nullptr && (a.pool == kPoolMain || a.pool == kPoolOutside) &&
                a.lock != kLockSuballocated && a.memnext == 0 && a.memprev == 0 &&
                z.table[0].memnext != n) {
                host_log_printf("%1zzmachek: matptr = %p, %s", static_cast<void*>(a.ptr),
                                "but matrix not in memory list.");
                zma_dump_matrix_struct(n);
                failed = true;
            }
            // This relies on locknext being nonzero even for the last member of the lock list.
            if (a.lock == kLockLocked && a.locknext == 0) {
                host_log_printf("%1zzmachek: lock = %c %s", a.lock, "but matrix not in lock list.");
                zma_dump_matrix_struct(n);
                failed = true;
            }
        }
    }
    // Several bad structures found in one call add one error, not one each.
    if (failed) zmaerr(kErrInvalid);
    zma_leave(z);
    if (z.memflow > 1) host_log_printf("zmachek: return.");
}

void zmaend() {
    ZMAPROC& z = zst();
    // memuse counts double, so memuse = 1 alone gives v = 2 and turns on the lines that need v >
    // 1.
    const int v = max_int(max_int(z.comflow, z.memflow), 2 * z.memuse);
    if (v != 0) host_log_printf("zmaend : enter.");
    zma_enter(z);
    if (v > 1 || z.error_count > 1)
        host_log_printf("zmaend : ZMAPROC.error       = %10d.", z.error_count);
    if (v > 1) {
        host_log_printf("zmaend : ZMAMEM.matmax       = %10d.", z.mem.matmax);
        host_log_printf("zmaend : ZMAPROC.diskmes     = %10d.", static_cast<int>(z.mem.diskmes));
    }
    if (z.memuse != 0) {
        host_log_printf("zmaend : matrix structs max  = %10d.", z.structsmax);
        host_log_printf("zmaend : memory doubles max  = %10g.", z.memmax);
        host_log_printf("zmaend : disk   doubles max  = %10g.", z.diskmax);
        host_log_printf("zmaend : total  doubles max  = %10g.", z.memmax + z.diskmax);
        host_log_printf("zmaend : outside allocations = %10ld.", static_cast<long>(z.outside));
        host_log_printf("zmaend : disk writes         = %10ld.", static_cast<long>(z.diskwrites));
        host_log_printf("zmaend : abandoned           = %10g.", z.abandoned);
        host_log_printf("zmaend : leave               = %10ld.", static_cast<long>(z.leave));
        host_log_printf("zmaend : memspace            = %10g.", z.mem.memspace);
        host_log_printf("zmaend : limit               = %10g.", z.mem.limit);
        if (z.memuse > 1 && z.table != nullptr) {
            // The table pointer is set so that small negative numbers index structures too. The
            // listing has to run before the pools are destroyed.
            for (int n = -2; n <= z.mem.matmax; ++n) {
                const ZMAMAT& a = z.table[n];
                const char* what = a.type != kTypeNone ? "allocated  "
                                   : a.numused         ? "marked 'number in use'"
                                                       : "unallocated";
                host_log_printf("Matrix %5i is %s, %s.", n, what, a.name);
            }
        }
    }
    if (v != 0) host_log_printf("zmaend : memory pools.");
    if (z.mem.reserve != nullptr) {
        g_hostctx->allocator->release(g_hostctx->allocator, z.mem.reserve, -1, 4);
        // The cleared pointer lets a second teardown pass over what has already been released; the
        // two pools are treated the same way.
        z.mem.reserve = nullptr;
    }
    if (z.mem.mainpool != nullptr) host_destroy_pool(z.mem.mainpool);
    if (z.mem.structpool != nullptr) host_destroy_pool(z.mem.structpool);
    z.mem.mainpool = nullptr;
    z.mem.structpool = nullptr;
    if (v != 0) host_log_printf("zmaend : pool freed.");
    if (z.mem.utilfile != nullptr) zma_file_close(z);
    if (v != 0) host_log_printf("zmaend : utility data set closed.");
    z.table = nullptr;
    zma_leave(z);
    // Saved first because the next statement resets the whole memory block, depth included. The
    // utility file is held in that block too, so it is closed earlier.
    const int depth = z.mem.depth;
    z.mem = ZMAMEM{};
    if (v != 0) host_log_printf("zmaend : return, depth = %d.", depth);
}

// Shared exit for a call with bad arguments: it logs, counts the error, closes the call trace and
// hands rc back, so the caller can return the result directly. The message is itself the format
// and gets no arguments, so it must not contain a conversion that expects one.
int zma_refuse_call(ZMAPROC& z, const char* message, const char* return_format, int rc) {
    host_log_printf(message);
    zmaerr(kErrInvalid);
    zma_call_return(z, return_format, rc);
    return rc;
}

}  // namespace pelox::zma
