// Debugging output of the matrix library to the log: a matrix structure
// field by field, the memory list, and a plain element listing of a matrix.
#include <cstdio>
#include <string>

#include "zma/zma_internal.h"

namespace {

// Walks one list from `start` and writes its members on one line.
void log_list(const char* prefix, int start, int (*next)(const ZMAMAT&)) {
    ZMAPROC& z = zst();
    std::string line = prefix;
    char buf[32];
    int n = start;
    for (int count = 0; count < z.mem.matmax && zma_in_range(z, n) && n != 0; ++count) {
        std::snprintf(buf, sizeof buf, " -> %5d", n);
        line += buf;
        n = next(z.table[n]);
    }
    host_log_printf("%s", line.c_str());
}

}  // namespace

void zma_dump_matrix_struct(int m) {
    ZMAPROC& z = zst();
    const char* rule = "-----------------------------------------";
    host_log_printf("%s", rule);
    host_log_printf("Matrix number     = %i %s", m, zma_name(m));
    if (z.table != nullptr && zma_in_range(z, m)) {
        const ZMAMAT& a = z.table[m];
        const bool lists = z.comflow > 2 || z.memflow != 0 || z.map != 0;
        host_log_printf("Number of rows    = %i ", a.nrows);
        host_log_printf("Number of columns = %i ", a.ncols);
        host_log_printf("Type              = %c ", a.type);
        host_log_printf("Lock              = %c ", a.lock);
        host_log_printf(" ");
        host_log_printf("Next lock         = %i ", a.locknext);
        if (lists)
            log_list("   lock list:   ", z.table[0].locknext,
                     [](const ZMAMAT& x) { return x.locknext; });
        if (a.lock == kLockSuballocated) {
            host_log_printf("Parent            = %i ", a.memnext);
        } else {
            host_log_printf("Next in memory    = %i ", a.memnext);
            if (lists && z.table[0].memnext != 0)
                log_list("   next list:   ", m, [](const ZMAMAT& x) { return x.memnext; });
            host_log_printf("Previous in memory= %i ", a.memprev);
            if (lists && z.table[0].memnext != 0)
                log_list("   prev list:   ", m, [](const ZMAMAT& x) { return x.memprev; });
        }
        host_log_printf(" ");
        host_log_printf("Next sub          = %i ", a.subnext);
        if (a.lock == kLockSuballocated || a.subnext != 0) {
            const int from = a.lock == kLockSuballocated ? z.table[a.memnext].subnext : a.subnext;
            log_list("   suba list:   ", from, [](const ZMAMAT& x) { return x.subnext; });
        }
        host_log_printf("Pointer           = %p ", static_cast<void*>(a.ptr));
        host_log_printf("Memory space      = %li", static_cast<long>(a.memspace));
        host_log_printf("Disk index        = %g ", a.diskindex);
        host_log_printf("Disk space        = %li", static_cast<long>(a.diskspace));
        host_log_printf("Current           = %i ", static_cast<int>(a.current));
        host_log_printf("Number used       = %i ", static_cast<int>(a.numused));
        host_log_printf("What pool         = %i ", a.pool);
        host_log_printf("Work level        = %i ", a.worklevel);
        host_log_printf(" ");
        host_log_printf("Row names         = %i ", a.rownames);
        host_log_printf("Col names         = %i ", a.colnames);
        host_log_printf("Row labels        = %i ", a.rowlabels);
        host_log_printf("Col labels        = %i ", a.collabels);
    }
    host_log_printf("%s", rule);
}

void zma_memory_map() {
    ZMAPROC& z = zst();
    host_log_printf("zmamap : enter.");
    std::string line = "memory list:";
    char buf[48];
    for (int n = z.table[0].memnext, guard = z.mem.matmax + 3; n != 0 && guard > 0;
         n = z.table[n].memnext, --guard) {
        std::snprintf(buf, sizeof buf, " %i %s", n, z.table[n].name);
        line += buf;
    }
    host_log_printf("%s", line.c_str());
    for (int n = -2; n <= z.mem.matmax; ++n) {
        const ZMAMAT& a = z.table[n];
        if (a.ptr == nullptr || a.lock == kLockSuballocated) continue;
        host_log_printf("matrix %i %s lock=%c type=%c pool=%s elements=%li.", n, a.name, a.lock,
                        a.type, zma_pool_name(a.pool), static_cast<long>(a.memspace));
    }
    host_log_printf("zmamap : return.");
}

int zmapmat(int m, const char* title) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmapmat: %d %s, %s.", m, zma_name(m), title != nullptr ? title : "");
    if (m == kNoArg) {
        host_log_printf("(noarg) -- %s", title != nullptr ? title : "");
    } else if (!zma_in_range(z, m)) {
        if (z.check) {
            host_log_printf("%1zzmapmat: matrix number %i out of range.", m);
            zmaerr(kErrInvalid);
        }
    } else {
        const ZMAMAT& a = z.table[m];
        host_log_printf("Matrix number %d (%c): %s", m, a.type, title != nullptr ? title : "");
        if (a.nrows < 1 || a.ncols < 1 || !letter_in(a.type, kValidTypes)) {
            host_log_printf("Matrix number %d (%c) -- zero rows or columns", m, a.type);
        } else {
            zmakey(m, kKeyFasten);
            char buf[40];
            for (int i = 0; i < a.nrows; ++i) {
                std::string line;
                for (int j = 0; j < a.ncols; ++j) {
                    std::snprintf(buf, sizeof buf, " %12.6g", zma_get_element(&z, m, i, j));
                    line += buf;
                }
                host_log_printf("Row%-5d%s", i + z.base, line.c_str());
            }
        }
    }
    zmaclea(0);
    zma_call_return(z, "zmapmat: rc=%d.", 0);
    return 0;
}

void zma_print_if(int level, int m, const char* title) {
    if (zst().print > level) zmapmat(m, title);
}
