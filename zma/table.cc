// Start-up of the library for one step and the matrix table: handing out
// free numbers and growing the table when every number is taken.
#include <cstring>

#include "core/host/debug_word.h"
#include "host/message_numbers.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

constexpr uint32_t kAllocZeroed = 0x2002;
constexpr uint32_t kAllocReserve = 0x2004;
constexpr uint32_t kAllocTable = 0x2006;
constexpr int kReserveLimited = 16384;
constexpr int kReserveUnlimited = 65536;
constexpr int kDefaultPercent = 75;
constexpr int kDoublesPerKilobyte = 128;
// Doubles kept free under the limit per byte of the matrix table.
constexpr double kLeavePerTableByte = 0.1875;
constexpr int kTableGrowth = 10;

int64_t table_bytes(int matmax) {
    return static_cast<int64_t>(matmax + 4) * static_cast<int64_t>(sizeof(ZMAMAT));
}

void init_entry(ZMAMAT& a) {
    a.type = kTypeNone;
    a.lock = kLockUnlocked;
}

bool init_verbose(const ZMAPROC& z, int word) {
    return word != 0 || z.memflow != 0 || z.comflow != 0 || z.map != 0 || z.memuse != 0;
}

// The arguments of zmainit as the debug words may override them.
struct InitArgs {
    int mat;  // highest matrix number of the table
    int min;  // smallest and largest main pool, in doubles
    int max;
    int over;     // overflow block size
    int percent;  // share of real memory the library may use
};

// The trace and check switches from the debug words.
void read_trace_switches(ZMAPROC& z) {
    z.check = get_debug_word("nozma") == 0 ? 1 : 0;
    z.detail = get_debug_word("zmadetail") != 0 ? 1 : 0;
    z.comflow = get_debug_word("zmacomflow");
    z.memflow = get_debug_word("zmamemflow");
    z.memuse = get_debug_word("zmamemuse");
    z.print = get_debug_word("zmaprint");
    z.map = get_debug_word("zmamap");
    z.sentinel = get_debug_word("zmasentinel");
}

// The debug words' overrides of the sizes, then the sizes brought into
// range: pools and overflow blocks below 2 are none (an overflow of 2 or 3
// means 1024), a percent outside 1..99 is reported and taken as 75, and the
// table holds at least the fixed entries -3 .. 0.
void apply_size_overrides(InitArgs& a) {
    if (int v = get_debug_word("zmamatmax")) a.mat = v;
    if (int v = get_debug_word("zmapercent")) a.percent = v;
    if (int v = get_debug_word("zmaover")) a.over = v;
    if (int v = get_debug_word("zmasize")) {
        a.min = v;
        a.max = v;
    } else if (get_debug_word("zmamemmin") != 0) {
        a.max = a.min;
    } else if (get_debug_word("zmamemmax") != 0) {
        a.min = a.max;
    }
    if (a.over < 2)
        a.over = 0;
    else if (a.over <= 3)
        a.over = 1024;
    if (a.min < 2) a.min = 0;
    if (a.max < 2) a.max = 0;
    if (a.percent < 1 || a.percent > 99) {
        host_log_printf("%1zzmainit: invalid percent=%i.", a.percent);
        zmaerr(kErrInvalid);
        a.percent = kDefaultPercent;
    }
    if (a.mat < 0) a.mat = 0;
}

// The limit in doubles: the debug word's, else `percent` of real memory.
void set_memory_limit(ZMAPROC& z, int percent, bool verbose) {
    if (const int limit_word = get_debug_word("zmalimit")) {
        z.mem.limit = limit_word - 1;
    } else {
        int64_t kilobytes = 0;
        host_get_real_memory(&kilobytes, 0);
        if (verbose) {
            host_log_printf("xmrlmem = %ldK, %ldMeg.", static_cast<long>(kilobytes),
                            static_cast<long>(kilobytes / 1024));
        }
        z.mem.limit = static_cast<double>(kilobytes) * kDoublesPerKilobyte * percent / 100.0;
    }
    z.mem.fraction = percent / 100.0;
}

