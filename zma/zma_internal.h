// What the matrix library's own files share: the state accessors, the call
// protocol (depth and trace lines), and the memory, disk and list helpers.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "procstate.h"
#include "zma/zma.h"

namespace pelox::zma {

// The running step's library state and matrix structures.
inline ZMAPROC& zst() { return current_procstate()->zma; }
inline ZMAMAT& zmat(int n) { return zst().table[n]; }

// -2 .. matmax: a number that may hold a matrix.
inline bool zma_in_range(const ZMAPROC& z, int m) { return m >= -2 && m <= z.mem.matmax; }
// The name of m for trace lines; a fixed text for numbers outside the table.
const char* zma_name(int m);
inline bool letter_in(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}
inline bool is_full_type(char t) { return t == 'r' || t == 'c'; }
// A type-c or type-r matrix with one row or one column.
inline bool is_vector_shape(char t, int nrows, int ncols) {
    return is_full_type(t) && (nrows == 1 || ncols == 1);
}
// Stored doubles of a valid shape, without trace or checks.
int64_t zma_count(int nrows, int ncols, char type);

// --- the call protocol -----------------------------------------------------------------
// Entry lines are written when memflow is set, or comflow at depth 0; return
// lines when memflow > 1, or comflow > 1 back at depth 0.
inline bool zma_entry_traced(const ZMAPROC& z) {
    return z.memflow != 0 || (z.comflow != 0 && z.mem.depth == 0);
}
inline bool zma_return_traced(const ZMAPROC& z) {
    return z.memflow > 1 || (z.mem.depth == 0 && z.comflow > 1);
}
void zma_enter(ZMAPROC& z);
void zma_leave(ZMAPROC& z);

template <class... A>
void zma_call_entry(ZMAPROC& z, const char* format, A... args) {
    if (zma_entry_traced(z)) pelox::core::host_log_printf(format, args...);
    zma_enter(z);
}
template <class... A>
void zma_call_return(ZMAPROC& z, const char* format, A... args) {
    zma_leave(z);
    if (zma_return_traced(z)) pelox::core::host_log_printf(format, args...);
}
// The refusal of a call whose matrix numbers are out of range: `message`
// logged (a complete text, no arguments), flagged as invalid use, and the
// return traced with rc by return_format.  Returns rc.
int zma_refuse_call(ZMAPROC& z, const char* message, const char* return_format, int rc);

// Raised around allocations whose failure the caller handles itself.
struct IgnoreMemory {
    IgnoreMemory() { ++zst().ignoremem; }
    ~IgnoreMemory() { --zst().ignoremem; }
    IgnoreMemory(const IgnoreMemory&) = delete;
    IgnoreMemory& operator=(const IgnoreMemory&) = delete;
};
// Allocates m in memory, else on disk; 0 when it has a place.
int zma_alloc_memory_or_disk(int m, int nrows, int ncols, char type);

// --- lists --------------------------------------------------------------------------------
void zma_memory_list_append(int m);
void zma_memory_list_remove(int m);
void zma_lock_list_push(int m);
// The root of a suballocated matrix (m itself otherwise).
int zma_root(int m);
// Points every matrix suballocated in root at the root's block and extent.
void zma_update_children(int root);

// --- room and disk --------------------------------------------------------------------
// Finds memory for m's present shape (keys a, b, l, f); true when found.
bool zma_find_room(int m, char key, char old_lock);
int zmatry(int m, int64_t bytes, int where);
int zmafind(char action);
// Writes m to its disk extent and frees its memory.
void zma_write_out(int m);
int zmagetd(int m, int size);
void zma_note_disk_use();
// Statistics after each key (memuse).
void zma_key_statistics();
void zma_memory_map();

// --- the utility file ------------------------------------------------------------------
int zma_file_open(ZMAPROC& z);
void zma_file_close(ZMAPROC& z);
// Positions the file at a byte position counted from 1; the host's status.
int zma_file_seek(double position);
int zma_file_read(void* buffer, int64_t bytes);
int zma_file_write(const void* buffer, int64_t bytes);
// Reads or writes count doubles at byte position; raises error d on failure
// and returns 1 then.
int zma_disk_read(double position, double* buffer, int64_t count);
int zma_disk_write(double position, const double* buffer, int64_t count);

// --- debugging output ---------------------------------------------------------------------
// Prints m under title when the print level is above `level`.
void zma_print_if(int level, int m, const char* title);

// The start-up memory tests asked for by the zmamemtest debug words.
void zma_run_memory_tests();

}  // namespace pelox::zma
