// Debugging output of the matrix library: a matrix structure field by field
// (its lists on the print output), the memory list and map, and zmapmat.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "core/host/debug_word.h"
#include "core/memory/work_memory.h"
#include "core/text/text_utils.h"
#include "host/missing_values.h"
#include "zma/matrix_listing.h"
#include "zma/zma_internal.h"

using namespace pelox::core;

namespace pelox::zma {

namespace {

// Walks one list from `start` and prints its members on one print line.
void log_list(const char* prefix, int start, int (*next)(const ZMAMAT&)) {
    // The walk ends at number 0, at a number out of range, or after matmax members, so a damaged
    // list that runs in a circle still comes to an end.
    ZMAPROC& z = zst();
    host_end_print_line(0);
    host_print_text(prefix, -1);
    int n = start;
    for (int count = 0; count < z.mem.matmax && zma_in_range(z, n) && n != 0; ++count) {
        host_print_fragment(" -> %5d", n);
        n = next(z.table[n]);
    }
    host_end_print_line(0);
}

}  // namespace

// Logs one table entry between two rules. The table pointer is tested before the range, so the
// call also works while there is no table; only the number and name are logged then.
void zma_dump_matrix_struct(int m) {
    ZMAPROC& z = zst();
    const char* rule = "-----------------------------------------";
    host_log_printf("%s", rule);
    host_log_printf("Matrix number     = %i %s", m, zma_name(m));
    if (z.table != nullptr && zma_in_range(z, m)) {
        const ZMAMAT& a = z.table[m];
        // Whole lists are printed only at higher trace levels or with the memory flow or map
        // switched on; the links of the entry itself are logged regardless.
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
        // For a suballocated matrix memnext holds the number of its parent instead of a list link.
        // Following it as a list would lead into the parent's chain, so no memory lists are
        // printed for it.
        if (a.lock == kLockSuballocated) {
            host_log_printf("Parent            = %i ", a.memnext);
        } else {
            host_log_printf("Next in memory    = %i ", a.memnext);
            // Entry 0 is the head of the memory list, and a zero link there means that the list is
            // empty. This print starts at m and so shows only what follows it, whereas the lock
            // list starts at its head.
            if (lists && z.table[0].memnext != 0)
                log_list("   next list:   ", m, [](const ZMAMAT& x) { return x.memnext; });
            host_log_printf("Previous in memory= %i ", a.memprev);
            if (lists && z.table[0].memnext != 0)
                log_list("   prev list:   ", m, [](const ZMAMAT& x) { return x.memprev; });
        }
        host_log_printf(" ");
        host_log_printf("Next sub          = %i ", a.subnext);
        if (a.lock == kLockSuballocated || a.subnext != 0) {
            // The chain of suballocated matrices hangs on the parent, so a suballocated one goes
            // through its parent to show the chain from the beginning.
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

namespace {

// A map drawn over more elements than this is not drawn: the main pool
// grows in extents, and two extents can lie far apart in the address space.
constexpr long kMaxMapElements = 100000;
constexpr int kMapValueWidth = 12;
constexpr int kBestFormat = 99;

// One matrix's stretch of the main pool, for both owners and suballocated matrices; list_matrices
// adds only stretches of at least one element.
struct Span {
    int m;
    long offset;  // bytes from the main pool's origin block
    long elements;
    bool sub;
};

bool covers(const Span& s, long byte) {
    // The upper bound is the start of the last element, not the end of the stretch: offset 16 with
    // 3 elements covers the bytes 16, 24 and 32.
    return byte >= s.offset && byte <= s.offset + 8 * (s.elements - 1);
}

// Work memory of the map: a visit mark per matrix number and room for a
// span of each (std::bad_alloc when it cannot be had).
struct MapWork {
    // Matrix numbers start at -2, so number n has its mark at n + 2, and matmax + 3 entries cover
    // the whole range.
    WorkVector<char> visited;
    WorkVector<Span> spans{work_memory()};
    explicit MapWork(int matmax) : visited(work_vector<char>(static_cast<size_t>(matmax) + 3, 0)) {
        // Each number adds at most one span, so with this reserve push_back does not have to
        // allocate during the walk. Lack of memory thus shows up in the constructor, where
        // zma_memory_map catches it.
        spans.reserve(static_cast<size_t>(matmax) + 3);
    }
};

// Lists the memory list and every matrix in memory; collects the spans of
// the main pool's matrices and the range [start, stop] of the unsuballocated ones.
void list_matrices(MapWork& work, bool* found, long* start, long* stop) {
    ZMAPROC& z = zst();
    WorkVector<char>& visited = work.visited;
    host_end_print_line(0);
    host_print_text("memory list:", -1);
    // The counter bounds the walk in case the links form a circle.
    for (int n = z.table[0].memnext, guard = z.mem.matmax + 3; n != 0 && guard > 0;
         n = z.table[n].memnext, --guard) {
        host_print_fragment(" %i %s", n, z.table[n].name);
        if (z.table[n].lock == kLockSuballocated)
            host_print_text(" *** suballocated ***", -1);
        else if (zma_in_range(z, n))
            visited[static_cast<size_t>(n + 2)] = 1;
    }
    host_end_print_line(0);
    WorkVector<Span>& spans = work.spans;
    *found = false;
    *start = 0;
    *stop = 0;
    const char* origin = static_cast<const char*>(z.mem.mapbase);
    // The second pass goes over the table itself instead of the list, which is how a matrix in
    // memory but missing from the list gets noticed.
    for (int n = -2; n <= z.mem.matmax; ++n) {
        const ZMAMAT& a = z.table[n];
        if (a.ptr == nullptr) continue;
        const bool sub = a.lock == kLockSuballocated;
        // Only a matrix with space of its own belongs in the memory list, so suballocated ones are
        // not reported.
        if (!sub && a.memspace > 0 && !visited[static_cast<size_t>(n + 2)])
            host_print_text("*** not in memory list: ", -1);
        // A suballocated matrix lies in its parent's space, so the parent's pool decides; memnext
        // is the parent's number here.
        const int pool = sub && zma_in_range(z, a.memnext) ? z.table[a.memnext].pool : a.pool;
        // Offsets are measured from the origin of the main pool and would mean nothing for memory
        // from elsewhere.
        if (pool != kPoolMain || origin == nullptr) {
            host_print_fragment("matrix %d not in main pool.", n);
            host_end_print_line(0);
            continue;
        }
        const long offset = static_cast<long>(reinterpret_cast<const char*>(a.ptr) - origin);
        // An owner is measured by the space allocated to it, which may exceed its shape; a
        // suballocated matrix is measured by its shape and type.
        const long elements = sub ? static_cast<long>(zma_count(a.nrows, a.ncols, a.type))
                                  : static_cast<long>(a.memspace);
        host_print_fragment("matrix %i %s lock=%c type=%c offset=%li elements=%li.", n, a.name,
                            a.lock, a.type, offset, elements);
        host_end_print_line(0);
        if (elements < 1) continue;
        spans.push_back(Span{n, offset, elements, sub});
        if (!sub) {
            const long last = offset + 8 * (elements - 1);
            // The found flag marks the first span because 0 can be a real offset and cannot stand
            // for "not set". Both ends are starts of elements: offset 80 with 10 elements gives 80
            // to 152.
            if (!*found || offset < *start) *start = offset;
            if (!*found || last > *stop) *stop = last;
            *found = true;
        }
    }
}

// Below level 3: one position per element, the numbers of the matrices
// covering it, overlaps marked, ".." where none does.
void draw_map(const WorkVector<Span>& spans, long start, long stop, int line_size) {
    host_print_repeated('-', line_size);
    host_end_print_line(0);
    // The range includes stop, the last element's start, hence the <= in the loop. Every element
    // is compared with every span, which the size limit in print_memory_map keeps affordable.
    for (long byte = start; byte <= stop; byte += 8) {
        int previous = kNoArg;
        for (const Span& s : spans) {
            if (!covers(s, byte)) continue;
            // A suballocated matrix has a span of its own, so its elements are marked as
            // overlapping the parent too: parent 5 and matrix 7 print both numbers.
            if (previous != kNoArg)
                host_print_fragment("*** OVERLAP *** %i %i", previous, s.m);
            else
                host_print_fragment("%2d", s.m);
            previous = s.m;
        }
        if (previous == kNoArg) host_print_text("..", 2);
    }
    host_print_text("|", 1);
    host_end_print_line(0);
    host_print_repeated('-', line_size);
    host_end_print_line(0);
}

// From level 3: every element with its value and the matrices covering it.
// Values are read only where a matrix covers the element: between extents
// of the pool there is no memory of ours to read.
void list_elements(const WorkVector<Span>& spans, long start, long stop) {
    const char* origin = static_cast<const char*>(zst().mem.mapbase);
    host_print_printf("  offset      value  matrices:");
    char value[kMapValueWidth];
    for (long byte = start; byte <= stop; byte += 8) {
        host_print_fragment("%8li ", byte / 8);
        bool covered = false;
        // Coverage is settled before the value column is written, because the matrices are listed
        // only after it.
        for (const Span& s : spans) covered = covered || covers(s, byte);
        if (covered) {
            double x;
            std::memcpy(&x, origin + byte, sizeof x);
            // The value buffer has no room for a terminator; it is printed with its explicit
            // width.
            host_format_real(x, kMapValueWidth, kBestFormat, value, kMapValueWidth);
            host_print_text(value, kMapValueWidth);
        } else {
            host_print_repeated(' ', kMapValueWidth);
        }
        int count = 0;
        for (const Span& s : spans) {
            // The star marks the element where a suballocated matrix begins. The same matrix is
            // listed again and counted just below, so together with its parent it reaches the
            // overlap mark.
            if (s.sub && s.offset == byte) host_print_fragment(" %4i*%s", s.m, zmat(s.m).name);
            if (covers(s, byte)) {
                host_print_fragment(" %4i %s", s.m, zmat(s.m).name);
                ++count;
            }
        }
        if (count > 1) host_print_text("  *** OVERLAP ***", -1);
        host_end_print_line(0);
    }
}

}  // namespace

namespace {

// The memory list, the matrices in memory and the map over them.
void print_memory_map(MapWork& work, int level) {
    bool found = false;
    long start = 0, stop = 0;
    list_matrices(work, &found, &start, &stop);
    host_print_printf("zmamap: start=%li stop=%li", start, stop);
    // Without an owner in the main pool there is no range, and start and stop are merely zero.
    if (!found) return;
    // The range holds (stop - start) / 8 + 1 elements, so exactly 100000 are still drawn and
    // 100001 are not.
    if ((stop - start) / 8 >= kMaxMapElements) {
        host_print_printf("zmamap: the map over %li elements is not drawn.",
                          (stop - start) / 8 + 1);
        return;
    }
    int32_t page[8] = {};
    host_get_page_info(nullptr, page);
    if (level < 3)
        draw_map(work.spans, start, stop, page[0]);
    else
        list_elements(work.spans, start, stop);
}

}  // namespace

// Prints the memory list, the matrices and the map at the level in z.map. A failed allocation
// gives a message instead of a map, and print control and the enter and leave pair are still
// closed in order.
void zma_memory_map() {
    ZMAPROC& z = zst();
    host_log_printf("zmamap : enter.");
    zma_enter(z);
    host_set_print_control(0, -1);
    // The optional lets the work memory be built inside the try block and still be alive for the
    // printing after it.
    std::optional<MapWork> work;
    try {
        work.emplace(z.mem.matmax);
    } catch (const std::bad_alloc&) {
        host_print_printf("zmamap: not enough memory for the memory map; it is not drawn.");
    }
    if (work) print_memory_map(*work, z.map);
    host_set_print_control(0, 0);
    zma_leave(z);
    host_log_printf("zmamap : return.");
}

namespace {

constexpr int kLabelChars = 8;  // one double of a names matrix per 8 characters
// Room for the 14 characters of "Matrix number " and 4 more for the number.
constexpr int kHeaderNameChars = 18;
constexpr int kHeaderTitleChars = 39;
// Two digits for each of the 8 bytes of a double.
constexpr int kHexDigits = 16;
// Values this small are rounding noise in a debug print.
constexpr double kPrintZero = 1e-12;

// Labels of one side of m: its names matrix when it has one with enough
// rows (always checked: a short one would be read past its end), else
// "Row"/"Col" and the index from ZMAPROC.base, generated in work memory.
// Returns kZmapmatLabelsLocked when the names matrix cannot be locked,
// kZmapmatNoMemory when the generated labels cannot be had.
int labels_for(int m, bool rows, WorkVector<char>* generated, const char** labels, int* width) {
    ZMAPROC& z = zst();
    const ZMAMAT& a = z.table[m];
    const int names = rows ? a.rownames : a.colnames;
    const int count = rows ? a.nrows : a.ncols;
    if (names != 0 && zma_in_range(z, names)) {
        const ZMAMAT& nm = z.table[names];
        // Type r is required because each label is read as one contiguous row. An unsuitable names
        // matrix gives a log line and falls through to the generated labels.
        if (nm.nrows < count || nm.ncols < 1 || nm.type != 'r') {
            host_log_printf("%1zzmapmat: (nonfatal) matrix %d, %s %d.", m,
                            rows ? "too few row labels in" : "too few column labels in", names);
        } else {
            // The pointer is fetched from the table after the lock has succeeded, not before.
            if (zmakey(names, kKeyLock) != 0) return kZmapmatLabelsLocked;
            *labels = reinterpret_cast<const char*>(z.table[names].ptr);
            *width = kLabelChars * nm.ncols;
            return 0;
        }
    }
    try {
        // The caller owns this buffer, because the returned labels point into it. The count is at
        // least 1 here, since print_numbered turns empty matrices away first.
        generated->assign(static_cast<size_t>(count) * kLabelChars, ' ');
    } catch (const std::bad_alloc&) {
        return kZmapmatNoMemory;
    }
    // The numbering starts at z.base: with a base of 1 the first row is labelled 1, with 0 it is
    // labelled 0.
    for (int i = 0; i < count; ++i)
        host_make_numbered_name(0, rows ? "Row" : "Col", 3, i + z.base, 1,
                                generated->data() + static_cast<size_t>(i) * kLabelChars,
                                kLabelChars);
    *labels = generated->data();
    *width = kLabelChars;
    return 0;
}

void print_hex(int m) {
    const ZMAMAT& a = zmat(m);
    char hex[kHexDigits + 1];
    for (int i = 0; i < a.nrows; ++i) {
        for (int j = 0; j < a.ncols; ++j) {
            // Reads the element directly rather than through zma_get_print_element, so the bits of
            // tiny values appear as they are and not as zero.
            const double x = zma_get_element(&zst(), m, i, j);
            host_format_hex(x, hex);
            // The print format needs a terminated string, hence the one extra character in the
            // buffer.
            hex[kHexDigits] = '\0';
            host_print_fragment("%16s ", hex);
        }
        host_end_print_line(0);
    }
}

// Prints one matrix whose number has already been checked. The header and label buffers live on
// this frame or belong to it, so the listing has to finish before the function returns.
int print_numbered(int m, const char* title) {
    ZMAPROC& z = zst();
    const bool diagonal = z.table[m].type == kTypeDiagonal;
    if (diagonal) {
        host_print_printf("%a%s",
                          "zmapmat: Diagonal matrix will print as a row vector for debugging.");
        // Without this a diagonal matrix would be listed as a full square. A 4 x 4 one becomes 1 x
        // 4 for now, and since the header is built afterwards it shows the type r.
        zmashap(m, 0, 0, kTypeRows);
    }
    const ZMAMAT& a = z.table[m];
    // Sized piece by piece: 18 for the name, 4 for "(r)" and its terminator, 2 for the colon and
    // blank, 39 for the title and 1 for the final terminator, 64 in all.
    char header[kHeaderNameChars + 4 + 2 + kHeaderTitleChars + 1];
    host_make_numbered_name(0, "Matrix number ", 14, m, 1, header, kHeaderNameChars);
    int n = trimmed_length(header, kHeaderNameChars);
    n += std::snprintf(header + n, sizeof header - static_cast<size_t>(n), "(%c)", a.type);
    if (title != nullptr) {
        header[n++] = ':';
        header[n++] = ' ';
        n += copy_padded(title, static_cast<int>(std::strlen(title)), header + n,
                         -(kHeaderTitleChars + 1));
    }
    header[n] = '\0';
    int rc = 0;
    // Such a matrix gets only its header line and returns 0; no labels are made and no element is
    // read.
    if (a.nrows < 1 || a.ncols < 1 || !letter_in(a.type, kValidTypes)) {
        host_print_printf("%a%s -- zero rows or columns", header);
    } else {
        // Both buffers must outlive the listing call, as the label pointers in d may lead into
        // them.
        WorkVector<char> rowgen(work_memory()), colgen(work_memory());
        MATLISTING d;
        rc = labels_for(m, true, &rowgen, &d.row_labels, &d.row_label_width);
        // Column labels are tried only after the row labels succeeded, so the first failure is the
        // code returned.
        if (rc == 0) rc = labels_for(m, false, &colgen, &d.col_labels, &d.col_label_width);
        if (rc == 0) {
            zmakey(m, kKeyFasten);
            d.nrows = a.nrows;
            d.ncols = a.ncols;
            // The listing fetches its elements through this callback, which finds the matrix by
            // the number stored in d.user.
            d.element = &zma_get_print_element;
            d.cell_width = kLabelChars;
            d.row_label_stride = d.row_label_width;
            d.col_label_stride = d.col_label_width;
            d.corner = a.name;
            d.title = header;
            d.shape = a.type;
            d.kind = kListingBest;
            d.mark_tiny = 1;
            d.user = m;
            if (print_matrix_listing(&d) == kListingNoMemory)
                rc = kZmapmatNoMemory;
            else if (get_debug_word("zmahex") != 0)
                print_hex(m);
        }
    }
    // Undoes the reshaping on failure as well, which is why the steps above set rc instead of
    // returning early. From 1 x 4 the larger side restores 4 x 4.
    if (diagonal) zmatype(m, kTypeDiagonal);
    return rc;
}

}  // namespace

double zma_get_print_element(MATLISTING* desc, int i, int j) {
    const double x = zma_get_element(&zst(), desc->user, i, j);
    // Missing values are tested first so that none is turned into zero, whatever its magnitude.
    // Otherwise 3e-13 prints as 0, while 2e-12 is passed on unchanged.
    if (!is_missing(x) && std::fabs(x) < kPrintZero) return 0.0;
    return x;
}

// Prints matrix m under an optional title; a null title is allowed. The result is 0 or the label
// or memory code from print_numbered, and a number out of range also returns 0.
int zmapmat(int m, const char* title) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmapmat: %d %s, %s.", m, zma_name(m), title != nullptr ? title : "");
    int rc = 0;
    // kNoArg is handled before the range check so that an omitted argument gets a short line
    // instead of an error.
    if (m == kNoArg) {
        host_print_printf("%a(noarg) -- %s", title != nullptr ? title : "");
    } else if (!zma_in_range(z, m)) {
        if (z.check) {
            host_log_printf("%1zzmapmat: matrix number %i out of range.", m);
            zmaerr(kErrInvalid);
        }
    } else {
        rc = print_numbered(m, title);
    }
    // Reached from every branch, including those that printed no matrix.
    zmaclea(0);
    zma_call_return(z, "zmapmat: rc=%d.", rc);
    return rc;
}

void zma_print_if(int level, int m, const char* title) {
    // With print at 1 a call at level 0 prints and one at level 1 does not, so zmacopy shows its
    // result at 1 and its input as well from 2 on.
    if (zst().print > level) zmapmat(m, title);
}

}  // namespace pelox::zma