// The switches of the run itself, after the sizes.
void read_run_switches(ZMAPROC& z) {
    z.abort = get_debug_word("zmaabort");
    z.recent = get_debug_word("zmarecent") != 0 ? 1 : 0;
    z.nofree = get_debug_word("zmanofree") != 0 ? 1 : 0;
    z.keepmem = get_debug_word("keepmem") != 0 ? 1 : 0;
    z.general = get_debug_word("zmageneral") != 0 ? 1 : 0;
    z.type = 'r';
    z.singular = kZmaTolerance;
    // zmalimit=2 keeps at most one double in the main pool: every matrix is
    // swapped, and junk filling shows any use of a stale copy.
    z.junkfill = z.mem.limit == 1.0 ? 1 : (get_debug_word("zmajunkfill") != 0 ? 1 : 0);
}

// The main pool, `big` bytes, halved after every failure down to `small`;
// each failure lowers the limit to what the refused size allows.  False
// when not even `small` is to be had.
bool create_main_pool(ZMAPROC& z, int64_t big, int64_t small, int over, bool verbose) {
    int64_t size = big;
    while (true) {
        z.mem.mainpool = host_create_pool(size, over, 32);
        if (verbose) {
            host_log_printf("zmainit: head = %p, size = %ld, max = %ld, min = %ld.",
                            static_cast<void*>(z.mem.mainpool), static_cast<long>(size),
                            static_cast<long>(big), static_cast<long>(small));
        }
        if (z.mem.mainpool != nullptr) return true;
        host_set_error_status(-1);
        z.mem.limit = static_cast<double>(size / 16);
        if (size <= small) return false;
        size = size / 2 > small ? size / 2 : small;
    }
}

// The table of `mat` matrices could not be had; `available` bytes of memory
// (-1: not asked).
void say_table_refused(int mat, int64_t available) {
    if (available < 0) {
        int64_t kilobytes = 0;
        host_get_real_memory(&kilobytes, 0);
        available = kilobytes * 1024;
    }
    host_emit_message(msg::host::kCatalogue, msg::host::kMatrixTableNoMemory,
                      static_cast<int64_t>(mat), table_bytes(mat), available);
}

// Whether the table of `mat` matrices fits in the memory available: one
// that cannot (a debug word asking for billions of entries) is never asked
// of the allocator, which would take the address space or abort under a
// sanitizer.  Said when it does not.
bool table_fits(int mat) {
    int64_t kilobytes = 0;
    host_get_real_memory(&kilobytes, 0);
    if (table_bytes(mat) / 1024 < kilobytes) return true;
    say_table_refused(mat, kilobytes * 1024);
    return false;
}

// The matrix table of entries -3 .. mat from the structure pool, the fixed
// entries named, and the map base from the main pool.
bool create_matrix_table(ZMAPROC& z, int mat) {
    const int64_t bytes = table_bytes(mat);
    auto* block = static_cast<ZMAMAT*>(
        z.mem.structpool->allocate(z.mem.structpool, static_cast<size_t>(bytes), kAllocTable));
    if (block != nullptr)
        z.leave += static_cast<int32_t>(kLeavePerTableByte * static_cast<double>(bytes));
    z.mem.mapbase = z.mem.mainpool->allocate(z.mem.mainpool, 8, kAllocZeroed);
    if (block == nullptr || z.mem.mapbase == nullptr) return false;
    std::memset(block, 0, static_cast<size_t>(bytes));
    z.table = block + 3;
    for (int n = kNoArg; n <= mat; ++n) {
        init_entry(z.table[n]);
        if (z.memflow != 0 && z.detail != 0 && n >= -2) zma_dump_matrix_struct(n);
    }
    copy_padded("(NOARG)", 7, z.table[kNoArg].name, -9);
    zmaname(-2, "(WORK-2)", 0, 0, 0, 0);
    zmaname(-1, "(WORK-1)", 0, 0, 0, 0);
    zmaname(0, "(TEMP-0)", 0, 0, 0, 0);
    z.table[0].numused = 1;
    z.table[0].locknext = kNoArg;
    return true;
}

}  // namespace

int zmainit(int mat, int min, int max, int over, int percent) {
    ZMAPROC& z = zst();
    z = ZMAPROC{};
    const int init_word = get_debug_word("zmainit");
    if (get_debug_word("zmaabend") != 0) zmaerr(kErrAbend);
    read_trace_switches(z);
    const bool verbose = init_verbose(z, init_word);
    if (verbose) {
        host_log_printf("zmainit: mat=%i min=%li max=%li over=%li percent=%i.", mat,
                        static_cast<long>(min), static_cast<long>(max), static_cast<long>(over),
                        percent);
    }
    InitArgs a{mat, min, max, over, percent};
    apply_size_overrides(a);
    set_memory_limit(z, a.percent, verbose);

    HOSTALLOC* ctx_alloc = g_hostctx->allocator;
    z.mem.reserve = ctx_alloc->allocate(
        ctx_alloc, z.mem.limit != 0.0 ? kReserveLimited : kReserveUnlimited, kAllocReserve);
    if (z.mem.reserve == nullptr) host_set_error_status(-1);
    const int64_t big = 8 * static_cast<int64_t>(max_int(a.min, a.max));
    const int64_t small = 8 * static_cast<int64_t>(min_int(a.min, a.max));
    if (verbose) {
        host_log_printf("zmainit: mat=%i min=%li max=%li over=%li percent=%i, limit=%g.", a.mat,
                        static_cast<long>(a.min), static_cast<long>(a.max),
                        static_cast<long>(a.over), a.percent, z.mem.limit);
        host_log_printf("zmainit: ISA = %ld, OSA = %ld.", 0L, 1024L);
    }

    z.mem.matmax = a.mat;
    z.mem.diskend = 1.0;
    read_run_switches(z);
    const int status = zma_file_open(z);
    if (status < 0) {
        host_report_status(0, status);
        zmaend();
        return 1;
    }
    if (!table_fits(a.mat)) {
        zmaend();
        return 1;
    }
    z.mem.structpool = host_create_pool(table_bytes(a.mat), 1024, 0);
    if (!create_main_pool(z, big, small, a.over, verbose)) {
        host_emit_message(msg::host::kCatalogue, msg::host::kStopNoMemory);
        zmaend();
        return 1;
    }
    if (z.mem.structpool == nullptr || !create_matrix_table(z, a.mat)) {
        say_table_refused(a.mat, -1);
        zmaend();
        return 1;
    }
    if (verbose) {
        host_log_printf("zmainit: ready for memory testing.");
        zma_run_memory_tests();
    }
    if (verbose) host_log_printf("zmainit: rc=%d.", 0);
    return 0;
}

namespace {

// The first number from `start` on that is free (no type, not in use, not
// a work matrix), or kNoArg.
int first_free_number(const ZMAPROC& z, int start) {
    for (int k = start; k <= z.mem.matmax; ++k) {
        const ZMAMAT& a = z.table[k];
        if (a.type == kTypeNone && a.numused == 0 && a.worklevel == 0) return k;
    }
    return kNoArg;
}

// Makes room under the limit for a table of new_bytes before it is taken,
// by allocating and releasing matrix 0 that large; a matrix 0 in use is
// warned of instead, when talking.
void reserve_room_for_table(ZMAPROC& z, int minnum, int64_t new_bytes, bool talk) {
    if (z.table[0].type == kTypeNone) {
        const int saved = z.memuse;
        if (saved != 0) {
            host_log_printf("zmanum : memuse debugging %s %s.",
                            "turned off while space is reserved for", "matrix table reallocation");
        }
        z.memuse = 0;
        int rows = 0;
        int cols = 0;
        zmanrc(static_cast<int>(new_bytes), &rows, &cols);
        {
            IgnoreMemory guard;
            zmaallo(0, rows, cols, 'r');
            zmakey(0, kKeyRelease);
        }
        z.memuse = saved;
        if (talk)
            host_log_printf("zmanum : allocate %ld bytes for matrix structures.",
                            static_cast<long>(new_bytes));
        return;
    }
    if (!talk) return;
    host_log_printf("zmanum : WARNING: matrix zero is %s", "unavailable for reserving space.");
    if (minnum == kWorkStruct) {
        host_log_printf("zmanum : %s %s %s %s %s %s",
                        "This is occurring during a zma attempt to get a work",
                        "matrix.  You should probably increase your matmax argument",
                        "to zmainit by 1 and leave matrix number 1 available to zma",
                        "for a work matrix.  If you have already done this, leave 2",
                        "available, and so on.  This problem should be avoided in",
                        "production code if at all possible.");
    } else {
        host_log_printf("zmanum : minnum is not WORKSTRUCT, %s",
                        "so this should not have happened.");
    }
    host_log_printf("zmanum : allocate %ld bytes for matrix structures.",
                    static_cast<long>(new_bytes));
}

// Moves the table into a larger block holding the numbers up to new_max;
// false, with the table as it was, when the structure pool refuses.
bool grow_table(ZMAPROC& z, int minnum, int new_max) {
    const int64_t new_bytes = table_bytes(new_max);
    const int64_t old_bytes = table_bytes(z.mem.matmax);
    const bool talk = z.comflow != 0 || z.memflow != 0;
    if (talk) {
        host_log_printf("zmanum : reallocate matrix table with %d matrices.", new_max);
        host_log_printf("zmanum : Unless you really %s %s %s",
                        "cannot know in advance how many matrix",
                        "structures you will need, you should make",
                        "every effort to avoid having this happen.");
    }
    reserve_room_for_table(z, minnum, new_bytes, talk);
    auto* block = static_cast<ZMAMAT*>(
        z.mem.structpool->allocate(z.mem.structpool, static_cast<size_t>(new_bytes), kAllocTable));
    if (block == nullptr) return false;
    std::memset(block, 0, static_cast<size_t>(new_bytes));
    z.leave += static_cast<int32_t>(kLeavePerTableByte * static_cast<double>(new_bytes));
    if (talk)
        host_log_printf("zmanum : free %ld bytes for old structures.",
                        static_cast<long>(old_bytes));
    std::memcpy(block, z.table - 3, static_cast<size_t>(old_bytes));
    z.mem.structpool->release(z.mem.structpool, z.table - 3, static_cast<int>(old_bytes), 0);
    z.leave -= static_cast<int32_t>(kLeavePerTableByte * static_cast<double>(old_bytes));
    z.table = block + 3;
    for (int k = z.mem.matmax + 1; k <= new_max; ++k) init_entry(z.table[k]);
    z.mem.matmax = new_max;
    return true;
}

}  // namespace

int zmanum(int minnum) {
    ZMAPROC& z = zst();
    if (zma_entry_traced(z)) {
        host_log_printf("zmanum : %i %s.", minnum,
                        minnum > z.mem.matmax ? "(> MATMAX)" : zma_name(max_int(minnum, -3)));
    }
    zma_enter(z);
    int n = first_free_number(z, max_int(minnum, -2));
    if (n == kNoArg) {
        n = max_int(minnum, z.mem.matmax + 1);
        if (!grow_table(z, minnum, n + kTableGrowth)) {
            zma_leave(z);
            if (zma_return_traced(z)) host_log_printf("zmanum : return,%s num=%d.", "", kNoArg);
            host_log_printf("%1zzmanum: too many matrix tables.");
            zmaerr(kErrMemory);
            return kNoArg;
        }
    }
    ZMAMAT& a = z.table[n];
    a.numused = 1;
    if (minnum == kWorkStruct) {
        a.worklevel = z.mem.depth - 1;
        if (n > 0) zma_lock_list_push(n);
    }
    if (z.memflow > 1 && minnum < 0 && n > 0) {
        for (int k = -2; k <= 0; ++k) zma_dump_matrix_struct(k);
    }
    zma_call_return(z, "zmanum : return,%s num=%d.",
                    (minnum == kWorkStruct && n > 0) ? " (POSITIVE WORK MATRIX NUMBER)" : "", n);
    return n;
}

int zmanuml(int minnum, std::initializer_list<int*> numbers) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmanuml: minnum=%d %s nargs=%d.", minnum,
                   minnum == kWorkStruct ? "(WORKSTRUCT)" : "", static_cast<int>(numbers.size()));
    int obtained = 0;
    int next = minnum;
    for (int* p : numbers) {
        const int n = zmanum(next);
        *p = n;
        if (n == kNoArg) break;
        ++obtained;
        if (minnum == kWorkStruct) {
            zst().table[n].worklevel -= 1;
        } else {
            next = n + 1;
        }
    }
    zma_call_return(zst(), "zmanuml: return, number=%d.", obtained);
    return obtained;
}

}  // namespace pelox::zma
